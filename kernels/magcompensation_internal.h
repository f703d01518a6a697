#pragma once
// Internal stages of the dynamic magnetometer compensation; only the kernel and its tests use them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace MagCompensation {

// Threshold on the deviation of a magnitude or axis value from its mean, and on the lagged change of
// the smoothed magnitude that starts a new segment.
constexpr double outlierLimit = 100.0;
constexpr double changeLimit = 15.0;
constexpr int changeLag = 25;

// Sum of v[0] … v[n − 1], added first to last, over n; 0.0 / 0.0 for n = 0.
double vectorMean(const double* v, size_t n);

// Every element further than outlierLimit from the mean (taken once) becomes the mean.
void replaceOutliersWithMean(double* v, size_t n);

// Causal 100-sample average with zero initial state: out[i] = Σ 0.01·v[i − k], k = 0 … min(99, i).
// Summed newest first from 200 samples on, oldest first below.
void movingAverage100(const double* v, size_t n, double* out);

// Segment boundaries of a smoothed magnitude s of n samples, 1-based: 1, every rising edge of the
// flags |s[j − 25] − s[j]| > changeLimit (fill value 1.0 outside s), then n + 25.
std::vector<int64_t> segmentBoundaries(const double* s, size_t n);

// Least-squares sphere centre of the rows of the rows × 3 matrix p, stored column by column.
void fitSphere(const double* p, size_t rows, double centre[3]);
// The same over the rows i < count of the columns c1, c2, c3 with selected[i] set (all rows when
// selected is null), as if those rows alone formed the matrix.
void fitSphere(const double* c1, const double* c2, const double* c3, const unsigned char* selected,
               size_t count, double centre[3]);

}
