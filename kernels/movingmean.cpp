/*
 * Computes the mean of a sliding window around each position. Where eight neighbouring windows all
 * lie wholly inside the data they are summed together; elsewhere, mainly near the ends, one window
 * at a time is clamped to the data and summed. The array versions only size the output and pass
 * raw pointers to that loop, which counts positions from 1.
 */
#include "movingmean.h"

#include "nonfinite.h"

#include <algorithm>

namespace {

// Windows summed side by side in one pass; each window's own additions keep their order.
constexpr int32_t kBlock = 8;

double windowMean(const double* x, int64_t first, int64_t last)
{
    // Happens when the window starts past the end of x. Without this test a negative count would
    // turn the empty sum into -0.0.
    if (last < first)
        return numNaN;
    double sum = 0.0;
    for (int64_t j = first; j <= last; ++j)
        sum += x[j - 1];
    return sum / double(last - first + 1);
}

// kBlock whole windows of width positions, starting at x[0] … x[kBlock − 1]. The sums stay in
// registers: eight independent chains instead of one.
void blockMeans(const double* x, int32_t width, double* y)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0, s6 = 0.0, s7 = 0.0;
    for (int32_t k = 0; k < width; ++k) {
        const double* p = x + k;
        s0 += p[0];
        s1 += p[1];
        s2 += p[2];
        s3 += p[3];
        s4 += p[4];
        s5 += p[5];
        s6 += p[6];
        s7 += p[7];
    }
    const double count = double(width);
    y[0] = s0 / count;
    y[1] = s1 / count;
    y[2] = s2 / count;
    y[3] = s3 / count;
    y[4] = s4 / count;
    y[5] = s5 / count;
    y[6] = s6 / count;
    y[7] = s7 / count;
}

}

void movingMeanWindow(const double* x, int32_t length, int32_t n, int32_t before, int32_t after, double* y)
{
    const int32_t width = before + after + 1;
    int64_t i = 1;
    while (i <= n) {
        const int64_t first = i - before;
        // The last of the eight windows must still end inside x. With before 1000 and after 999
        // the first block starts at i = 1001 and needs 1008 + 999 = 2007 samples.
        if (first >= 1 && i + kBlock - 1 <= n && i + kBlock - 1 + after <= length) {
            blockMeans(x + (first - 1), width, y + (i - 1));
            i += kBlock;
            continue;
        }
        y[i - 1] = windowMean(x, std::max<int64_t>(1, first), std::min<int64_t>(length, i + after));
        ++i;
    }
}

void movingMeanWindow(int32_t n, int32_t before, int32_t after, const NumArray* x, NumArray* y)
{
    const int32_t length = int32_t(numArrayCount(x));
    resizeNumArray(y, {n, 1}, sizeof(double));
    // Pointers are fetched after the resize, which may replace y's block.
    movingMeanWindow(numArrayData<double>(x), length, n, before, after, numArrayData<double>(y));
}

void movingMean2000(const NumArray* x, NumArray* y)
{
    movingMeanWindow(int32_t(numArrayCount(x)), 1000, 999, x, y);
}
