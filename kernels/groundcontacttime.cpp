/*
 * Pairs neighbouring peaks of a signal derived from the acceleration magnitude and reports the
 * sample numbers at both peaks and their difference. The magnitude is low-pass filtered, shifted
 * forward and raised by its own larger sample-to-sample jumps before the peak search. A pair is
 * kept only if the angle, less its moving mean, is low enough at the first peak. The outputs are
 * sized only after the whole search is done, and are empty when no pair qualifies.
 */
#include "groundcontacttime.h"

#include "groundcontactinternal.h"
#include "movingmean.h"
#include "signalpeaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace groundcontact {

std::vector<double> magnitude(const double* x, const double* y, const double* z, int32_t n)
{
    // A negative n counts as 0; cast directly to size_t it would ask for an enormous vector.
    std::vector<double> m(size_t(n > 0 ? n : 0));
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = std::sqrt((x[i] * x[i] + y[i] * y[i]) + z[i] * z[i]);
    return m;
}

std::vector<double> lowPass(const std::vector<double>& m)
{
    constexpr ptrdiff_t order = ptrdiff_t(kLowPassB.size()) - 1;
    const ptrdiff_t n = ptrdiff_t(m.size());
    std::vector<double> f(m.size());
    // Computes one output from inputs up to i and outputs before i, so positions must be filled in
    // ascending order. The two accessors let the start-up and the main loop share the same order
    // of additions.
    const auto filterAt = [&](ptrdiff_t i, auto input, auto output) {
        double forward = kLowPassB[0] * input(i);
        for (ptrdiff_t j = 1; j <= order; ++j)
            forward += kLowPassB[size_t(j)] * input(i - j);
        double feedback = kLowPassA[1] * output(i - 1);
        for (ptrdiff_t j = 2; j <= order; ++j)
            feedback += kLowPassA[size_t(j)] * output(i - j);
        f[size_t(i)] = forward - feedback;
    };
    // The first outputs take the terms before the first position as zeros, the others read
    // their history directly.
    const auto mStart = [&](ptrdiff_t k) { return k < 0 ? 0.0 : m[size_t(k)]; };
    const auto fStart = [&](ptrdiff_t k) { return k < 0 ? 0.0 : f[size_t(k)]; };
    for (ptrdiff_t i = 0; i < std::min(order, n); ++i)
        filterAt(i, mStart, fStart);
    const double* mp = m.data();
    const double* fp = f.data();
    // From i = 9 on, the oldest term read is i - 9 >= 0, so these accessors need no check for
    // negative positions.
    for (ptrdiff_t i = order; i < n; ++i)
        filterAt(i, [mp](ptrdiff_t k) { return mp[k]; }, [fp](ptrdiff_t k) { return fp[k]; });
    return f;
}

std::vector<double> contactSignal(const std::vector<double>& m, std::vector<double> f)
{
    const size_t n = m.size();
    if (n <= size_t(kAdvance))
        return std::vector<double>(size_t(kAdvance), 0.0);
    // s(i) reads f(i + 100) only, so s takes f's place from the front.
    for (size_t i = 0; i + kAdvance < n; ++i) {
        // A jump of 0.15 is below the floor and adds nothing, while one of 0.5 adds 2 × 0.5 = 1.0.
        double d = std::fabs(m[i + 1] - m[i]);
        if (d < kDifferenceFloor)
            d = 0.0;
        f[i] = f[i + kAdvance] + kDifferenceWeight * d;
    }
    // These positions have no sample 100 further on and still hold plain filter output. With n =
    // 101 the loop sets only position 0, and positions 1 to 100 are cleared here.
    std::fill(f.end() - kAdvance, f.end(), 0.0);
    return f;
}

}

namespace {

// One accepted pair, in units of the sample numbers; duration is end - start, not converted to
// seconds.
struct ContactRecord
{
    double start;
    double end;
    double duration;
};

std::vector<ContactRecord> findContacts(const NumArray* sampleNumbers, const NumArray* accX, const NumArray* accY,
                                        const NumArray* accZ, const NumArray* angleY)
{
    using namespace groundcontact;
    const int64_t n = numArrayCount(sampleNumbers);
    for (const NumArray* input : {accX, accY, accZ, angleY}) {
        if (numArrayCount(input) != n)
            return {};
    }
    // For fewer than 100 samples contactSignal returns more elements than the inputs hold, so its
    // positions could not safely index them.
    if (n <= kAdvance)
        return {};
    std::vector<double> m = magnitude(numArrayData<double>(accX), numArrayData<double>(accY),
                                      numArrayData<double>(accZ), int32_t(n));
    const std::vector<double> s = contactSignal(m, lowPass(m));
    const std::vector<int32_t> peaks = findSignalPeakPositions(s.data(), int32_t(s.size()));
    if (peaks.size() < 2)
        return {};

    // The magnitude is done with: its block takes the angle's moving mean.
    const double* angle = numArrayData<double>(angleY);
    std::vector<double>& mean = m;
    movingMeanWindow(angle, int32_t(n), int32_t(n), kMeanBefore, kMeanAfter, mean.data());
    const double* samples = numArrayData<double>(sampleNumbers);
    std::vector<ContactRecord> records;
    // A peak may end one pair and start the next, so three peaks give up to two records. Peak
    // positions are 1-based, hence the - 1 on both reads.
    for (size_t r = 0; r + 1 < peaks.size(); ++r) {
        const size_t q = size_t(peaks[r] - 1);
        // Only the first peak of a pair is tested. An angle of -50 with a mean of -5 gives -45 and
        // passes; -40 exactly does not, nor does NaN.
        if (angle[q] - mean[q] < kAngleLimit) {
            const double start = samples[q];
            const double end = samples[peaks[r + 1] - 1];
            records.push_back({start, end, end - start});
        }
    }
    return records;
}

}

void computeGroundContactTime(const NumArray* sampleNumbers, const NumArray* accX, const NumArray* accY,
                              const NumArray* accZ, const NumArray* angleY, NumArray* toeOffSamples,
                              NumArray* impactSamples, NumArray* contactTimes)
{
    const std::vector<ContactRecord> records = findContacts(sampleNumbers, accX, accY, accZ, angleY);
    const int32_t k = int32_t(records.size());
    resizeNumArray(toeOffSamples, {k}, sizeof(double));
    resizeNumArray(impactSamples, {k}, sizeof(double));
    resizeNumArray(contactTimes, {k}, sizeof(double));
    double* toeOff = numArrayData<double>(toeOffSamples);
    double* impact = numArrayData<double>(impactSamples);
    double* duration = numArrayData<double>(contactTimes);
    for (int32_t i = 0; i < k; ++i) {
        toeOff[i] = records[size_t(i)].start;
        impact[i] = records[size_t(i)].end;
        duration[i] = records[size_t(i)].duration;
    }
}
