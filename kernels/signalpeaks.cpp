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
    scan.turningPoints.reserve(size_t(n) + 1);
    double v = numInf;
    int32_t k = 0;
    bool vInfinite = true;
    Direction direction = Direction::None;
    for (int64_t position = 1; position <= n; ++position) {
        const int32_t i = int32_t(position);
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

// The signal as the base walks read it: +Inf samples (the infinite peaks) read as NaN, so that
// they end a walk as a NaN border does.
struct WorkingSignal
{
    const double* y;
    // position: 1-based
    double operator()(int32_t position) const
    {
        const double value = y[position - 1];
        return value == numInf ? numNaN : value;
    }
};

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
// peaks met so far. For each reported candidate, in walk order, it hands report the position of
// its base on that side: the lowest valley between it and the nearest strictly higher peak (or
// a NaN border, or the start of the walk), the first of equal lowest valleys winning. The
// reported candidates are a subsequence of all candidates, and every candidate is also a
// turning point.
template<typename ListIt, typename Report>
void scanPeakBases(const WorkingSignal& yF, ListIt reported, ListIt reportedEnd, ListIt candidate,
                   ListIt candidateEnd, ListIt turning, Report report)
{
    struct Entry
    {
        double peak;
        double valley;
        int32_t valleyPosition;
    };
    std::vector<Entry> stack;
    stack.reserve(size_t(std::distance(candidate, candidateEnd)));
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
            valley = yF(valleyPosition);
            if (isNotANumber(valley)) {
                stack.clear();
            } else {
                while (!stack.empty() && stack.back().valley > valley)
                    stack.pop_back();
            }
        }
        const double peak = yF(*candidate);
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
            ++reported;
            report(valleyPosition);
        }
    }
}

// Keeps the peaks whose height above their base (the higher of the left and right base values,
// a NaN side ignored) meets the prominence limit.
void keepProminentPeaks(const WorkingSignal& yF, std::vector<int32_t>& peaks, const PeakScan& scan)
{
    std::vector<int32_t> rightBases(peaks.size());
    auto right = rightBases.rbegin();
    scanPeakBases(yF, peaks.crbegin(), peaks.crend(), scan.candidates.rbegin(), scan.candidates.rend(),
                  scan.turningPoints.rbegin(), [&](int32_t base) { *right++ = base; });
    // The left walk has read peak r when it reports it, so the kept ones move down in place.
    size_t r = 0, kept = 0;
    scanPeakBases(yF, peaks.cbegin(), peaks.cend(), scan.candidates.begin(), scan.candidates.end(),
                  scan.turningPoints.begin(), [&](int32_t leftBase) {
                      const double left = yF(leftBase);
                      const double right = yF(rightBases[r]);
                      const double base = isNotANumber(left)    ? right
                                          : isNotANumber(right) ? left
                                                                : std::max(left, right);
                      if (yF(peaks[r]) - base >= kPeakMinProminence)
                          peaks[kept++] = peaks[r];
                      ++r;
                  });
    peaks.resize(kept);
}

// Highest peaks first (equal heights by ascending position): each peak not yet removed removes
// every other peak within the minimum distance; a removed peak removes nothing. The neighbours
// are found by walking the ascending positions outward from the peak. Keeps the rest in place.
void selectPeaksByDistance(const double* y, std::vector<int32_t>& peaks)
{
    // Heights are never NaN here; the index breaks ties, so any sort gives the one order.
    std::vector<std::pair<double, int32_t>> order(peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i)
        order[i] = {y[peaks[i] - 1], int32_t(i)};
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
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
    size_t kept = 0;
    for (size_t i = 0; i < peaks.size(); ++i) {
        if (!removed[i])
            peaks[kept++] = peaks[i];
    }
    peaks.resize(kept);
}

}

std::vector<int32_t> findSignalPeakPositions(const double* y, int32_t n)
{
    if (n <= 0)
        return {};
    const PeakScan scan = scanSignal(y, n);
    std::vector<int32_t> peaks = keepHighCandidates(y, scan.candidates);
    keepProminentPeaks(WorkingSignal{y}, peaks, scan);
    if (!scan.infinitePeaks.empty()) {
        std::vector<int32_t> finite;
        finite.swap(peaks);
        std::set_union(finite.begin(), finite.end(), scan.infinitePeaks.begin(), scan.infinitePeaks.end(),
                       std::back_inserter(peaks));
    }
    selectPeaksByDistance(y, peaks);
    return peaks;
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
