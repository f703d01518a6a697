// The shared track computations on stored tracks as long as a day's recording: the median filter
// (window 640) over 5.5 M samples against loading and sorting each sample's window on the first
// 100,000; down-sampling, the running average and the vector magnitude over 10 M samples against
// the same arithmetic over plain vectors. Each run reports its peak memory and the chunks its inputs
// still pin at its end. The running average and the vector magnitude store their result too: beside
// the plain arithmetic, the same arithmetic whose result is kept as chunk files (durablechunks.h).
#include "benchstorage.h"
#include "durablechunks.h"
#include "fixturemeasurement.h"
#include "measurement.h"
#include "processor.h"
#include "processusage.h"
#include "qtbenchmain.h"
#include "track.h"
#include "trackchunk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <utility>
#include <memory>
#include <vector>

namespace {

constexpr quint64 kSerial = 0xbc01;
constexpr int kDaySamples = 5529600; // one day at 64 Hz
constexpr int kLongSamples = 10000000;
constexpr int kLiteralSamples = 100000;
constexpr uint kMedianWindow = 640;
constexpr quint16 kDayTrack = 272;
constexpr quint16 kLongX = 288;
constexpr quint16 kLongY = 289;
constexpr quint16 kLongZ = 290;
constexpr quint16 kOutput = 32978;
constexpr uint kGridStep = 128;

// Gives repeatable values from -10.00 to 9.99 that recur every 2000 samples. Track 1 at sample
// 300: 2100 + 131 = 2231, modulo 2000 is 231, which gives -7.69. The callers pass a small seed of
// 0, 1 or 2 as track, not a stored track's id.
double valueOf(int track, quint32 n)
{
    return double((n * 7u + quint32(track) * 131u) % 2000u) * 0.01 - 10.0;
}

// Writes the input tracks once and keeps the long ones a second time as plain vectors, so the
// stored and the plain computations work on equal numbers.
struct Fixture
{
    Fixture()
        : storage("Data")
    {
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
        day = std::make_unique<FixtureMeasurement>(0xbc1, 0, start, start.addDays(1), 64);
        // ok stays true only if each step succeeds; after a failure the remaining steps are
        // skipped and runComputation refuses to measure.
        ok = add(*day, kDayTrack, kDaySamples, 0) && day->save();
        // 10,000,000 samples at 64 Hz last about 1.8 days, so the measurement spans two.
        long_ = std::make_unique<FixtureMeasurement>(0xbc2, 0, start, start.addDays(2), 64);
        ok = ok && add(*long_, kLongX, kLongSamples, 0) && add(*long_, kLongY, kLongSamples, 1)
                && add(*long_, kLongZ, kLongSamples, 2) && long_->track(kSerial, kOutput) && long_->save();
        // The seeds 0, 1 and 2 are those of the stored X, Y and Z tracks. The vectors are filled
        // whatever ok says, so the plain benchmarks need not check it. They hold at least 240 MB
        // for the rest of the process, which weighs on its memory figures.
        for (int i = 0; i < kLongSamples; ++i) {
            plainX.push_back(valueOf(0, quint32(i)));
            plainY.push_back(valueOf(1, quint32(i)));
            plainZ.push_back(valueOf(2, quint32(i)));
        }
        // Marks 128, 256 and so on up to 9,999,872. Sample 0 is left out, so these 78,124 marks
        // separate 78,125 groups of 128 samples.
        for (uint s = kGridStep; s < uint(kLongSamples); s += kGridStep)
            grid.append(s);
    }

    // Adds a gapless track numbered from 0, with values that follow from the seed alone.
    static bool add(FixtureMeasurement& m, quint16 track, int samples, int seed)
    {
        QVector<quint32> numbers(samples);
        QVector<double> values(samples);
        for (int i = 0; i < samples; ++i) {
            numbers[i] = quint32(i);
            values[i] = valueOf(seed, quint32(i));
        }
        return m.addScalars(kSerial, track, numbers, values);
    }

    // Declared first, so the storage exists before the measurements are written and is destroyed
    // after them.
    BenchStorage storage;
    std::unique_ptr<FixtureMeasurement> day;
    std::unique_ptr<FixtureMeasurement> long_;
    std::vector<double> plainX;
    std::vector<double> plainY;
    std::vector<double> plainZ;
    QList<uint> grid;
    bool ok = false;
};

// Built by the first benchmark that asks for it. The benchmarks ask before their timed loop, so
// the long setup is not part of a result.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Counts chunks whose usage count is above 0, each once however often it is in use. The list names
// the tracks of both measurements, so those that this one lacks are skipped.
int pinnedChunks(Measurement* m)
{
    int pinned = 0;
    for (quint16 id : { kDayTrack, kLongX, kLongY, kLongZ, kOutput }) {
        Track* track = m->getTrack(kSerial, id);
        if (!track)
            continue;
        for (TrackChunk* chunk : track->getTrackChunks())
            pinned += chunk->getUsageCount() > 0 ? 1 : 0;
    }
    return pinned;
}

// Runs one computation per iteration on the measurement and reports memory and pins.
template<typename Compute>
void runComputation(benchmark::State& state, FixtureMeasurement* m, int samples, Compute compute)
{
    if (!fixture().ok) {
        state.SkipWithError("the fixture could not be written");
        return;
    }
    Processor processor;
    processor.setMeasurement(m->get());
    // Processor and measurement are set up once outside the timing, and each iteration computes
    // into the same output track again.
    for (auto _ : state)
        compute(processor);
    // Counts input samples, also where fewer are stored, so the rates of all computations can be
    // compared per sample read.
    state.SetItemsProcessed(state.iterations() * samples);
    state.counters["peak_rss_mb"] = peakRssMegabytes();
    // Counted after the last iteration while the processor still exists, so pins it holds itself
    // would show as well.
    state.counters["pinned_chunks"] = pinnedChunks(m->get());
}

void BM_MedianFilter(benchmark::State& state)
{
    runComputation(state, fixture().day.get(), kDaySamples,
                   [](Processor& p) { p.medianFilter(kSerial, kDayTrack, kOutput, kMedianWindow); });
}
BENCHMARK(BM_MedianFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Each sample's window loaded from the samples and sorted, as the rule reads.
void BM_MedianLiteral(benchmark::State& state)
{
    std::vector<double> values(kLiteralSamples);
    for (int i = 0; i < kLiteralSamples; ++i)
        values[size_t(i)] = valueOf(0, quint32(i));
    // Half is 320, so a full window runs from i - 320 to i + 320 and holds 641 values, with the
    // median at index 320. At the ends it is cut off: sample 0 sees 321 values and takes index
    // 160. With an even number of values the upper of the two middle ones is taken.
    const int half = int(kMedianWindow / 2);
    double check = 0;
    for (auto _ : state) {
        std::vector<double> window;
        for (int i = 0; i < kLiteralSamples; ++i) {
            window.assign(values.begin() + std::max(i - half, 0),
                          values.begin() + std::min(i + half + 1, kLiteralSamples));
            std::sort(window.begin(), window.end());
            // The sum makes each median count towards a result, so the compiler cannot drop the
            // sorting.
            check += window[window.size() / 2];
        }
    }
    benchmark::DoNotOptimize(check);
    state.SetItemsProcessed(state.iterations() * kLiteralSamples);
}
BENCHMARK(BM_MedianLiteral)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DownSample(benchmark::State& state)
{
    const QList<uint>& grid = fixture().grid;
    runComputation(state, fixture().long_.get(), kLongSamples, [&grid](Processor& p) {
        p.downSample(nullptr, kSerial, grid, kOutput, kLongX, 0, 0, 0, 1.0, 0, true);
    });
}
BENCHMARK(BM_DownSample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_DownSamplePlain(benchmark::State& state)
{
    const std::vector<double>& x = fixture().plainX;
    for (auto _ : state) {
        std::vector<double> sums;
        sums.reserve(x.size() / kGridStep + 1);
        double sum = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            // A group is closed before x[i] is added: at i = 128 the sum of samples 0 to 127 is
            // stored and sample 128 opens the next group. The last group, from 9,999,872 on, has
            // no mark after it and is stored behind the loop.
            if (i > 0 && i % kGridStep == 0) {
                sums.push_back(sum);
                sum = 0;
            }
            sum += x[i];
        }
        sums.push_back(sum);
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetItemsProcessed(state.iterations() * kLongSamples);
}
BENCHMARK(BM_DownSamplePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_RunningAverage(benchmark::State& state)
{
    runComputation(state, fixture().long_.get(), kLongSamples,
                   [](Processor& p) { p.runningAverage(kSerial, kLongX, kOutput, 64, 64, 1, 1); });
}
BENCHMARK(BM_RunningAverage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The plain arithmetic; with `kept`, its result is stored as chunk files in each iteration.
void runningAveragePlain(benchmark::State& state, DurableChunks* kept)
{
    const std::vector<double>& x = fixture().plainX;
    for (auto _ : state) {
        // Allocated within the loop, so making room for the result is timed as part of the
        // computation.
        std::vector<double> out(x.size());
        std::deque<double> window;
        double sum = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            window.push_back(x[i]);
            sum += x[i];
            // The window covers the current sample and up to 63 before it. It grows at the start,
            // so out[0] is x[0] itself; at i = 64 it would hold 65 values and x[0] is dropped.
            // Updating the sum this way costs the same for any window length.
            if (window.size() > 64) {
                sum -= window.front();
                window.pop_front();
            }
            out[i] = sum / double(window.size());
        }
        benchmark::DoNotOptimize(out.data());
        // Storing happens inside the timed loop, so its cost is part of the rate. A null kept
        // leaves the arithmetic alone.
        if (kept && !kept->keep(out))
            state.SkipWithError("the result could not be stored");
    }
    state.SetItemsProcessed(state.iterations() * kLongSamples);
}

void BM_RunningAveragePlain(benchmark::State& state)
{
    runningAveragePlain(state, nullptr);
}
BENCHMARK(BM_RunningAveragePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_RunningAveragePlainStored(benchmark::State& state)
{
    // Lives across all iterations; only the calls to keep are timed, not its construction.
    DurableChunks kept;
    runningAveragePlain(state, &kept);
}
BENCHMARK(BM_RunningAveragePlainStored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_VectorMagnitude(benchmark::State& state)
{
    runComputation(state, fixture().long_.get(), kLongSamples, [](Processor& p) {
        p.calcVecMagFast(kSerial, kLongX, kLongY, kLongZ, kOutput, nullptr);
    });
}
BENCHMARK(BM_VectorMagnitude)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Takes the root of the summed squares sample by sample, and like runningAveragePlain stores the
// result inside the timed loop when kept is given.
void vectorMagnitudePlain(benchmark::State& state, DurableChunks* kept)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<double> out(f.plainX.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = std::sqrt(f.plainX[i] * f.plainX[i] + f.plainY[i] * f.plainY[i] + f.plainZ[i] * f.plainZ[i]);
        benchmark::DoNotOptimize(out.data());
        if (kept && !kept->keep(out))
            state.SkipWithError("the result could not be stored");
    }
    state.SetItemsProcessed(state.iterations() * kLongSamples);
}

void BM_VectorMagnitudePlain(benchmark::State& state)
{
    vectorMagnitudePlain(state, nullptr);
}
BENCHMARK(BM_VectorMagnitudePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_VectorMagnitudePlainStored(benchmark::State& state)
{
    DurableChunks kept;
    vectorMagnitudePlain(state, &kept);
}
BENCHMARK(BM_VectorMagnitudePlainStored)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, [](const RatioReporter::Rates& rates) {
        // The keys are the full benchmark names, which include the fixed iteration count and the
        // real_time mark. Changing Iterations or UseRealTime at a registration needs the same
        // change here.
        const double median = rates["BM_MedianFilter/iterations:1/real_time"];
        const double literal = rates["BM_MedianLiteral/iterations:1/real_time"];
        // The two runs cover different numbers of samples, but rates per second can still be
        // divided. A baseline rate of 0 prints as 0.0 instead of dividing by zero.
        std::printf("median filter: %.2f M samples/s (goal >= 5); %.1fx the literal load-and-sort (goal >= 20)\n",
                    median / 1e6, literal > 0 ? median / literal : 0.0);
        // Down-sampling stores one sample of 128: against the arithmetic alone. The others store as
        // many samples as they read: against the arithmetic whose result is stored as chunk files.
        const double ours = rates["BM_DownSample/iterations:2/real_time"];
        const double plain = rates["BM_DownSamplePlain/iterations:2/real_time"];
        std::printf("DownSample: %.2f M samples/s (goal >= 10); %.2fx plain vectors (goal >= 0.3)\n", ours / 1e6,
                    plain > 0 ? ours / plain : 0.0);
        // Each name stands for three benchmarks: the computation, its Plain form and its
        // PlainStored form. Rates are divided, so higher is better: 40 M samples/s against 80 M
        // gives 0.50.
        for (const char* name : { "RunningAverage", "VectorMagnitude" }) {
            const double computed = rates[std::string("BM_") + name + "/iterations:2/real_time"];
            const double bare = rates[std::string("BM_") + name + "Plain/iterations:2/real_time"];
            const double stored = rates[std::string("BM_") + name + "PlainStored/iterations:2/real_time"];
            std::printf("%s: %.2f M samples/s; %.2fx plain vectors stored as chunk files (goal >= 0.5), "
                        "%.2fx plain vectors in memory\n",
                        name, computed / 1e6, stored > 0 ? computed / stored : 0.0, bare > 0 ? computed / bare : 0.0);
        }
    });
}
