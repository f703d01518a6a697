#include "epochs.h"

#include "nonfinite.h"
#include "stepsequence.h"

std::vector<double> epochBoundaries(const NumArray* sampleNumbers, int64_t n, double sampleRate)
{
    if (numArrayCount(sampleNumbers) < n)
        return {};
    // Only a positive finite rate makes epochs inside the signal. A negative one would count its
    // boundaries down from 1 (an empty signal with a rate of −0.1 gets five epochs whose starts
    // are read from an empty array); none of these has epochs of the signal.
    if (n == 0 || !(sampleRate > 0) || isInfinite(sampleRate))
        return {};
    std::vector<double> t = makeStepSequence(1, 2 * sampleRate, double(n));
    if (t.size() < 2)
        t.clear();
    return t;
}

int64_t clampedEpochPosition(double boundary, int64_t n)
{
    const int64_t p = int64_t(boundary);
    return p < 1 ? 1 : (p > n ? n : p);
}

void resizeEpochOutputs(NumArray* epochStarts, NumArray* epochValues, int32_t epochs)
{
    resizeNumArray(epochStarts, {epochs}, sizeof(double));
    resizeNumArray(epochValues, {epochs}, sizeof(double));
}
