/*
 * Holds the infinities and NaNs as writable globals and can also build the same values from their
 * bit patterns. The globals have their values before any code runs. The initialiser rebuilds each
 * one from its bits and stores it only where the bytes differ, so it can be called repeatedly.
 */
#include "nonfinite.h"

#include <cstdint>
#include <cstring>

namespace {

double fromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float fromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template<typename T>
void confirm(T& constant, T value)
{
    // Bytes are compared because a NaN is unequal even to itself: with != the NaN constants would
    // be rewritten on every call.
    if (std::memcmp(&constant, &value, sizeof value) != 0)
        constant = value;
}

}

// Constant-initialised, so that they hold before any code runs; the tests check the patterns.
double numInf = std::numeric_limits<double>::infinity();
double numMinusInf = -std::numeric_limits<double>::infinity();
// The minus sets the sign bit, to match the pattern quietNaN() builds.
double numNaN = -std::numeric_limits<double>::quiet_NaN();
float numInfFloat = std::numeric_limits<float>::infinity();
float numMinusInfFloat = -std::numeric_limits<float>::infinity();
float numNaNFloat = -std::numeric_limits<float>::quiet_NaN();

double quietNaN() { return fromBits(uint64_t(0xFFF8000000000000ull)); }
float quietNaNFloat() { return fromBits(uint32_t(0xFFC00000u)); }
double positiveInfinity() { return fromBits(uint64_t(0x7FF0000000000000ull)); }
float positiveInfinityFloat() { return fromBits(uint32_t(0x7F800000u)); }
double negativeInfinity() { return fromBits(uint64_t(0xFFF0000000000000ull)); }
float negativeInfinityFloat() { return fromBits(uint32_t(0xFF800000u)); }

void initNonFiniteConstants()
{
    confirm(numNaN, quietNaN());
    confirm(numNaNFloat, quietNaNFloat());
    confirm(numInf, positiveInfinity());
    confirm(numInfFloat, positiveInfinityFloat());
    confirm(numMinusInf, negativeInfinity());
    confirm(numMinusInfFloat, negativeInfinityFloat());
}
