#pragma once
// The peaks of the step kernel: every local maximum above 0.25 and every +Inf sample, thinned so
// that no two lie within the minimum distance, the higher one winning (ties to the earlier).
#include "numarray.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The 1-based positions of the peaks of y[0 … n − 1] (n below 2^31), ascending.
std::vector<int32_t> selectPeakPositions(const double* y, size_t n, double minDistance);

// The same on arrays: heights and positions of the peaks, as a row (1 × P) when y's first size is
// 1 and as a column (P × 1) otherwise (a one-dimensional output simply holds P).
void selectPeaks(const NumArray* y, double minDistance, NumArray* heights, NumArray* positions);
