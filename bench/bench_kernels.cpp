// Numeric kernels against plain loops doing the same arithmetic on the same input in this run:
// figures are ratios, not absolute times. Plain C++ on purpose: built without Qt.
#include "countskernel.h"
#include "eigendecompose3.h"
#include "ellipsoidfit.h"
#include "groundcontacttime.h"
#include "magcompensation.h"
#include "numarray.h"
#include "ratioreporter.h"
#include "signalpeaks.h"
#include "sprintdetection.h"
#include "uwbspeed.h"
#include "stepkernel.h"
#include "steppeaks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// One call of the SOLKA processing: a full chunk of 99,968 samples plus the 640 carried over.
constexpr int kChunkSamples = 99968 + 640;

// A sine of 1.7 Hz sampled at 64 Hz, about 37.6 samples a period, around a level of 1.0 with
// Gaussian noise. It is generated once from a fixed seed and shared by reference, so the counts
// kernel, its baseline and the step kernel all work on identical samples.
const std::vector<double>& acceleration()
{
    static const std::vector<double> x = [] {
        std::mt19937_64 gen(28);
        std::normal_distribution<double> noise(0.0, 0.05);
        std::vector<double> v(kChunkSamples);
        for (int k = 0; k < kChunkSamples; ++k)
            v[size_t(k)] = 1.0 + 0.6 * std::sin(2 * M_PI * 1.7 * k / 64.0) + noise(gen);
        return v;
    }();
    return x;
}

// Copies the values into a newly created one-dimensional array of doubles. The caller owns the
// result and has to release it with freeNumArray. The length goes through int32_t, which is ample
// for the roughly 100,000 samples used here.
NumArray* makeArray(const std::vector<double>& values)
{
    NumArray* a = nullptr;
    createNumArray(&a, 1);
    resizeNumArray(a, {int32_t(values.size())}, sizeof(double));
    std::copy(values.begin(), values.end(), numArrayData<double>(a));
    return a;
}

// One chunk's sample numbers 1 … n.
NumArray* chunkSampleNumbers()
{
    std::vector<double> numbers(kChunkSamples);
    for (int k = 0; k < kChunkSamples; ++k)
        numbers[size_t(k)] = k + 1;
    return makeArray(numbers);
}

// Runs an epoch kernel (counts or steps) on one chunk per iteration, outputs made and freed as
// the processing does.
template<typename Handle, typename Kernel>
void runEpochKernel(benchmark::State& state, Handle* handle, Kernel kernel)
{
    // The two inputs are made once, before the timing starts, and are passed again on each
    // iteration. The outputs are created and freed inside the loop, so their allocation counts
    // towards the kernel's time.
    NumArray* sampleNumbers = chunkSampleNumbers();
    NumArray* signal = makeArray(acceleration());
    for (auto _ : state) {
        NumArray* starts = nullptr;
        NumArray* values = nullptr;
        createNumArray(&starts, 1);
        createNumArray(&values, 1);
        kernel(handle, sampleNumbers, signal, 64.0, starts, values);
        benchmark::DoNotOptimize(numArrayData<double>(values)[0]);
        freeNumArray(&starts);
        freeNumArray(&values);
    }
    freeNumArray(&sampleNumbers);
    freeNumArray(&signal);
    // kIsRate divides the total by the elapsed time: ten iterations in one second give 1,006,080
    // samples/s. The counter's name has to be one of those handed to the reporter in main, as
    // printSummary works from the rates collected there.
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kChunkSamples,
                                                     benchmark::Counter::kIsRate);
}

void BM_CountsKernel(benchmark::State& state)
{
    static CountsKernelHandle handle;
    // The library may enter this function several times while it settles on an iteration count, so
    // the static handle is initialized on each entry, ahead of the timed loop. Within one entry
    // the same handle goes through all iterations, as it would over consecutive chunks.
    countsKernelInitialize(&handle);
    runEpochKernel(state, &handle, countsKernel);
}
BENCHMARK(BM_CountsKernel)->Unit(benchmark::kMillisecond);

// The baseline: a plain 129-tap FIR (one sum per output) and a 16-state recursive loop.
void BM_CountsBaseline(benchmark::State& state)
{
    const std::vector<double>& x = acceleration();
    const CountsKernelState& c = countsKernelTables;
    std::vector<double> y(x.size());
    for (auto _ : state) {
        for (size_t k = 0; k < x.size(); ++k) {
            double sum = 0;
            // The filter starts without history, so the first outputs sum fewer products: one at k
            // = 0, 128 at k = 127, and the full 129 from k = 128 on. This also keeps k - j from
            // going below zero.
            const size_t taps = k < 128 ? k + 1 : 129;
            for (size_t j = 0; j < taps; ++j)
                sum += c.fir[j] * x[k - j];
            y[k] = sum;
        }
        // The state is cleared on each pass, so all passes do the same work on the same numbers.
        double s[16] = {};
        for (size_t k = 0; k < y.size(); ++k) {
            const double in = y[k];
            const double out = c.numerator[0] * in + s[0];
            // Each state is built from the old value of its right neighbour, so j must ascend;
            // going down would feed already updated states back in. The last state has no
            // neighbour and is set after the loop. denominator[0] isn't read, which means the
            // coefficients are taken as scaled so that it is 1.
            for (int j = 0; j < 15; ++j)
                s[j] = s[j + 1] + c.numerator[j + 1] * in - c.denominator[j + 1] * out;
            s[15] = c.numerator[16] * in - c.denominator[16] * out;
            y[k] = out;
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kChunkSamples,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountsBaseline)->Unit(benchmark::kMillisecond);

void BM_DetectSteps(benchmark::State& state)
{
    static StepKernelHandle handle;
    detectStepsInitialize(&handle);
    // Runs on the same signal and through the same loop as the counts kernel, so printSummary can
    // set the two rates directly against each other.
    runEpochKernel(state, &handle, detectSteps);
}
BENCHMARK(BM_DetectSteps)->Unit(benchmark::kMillisecond);

// One chunk of a foot sensor at 1000 Hz: a step every 300 samples (rise, drop, fall) with noise,
// the angle dipping around most steps.
constexpr int kContactSamples = 99968;

struct FootChunk
{
    // Five columns of equal length; index k in each of them belongs to the same sample.
    std::vector<double> sampleNumbers, x, y, z, angle;
};

const FootChunk& footChunk()
{
    static const FootChunk chunk = [] {
        std::mt19937_64 gen(33);
        std::uniform_real_distribution<double> noise(-0.02, 0.02), height(3.0, 4.0);
        FootChunk c;
        double step = 0.0, drift = 0.0;
        for (int k = 0; k < kContactSamples; ++k) {
            const int t = k % 300;
            // A new peak height between 3 and 4 is drawn at the start of each cycle of 300 samples
            // and holds until the next one.
            if (t == 0)
                step = height(gen);
            // The pulse climbs for 30 samples, falls to half the height at once and then fades out
            // over 30 more. With a height of 3, t = 15 gives 1.5, t = 29 gives 2.9, t = 30 gives
            // 1.5, t = 45 gives 0.75, and from t = 60 on it is 0.
            const double pulse = t < 30 ? step * t / 30.0 : t < 60 ? step * 0.5 * (60 - t) / 30.0 : 0.0;
            // The noise is summed up rather than added afresh, so the angle's base level wanders
            // slowly like a random walk.
            drift += noise(gen);
            c.sampleNumbers.push_back(k + 1);
            c.x.push_back(pulse + noise(gen));
            c.y.push_back(noise(gen));
            c.z.push_back(1.0 + noise(gen));
            c.angle.push_back(drift + (t < 60 && k % 900 != 0 ? -90.0 : 0.0));
        }
        return c;
    }();
    return chunk;
}

void BM_GroundContactTime(benchmark::State& state)
{
    const FootChunk& c = footChunk();
    // The kernel takes its inputs by position: sample numbers, x, y, z, angle.
    NumArray* inputs[] = {makeArray(c.sampleNumbers), makeArray(c.x), makeArray(c.y), makeArray(c.z),
                          makeArray(c.angle)};
    size_t contacts = 0;
    for (auto _ : state) {
        NumArray* outputs[3] = {};
        // The loop variable is a reference to the pointer, so the new array lands in outputs
        // itself; a copy would leave the slots null.
        for (NumArray*& out : outputs)
            createNumArray(&out, 1);
        computeGroundContactTime(inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], outputs[0], outputs[1],
                                 outputs[2]);
        // Overwritten on each pass. The input doesn't change, so the last count stands for the
        // whole run and is shown beside the rate.
        contacts = size_t(numArrayCount(outputs[0]));
        for (NumArray*& out : outputs)
            freeNumArray(&out);
    }
    for (NumArray*& in : inputs)
        freeNumArray(&in);
    state.counters["contacts"] = double(contacts);
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kContactSamples,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GroundContactTime)->Unit(benchmark::kMillisecond);

// The baseline: the moving mean over 2000 samples alone, each window summed afresh in a plain loop.
void BM_MovingMeanBaseline(benchmark::State& state)
{
    const std::vector<double>& x = footChunk().angle;
    const int n = int(x.size());
    std::vector<double> y(x.size());
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            // The window holds 1000 samples before i, i itself and 999 after it, cut off at both
            // ends of the signal. At i = 0 it covers samples 0 to 999, so the sum is divided by
            // 1000; in the middle it is divided by 2000. Summing each window afresh costs close to
            // 200 million additions a pass.
            const int first = std::max(0, i - 1000), last = std::min(n - 1, i + 999);
            double sum = 0.0;
            for (int j = first; j <= last; ++j)
                sum += x[size_t(j)];
            y[size_t(i)] = sum / double(last - first + 1);
        }
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kContactSamples,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovingMeanBaseline)->Unit(benchmark::kMillisecond);

// 100,000 samples alternating between 0 and a peak height in 1.5 … 3.0: random heights, or
// heights rising steadily (every left base then lies at the signal's start).
constexpr int kPeakSamples = 100000;

const std::vector<double>& peakSignal(bool rising)
{
    // Both signals are built together on the first call, whichever one is asked for. Index 0 holds
    // the random heights and index 1 the rising ones.
    static const std::vector<double> signals[2] = {
        [] {
            std::mt19937_64 gen(3301);
            std::uniform_real_distribution<double> height(1.5, 3.0);
            std::vector<double> y(kPeakSamples, 0.0);
            // Heights go to the odd indices 1 to 99999 and the even ones stay 0, which makes
            // 50,000 values standing above their neighbours.
            for (size_t i = 1; i < y.size(); i += 2)
                y[i] = height(gen);
            return y;
        }(),
        [] {
            std::vector<double> y(kPeakSamples, 0.0);
            // Climbs from 1.500015 at i = 1 to 2.999985 at i = 99999, so a later height is larger
            // than all those before it.
            for (size_t i = 1; i < y.size(); i += 2)
                y[i] = 1.5 + 1.5 * double(i) / kPeakSamples;
            return y;
        }(),
    };
    return signals[rising ? 1 : 0];
}

// Shared body of the random and the rising case. As with the epoch kernels, the input is prepared
// once, while the two outputs are created and freed within the measured time.
void runSignalPeaks(benchmark::State& state, bool rising)
{
    NumArray* signal = makeArray(peakSignal(rising));
    size_t peaks = 0;
    for (auto _ : state) {
        NumArray* values = nullptr;
        NumArray* positions = nullptr;
        createNumArray(&values, 1);
        createNumArray(&positions, 1);
        findSignalPeaks(signal, values, positions);
        peaks = size_t(numArrayCount(positions));
        freeNumArray(&values);
        freeNumArray(&positions);
    }
    freeNumArray(&signal);
    state.counters["peaks"] = double(peaks);
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kPeakSamples,
                                                     benchmark::Counter::kIsRate);
}
void BM_SignalPeaksRandom(benchmark::State& state)
{
    runSignalPeaks(state, false);
}
BENCHMARK(BM_SignalPeaksRandom)->Unit(benchmark::kMillisecond);

void BM_SignalPeaksRising(benchmark::State& state)
{
    runSignalPeaks(state, true);
}
BENCHMARK(BM_SignalPeaksRising)->Unit(benchmark::kMillisecond);

// The worst case of the step peaks: every other sample a peak (0 between heights of 0.3 … 1.0),
// about 50,000 peaks, 16 samples apart at least.

const std::vector<double>& densePeaks()
{
    // Seeded and built once like the other signals, with the same length as the peak search input,
    // so both peak benchmarks can be compared with the one sort baseline.
    static const std::vector<double> y = [] {
        std::mt19937_64 gen(29);
        std::uniform_real_distribution<double> height(0.3, 1.0);
        std::vector<double> v(kPeakSamples, 0.0);
        for (size_t k = 1; k < v.size(); k += 2)
            v[k] = height(gen);
        return v;
    }();
    return y;
}

void BM_SelectPeaksWorstCase(benchmark::State& state)
{
    NumArray* y = makeArray(densePeaks());
    size_t peaks = 0;
    for (auto _ : state) {
        NumArray* heights = nullptr;
        NumArray* positions = nullptr;
        createNumArray(&heights, 2);
        createNumArray(&positions, 2);
        // The candidates lie 2 samples apart but the kept ones must be 16 apart, so about one in
        // eight can stay at most, some 6,250 of 50,000. The rest have to be ruled out, which is
        // what makes this input expensive.
        selectPeaks(y, 16, heights, positions);
        peaks = size_t(numArrayCount(positions));
        benchmark::DoNotOptimize(numArrayData<double>(positions));
        freeNumArray(&heights);
        freeNumArray(&positions);
    }
    freeNumArray(&y);
    state.counters["peaks kept"] = double(peaks);
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kPeakSamples,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelectPeaksWorstCase)->Unit(benchmark::kMillisecond);

// The baseline: a plain stable sort of 50,000 random (height, position) pairs, the peaks of one
// signal; counted as the 100,000 samples they stand for.
void BM_PeakSortBaseline(benchmark::State& state)
{
    std::mt19937_64 gen(3302);
    std::uniform_real_distribution<double> height(1.5, 3.0);
    std::vector<std::pair<double, int32_t>> pairs(kPeakSamples / 2);
    // Positions count from 1, as in the kernels' sample numbers: pair 0 stands for position 2,
    // which is index 1 of the signal, and the last pair for position 100,000.
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {height(gen), int32_t(2 * i + 2)};
    std::vector<std::pair<double, int32_t>> sorted;
    for (auto _ : state) {
        // Each pass has to start from the unsorted pairs, since sorting an already sorted vector
        // would be a different task. The copy is part of the measured time; the vector lives
        // outside the loop, so its memory is reused after the first pass.
        sorted = pairs;
        // Highest first. Pairs of equal height keep their order, so the earlier position comes
        // first.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(sorted.data());
    }
    // Counts the 100,000 samples of the signal rather than the 50,000 pairs sorted, so the rate
    // has the same unit as those of the peak kernels.
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kPeakSamples,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeakSortBaseline)->Unit(benchmark::kMillisecond);

// 3 × 3 eigen decomposition: calls per second on random symmetric and general matrices,
// against the closed-form (trigonometric) eigenvalues of the same symmetric matrices.
constexpr int kEigenMatrices = 1024;

// Matrices are stored by columns: row i, column j sits at i + 3 * j. The seed is fixed, so two
// calls with the same flag return the same set, which is how the decomposition and the closed form
// come to work on identical matrices.
std::vector<std::array<double, 9>> eigenMatrices(bool symmetric)
{
    std::mt19937_64 gen(37);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::vector<std::array<double, 9>> set(kEigenMatrices);
    for (auto& a : set) {
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                // A symmetric matrix takes six random numbers, those with i <= j, and mirrors the
                // ones off the diagonal. For i = 0 and j = 1 the value drawn into a[3] is copied
                // to a[1]. A general matrix takes nine.
                if (!symmetric || i <= j)
                    a[size_t(i + 3 * j)] = entry(gen);
                if (symmetric && i < j)
                    a[size_t(j + 3 * i)] = a[size_t(i + 3 * j)];
            }
        }
    }
    return set;
}

// Decomposes one matrix per iteration and walks round the set of 1024, so the figure averages over
// many inputs instead of depending on a single one. The matrices are generated before the timing
// starts.
void runEigen(benchmark::State& state, bool symmetric)
{
    const std::vector<std::array<double, 9>> set = eigenMatrices(symmetric);
    Complex v[9];
    Complex d[9];
    size_t k = 0;
    for (auto _ : state) {
        eigenDecompose3(set[k].data(), v, d);
        benchmark::DoNotOptimize(d[8].re);
        k = (k + 1) % set.size();
    }
    state.counters["matrices/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EigenSymmetric(benchmark::State& state)
{
    runEigen(state, true);
}
BENCHMARK(BM_EigenSymmetric);

void BM_EigenGeneral(benchmark::State& state)
{
    runEigen(state, false);
}
BENCHMARK(BM_EigenGeneral);

// The baseline: eigenvalues of a symmetric 3 × 3 from the roots of its characteristic polynomial
// in trigonometric form; no vectors.
void closedFormEigenvalues(const double* a, double* e)
{
    // Reads the three entries above the diagonal, so the input must be symmetric; what stands
    // below isn't checked.
    const double p1 = a[3] * a[3] + a[6] * a[6] + a[7] * a[7];
    const double q = (a[0] + a[4] + a[8]) / 3.0;
    // The matrix is already diagonal, so its entries are the eigenvalues, returned in stored order
    // and not sorted. Leaving here also avoids a division by zero below: equal diagonal entries
    // such as 2, 2, 2 would make p zero.
    if (p1 == 0.0) {
        e[0] = a[0];
        e[1] = a[4];
        e[2] = a[8];
        return;
    }
    const double p2 = (a[0] - q) * (a[0] - q) + (a[4] - q) * (a[4] - q) + (a[8] - q) * (a[8] - q) + 2.0 * p1;
    const double p = std::sqrt(p2 / 6.0);
    double b[9];
    // Shifts the matrix by its mean diagonal q and scales it by 1 / p. The diagonal sits at the
    // indices 0, 4 and 8, the ones divisible by 4.
    for (int k = 0; k < 9; ++k)
        b[k] = (a[k] - (k % 4 == 0 ? q : 0.0)) / p;
    const double det = b[0] * (b[4] * b[8] - b[7] * b[5]) - b[3] * (b[1] * b[8] - b[7] * b[2])
                       + b[6] * (b[1] * b[5] - b[4] * b[2]);
    // Half the determinant lies between -1 and 1 in exact arithmetic, but rounding can push it
    // slightly outside, where acos returns NaN.
    const double r = std::fmax(-1.0, std::fmin(1.0, det / 2.0));
    const double phi = std::acos(r) / 3.0;
    // phi lies between 0 and pi / 3, so e[0] is the largest and e[2] the smallest, and the middle
    // one follows from the trace. Take the diagonal 2, 2, 5 with 1 at a[1] and a[3]: q = 3, p =
    // 1.155, the determinant is 0 and phi = pi / 6, which gives 5 and 1, then 9 - 5 - 1 = 3.
    e[0] = q + 2.0 * p * std::cos(phi);
    e[2] = q + 2.0 * p * std::cos(phi + 2.0 * M_PI / 3.0);
    e[1] = 3.0 * q - e[0] - e[2];
}

void BM_EigenClosedForm(benchmark::State& state)
{
    // The same set that runEigen uses for its symmetric case, visited in the same order.
    const std::vector<std::array<double, 9>> set = eigenMatrices(true);
    double e[3];
    size_t k = 0;
    for (auto _ : state) {
        closedFormEigenvalues(set[k].data(), e);
        benchmark::DoNotOptimize(e[2]);
        k = (k + 1) % set.size();
    }
    state.counters["matrices/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EigenClosedForm);

// One chunk of a track: the compensation, speed and sprint steps call their kernels once per chunk.
constexpr int kTrackChunk = 99968;

struct Magnetometer
{
    // Three columns of equal length; index k in each of them belongs to the same sample.
    std::vector<double> x, y, z;
};

// n samples on an ellipsoid in random directions plus noise; the centre's x becomes laterX
// halfway.
Magnetometer ellipsoidSamples(uint64_t seed, int n, std::array<double, 3> centre, double laterX,
                              std::array<double, 3> radii)
{
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> direction(0.0, 1.0), noise(0.0, 0.3);
    Magnetometer s;
    for (int k = 0; k < n; ++k) {
        // The centre jumps at n / 2, sample 49,984 of a track chunk. Passing the centre's own x as
        // laterX keeps it in place.
        const double cx = k < n / 2 ? centre[0] : laterX;
        // Three normal deviates divided by their length point in a uniformly random direction.
        // Scaling each axis by its radius then puts the point on the ellipsoid, and the noise
        // moves it slightly off the surface.
        double d[3] = {direction(gen), direction(gen), direction(gen)};
        const double norm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        s.x.push_back(cx + radii[0] * d[0] / norm + noise(gen));
        s.y.push_back(centre[1] + radii[1] * d[1] / norm + noise(gen));
        s.z.push_back(centre[2] + radii[2] * d[2] / norm + noise(gen));
    }
    return s;
}

// Samples on a sphere of radius 45 whose centre moves once, plus noise.
const Magnetometer& magnetometer()
{
    // The x centre moves from 20 to 90, a shift of 70 against a radius of 45, so the two halves
    // form clearly separate clouds.
    static const Magnetometer m = ellipsoidSamples(39, kTrackChunk, {20.0, -10.0, 5.0}, 90.0, {45.0, 45.0, 45.0});
    return m;
}

void BM_MagCompensation(benchmark::State& state)
{
    const Magnetometer& m = magnetometer();
    NumArray* x = makeArray(m.x);
    NumArray* y = makeArray(m.y);
    NumArray* z = makeArray(m.z);
    NumArray* out[3] = {};
    // These outputs are created once and handed to the kernel again on each pass, so unlike in the
    // epoch kernels their creation isn't part of the measured time.
    for (NumArray*& o : out)
        createNumArray(&o, 1);
    for (auto _ : state) {
        compensateMagnetometerDynamic(x, y, z, out[0], out[1], out[2]);
        benchmark::DoNotOptimize(numArrayData<double>(out[2])[0]);
    }
    // Frees through a copy of each pointer, so the variables above keep their old values and must
    // not be used after this loop.
    for (NumArray* a : {x, y, z, out[0], out[1], out[2]})
        freeNumArray(&a);
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kTrackChunk,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MagCompensation)->Unit(benchmark::kMillisecond);

// The baseline: the 100-tap moving average of the magnitude alone, one sum per output.
void BM_MagMovingAverageBaseline(benchmark::State& state)
{
    // The input is the x component of the same recording; a pass costs the same whatever the
    // values are.
    const std::vector<double>& v = magnetometer().x;
    std::vector<double> out(v.size());
    for (auto _ : state) {
        for (size_t i = 0; i < v.size(); ++i) {
            double sum = 0;
            // The window fills up over the first samples: 1 value at i = 0, 99 at i = 98 and 100
            // from i = 99 on. The weight stays at 0.01 throughout, so early outputs are low, as if
            // zeros came before the signal: for a constant input of 50, i = 9 yields 5.
            const size_t taps = i < 99 ? i + 1 : 100;
            for (size_t k = 0; k < taps; ++k)
                sum += 0.01 * v[i - k];
            out[i] = sum;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kTrackChunk,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MagMovingAverageBaseline)->Unit(benchmark::kMillisecond);

// The calibration fits the window of samples 20000 to 43000 of a magnetometer recording.
constexpr int kCalibrationWindow = 23000;

// Samples on an ellipsoid about (120, -80, 45), semi-axes 48, 44 and 52, plus noise.
const Magnetometer& calibrationCloud()
{
    // laterX equals the centre's x of 120, so this cloud doesn't move halfway as the other one
    // does.
    static const Magnetometer m = ellipsoidSamples(3801, kCalibrationWindow, {120.0, -80.0, 45.0}, 120.0,
                                                   {48.0, 44.0, 52.0});
    return m;
}

void BM_EllipsoidFit(benchmark::State& state)
{
    const Magnetometer& m = calibrationCloud();
    NumArray* x = makeArray(m.x);
    NumArray* y = makeArray(m.y);
    NumArray* z = makeArray(m.z);
    double centre[3], radii[3], axes[9], coefficients[9];
    // Called once before the loop, so the initialization isn't part of the time of a fit.
    fitEllipsoidInitialize();
    for (auto _ : state) {
        fitEllipsoid(x, y, z, centre, radii, axes, coefficients);
        benchmark::DoNotOptimize(radii[0]);
    }
    for (NumArray* a : {x, y, z})
        freeNumArray(&a);
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kCalibrationWindow,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EllipsoidFit)->Unit(benchmark::kMillisecond);

// The baseline: one plain pass accumulating the same 9 x 9 normal matrix and right-hand side.
void BM_NormalMatrixBaseline(benchmark::State& state)
{
    const Magnetometer& m = calibrationCloud();
    for (auto _ : state) {
        // Cleared on each pass; otherwise the sums would carry over from one iteration to the
        // next.
        double nm[81] = {};
        double w[9] = {};
        for (size_t s = 0; s < m.x.size(); ++s) {
            const double x = m.x[s], y = m.y[s], z = m.z[s];
            // The nine terms of a quadric whose weighted sum is set to 1 for each point. The
            // target being 1, the right-hand side is simply the sum of the terms. The factors of 2
            // make the unknowns the entries of a symmetric matrix.
            const double d[9] = {x * x, y * y, z * z, 2 * x * y, 2 * x * z, 2 * y * z, 2 * x, 2 * y, 2 * z};
            for (int j = 0; j < 9; ++j) {
                // Fills all 81 entries although the matrix is symmetric, so a pass makes 23,000 x
                // 81, about 1.9 million, updates to it.
                for (int i = 0; i < 9; ++i)
                    nm[i + 9 * j] += d[j] * d[i];
                w[j] += d[j];
            }
        }
        benchmark::DoNotOptimize(nm);
        benchmark::DoNotOptimize(w);
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kCalibrationWindow,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NormalMatrixBaseline)->Unit(benchmark::kMillisecond);

struct Positions
{
    std::vector<double> x, y;
};

// A tag running about at 20 Hz, with position noise.
const Positions& positions()
{
    static const Positions p = [] {
        std::mt19937_64 gen(3901);
        std::normal_distribution<double> accel(0.0, 0.3), noise(0.0, 0.05);
        Positions s;
        double x = 0, y = 0, vx = 0, vy = 0;
        for (int k = 0; k < kTrackChunk; ++k) {
            // The velocity loses 2 % a step and gets a random push, so it stays bounded, with a
            // spread of about 0.3 / sqrt(1 - 0.98^2) = 1.5. The factor 0.05 below is the step in
            // seconds at 20 Hz.
            vx = 0.98 * vx + accel(gen);
            vy = 0.98 * vy + accel(gen);
            x += vx * 0.05;
            y += vy * 0.05;
            // The noise goes into the stored sample and not into x, so position errors don't add
            // up along the track.
            s.x.push_back(x + noise(gen));
            s.y.push_back(y + noise(gen));
        }
        return s;
    }();
    return p;
}

void BM_UwbSpeed(benchmark::State& state)
{
    NumArray* x = makeArray(positions().x);
    NumArray* y = makeArray(positions().y);
    NumArray* speed = nullptr;
    NumArray* heading = nullptr;
    createNumArray(&speed, 1);
    createNumArray(&heading, 1);
    for (auto _ : state) {
        // The rate of 20.0 has to agree with the 0.05 s step used to generate the positions.
        computeSpeedDeca(x, y, 20.0, speed, heading);
        benchmark::DoNotOptimize(numArrayData<double>(speed)[0]);
    }
    for (NumArray* a : {x, y, speed, heading})
        freeNumArray(&a);
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kTrackChunk,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UwbSpeed)->Unit(benchmark::kMillisecond);

// The baseline: one plain pass of the fifth-order low-pass over the positions.
void BM_UwbFilterBaseline(benchmark::State& state)
{
    // Both coefficient sets add up to about 7.49e-05, so a constant position passes the filter
    // unchanged once it has settled. a[0] is 1, which is why the loop gets by without a division.
    static const double b[6] = {2.3409914930890008e-06, 1.1704957465445004e-05, 2.3409914930890008e-05,
                                2.3409914930890008e-05, 1.1704957465445004e-05, 2.3409914930890008e-06};
    static const double a[6] = {1.0, -4.491830965077048, 8.09405541782665, -7.312081280150386,
                                3.3110475619884006, -0.6011158228598389};
    const std::vector<double>& x = positions().x;
    std::vector<double> out(x.size());
    for (auto _ : state) {
        double s[5] = {};
        for (size_t k = 0; k < x.size(); ++k) {
            const double in = x[k];
            const double y = b[0] * in + s[0];
            // As in the counts baseline, j ascends because each state needs the old value of the
            // next one. A fifth-order filter keeps five states, and the last is set on its own.
            for (int j = 0; j < 4; ++j)
                s[j] = s[j + 1] + b[j + 1] * in - a[j + 1] * y;
            s[4] = b[5] * in - a[5] * y;
            out[k] = y;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kTrackChunk,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UwbFilterBaseline)->Unit(benchmark::kMillisecond);

// Speeds in km/h of a player: jogging with a sprint now and then.
const std::vector<double>& speeds()
{
    static const std::vector<double> v = [] {
        std::mt19937_64 gen(3921);
        std::normal_distribution<double> noise(0.0, 0.4);
        std::vector<double> s;
        // The first 80 of every 600 samples run at 22 km/h and the rest at 9, which makes 167 fast
        // stretches in the chunk. The limit of 15 used below is at least 15 standard deviations of
        // the noise from either level, so noise practically never crosses it.
        for (int k = 0; k < kTrackChunk; ++k)
            s.push_back((k % 600 < 80 ? 22.0 : 9.0) + noise(gen));
        return s;
    }();
    return v;
}

void BM_Sprints(benchmark::State& state)
{
    NumArray* speed = makeArray(speeds());
    NumArray* sprints = nullptr;
    createNumArray(&sprints, 2);
    for (auto _ : state) {
        // The 15.0 is the same minimum speed that the baseline compares against.
        detectSprintsKernel(speed, 15.0, 1.0, 20.0, sprints);
        benchmark::DoNotOptimize(numArrayData<double>(sprints)[0]);
    }
    freeNumArray(&speed);
    freeNumArray(&sprints);
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kTrackChunk,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Sprints)->Unit(benchmark::kMillisecond);

// The baseline: a plain count of the samples above the minimum speed.
void BM_SprintsBaseline(benchmark::State& state)
{
    const std::vector<double>& v = speeds();
    for (auto _ : state) {
        int fast = 0;
        for (double s : v)
            fast += s > 15.0;
        benchmark::DoNotOptimize(fast);
    }
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()) * kTrackChunk,
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SprintsBaseline)->Unit(benchmark::kMillisecond);

// One line of the summary: a figure, its baseline in the same run and their ratio.
void printRatio(const std::string& what, double rate, const std::string& baseline, double baselineRate,
                double goal, const char* unit = "samples/s")
{
    // Prints nothing unless both rates are positive, which also protects the division. The goal is
    // printed next to the ratio for the reader and isn't enforced: 5e7 against 1e8 with a goal of
    // 0.5 shows a ratio of 0.5x.
    if (rate > 0 && baselineRate > 0)
        std::printf("%s: %.0f %s; %s %.0f %s; ratio %.3gx (goal >= %gx)\n", what.c_str(), rate, unit,
                    baseline.c_str(), baselineRate, unit, rate / baselineRate, goal);
}

void printSummary(const RatioReporter::Rates& rates)
{
    // The keys are the names of the benchmark functions as registered, so renaming a function
    // means changing its key here as well.
    printRatio("counts kernel, " + std::to_string(kChunkSamples) + " samples a call", rates["BM_CountsKernel"],
               "plain FIR + recursive loop", rates["BM_CountsBaseline"], 0.5);
    // The step kernel has no plain baseline of its own; the counts kernel, run on the same signal,
    // serves as its yardstick.
    printRatio("step kernel, " + std::to_string(kChunkSamples) + " samples a call", rates["BM_DetectSteps"],
               "counts kernel", rates["BM_CountsKernel"], 0.5);
    printRatio("ground contact, " + std::to_string(kContactSamples) + " samples a call",
               rates["BM_GroundContactTime"], "plain 2000-sample moving mean", rates["BM_MovingMeanBaseline"], 0.5);
    // Builds the keys BM_SignalPeaksRandom and BM_SignalPeaksRising. Both are set against the one
    // sort baseline, as are the step peaks below.
    for (const auto& [name, signal] : {std::pair{"Random", "random"}, std::pair{"Rising", "rising"}})
        printRatio("peak search, " + std::to_string(kPeakSamples) + " samples, " + signal + " heights",
                   rates[std::string("BM_SignalPeaks") + name],
                   "stable sort of " + std::to_string(kPeakSamples / 2) + " pairs as", rates["BM_PeakSortBaseline"],
                   0.3);
    printRatio("step peaks, " + std::to_string(kPeakSamples) + " samples alternating 0 and a peak, distance 16",
               rates["BM_SelectPeaksWorstCase"], "stable sort of " + std::to_string(kPeakSamples / 2) + " pairs as",
               rates["BM_PeakSortBaseline"], 0.3);
    printRatio("eigen decomposition, symmetric 3 x 3", rates["BM_EigenSymmetric"],
               "closed-form eigenvalues of the same matrices", rates["BM_EigenClosedForm"], 0.02, "matrices/s");
    // The closed form applies to symmetric matrices, so the general case is set against a
    // different input and a simpler task, with a lower goal than the symmetric one.
    printRatio("eigen decomposition, general 3 x 3", rates["BM_EigenGeneral"],
               "closed-form eigenvalues of symmetric matrices", rates["BM_EigenClosedForm"], 0.005, "matrices/s");
    const std::string perChunk = ", " + std::to_string(kTrackChunk) + " samples a call";
    printRatio("magnetometer compensation" + perChunk, rates["BM_MagCompensation"], "100-tap moving average alone",
               rates["BM_MagMovingAverageBaseline"], 0.3);
    const std::string perWindow = ", " + std::to_string(kCalibrationWindow) + " samples a call";
    printRatio("ellipsoid fit" + perWindow, rates["BM_EllipsoidFit"], "one plain 9 x 9 normal-matrix pass",
               rates["BM_NormalMatrixBaseline"], 0.3);
    // Turns the rate back into time per call: at 11.5 million samples/s, 23,000 samples take 2.00
    // ms. The check keeps the division away from zero.
    if (rates["BM_EllipsoidFit"] > 0)
        std::printf("ellipsoid fit: %.2f ms a fit\n", 1000.0 * kCalibrationWindow / rates["BM_EllipsoidFit"]);
    printRatio("UWB speed" + perChunk, rates["BM_UwbSpeed"], "one plain fifth-order filter pass",
               rates["BM_UwbFilterBaseline"], 0.1);
    printRatio("sprint detection" + perChunk, rates["BM_Sprints"], "plain count above the minimum speed",
               rates["BM_SprintsBaseline"], 0.05);
}

}

int main(int argc, char** argv)
{
    // Runs first because it takes the library's own options out of argc and argv, such as a filter
    // that limits which benchmarks run.
    benchmark::Initialize(&argc, argv);
    // Names the two counters that the benchmarks above set: matrices/s for the eigen group and
    // samples/s for the others.
    RatioReporter reporter(std::vector<std::string>{"samples/s", "matrices/s"}, printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
