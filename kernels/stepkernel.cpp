/*
 * Counts steps per epoch: the signal is filtered, each selected peak sets a 1 at its sample, and
 * the callback given to fillEpochs sums these marks over an inclusive range of 1-based positions.
 */
#include "stepkernel.h"

#include "epochs.h"
#include "firfilter.h"
#include "nonfinite.h"
#include "steppeaks.h"

#include <vector>

constexpr StepKernelState stepKernelTables = {firCoefficients129};

void detectStepsInitialize(StepKernelHandle* handle)
{
    initNonFiniteConstants();
    pointKernelHandle(handle, &stepKernelTables);
}

void detectSteps(StepKernelHandle* /*handle*/, const NumArray* sampleNumbers, const NumArray* signal, double sampleRate,
                 NumArray* epochStarts, NumArray* epochSteps)
{
    const int64_t n = numArrayCount(signal);
    const std::vector<double> t = epochBoundaries(sampleNumbers, n, sampleRate);
    std::vector<double> marks;
    // Without boundaries marks stays empty, so the callback must not receive a non-empty range
    // then.
    if (!t.empty()) {
        std::vector<double> filtered(static_cast<size_t>(n));
        firFilter129(stepKernelTables.fir.data(), numArrayData<double>(signal), size_t(n), filtered.data());
        marks.assign(size_t(n), 0.0);
        // The last argument follows the sample rate: 25 at 100 samples per second.
        for (const int32_t p : selectPeakPositions(filtered.data(), size_t(n), 0.25 * sampleRate))
            marks[size_t(p - 1)] = 1;
    }
    fillEpochs(t, n, sampleNumbers, epochStarts, epochSteps, [&](int64_t first, int64_t last) {
        double steps = 0;
        for (int64_t p = first; p <= last; ++p)
            steps += marks[size_t(p - 1)];
        return steps;
    });
}
