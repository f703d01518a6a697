#pragma once
// Moving means whose windows are summed afresh, in position order, and shrink at both ends.
#include "numarray.h"

#include <cstdint>

// For each position i = 1 … n: y(i) is the mean of x from position max(1, i − before) to
// min(length, i + after), its sum formed in position order and divided by the window's count
// (NaN for a window that holds nothing).
void movingMeanWindow(const double* x, int32_t length, int32_t n, int32_t before, int32_t after, double* y);
// The same on arrays: y is resized to a column of n.
void movingMeanWindow(int32_t n, int32_t before, int32_t after, const NumArray* x, NumArray* y);
// The moving mean over 2000 samples (1000 before, 999 after): y is shaped like the column x.
void movingMean2000(const NumArray* x, NumArray* y);
