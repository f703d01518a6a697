// Speed and heading of a UWB tag from its filtered horizontal positions.
#include "uwbspeed.h"
#include "uwbspeed_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace UwbSpeed {
namespace {
// Fifth-order Butterworth low-pass, cutoff at 0.05 of the Nyquist frequency, and the state in which a
// constant input of 1.0 passes unchanged.
constexpr double b[6] = {2.3409914930890008e-06, 1.1704957465445004e-05, 2.3409914930890008e-05,
                         2.3409914930890008e-05, 1.1704957465445004e-05, 2.3409914930890008e-06};
constexpr double a[6] = {1.0, -4.491830965077048, 8.09405541782665, -7.312081280150386,
                         3.3110475619884006, -0.6011158228598389};
constexpr double unitState[5] = {0.9999976589984179, -3.491845010990777, 4.602186996839283,
                                 -2.709917693152263, 0.6011181638452673};
constexpr double degreesPerRadian = 57.29577951308232;
constexpr double kmhPerMs = 3.6;

// The fifth-order low-pass over e[c][0 … n − 1] of each of C channels in transposed direct form II,
// channel c starting from the state z[c]. out may be e: each input is read before its output is
// written.
template<size_t C>
void filterButterworth5(const double* const (&e)[C], size_t n, const double (&z)[C][5], double* const (&out)[C])
{
    // pending[c][j] holds what has been added so far to channel c's output j samples ahead.
    double pending[C][6];
    for (size_t c = 0; c < C; ++c) {
        std::copy(z[c], z[c] + 5, pending[c]);
        pending[c][5] = 0.0;
    }
    for (size_t k = 0; k < n; ++k) {
        for (size_t c = 0; c < C; ++c) {
            const double input = e[c][k];
            const double output = pending[c][0] + b[0] * input;
            out[c][k] = output;
            for (int j = 1; j <= 5; ++j)
                pending[c][j - 1] = (pending[c][j] + b[j] * input) + (-output) * a[j];
            pending[c][5] = 0.0;
        }
    }
}

// Zero-phase low-pass of C channels of n values each, filtered in one loop: the channels'
// recursions are independent, so their latencies overlap. work[c] holds n + 2 × reflection values.
template<size_t C>
void zeroPhaseChannels(const double* const (&v)[C], size_t n, double* const (&out)[C], double* const (&work)[C])
{
    const size_t r = reflection;
    const size_t length = n + 2 * r;
    double state[C][5];
    for (size_t c = 0; c < C; ++c) {
        double* w = work[c];
        const double* in = v[c];
        for (size_t k = 0; k < r; ++k) {
            w[k] = 2.0 * in[0] - in[r - k];
            w[n + r + k] = 2.0 * in[n - 1] - in[n - 2 - k];
        }
        std::copy(in, in + n, w + r);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t c = 0; c < C; ++c) {
            for (int j = 0; j < 5; ++j)
                state[c][j] = work[c][0] * unitState[j];
        }
        filterButterworth5<C>(work, length, state, work);
        for (size_t c = 0; c < C; ++c)
            std::reverse(work[c], work[c] + length);
    }
    for (size_t c = 0; c < C; ++c)
        std::copy(work[c] + r, work[c] + r + n, out[c]);
}
}

void zeroPhaseLowPass(const double* v, size_t n, double* out, double* work)
{
    if (n > 0)
        zeroPhaseChannels<1>({v}, n, {out}, {work});
}

double stepHeading(double dx, double dy)
{
    // Straight back along x: dy / dx is -0.0, which none of the corrections below would turn round.
    if (dy == 0.0 && dx < 0.0)
        return 180.0;
    double h = std::atan(dy / dx) * degreesPerRadian;
    if (h >= 0.0 && dy < 0.0)
        h = h + 180.0;
    if (h < 0.0 && dy <= 0.0)
        h = (h + 90.0) + 270.0;
    if (h < 0.0 && dy > 0.0)
        h = h + 180.0;
    return h;
}

}

void computeSpeedDeca(const NumArray* x, const NumArray* y, double fs, NumArray* speed, NumArray* heading)
{
    using namespace UwbSpeed;
    const int64_t n = numArrayCount(x);
    const bool usable = numArrayCount(y) == n && n >= int64_t(minimumPositions);
    const int32_t steps = usable ? int32_t(n - 1) : 0;
    resizeNumArray(speed, {steps}, sizeof(double));
    resizeNumArray(heading, {steps}, sizeof(double));
    if (steps == 0)
        return;

    // The outputs hold the steps until both are known: dx in heading, dy in speed.
    const size_t count = size_t(n);
    double* speeds = numArrayData<double>(speed);
    double* headings = numArrayData<double>(heading);
    const size_t length = count + 2 * reflection;
    std::vector<double> work(2 * length);
    double* const filtered[2] = {work.data(), work.data() + length};
    zeroPhaseChannels<2>({numArrayData<double>(x), numArrayData<double>(y)}, count, filtered, filtered);
    for (size_t i = 0; i + 1 < count; ++i) {
        headings[i] = filtered[0][i + 1] - filtered[0][i];
        speeds[i] = filtered[1][i + 1] - filtered[1][i];
    }
    const double dt = 1.0 / fs;
    for (size_t i = 0; i + 1 < count; ++i) {
        const double dx = headings[i];
        const double dy = speeds[i];
        const double vx = dx / dt;
        const double vy = dy / dt;
        speeds[i] = std::sqrt(vx * vx + vy * vy);
        headings[i] = stepHeading(dx, dy);
    }
    zeroPhaseLowPass(speeds, count - 1, speeds, work.data());
    for (size_t i = 0; i + 1 < count; ++i)
        speeds[i] = kmhPerMs * speeds[i];
}
