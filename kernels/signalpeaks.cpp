#include "signalpeaks.h"

#include "nonfinite.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// What one pass over the signal finds; every list holds 1-based positions in ascending order.
struct PeakScan
{
    std::vector<int32_t> candidates;      // where a finite signal stops rising and starts falling
    std::vector<int32_t> infinitePeaks;   // +Inf samples
    std::vector<int32_t> turningPoints;   // changes of direction, borders of non-finite runs, the end
};

// One pass over y. A NaN sample is taken as +Inf (a border, not listed); a run of equal values
// counts at its first position, so a flat top yields one candidate at its start.
PeakScan scanSignal(const double* y, int32_t n)
{
    enum class Direction { None, Rising, Falling };
    PeakScan scan;
    scan.candidates.reserve(size_t(n / 2 + 1));
    scan.turningPoints.reserve(size_t(n + 1));
    double v = numInf;
    int32_t k = 0;
    bool vInfinite = true;
    Direction direction = Direction::None;
    for (int32_t i = 1; i <= n; ++i) {
        double w = y[i - 1];
        bool wInfinite = false;
        if (isNotANumber(w)) {
            w = numInf;
            wInfinite = true;
        } else if (w == numInf) {
            wInfinite = true;
            scan.infinitePeaks.push_back(i);
        }
        if (w == v)
            continue;
        const Direction old = direction;
        if (wInfinite || vInfinite) {
            direction = Direction::None;
            if (k >= 1)
                scan.turningPoints.push_back(k);
        } else if (w < v) {
            direction = Direction::Falling;
            if (old != Direction::Falling)
                scan.turningPoints.push_back(k);
            if (old == Direction::Rising)
                scan.candidates.push_back(k);
        } else {
            direction = Direction::Rising;
            if (old != Direction::Rising)
                scan.turningPoints.push_back(k);
        }
        v = w;
        k = i;
        vInfinite = wInfinite;
    }
    if (!vInfinite && (scan.turningPoints.empty() || scan.turningPoints.back() < n))
        scan.turningPoints.push_back(n);
    return scan;
}

// The candidates above the height limit whose rise over the higher neighbour meets its limit.
// A candidate never lies at the first or last position, so both neighbours exist.
std::vector<int32_t> keepHighCandidates(const double* y, const std::vector<int32_t>& candidates)
{
    std::vector<int32_t> kept;
    kept.reserve(candidates.size());
    for (const int32_t q : candidates) {
        const double peak = y[q - 1];
        const double left = y[q - 2];
        const double right = y[q];
        const double neighbour = (left > right || isNotANumber(right)) ? left : right;
        if (peak > kPeakMinHeight && peak - neighbour >= kPeakMinRise)
            kept.push_back(q);
    }
    return kept;
}

// One walk over the turning points, in the direction of the iterators, with a stack of the
// peaks met so far. For each reported candidate it writes the position of its base on that
// side: the lowest valley between it and the nearest strictly higher peak (or a NaN border, or
// the start of the walk), the first of equal lowest valleys winning. The reported candidates
// are a subsequence of all candidates, and every candidate is also a turning point.
template<typename ListIt, typename OutIt>
void scanPeakBases(const std::vector<double>& yF, ListIt reported, ListIt reportedEnd, ListIt candidate,
                   ListIt candidateEnd, ListIt turning, OutIt basePositions)
{
    struct Entry
    {
        double peak;
        double valley;
        int32_t valleyPosition;
    };
    std::vector<Entry> stack;
    double valley = numNaN;
    int32_t valleyPosition = 1;
    const auto lowerValley = [&](const Entry& top) {
        if (top.valley < valley) {
            valley = top.valley;
            valleyPosition = top.valleyPosition;
        }
    };
    for (; candidate != candidateEnd; ++candidate, ++turning) {
        for (; *turning != *candidate; ++turning) {
            valleyPosition = *turning;
            valley = yF[size_t(valleyPosition - 1)];
            if (isNotANumber(valley)) {
                stack.clear();
            } else {
                while (!stack.empty() && stack.back().valley > valley)
                    stack.pop_back();
            }
        }
        const double peak = yF[size_t(*candidate - 1)];
        while (!stack.empty() && stack.back().peak < peak) {
            lowerValley(stack.back());
            stack.pop_back();
        }
        while (!stack.empty() && stack.back().peak <= peak) {
            lowerValley(stack.back());
            stack.pop_back();
        }
        stack.push_back({peak, valley, valleyPosition});
        if (reported != reportedEnd && *reported == *candidate) {
            *basePositions++ = valleyPosition;
            ++reported;
        }
    }
}

// The candidates whose height above their base (the higher of the left and right base values,
// a NaN side ignored) meets the prominence limit. yF is the signal with +Inf samples as NaN.
std::vector<int32_t> keepProminentPeaks(const std::vector<double>& yF, const std::vector<int32_t>& kept,
                                        const PeakScan& scan)
{
    std::vector<int32_t> leftBases, rightBases(kept.size());
    leftBases.reserve(kept.size());
    scanPeakBases(yF, kept.begin(), kept.end(), scan.candidates.begin(), scan.candidates.end(),
                  scan.turningPoints.begin(), std::back_inserter(leftBases));
    scanPeakBases(yF, kept.rbegin(), kept.rend(), scan.candidates.rbegin(), scan.candidates.rend(),
                  scan.turningPoints.rbegin(), rightBases.rbegin());
    std::vector<int32_t> prominent;
    prominent.reserve(kept.size());
    for (size_t r = 0; r < kept.size(); ++r) {
        const double left = yF[size_t(leftBases[r] - 1)];
        const double right = yF[size_t(rightBases[r] - 1)];
        const double base = isNotANumber(left) ? right : isNotANumber(right) ? left : std::max(left, right);
        if (yF[size_t(kept[r] - 1)] - base >= kPeakMinProminence)
            prominent.push_back(kept[r]);
    }
    return prominent;
}

// Highest peaks first (equal heights by ascending position): each peak not yet removed removes
// every other peak within the minimum distance; a removed peak removes nothing. The neighbours
// are found by walking the ascending positions outward from the peak.
std::vector<int32_t> selectPeaksByDistance(const double* y, const std::vector<int32_t>& peaks)
{
    std::vector<std::pair<double, int32_t>> order;
    order.reserve(peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i)
        order.emplace_back(y[peaks[i] - 1], int32_t(i));
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<uint8_t> removed(peaks.size(), 0);
    for (const auto& entry : order) {
        const int32_t i = entry.second;
        if (removed[size_t(i)])
            continue;
        const int64_t a = peaks[size_t(i)];
        for (int32_t j = i - 1; j >= 0 && peaks[size_t(j)] >= a - kPeakMinDistance; --j)
            removed[size_t(j)] = 1;
        for (size_t j = size_t(i) + 1; j < peaks.size() && peaks[j] <= a + kPeakMinDistance; ++j)
            removed[j] = 1;
    }
    std::vector<int32_t> selected;
    for (size_t i = 0; i < peaks.size(); ++i) {
        if (!removed[i])
            selected.push_back(peaks[i]);
    }
    return selected;
}

}

std::vector<int32_t> findSignalPeakPositions(const double* y, int32_t n)
{
    if (n <= 0)
        return {};
    const PeakScan scan = scanSignal(y, n);
    const std::vector<int32_t> high = keepHighCandidates(y, scan.candidates);
    std::vector<double> yF(y, y + n);
    for (const int32_t i : scan.infinitePeaks)
        yF[size_t(i - 1)] = numNaN;
    const std::vector<int32_t> prominent = keepProminentPeaks(yF, high, scan);
    std::vector<int32_t> peaks;
    peaks.reserve(prominent.size() + scan.infinitePeaks.size());
    std::set_union(prominent.begin(), prominent.end(), scan.infinitePeaks.begin(), scan.infinitePeaks.end(),
                   std::back_inserter(peaks));
    return selectPeaksByDistance(y, peaks);
}

void findSignalPeaks(const NumArray* signal, NumArray* peakValues, NumArray* peakPositions)
{
    const int32_t n = int32_t(numArrayCount(signal));
    const double* y = numArrayData<double>(signal);
    const std::vector<int32_t> peaks = findSignalPeakPositions(y, n);
    const int32_t count = int32_t(peaks.size());
    resizeNumArray(peakValues, {count}, sizeof(double));
    resizeNumArray(peakPositions, {count}, sizeof(double));
    double* values = numArrayData<double>(peakValues);
    double* positions = numArrayData<double>(peakPositions);
    for (int32_t i = 0; i < count; ++i) {
        values[i] = y[peaks[size_t(i)] - 1];
        positions[i] = double(peaks[size_t(i)]);
    }
}
