/*
 * Turns an acceleration signal into one activity count per epoch. Epoch boundaries come first;
 * without any, the filters are skipped and both outputs end up with zero elements. Otherwise the
 * FIR writes into a scratch vector, the recursive filter overwrites that vector, and each count
 * sums its absolute values over one epoch. Both filters start from a zero state on each call.
 */
#include "countskernel.h"
#include "countsinternal.h"

#include "epochs.h"
#include "firfilter.h"
#include "nonfinite.h"

#include <cmath>
#include <vector>

constexpr CountsKernelState countsKernelTables = {
    firCoefficients129,
    {0.026322080157116706, -0.059520556068408066, -0.021561409941166045, 0.14916586324714823,
     -0.08969318312541544, -0.08658059524249229, 0.1387654973632769, -0.049700258381816985,
     -0.04174494466431896, 0.044539046665446634, 0.002924879613282702, -0.0028279830564098764,
     -0.050435504271554805, 0.048804833939798266, 0.021632585557943004, -0.04635083103764264,
     0.016263497231440067},
    {1.0, -4.988363675834873, 8.470770562878412, -2.5717924532306684, -8.707353931556629,
     9.249740550488667, -0.20232732882532467, -2.7058075008997644, -1.1363483463044877,
     2.1027037549761465, -0.030881057250623567, -0.8336389456309288, 0.6330001775317023,
     -0.6598928494101074, 0.6456184761310146, -0.3334983659549694, 0.06807629010013413},
};

namespace {

constexpr int kOrder = 16;

// Transposed direct form, in place: x is replaced by the filtered values.
void recursiveFilter(std::array<double, kOrder + 1> b, std::array<double, kOrder + 1> a, double* x, size_t n)
{
    // b and a are by-value copies, so dividing them leaves the shared tables untouched. The stored
    // denominator starts with 1.0 and skips this step.
    const double a0 = a[0];
    if (!isInfinite(a0) && !isNotANumber(a0) && a0 != 0 && a0 != 1) {
        for (int k = 0; k <= kOrder; ++k)
            b[k] /= a0;
        for (int k = 1; k <= kOrder; ++k)
            a[k] /= a0;
    }
    double s[kOrder] = {};
    for (size_t k = 0; k < n; ++k) {
        const double in = x[k];
        const double y = b[0] * in + s[0];
        x[k] = y;
        // Ascending j reads s[j + 1] while it still holds the value from the previous sample;
        // descending order would pick up state already updated for this one.
        for (int j = 0; j < kOrder - 1; ++j)
            s[j] = (s[j + 1] + b[j + 1] * in) - a[j + 1] * y;
        s[kOrder - 1] = b[kOrder] * in - a[kOrder] * y;
    }
}

}

void countsRecursiveFilter(double* x, size_t n)
{
    recursiveFilter(countsKernelTables.numerator, countsKernelTables.denominator, x, n);
}

void countsKernelInitialize(CountsKernelHandle* handle)
{
    initNonFiniteConstants();
    pointKernelHandle(handle, &countsKernelTables);
}

void countsKernel(CountsKernelHandle* /*handle*/, const NumArray* sampleNumbers, const NumArray* signal,
                  double sampleRate, NumArray* epochStarts, NumArray* epochCounts)
{
    const int64_t n = numArrayCount(signal);
    const std::vector<double> t = epochBoundaries(sampleNumbers, n, sampleRate);
    std::vector<double> filtered;
    if (!t.empty()) {
        filtered.resize(size_t(n));
        firFilter129(countsKernelTables.fir.data(), numArrayData<double>(signal), size_t(n), filtered.data());
        countsRecursiveFilter(filtered.data(), size_t(n));
    }
    // Positions are 1-based, hence p - 1. Neighbouring epochs share their boundary sample: at 64
    // Hz they cover 1 to 129 and 129 to 257, so sample 129 counts in both.
    fillEpochs(t, n, sampleNumbers, epochStarts, epochCounts, [&](int64_t first, int64_t last) {
        double sum = 0;
        for (int64_t p = first; p <= last; ++p)
            sum += std::fabs(filtered[size_t(p - 1)]);
        return sum;
    });
}
