// Dynamic magnetometer compensation: per segment of steady smoothed magnitude, the segment's sphere
// centre is taken off every sample of it.
#include "magcompensation.h"
#include "magcompensation_internal.h"
#include "nonfinite.h"
#include "pivotedsolve3.h"

#include <algorithm>
#include <cmath>

namespace MagCompensation {

double vectorMean(const double* v, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += v[i];
    return sum / double(n);
}

void replaceOutliersWithMean(double* v, size_t n)
{
    const double mean = vectorMean(v, n);
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(v[i] - mean) > outlierLimit)
            v[i] = mean;
    }
}

void movingAverage100(const double* v, size_t n, double* out)
{
    constexpr size_t taps = 100;
    if (n < 2 * taps) {
        // Input sample by input sample, the oldest first.
        std::fill_n(out, n, 0.0);
        for (size_t j = 0; j < n; ++j) {
            const double scaled = 0.01 * v[j];
            const size_t last = std::min(n, j + taps);
            for (size_t i = j; i < last; ++i)
                out[i] += scaled;
        }
        return;
    }
    // Tap by tap, the newest sample first. The first outputs have fewer samples before them.
    for (size_t i = 0; i + 1 < taps; ++i) {
        double sum = 0.0;
        for (size_t k = 0; k <= i; ++k)
            sum += 0.01 * v[i - k];
        out[i] = sum;
    }
    // The others a block at a time, from the block's scaled samples, a group of outputs side by
    // side so that their sums overlap; each output still adds its taps in order.
    constexpr size_t group = 8;
    constexpr size_t block = 512;
    double scaled[block + taps - 1];
    for (size_t begin = taps - 1; begin < n; begin += block) {
        const size_t end = std::min(n, begin + block);
        const size_t first = begin + 1 - taps; // the oldest sample the block reads
        for (size_t j = first; j < end; ++j)
            scaled[j - first] = 0.01 * v[j];
        size_t i = begin;
        for (; i + group <= end; i += group) {
            double sum[group] = {};
            for (size_t k = 0; k < taps; ++k) {
                const double* newest = scaled + (i - first - k);
                for (size_t u = 0; u < group; ++u)
                    sum[u] += newest[u];
            }
            std::copy(sum, sum + group, out + i);
        }
        for (; i < end; ++i) {
            double sum = 0.0;
            for (size_t k = 0; k < taps; ++k)
                sum += scaled[i - first - k];
            out[i] = sum;
        }
    }
}

std::vector<int64_t> segmentBoundaries(const double* s, size_t n)
{
    const size_t lag = changeLag;
    auto flag = [&](size_t j) { // 1-based, j ≤ n + lag
        const double a = j <= lag ? 1.0 : s[j - lag - 1];
        const double b = j <= n ? s[j - 1] : 1.0;
        return std::fabs(a - b) > changeLimit;
    };
    std::vector<int64_t> bounds{1};
    bool previous = flag(1);
    for (size_t j = 2; j <= n + lag; ++j) {
        const bool current = flag(j);
        if (!previous && current)
            bounds.push_back(int64_t(j) - 1);
        previous = current;
    }
    bounds.push_back(int64_t(n + lag));
    return bounds;
}

void fitSphere(const double* c1, const double* c2, const double* c3, const unsigned char* selected,
               size_t count, double centre[3])
{
    // Every sum runs over the selected rows in their order, as over the rows of their matrix.
    auto chosen = [&](size_t i) { return !selected || selected[i]; };
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;
    size_t rows = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!chosen(i))
            continue;
        s1 += c1[i];
        s2 += c2[i];
        s3 += c3[i];
        ++rows;
    }
    const double n = double(rows);
    const double mu1 = s1 / n;
    const double mu2 = s2 / n;
    const double mu3 = s3 / n;
    double t11 = 0.0, t12 = 0.0, t13 = 0.0, t22 = 0.0, t23 = 0.0, t33 = 0.0;
    double r1 = 0.0, r2 = 0.0, r3 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        if (!chosen(i))
            continue;
        const double d1 = c1[i] - mu1;
        const double d2 = c2[i] - mu2;
        const double d3 = c3[i] - mu3;
        t11 += c1[i] * d1;
        t12 += c1[i] * d2;
        t13 += c1[i] * d3;
        t22 += c2[i] * d2;
        t23 += c2[i] * d3;
        t33 += c3[i] * d3;
        const double q = (c1[i] * c1[i] + c2[i] * c2[i]) + c3[i] * c3[i];
        r1 += q * d1;
        r2 += q * d2;
        r3 += q * d3;
    }
    t11 /= n;
    t12 /= n;
    t13 /= n;
    t22 /= n;
    t23 /= n;
    t33 /= n;
    // M = U + Uᵀ with U upper triangular, summed as such (it fixes the signs of zeros).
    const double u[9] = {t11, 0.0, 0.0, 2.0 * t12, t22, 0.0, 2.0 * t13, 2.0 * t23, t33};
    double m[9];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            m[row + 3 * col] = u[row + 3 * col] + u[col + 3 * row];
    }
    const double r[3] = {r1 / n, r2 / n, r3 / n};
    solvePivoted3(m, r, centre);
}

void fitSphere(const double* p, size_t rows, double centre[3])
{
    fitSphere(p, p + rows, p + 2 * rows, nullptr, rows, centre);
}

}

namespace {
// The outputs hold the magnitude (outY) and its average (outX) until the segments are known;
// the segments then overwrite every position.
void compensate(const double* x, const double* y, const double* z, size_t n, double* outX, double* outY,
                double* outZ, unsigned char* fitted)
{
    using namespace MagCompensation;
    double* magnitude = outY;
    for (size_t i = 0; i < n; ++i)
        magnitude[i] = std::sqrt((x[i] * x[i] + y[i] * y[i]) + z[i] * z[i]);
    replaceOutliersWithMean(magnitude, n);
    double* smoothed = outX;
    movingAverage100(magnitude, n, smoothed);
    const std::vector<int64_t> bounds = segmentBoundaries(smoothed, n);

    struct Segment
    {
        size_t first;
        size_t last;
        double centre[3];
        bool finite;
    };
    std::vector<Segment> segments;
    std::vector<unsigned char> selected(n);
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        const size_t first = size_t(bounds[k]) - 1;
        const size_t last = std::min(n, size_t(bounds[k + 1])); // one past the segment, 0-based
        if (first >= last)
            continue;
        const size_t count = last - first;
        const double mx = vectorMean(x + first, count);
        const double my = vectorMean(y + first, count);
        const double mz = vectorMean(z + first, count);
        for (size_t i = first; i < last; ++i) {
            selected[i] = std::fabs(x[i] - mx) < outlierLimit && std::fabs(y[i] - my) < outlierLimit
                && std::fabs(z[i] - mz) < outlierLimit;
        }
        Segment segment {first, last, {}, false};
        fitSphere(x + first, y + first, z + first, selected.data() + first, count, segment.centre);
        segment.finite = std::isfinite(segment.centre[0]) && std::isfinite(segment.centre[1])
            && std::isfinite(segment.centre[2]);
        segments.push_back(segment);
    }
    // A segment without a centre of its own (one position, or no sample selected) would read zero:
    // it takes the centre of the nearest earlier segment that has one, the first segments that of
    // the nearest later one.
    const auto firstFinite = std::find_if(segments.begin(), segments.end(), [](const Segment& s) { return s.finite; });
    if (firstFinite != segments.end()) {
        const double* previous = firstFinite->centre;
        for (Segment& segment : segments) {
            if (segment.finite)
                previous = segment.centre;
            else
                std::copy(previous, previous + 3, segment.centre);
        }
    }
    for (const Segment& segment : segments) {
        for (size_t i = segment.first; i < segment.last; ++i) {
            outX[i] = x[i] - segment.centre[0];
            outY[i] = y[i] - segment.centre[1];
            outZ[i] = z[i] - segment.centre[2];
        }
    }
    for (size_t i = 0; i < n; ++i) {
        bool number = firstFinite != segments.end();
        for (double* out : {outX, outY, outZ}) {
            if (isNotANumber(out[i])) {
                out[i] = 0.0;
                number = false;
            }
        }
        if (fitted)
            fitted[i] = number ? 1 : 0;
    }
}
}

void compensateMagnetometerDynamic(const NumArray* x, const NumArray* y, const NumArray* z, NumArray* outX,
                                   NumArray* outY, NumArray* outZ)
{
    compensateMagnetometerDynamic(x, y, z, outX, outY, outZ, nullptr);
}

void compensateMagnetometerDynamic(const NumArray* x, const NumArray* y, const NumArray* z, NumArray* outX,
                                   NumArray* outY, NumArray* outZ, NumArray* fitted)
{
    const int64_t n = numArrayCount(x);
    const bool equal = numArrayCount(y) == n && numArrayCount(z) == n;
    const int32_t length = equal ? int32_t(n) : 0;
    for (NumArray* out : {outX, outY, outZ}) {
        resizeNumArray(out, {length}, sizeof(double));
        std::fill_n(numArrayData<double>(out), length, 0.0);
    }
    if (fitted) {
        resizeNumArray(fitted, {length}, sizeof(unsigned char));
        std::fill_n(numArrayData<unsigned char>(fitted), length, 0);
    }
    if (length > 0) {
        compensate(numArrayData<double>(x), numArrayData<double>(y), numArrayData<double>(z), size_t(length),
                   numArrayData<double>(outX), numArrayData<double>(outY), numArrayData<double>(outZ),
                   fitted ? numArrayData<unsigned char>(fitted) : nullptr);
    }
}
