#include "steppeaks.h"

#include "nonfinite.h"
#include "peaksort.h"

#include <algorithm>

namespace {

constexpr double kMinHeight = 0.25;

bool isPlusInfinity(double v)
{
    return isInfinite(v) && v > 0;
}

// The maximum rises above the higher of its neighbours (the left one when the right is NaN).
bool passesNeighbourTest(const double* y, int64_t p)
{
    const double left = y[p - 2], here = y[p - 1], right = y[p];
    const double base = (left >= right || isNotANumber(right)) ? left : right;
    return here - base >= 0;
}

// The listed peaks in ascending position order: the local maxima above 0.25 that pass the
// neighbour test, and every +Inf sample.
//
// The maxima are those of y with every +Inf taken as NaN, padded with a NaN at both ends. A run of
// equal values stands for its first member and a run of NaN for its first NaN; a member is a
// maximum when the value before it is lower and the one after it too (NaN compares as neither).
// So the first and last samples never are, a plateau reports its first sample, and a sample next
// to a NaN (or a +Inf) never is. A +Inf sample is NaN to this search, so the maxima and the
// infinite peaks never share a position: one pass lists both in order.
std::vector<int32_t> listPeaks(const double* y, size_t n)
{
    auto padded = [&](size_t j) { // j = 1 … n + 2
        if (j == 1 || j == n + 2)
            return numNaN;
        const double v = y[j - 2];
        return isPlusInfinity(v) ? numNaN : v;
    };
    std::vector<int32_t> listed;
    // The last two kept members (value, padded index); the first kept is the leading pad.
    double prevValue = numNaN, curValue = numNaN;
    size_t curIndex = 1;
    for (size_t i = 1; i <= n + 1; ++i) {
        const double a = padded(i), b = padded(i + 1);
        if (a != b && !(isNotANumber(a) && isNotANumber(b))) {
            if (curValue > prevValue && b < curValue) {
                const int64_t p = int64_t(curIndex) - 1;
                if (y[p - 1] > kMinHeight && passesNeighbourTest(y, p))
                    listed.push_back(int32_t(p));
            }
            prevValue = curValue;
            curValue = b;
            curIndex = i + 1;
        }
        // Position i's own decision comes after the member before it was decided.
        if (i <= n && isPlusInfinity(y[i - 1]))
            listed.push_back(int32_t(i));
    }
    return listed;
}

// Visits the peaks highest first; one not yet marked marks every listed peak within ±minDistance
// (both ends included) and survives. The neighbours are found around it in the ascending list, so
// the work stays near linear in the number of peaks.
std::vector<int32_t> pruneByDistance(const double* y, const std::vector<int32_t>& listed, double minDistance)
{
    std::vector<double> heights(listed.size());
    for (size_t i = 0; i < listed.size(); ++i)
        heights[i] = y[listed[i] - 1];
    const std::vector<int32_t> order = descendingOrder(heights.data(), heights.size());
    std::vector<char> marked(listed.size(), 0);
    for (const int32_t visit : order) {
        const size_t i = size_t(visit - 1);
        if (marked[i])
            continue;
        const double position = double(listed[i]);
        auto inRange = [&](size_t k) {
            const double q = double(listed[k]);
            return position - minDistance <= q && q <= position + minDistance;
        };
        for (size_t k = i; k-- > 0 && inRange(k);)
            marked[k] = 1;
        for (size_t k = i + 1; k < listed.size() && inRange(k); ++k)
            marked[k] = 1;
    }
    std::vector<int32_t> survivors;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (!marked[i])
            survivors.push_back(listed[i]);
    }
    return survivors;
}

}

std::vector<int32_t> selectPeakPositions(const double* y, size_t n, double minDistance)
{
    std::vector<int32_t> listed = listPeaks(y, n);
    if (listed.empty() || minDistance == 0)
        return listed;
    std::vector<int32_t> survivors = pruneByDistance(y, listed, minDistance);
    if (survivors.size() > n)
        survivors.resize(n);
    return survivors;
}

void selectPeaks(const NumArray* y, double minDistance, NumArray* heights, NumArray* positions)
{
    const int64_t n = numArrayCount(y);
    const double* values = numArrayData<double>(y);
    const std::vector<int32_t> peaks = selectPeakPositions(values, size_t(n), minDistance);
    const int32_t count = int32_t(peaks.size());
    const bool row = y->dimensionCount > 0 && y->sizes[0] == 1;
    for (NumArray* out : {heights, positions}) {
        if (out->dimensionCount < 2)
            resizeNumArray(out, {count}, sizeof(double));
        else if (row)
            resizeNumArray(out, {1, count}, sizeof(double));
        else
            resizeNumArray(out, {count, 1}, sizeof(double));
    }
    for (int32_t i = 0; i < count; ++i) {
        numArrayData<double>(positions)[i] = double(peaks[size_t(i)]);
        numArrayData<double>(heights)[i] = values[peaks[size_t(i)] - 1];
    }
}
