#pragma once
// Prominence peak search: local maxima of a signal that stand high enough above their
// neighbourhood and far enough apart, in ascending order of position.
#include "numarray.h"

#include <cstdint>
#include <vector>

// The limits of the search, fixed by the ground-contact kernel that uses it.
constexpr double kPeakMinHeight = 0.5;       // a peak lies strictly above it
constexpr double kPeakMinRise = 0.0;         // over the higher direct neighbour
constexpr double kPeakMinProminence = 1.0;   // over the higher of its two bases
constexpr int32_t kPeakMinDistance = 200;    // peaks at most this many positions apart: the higher stays

// The 1-based positions of the peaks of y[0 … n − 1], ascending. NaN samples split the signal;
// +Inf samples are peaks whatever their neighbours.
std::vector<int32_t> findSignalPeakPositions(const double* y, int32_t n);

// The same on arrays: peakValues gets y at each peak (+Inf for an infinite one), peakPositions
// the 1-based positions as doubles; both are resized to the number of peaks.
void findSignalPeaks(const NumArray* signal, NumArray* peakValues, NumArray* peakPositions);
