#pragma once
// The two-second epochs of the counts and step kernels: boundaries 1, 1 + 2 × rate, … up to the
// last sample, both ends of an epoch inside it, each epoch started by the sample number of its
// first sample.
#include "numarray.h"

#include <cstdint>
#include <vector>

// The boundaries for n samples; empty when there is no epoch: no samples, fewer sample numbers
// than samples (they are read at epoch starts), a rate that is not positive and finite, or fewer
// samples than one epoch.
std::vector<double> epochBoundaries(const NumArray* sampleNumbers, int64_t n, double sampleRate);

// Resizes both outputs to the epochs of t (none for fewer than two boundaries) and fills them:
// starts[i] = sampleNumbers at the epoch's first position, values[i] = epochSum(first, last) over
// its 1-based positions, both ends included (0 for an epoch whose ends are reversed).
template<typename EpochSum>
void fillEpochs(const std::vector<double>& t, int64_t n, const NumArray* sampleNumbers, NumArray* epochStarts,
                NumArray* epochValues, EpochSum epochSum);

int64_t clampedEpochPosition(double boundary, int64_t n);
void resizeEpochOutputs(NumArray* epochStarts, NumArray* epochValues, int32_t epochs);

template<typename EpochSum>
void fillEpochs(const std::vector<double>& t, int64_t n, const NumArray* sampleNumbers, NumArray* epochStarts,
                NumArray* epochValues, EpochSum epochSum)
{
    const int32_t epochs = t.size() < 2 ? 0 : int32_t(t.size() - 1);
    resizeEpochOutputs(epochStarts, epochValues, epochs);
    double* starts = numArrayData<double>(epochStarts);
    double* values = numArrayData<double>(epochValues);
    const double* numbers = numArrayData<double>(sampleNumbers);
    for (int32_t i = 0; i < epochs; ++i) {
        const double lo = t[size_t(i)];
        const double hi = t[size_t(i) + 1];
        // Boundaries lie within 1 … n; the clamp only guards the reads against rounding.
        const int64_t first = clampedEpochPosition(lo, n);
        values[i] = lo <= hi ? epochSum(first, clampedEpochPosition(hi, n)) : 0.0;
        starts[i] = numbers[first - 1];
    }
}
