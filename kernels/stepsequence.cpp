/*
 * Turns first, step and bound into a vector: special inputs are answered at once, then the number
 * of elements is settled, and the row is filled from both ends towards the middle.
 */
#include "stepsequence.h"

#include "nonfinite.h"

#include <cmath>

std::vector<double> makeStepSequence(double first, double step, double bound)
{
    if (isNotANumber(step))
        return {numNaN};
    if (isNotANumber(first) || isNotANumber(bound) || isInfinite(first) || isInfinite(bound))
        return {};
    if (step == 0 || (bound > first && step < 0) || (bound < first && step > 0))
        return {};
    if (isInfinite(step))
        return {first};

    // Rounding to the nearest whole number of steps can overshoot: 0 by 0.375 to 1 gives m = 3 and
    // last = 1.125, so the excess branch settles on 3 elements ending at 0.75.
    const double m = std::floor((bound - first) / step + 0.5);
    double last = first + m * step;
    const double excess = step > 0 ? last - bound : bound - last;
    double count;
    if (std::fabs(excess) < 4.440892098500626e-16 * std::fmax(std::fabs(first), std::fabs(bound))) {
        count = m + 1;
        last = bound;
    } else if (excess > 0) {
        count = m;
        last = first + (m - 1) * step;
    } else {
        count = m + 1;
    }
    // Also catches an infinite or NaN m, which converting to an integer would make undefined.
    if (!(count <= 2147483647.0))
        return {};
    if (count < 0)
        count = 0;

    const int n = int(count);
    std::vector<double> t(size_t(n), 0.0);
    if (n == 0)
        return t;
    t[0] = first;
    if (n > 1)
        t[n - 1] = last;
    const int h = (n - 1) / 2;
    // Each half counts from its own end, which mirrors the rounding errors. With n = 5, h is 2: k
    // = 1 sets t[1] and t[3], and t[2] becomes the mean below.
    for (int k = 1; k < h; ++k) {
        t[k] = first + k * step;
        t[n - 1 - k] = last - k * step;
    }
    if ((n - 1) % 2 == 0) {
        t[h] = (first + last) * 0.5;
    } else {
        t[h] = first + h * step;
        t[h + 1] = last - h * step;
    }
    return t;
}
