// Arbitrary bytes as kernel input: doubles of any bit pattern (NaN, ±Inf and subnormals included),
// a length and a sample rate, the nine entries of a 3 × 3 matrix, or a cloud of three-axis samples.
// The kernels must stay inside their arrays, size their outputs by their own rules and always
// return.
#include "complexscalar.h"
#include "countskernel.h"
#include "eigendecompose3.h"
#include "ellipsoidfit.h"
#include "groundcontacttime.h"
#include "magcompensation.h"
#include "numarray.h"
#include "realscalar.h"
#include "signalpeaks.h"
#include "sprintdetection.h"
#include "uwbspeed.h"
#include "stepkernel.h"
#include "steppeaks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads the input front to back; past the end it yields zeros.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    double value()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    size_t left() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

NumArray* makeArray(const std::vector<double>& values)
{
    NumArray* a = nullptr;
    createNumArray(&a, 1);
    resizeNumArray(a, {int32_t(values.size())}, sizeof(double));
    if (!values.empty())
        std::memcpy(a->elements, values.data(), values.size() * sizeof(double));
    return a;
}

// The signal: either the doubles as they stand, or small values scaled from single bytes, so
// that finite signals long enough for several epochs (or near a kernel's limits) are reached too.
std::vector<double> signalFrom(ByteReader& in, size_t length, double scale = 1.0 / 16.0)
{
    const uint8_t mode = in.byte();
    std::vector<double> x(length);
    for (size_t i = 0; i < length; ++i)
        x[i] = (mode & 1) ? in.value() : (double(in.byte()) - 128.0) * scale;
    return x;
}

double sampleRateFrom(ByteReader& in)
{
    static const double rates[] = {64.0, 0.0, -1.0, INFINITY, NAN, 50.0, 0.5, 12.5, 4.9e-324, 1e300};
    const uint8_t pick = in.byte();
    return pick < 200 ? rates[pick % 10] : in.value();
}

// An epoch kernel (counts or steps) on a fuzzed signal, rate and sample-number length.
template<typename Handle, typename Kernel>
void runEpochKernel(ByteReader& in, Handle* handle, Kernel kernel)
{
    const double rate = sampleRateFrom(in);
    const size_t length = size_t(in.byte()) << 4 | in.byte() >> 4;
    const int numbersShort = in.byte() % 4 == 0 ? 1 : 0;
    const std::vector<double> x = signalFrom(in, length);
    // Epochs overlap when the rate is below 0.5 Hz; keep their number (and memory) bounded.
    if (std::isfinite(rate) && rate > 0 && (double(length) - 1) / (2 * rate) > 1e6)
        return;
    std::vector<double> numbers(length >= size_t(numbersShort) ? length - size_t(numbersShort) : 0);
    for (size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = double(i + 1);
    NumArray* sampleNumbers = makeArray(numbers);
    NumArray* signal = makeArray(x);
    NumArray* starts = nullptr;
    NumArray* values = nullptr;
    createNumArray(&starts, 1);
    createNumArray(&values, 1);
    kernel(handle, sampleNumbers, signal, rate, starts, values);
    const int64_t epochs = numArrayCount(values);
    if (epochs != numArrayCount(starts))
        abort();
    if (numbersShort && length > 0 && epochs != 0)
        abort();
    for (int64_t i = 0; i < epochs; ++i) {
        const double start = numArrayData<double>(starts)[i];
        if (!(start >= 1 && start <= double(length)))
            abort();
        if (numArrayData<double>(values)[i] < 0)
            abort();
    }
    freeNumArray(&sampleNumbers);
    freeNumArray(&signal);
    freeNumArray(&starts);
    freeNumArray(&values);
}

void runCounts(ByteReader& in)
{
    static CountsKernelHandle handle;
    countsKernelInitialize(&handle);
    runEpochKernel(in, &handle, countsKernel);
}

void runSteps(ByteReader& in)
{
    static StepKernelHandle handle;
    detectStepsInitialize(&handle);
    runEpochKernel(in, &handle, detectSteps);
}

// The step peaks of a fuzzed signal with a fuzzed distance (any double, or a small whole one):
// positions ascending inside the signal, each height the sample there, and no two survivors
// within the distance.
void runStepPeaks(ByteReader& in)
{
    const uint8_t pick = in.byte();
    const double distance = pick < 128 ? double(pick % 40) : in.value();
    const size_t length = size_t(in.byte()) << 4 | in.byte() >> 4;
    const std::vector<double> x = signalFrom(in, length);
    NumArray* y = makeArray(x);
    NumArray* heights = nullptr;
    NumArray* positions = nullptr;
    createNumArray(&heights, 2);
    createNumArray(&positions, 2);
    selectPeaks(y, distance, heights, positions);
    const int64_t count = numArrayCount(positions);
    if (count != numArrayCount(heights) || size_t(count) > length)
        abort();
    const double* p = numArrayData<double>(positions);
    for (int64_t i = 0; i < count; ++i) {
        if (!(p[i] >= 1 && p[i] <= double(length)) || (i > 0 && !(p[i] > p[i - 1])))
            abort();
        if (numArrayData<double>(heights)[i] != x[size_t(p[i]) - 1])
            abort();
        if (i > 0 && distance > 0 && p[i] - p[i - 1] <= distance)
            abort();
    }
    freeNumArray(&y);
    freeNumArray(&heights);
    freeNumArray(&positions);
}

// An array over the caller's values, its block exactly their size, so that the address sanitizer
// sees any read past its end.
NumArray* borrowArray(std::vector<double>& values)
{
    NumArray* a = nullptr;
    createNumArray(&a, 1);
    a->sizes[0] = int32_t(values.size());
    a->capacity = int32_t(values.size());
    a->elements = values.data();
    a->ownsElements = false;
    return a;
}

void runPeaks(ByteReader& in)
{
    const size_t length = size_t(in.byte()) << 4 | in.byte() >> 4;
    std::vector<double> y = signalFrom(in, length);
    NumArray* signal = borrowArray(y);
    NumArray* values = nullptr;
    NumArray* positions = nullptr;
    createNumArray(&values, 1);
    createNumArray(&positions, 1);
    findSignalPeaks(signal, values, positions);
    const int64_t count = numArrayCount(positions);
    if (count != numArrayCount(values))
        abort();
    double previous = -1e9;
    for (int64_t i = 0; i < count; ++i) {
        const double position = numArrayData<double>(positions)[i];
        const double value = numArrayData<double>(values)[i];
        // Ascending, more than 200 apart, inside the signal, above the height and read from it.
        if (!(position >= 1 && position <= double(length) && position - previous > 200))
            abort();
        if (!(value > 0.5) || std::memcmp(&value, &y[size_t(position) - 1], sizeof value) != 0)
            abort();
        previous = position;
    }
    freeNumArray(&signal);
    freeNumArray(&values);
    freeNumArray(&positions);
}

void runGroundContact(ByteReader& in)
{
    // Five lengths: one up to 2047 samples, each off by -2 … +2 in one input of eight.
    const size_t length = (size_t(in.byte()) << 3 | in.byte() >> 5) & 2047;
    const uint8_t skewed = in.byte() & 0xE0 ? 0 : in.byte();
    std::vector<double> inputs[5];
    bool sameLength = true;
    for (int k = 0; k < 5; ++k) {
        size_t n = length;
        if (skewed >> k & 1) {
            const int delta = int(in.byte() % 5) - 2;
            n = size_t(std::max<int64_t>(0, int64_t(length) + delta));
        }
        sameLength = sameLength && n == length;
        inputs[k] = k == 0 ? std::vector<double>(n) : signalFrom(in, n);
    }
    for (size_t i = 0; i < inputs[0].size(); ++i)
        inputs[0][i] = double(i + 1);
    NumArray* arrays[5];
    for (int k = 0; k < 5; ++k)
        arrays[k] = borrowArray(inputs[k]);
    NumArray* outputs[3];
    for (NumArray*& out : outputs)
        createNumArray(&out, 1);
    computeGroundContactTime(arrays[0], arrays[1], arrays[2], arrays[3], arrays[4], outputs[0], outputs[1],
                             outputs[2]);
    const int64_t count = numArrayCount(outputs[0]);
    if (count != numArrayCount(outputs[1]) || count != numArrayCount(outputs[2]))
        abort();
    if (!sameLength && count != 0)
        abort();
    for (int64_t i = 0; i < count; ++i) {
        const double start = numArrayData<double>(outputs[0])[i];
        const double end = numArrayData<double>(outputs[1])[i];
        // Sample numbers are positions here: pairs lie more than 200 apart, none ends in the
        // last 100 positions, and the time is their difference.
        if (!(start >= 1 && end - start > 200 && end <= double(length) - 100))
            abort();
        if (numArrayData<double>(outputs[2])[i] != end - start)
            abort();
    }
    for (NumArray*& a : arrays)
        freeNumArray(&a);
    for (NumArray*& out : outputs)
        freeNumArray(&out);
}

// Nine entries, column by column: doubles as they stand or small values from single bytes (which
// reach zeros, repeated values and exact symmetry often), optionally mirrored to a symmetric
// matrix and scaled towards the ends of the double range.
void runEigen(ByteReader& in)
{
    static const double scales[] = {1.0, 1e-300, 1e300, 4.9e-324, 1e308, 0.0};
    const uint8_t mode = in.byte();
    double a[9];
    for (double& x : a)
        x = (mode & 1) ? in.value() : (double(in.byte()) - 128.0) / 16.0;
    if (mode & 2) {
        a[3] = a[1];
        a[6] = a[2];
        a[7] = a[5];
    }
    const double scale = scales[(mode >> 2) % 6];
    bool finite = true;
    for (double& x : a) {
        x *= scale;
        finite = finite && std::isfinite(x);
    }
    // Outputs exactly as large as the routine may write.
    std::vector<Complex> v(9);
    std::vector<Complex> d(9);
    eigenDecompose3(a, v.data(), d.data());
    for (int k = 0; k < 9; ++k) {
        const bool diagonal = k % 4 == 0;
        if (!diagonal && (d[size_t(k)].re != 0.0 || d[size_t(k)].im != 0.0))
            abort();
        if (!finite && (!std::isnan(v[size_t(k)].re) || (diagonal && !std::isnan(d[size_t(k)].re))))
            abort();
    }

    // The scalar routines on the same values.
    for (int k = 0; k + 1 < 9; k += 2) {
        const double h = scaledHypot(a[k], a[k + 1]);
        if (!std::isnan(h) && !(h >= std::fabs(a[k]) && h >= std::fabs(a[k + 1])))
            abort();
        Complex z{a[k], a[k + 1]};
        complexSqrt(z);
        if (z.re < 0.0)
            abort();
        complexDivide({a[k], a[k + 1]}, {a[k + 1], a[k]});
        const ComplexRotation rot = complexRotationWithResult({a[k], a[k + 1]}, {a[8 - k], a[7 - k]});
        if (rot.cs < 0.0 || rot.cs > 1.0)
            abort();
    }
}

// A length equal to the given one, or in one input of eight off by up to 7.
size_t nearLength(ByteReader& in, size_t length)
{
    const uint8_t pick = in.byte();
    if (pick < 224)
        return length;
    return pick & 1 ? length + (pick & 7) : length - std::min(length, size_t(pick & 7));
}

void runCompensation(ByteReader& in)
{
    // Bytes scaled by 2 reach magnitudes and deviations around the limits of 15 and 100.
    const size_t n = size_t(in.byte()) << 4 | in.byte() >> 4;
    std::vector<double> axes[3];
    axes[0] = signalFrom(in, n, 2.0);
    axes[1] = signalFrom(in, nearLength(in, n), 2.0);
    axes[2] = signalFrom(in, nearLength(in, n), 2.0);
    NumArray* inputs[3];
    NumArray* outputs[3];
    for (int k = 0; k < 3; ++k) {
        inputs[k] = borrowArray(axes[k]);
        createNumArray(&outputs[k], 1);
    }
    compensateMagnetometerDynamic(inputs[0], inputs[1], inputs[2], outputs[0], outputs[1], outputs[2]);
    const int64_t expected = axes[1].size() == n && axes[2].size() == n ? int64_t(n) : 0;
    for (NumArray* out : outputs) {
        if (numArrayCount(out) != expected)
            abort();
        for (int64_t i = 0; i < expected; ++i) {
            if (std::isnan(numArrayData<double>(out)[i]))
                abort();
        }
    }
    for (int k = 0; k < 3; ++k) {
        freeNumArray(&inputs[k]);
        freeNumArray(&outputs[k]);
    }
}

// A cloud of samples: bytes scaled by 2 (which reach zero samples, repeated points, planes and
// lines often) or doubles as they stand, the three lengths equal or in one input of eight apart.
// Zero samples leave the arrays, which keep the others in order; unequal arrays stay as they are;
// nothing to fit gives coefficients 0.0 and NaN elsewhere.
void runEllipsoid(ByteReader& in)
{
    const size_t n = size_t(in.byte()) << 4 | in.byte() >> 4;
    std::vector<double> axes[3];
    axes[0] = signalFrom(in, n, 2.0);
    axes[1] = signalFrom(in, nearLength(in, n), 2.0);
    axes[2] = signalFrom(in, nearLength(in, n), 2.0);
    const bool sameLength = axes[1].size() == n && axes[2].size() == n;
    // What the arrays must hold afterwards: all but the zero samples, or all when unequal.
    std::vector<double> expected[3] = {axes[0], axes[1], axes[2]};
    if (sameLength) {
        for (std::vector<double>& e : expected)
            e.clear();
        for (size_t i = 0; i < n; ++i) {
            const double x = axes[0][i], y = axes[1][i], z = axes[2][i];
            if (std::sqrt((x * x + y * y) + z * z) == 0.0)
                continue;
            expected[0].push_back(x);
            expected[1].push_back(y);
            expected[2].push_back(z);
        }
    }
    NumArray* inputs[3];
    for (int k = 0; k < 3; ++k)
        inputs[k] = borrowArray(axes[k]);
    double centre[3], radii[3], vectors[9], coefficients[9];
    fitEllipsoidInitialize();
    fitEllipsoid(inputs[0], inputs[1], inputs[2], centre, radii, vectors, coefficients);
    for (int k = 0; k < 3; ++k) {
        const size_t left = size_t(numArrayCount(inputs[k]));
        if (left != expected[k].size()
            || (left && std::memcmp(axes[k].data(), expected[k].data(), left * sizeof(double)) != 0))
            abort();
        if (radii[k] < 0.0)
            abort();
    }
    if (!sameLength || expected[0].size() < 9) {
        for (int k = 0; k < 9; ++k) {
            if (coefficients[k] != 0.0 || !std::isnan(vectors[k]))
                abort();
            if (k < 3 && !(std::isnan(centre[k]) && std::isnan(radii[k])))
                abort();
        }
    }
    for (NumArray*& a : inputs)
        freeNumArray(&a);
}

void runSpeed(ByteReader& in)
{
    const double fs = sampleRateFrom(in);
    const size_t n = size_t(in.byte()) << 4 | in.byte() >> 4;
    std::vector<double> x = signalFrom(in, n, 0.125);
    std::vector<double> y = signalFrom(in, nearLength(in, n), 0.125);
    NumArray* px = borrowArray(x);
    NumArray* py = borrowArray(y);
    NumArray* speed = nullptr;
    NumArray* heading = nullptr;
    createNumArray(&speed, 1);
    createNumArray(&heading, 1);
    computeSpeedDeca(px, py, fs, speed, heading);
    const int64_t expected = y.size() == n && n >= 17 ? int64_t(n) - 1 : 0;
    if (numArrayCount(speed) != expected || numArrayCount(heading) != expected)
        abort();
    for (int64_t i = 0; i < expected; ++i) {
        const double h = numArrayData<double>(heading)[i];
        if (h < 0.0 || h > 360.0)
            abort();
    }
    for (NumArray* a : {px, py, speed, heading})
        freeNumArray(&a);
}

void runSprints(ByteReader& in)
{
    const uint8_t pick = in.byte();
    const double minSpeed = pick & 1 ? in.value() : 15.0;
    const double minDuration = pick & 2 ? in.value() : double(pick >> 4) / 4.0;
    const double rate = pick & 4 ? in.value() : 20.0;
    // Bytes scaled by 0.25 give speeds around 15 km/h.
    const size_t n = size_t(in.byte()) << 4 | in.byte() >> 4;
    std::vector<double> v = signalFrom(in, n, 0.25);
    NumArray* speed = borrowArray(v);
    NumArray* sprints = nullptr;
    createNumArray(&sprints, 2);
    detectSprintsKernel(speed, minSpeed, minDuration, rate, sprints);
    const int32_t rows = sprints->sizes[0];
    if (sprints->sizes[1] != SPRINT_COLUMNS || numArrayCount(sprints) != int64_t(rows) * SPRINT_COLUMNS)
        abort();
    const double* table = numArrayData<double>(sprints);
    double lowest = 1; // runs are apart by at least one slow sample
    for (int32_t r = 0; r < rows; ++r) {
        const double start = table[r + SPRINT_START * rows];
        const double end = table[r + SPRINT_END * rows];
        if (!(start >= lowest && end >= start && end <= double(n)))
            abort();
        for (double p = start; p <= end; ++p) {
            if (!(v[size_t(p) - 1] > minSpeed))
                abort();
        }
        lowest = end + 2;
    }
    freeNumArray(&speed);
    freeNumArray(&sprints);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    // The first byte picks the kernel; later kernels add their cases here.
    switch (in.byte() % 10) {
    case 0:
        runCounts(in);
        break;
    case 1:
        runPeaks(in);
        break;
    case 2:
        runGroundContact(in);
        break;
    case 3:
        runEigen(in);
        break;
    case 4:
        runCompensation(in);
        break;
    case 5:
        runSpeed(in);
        break;
    case 6:
        runSprints(in);
        break;
    case 7:
        runSteps(in);
        break;
    case 8:
        runStepPeaks(in);
        break;
    case 9:
        runEllipsoid(in);
        break;
    }
    return 0;
}
