// The activity counts of one day of raw acceleration, read chunk by chunk from disk with the 10 s
// carry, against one kernel call on the whole day in memory; the six heart-rate analyses of a
// seven-day SOLKA kit.
#include "benchstorage.h"
#include "countskernel.h"
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "kernelarray.h"
#include "measurement.h"
#include "qtbenchmain.h"
#include "solkaactivity.h"
#include "solkaheartrate.h"
#include "solkakit.h"
#include "solkaprocessor.h"
#include "track.h"
#include "trackchunk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Builds synthetic SOLKA recordings once and times three workloads on them. AnalysesRig writes a
// day of acceleration and a week of heart rate to storage, and its ok flag tells each benchmark
// whether there is data to run on. The chunked benchmark goes through SolkaActivity and the track
// files, while the kernel benchmark works on the arrays the rig kept in memory, so their rates can
// be divided by each other. Two globals carry chunk figures from the benchmark to printSummary,
// which turns the collected rates into times and ratios.
constexpr quint64 kMeasurement = 0x501a;

// 24 h * 3600 s * 64 samples a second = 5,529,600, which fills the day measurement from midnight
// to midnight.
constexpr quint32 kDaySamples = 5529600;
// One value every 2 s for seven days: 7 * 43,200 = 302,400.
constexpr quint32 kWeekTwoSeconds = 302400;
constexpr quint64 kAnalysedHip = 0x7201;

struct AnalysesRig
{
    AnalysesRig()
    {
        Helper::instance().setSetting("selectedApp", 1);
        EditionKits::install();
        QVector<quint32> numbers(kDaySamples);
        QVector<double> acceleration(kDaySamples);
        for (quint32 i = 0; i < kDaySamples; ++i) {
            numbers[int(i)] = i;
            // A burst repeats every 34 samples, about 1.9 times a second at 64 Hz. Phase stays
            // below 0.1 for i % 34 from 0 to 3, and the factor 31.4159 stretches that tenth over
            // half a sine wave: sample 1 has phase 0.029 and adds about 0.64 to the resting level
            // of 1.0.
            const double phase = std::fmod(double(i), 34.0) / 34.0;
            acceleration[int(i)] = 1.0 + (phase < 0.1 ? 0.8 * std::sin(phase * 31.4159) : 0.0)
                    + 0.05 * std::sin(double(i) / 700.0);
        }
        ok = day.addScalars(kAnalysedHip, 272, numbers, acceleration) && ok;
        dayInput = acceleration;
        dayNumbers = numbers;

        QVector<quint32> grid(kWeekTwoSeconds);
        QVector<double> rates(kWeekTwoSeconds);
        QVector<double> intervals(kWeekTwoSeconds);
        for (quint32 i = 0; i < kWeekTwoSeconds; ++i) {
            grid[int(i)] = i * 128;
            // The wave runs between 50 and 100 beats, and every 5000th value jumps by 300 as an
            // outlier; i = 0 gives 375.
            rates[int(i)] = 75.0 + 25.0 * std::sin(double(i) / 1800.0) + (i % 5000 == 0 ? 300.0 : 0.0);
            // Interval in ms from the rate, 800 at 75 beats. Taking off 900 makes every 97th one
            // negative wherever the rate is above about 67, as at i = 0: 160 - 900 = -740.
            intervals[int(i)] = 60000.0 / rates[int(i)] + (i % 97 == 0 ? -900.0 : 0.0);
        }
        // An hour without the belt each day.
        for (quint32 d = 0; d < 7; ++d) {
            // The index counts in the already shortened vectors, so each gap starts an hour later
            // in its day than the one before: 11:06:40 on day 0, 12:06:40 on day 1. All three
            // vectors lose the same range, which keeps numbers and values paired.
            const int from = int(d * 43200 + 20000);
            grid.remove(from, 1800);
            rates.remove(from, 1800);
            intervals.remove(from, 1800);
        }
        ok = week.addScalars(kAnalysedHip, 1552, grid, rates) && week.addScalars(kAnalysedHip, 1553, grid, intervals)
                && ok;
        SolkaKitFixture fixture;
        fixture.kitId = 0x7301;
        fixture.name = QStringLiteral("week");
        fixture.hipSerial = kAnalysedHip;
        fixture.state = SolkaKit::STATE_UPLOADED;
        kit = week.addSolkaKit(fixture);
        // Saving is what gives coolDown files to read back from. The earlier ok stands last, so an
        // earlier failure does not keep the saves from running but still marks the rig as
        // unusable.
        ok = kit && day.save() && week.save() && ok;
    }

    // Drops the samples of every chunk, so that the next read loads them from their files.
    static void coolDown(Track* track)
    {
        for (TrackChunk* chunk : track->getLoadedTrackChunks())
            track->releaseChunk(chunk);
    }

    // Declared first, so the storage exists before the measurements and outlives them at
    // destruction.
    BenchStorage storage { QStringLiteral("Data") };
    FixtureMeasurement day { kMeasurement + 1, FixtureMeasurement::kSolkaType, QDateTime(QDate(2026, 2, 3), QTime(0, 0)),
                             QDateTime(QDate(2026, 2, 4), QTime(0, 0)) };
    FixtureMeasurement week { kMeasurement + 2, FixtureMeasurement::kSolkaType, QDateTime(QDate(2026, 2, 9), QTime(0, 0)),
                              QDateTime(QDate(2026, 2, 16), QTime(0, 0)) };
    QVector<quint32> dayNumbers;
    QVector<double> dayInput;
    SolkaKit* kit = nullptr;
    bool ok = true;
};

// Built on the first call, which falls before a benchmark's timed loop, and then shared by all
// three.
AnalysesRig& analysesRig()
{
    static AnalysesRig r;
    return r;
}

// Kept outside the benchmark because printSummary needs the figures after its state is gone.
int g_mostChunksLoaded = 0;
int g_dayChunks = 0;

void BM_DayCountsChunked(benchmark::State& state)
{
    if (!analysesRig().ok) {
        state.SkipWithError("no day of acceleration");
        return;
    }
    Track* input = analysesRig().day.get()->getTrack(kAnalysedHip, 272);
    g_dayChunks = input->getTrackChunks().size();
    SolkaProcessor processor;
    processor.setMeasurement(analysesRig().day.get());
    SolkaActivity activity(processor);
    for (auto _ : state) {
        state.PauseTiming();
        // Only the input is dropped, with the clock stopped, so the timed part pays for loading
        // the chunks but not for releasing them.
        AnalysesRig::coolDown(input);
        state.ResumeTiming();
        if (!activity.calcCounts(kAnalysedHip, 272, 32944, analysesRig().kit))
            state.SkipWithError("no counts");
        g_mostChunksLoaded = std::max(g_mostChunksLoaded, activity.mostInputChunksLoaded());
    }
    state.counters["most_chunks_loaded"] = g_mostChunksLoaded;
    state.counters["chunks"] = g_dayChunks;
    state.SetItemsProcessed(state.iterations() * kDaySamples);
}
BENCHMARK(BM_DayCountsChunked)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DayCountsOneKernelCall(benchmark::State& state)
{
    if (!analysesRig().ok) {
        state.SkipWithError("no day of acceleration");
        return;
    }
    SolkaProcessor processor;
    // The arrays are filled before the loop, with the sample numbers converted to double, so that
    // only the kernel call and its small output handles are timed.
    KernelArray numbers = KernelArrays::zeros(int(kDaySamples));
    KernelArray values = KernelArrays::zeros(int(kDaySamples));
    std::copy(analysesRig().dayNumbers.cbegin(), analysesRig().dayNumbers.cend(), numArrayData<double>(numbers.get()));
    std::copy(analysesRig().dayInput.cbegin(), analysesRig().dayInput.cend(), numArrayData<double>(values.get()));
    for (auto _ : state) {
        KernelArray starts = KernelArrays::output(1);
        KernelArray counts = KernelArrays::output(1);
        countsKernel(SolkaProcessor::countsKernel(), numbers.get(), values.get(), 64.0, starts.get(), counts.get());
        benchmark::DoNotOptimize(KernelArrays::count(counts));
    }
    state.SetItemsProcessed(state.iterations() * kDaySamples);
}
BENCHMARK(BM_DayCountsOneKernelCall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WeekHeartRateAnalyses(benchmark::State& state)
{
    if (!analysesRig().ok) {
        state.SkipWithError("no week of heart rate");
        return;
    }
    SolkaProcessor processor;
    processor.setMeasurement(analysesRig().week.get());
    SolkaHeartRate heartRate(processor);
    SolkaKit* kit = analysesRig().kit;
    for (auto _ : state) {
        heartRate.calcHrAverage2s(kAnalysedHip);
        heartRate.interpolateHeartRate(kAnalysedHip);
        heartRate.calcRelativeHeartRate(kit);
        heartRate.calcRestingHeartRate(kit);
        heartRate.calcHrZones(kAnalysedHip, kit);
        heartRate.calcHeartRateVariability(kit);
    }
    state.SetItemsProcessed(state.iterations() * kWeekTwoSeconds);
}
BENCHMARK(BM_WeekHeartRateAnalyses)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void printSummary(const RatioReporter::Rates& rates)
{
    // The key must match the registered name with its suffixes. A change to Iterations or
    // UseRealTime below a benchmark changes the key too, and the line is then no longer printed.
    const double chunked = rates["BM_DayCountsChunked/iterations:3/real_time"];
    const double whole = rates["BM_DayCountsOneKernelCall/iterations:3/real_time"];
    if (chunked > 0 && whole > 0)
        std::printf("counts of one day (%u samples, %d chunks): %.2f M samples/s chunk by chunk from disk (goal >= 5), "
                    "%.2f M samples/s in one kernel call; ratio %.2fx (goal >= 0.5x); at most %d chunks loaded at "
                    "once\n",
                    kDaySamples, g_dayChunks, chunked / 1e6, whole / 1e6, chunked / whole, g_mostChunksLoaded);
    // Values per second, so 302,400 divided by it is the time of one pass: 1,000,000 a second
    // gives 302.4 ms.
    const double week = rates["BM_WeekHeartRateAnalyses/iterations:3/real_time"];
    if (week > 0)
        std::printf("six heart-rate analyses of a seven-day kit (%u two-second values): %.0f ms (goal < 2000 ms)\n",
                    kWeekTwoSeconds, kWeekTwoSeconds / week * 1000.0);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
