#include "firfilter.h"

#include <algorithm>

void firFilter129(const double* c, const double* x, size_t n, double* y)
{
    if (n < 2 * kFirTaps) {
        double d[kFirTaps] = {};
        for (size_t k = 0; k < n; ++k) {
            std::copy(d + 1, d + kFirTaps, d);
            d[kFirTaps - 1] = 0;
            for (int j = 0; j < kFirTaps; ++j)
                d[j] += c[j] * x[k];
            y[k] = d[0];
        }
        return;
    }
    std::fill(y, y + n, 0.0);
    for (size_t j = 0; j < size_t(kFirTaps); ++j) {
        // Input and output never overlap: the promise lets the compiler run this loop in SIMD
        // lanes, each output keeping its own order of additions.
        const double cj = c[j];
        double* __restrict out = y + j;
        const double* __restrict in = x;
        const size_t count = n - j;
        for (size_t k = 0; k < count; ++k)
            out[k] += cj * in[k];
    }
}

void firFilter129(const double* coefficients, const NumArray* x, NumArray* y)
{
    const int64_t n = numArrayCount(x);
    resizeNumArray(y, {int32_t(n)}, sizeof(double));
    firFilter129(coefficients, numArrayData<double>(x), size_t(n), numArrayData<double>(y));
}
