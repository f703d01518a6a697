#pragma once
// The process-wide non-finite constants of the kernels and the two tests they use on values.
#include <limits>

// Valid from process start; initNonFiniteConstants() only confirms them.
extern double numInf;            // 0x7FF0000000000000
extern double numMinusInf;       // 0xFFF0000000000000
extern double numNaN;            // 0xFFF8000000000000, the NaN every kernel writes
extern float numInfFloat;        // 0x7F800000
extern float numMinusInfFloat;   // 0xFF800000
extern float numNaNFloat;        // 0xFFC00000

double quietNaN();
float quietNaNFloat();
double positiveInfinity();
float positiveInfinityFloat();
double negativeInfinity();
float negativeInfinityFloat();

// Sets the six constants from their bit patterns. A constant that already holds its pattern is
// not written again, so threads reading the constants meanwhile never race with it.
void initNonFiniteConstants();

inline bool isInfinite(double x)
{
    return x == numInf || x == numMinusInf;
}

inline bool isNotANumber(double x)
{
    return x != x;
}
