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
}

void filterButterworth5(const double* e, size_t n, const double z[5], double* out)
{
    // pending[j] holds what has been added so far to the output j samples ahead.
    double pending[6] = {z[0], z[1], z[2], z[3], z[4], 0.0};
    for (size_t k = 0; k < n; ++k) {
        const double input = e[k];
        const double output = pending[0] + b[0] * input;
        out[k] = output;
        for (int j = 1; j <= 5; ++j)
            pending[j - 1] = (pending[j] + b[j] * input) + (-output) * a[j];
        pending[5] = 0.0;
    }
}

void zeroPhaseLowPass(const double* v, size_t n, double* out)
{
    if (n == 0)
        return;
    const size_t r = reflection;
    std::vector<double> extended(n + 2 * r);
    for (size_t k = 0; k < r; ++k) {
        extended[k] = 2.0 * v[0] - v[r - k];
        extended[n + r + k] = 2.0 * v[n - 1] - v[n - 2 - k];
    }
    std::copy(v, v + n, extended.begin() + long(r));
    std::vector<double> pass(extended.size());
    double state[5];
    for (int j = 0; j < 5; ++j)
        state[j] = extended[0] * unitState[j];
    filterButterworth5(extended.data(), extended.size(), state, pass.data());
    std::reverse(pass.begin(), pass.end());
    for (int j = 0; j < 5; ++j)
        state[j] = pass[0] * unitState[j];
    filterButterworth5(pass.data(), pass.size(), state, extended.data());
    std::reverse(extended.begin(), extended.end());
    std::copy(extended.begin() + long(r), extended.begin() + long(r + n), out);
}

double stepHeading(double dx, double dy)
{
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

    const size_t count = size_t(n);
    const double dt = 1.0 / fs;
    std::vector<double> xf(count);
    std::vector<double> yf(count);
    zeroPhaseLowPass(numArrayData<double>(x), count, xf.data());
    zeroPhaseLowPass(numArrayData<double>(y), count, yf.data());
    double* headings = numArrayData<double>(heading);
    std::vector<double> velocity(count - 1);
    for (size_t i = 0; i + 1 < count; ++i) {
        const double dx = xf[i + 1] - xf[i];
        const double dy = yf[i + 1] - yf[i];
        const double vx = dx / dt;
        const double vy = dy / dt;
        velocity[i] = std::sqrt(vx * vx + vy * vy);
        headings[i] = stepHeading(dx, dy);
    }
    double* speeds = numArrayData<double>(speed);
    zeroPhaseLowPass(velocity.data(), count - 1, speeds);
    for (size_t i = 0; i + 1 < count; ++i)
        speeds[i] = kmhPerMs * speeds[i];
}
