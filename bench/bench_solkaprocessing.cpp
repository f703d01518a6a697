// The SOLKA kit sequence on six synthetic one-hour kits (air pressure at 64 samples a second on each
// hip): the six kits scheduled on the pool against the same six run one after another, and the
// largest number of kits inside their run at once. Then the complete run of synthetic 24-hour kits
// (acceleration of hip and backpack and the hip's air pressure at 64 Hz, heart rate and RR
// intervals every 2 s, the sensors' own counts and steps) on the raw and on the target path, with
// the run's peak memory and chunk loads, beside the counts and step kernels alone on the same
// arrays; four such kits at once; and the daily statistics of a 7-day kit. Whatever analyses the
// processor has run; those it lacks end at once.
#include "benchstorage.h"
#include "countskernel.h"
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "kernelarray.h"
#include "measurement.h"
#include "processusage.h"
#include "qtbenchmain.h"
#include "solkakit.h"
#include "solkaprocessor.h"
#include "solkaprofiles.h"
#include "stepkernel.h"
#include "track.h"
#include "trackchunk.h"
#include "tracklist.h"
#include "trackrangerequests.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kKits = 6;
constexpr int kSamplesPerHour = 3600 * 64;
constexpr quint64 kMeasurement = 0x501a;

// One storage root for every rig of the run.
BenchStorage& benchStorage()
{
    static BenchStorage storage { QStringLiteral("Data") };
    return storage;
}

// Counts the kits between their first and their last analysis.
class CountingProcessor : public SolkaProcessor
{
public:
    std::atomic<int> inside { 0 };
    std::atomic<int> most { 0 };

protected:
    bool calcBackpackCounts(SolkaKit* kit, bool useTarget) override
    {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        return SolkaProcessor::calcBackpackCounts(kit, useTarget);
    }
    bool calcDailyStats(SolkaKit* kit) override
    {
        --inside;
        return SolkaProcessor::calcDailyStats(kit);
    }
};

// In the program the GUI thread's event loop deletes what runs let go of, among it the result tracks
// a run replaces (they live in their list's thread, the main thread here). The benchmark's main
// thread does the same between runs and while it waits for one, so that a run holds what it would
// hold in the program, not every earlier run's replaced results.
void serveEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Serves the main thread's events until `done`.
template <typename Done>
void waitServingEvents(Done done)
{
    while (!done()) {
        serveEvents();
        QThread::usleep(200);
    }
    serveEvents();
}

struct KitsRig
{
    KitsRig()
    {
        Helper::instance().setSetting("selectedApp", 1);
        EditionKits::install();
        QVector<quint32> numbers(kSamplesPerHour);
        QVector<double> pressure(kSamplesPerHour);
        for (int i = 0; i < kSamplesPerHour; ++i) {
            numbers[i] = quint32(i);
            pressure[i] = 1000.0 + 2.0 * std::sin(double(i) / 5000.0) + (i % 97 == 0 ? 30.0 : 0.0);
        }
        for (int k = 0; k < kKits; ++k) {
            SolkaKitFixture kit;
            kit.kitId = quint64(0x700 + k);
            kit.name = QStringLiteral("kit %1").arg(k);
            kit.hipSerial = quint64(0x7100 + 2 * k);
            kit.backpackSerial = quint64(0x7101 + 2 * k);
            kit.state = SolkaKit::STATE_UPLOADED;
            ok = fixture.addScalars(kit.hipSerial, 528, numbers, pressure) && ok;
            ok = fixture.addScalars(kit.backpackSerial, 32970, { 0 }, { 1.0 }) && ok;
            ok = fixture.addSolkaKit(kit) && ok;
        }
        ok = fixture.save() && ok;
    }

    BenchStorage& storage = benchStorage();
    FixtureMeasurement fixture { kMeasurement, FixtureMeasurement::kSolkaType, QDateTime(QDate(2026, 2, 2), QTime(8, 0)),
                                 QDateTime(QDate(2026, 2, 2), QTime(9, 0)) };
    bool ok = true;
};

KitsRig& rig()
{
    static KitsRig r;
    return r;
}

int g_mostInside = 0;

void BM_SixKitsScheduled(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("no kits");
        return;
    }
    for (auto _ : state) {
        CountingProcessor processor;
        processor.setMeasurement(rig().fixture.get());
        processor.scheduleProcessKit(true);
        waitServingEvents([&processor] { return processor.hasReportedEnd() && processor.runningTasks() == 0; });
        g_mostInside = std::max(g_mostInside, processor.most.load());
    }
    state.counters["most_kits_inside"] = g_mostInside;
    state.counters["pool_threads"] = QThreadPool::globalInstance()->maxThreadCount();
    state.SetItemsProcessed(state.iterations() * kKits);
}
BENCHMARK(BM_SixKitsScheduled)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SixKitsOneAfterAnother(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("no kits");
        return;
    }
    for (auto _ : state) {
        for (int k = 0; k < kKits; ++k) {
            SolkaProcessor processor;
            processor.setMeasurement(rig().fixture.get());
            processor.startProcessKit(true, QString::number(0x700 + k, 16));
            serveEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * kKits);
}
BENCHMARK(BM_SixKitsOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- whole days -------------------------------------------------------------------------------------

constexpr int kDayKits = 4;
constexpr int kDayHours = 24;
constexpr int kWeekDays = 7;
constexpr quint64 kDayMeasurement = 0x5d0a;
constexpr quint64 kWeekMeasurement = 0x5e0a;
constexpr quint64 kFirstDayKit = 0x7d0;
constexpr quint64 kWeekHip = 0x7e01;

std::atomic<int> g_chunkLoads { 0 };
QtMessageHandler g_previousHandler = nullptr;

// The run's messages are not printed: the analyses without their inputs report each of them.
void countChunkLoads(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg && text.contains(QLatin1String("Load chunk")))
        ++g_chunkLoads;
}

// Every chunk of the measurement drops its samples, so that a run reads what it needs from disk
// as it would after the upload's chunks were released.
void releaseAllChunks(Measurement* measurement)
{
    for (quint64 serial : measurement->getTrackListSerials()) {
        for (Track* track : measurement->getDeviceTrackList(serial)->getTracks()) {
            track->saveAndReleaseAll();
            for (TrackChunk* chunk : track->getTrackChunks())
                track->releaseChunk(chunk);
        }
    }
    trimHeap();
}

// Counts the chunks loaded from disk (the storage's debug line of each load) while it lives.
struct ChunkLoadCount
{
    ChunkLoadCount()
    {
        g_chunkLoads = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nvn.Data.debug=true"));
        g_previousHandler = qInstallMessageHandler(countChunkLoads);
    }
    ~ChunkLoadCount()
    {
        qInstallMessageHandler(g_previousHandler);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    }
};

SolkaKitFixture dayKit(int k)
{
    SolkaKitFixture kit;
    kit.kitId = kFirstDayKit + quint64(k);
    kit.name = QStringLiteral("day kit %1").arg(k);
    kit.hipSerial = quint64(0x7d00 + 2 * k);
    kit.backpackSerial = quint64(0x7d01 + 2 * k);
    kit.age = 30;
    kit.weight = 80;
    kit.height = 180;
    kit.state = SolkaKit::STATE_UPLOADED;
    return kit;
}

// Four 24-hour kits in one measurement, and a 7-day hip with the results of the earlier analyses.
struct DaysRig
{
    DaysRig()
    {
        rig(); // the storage root
        for (int k = 0; k < kDayKits && ok; ++k)
            ok = SolkaProfiles::recordedKit(day, dayKit(k), kDayHours, true, true);
        ok = ok && day.save();
        SolkaKitFixture weekKit;
        weekKit.kitId = 0x7e0;
        weekKit.hipSerial = kWeekHip;
        weekKit.state = SolkaKit::STATE_UPLOADED;
        ok = ok && week.addSolkaKit(weekKit)
                && SolkaProfiles::analysisResults(week, kWeekHip, kWeekDays * 24 * 60) && week.save();
    }

    const QDateTime dayStart { QDate(2026, 2, 2), QTime(6, 0) };
    FixtureMeasurement day { kDayMeasurement, FixtureMeasurement::kSolkaType, dayStart,
                             dayStart.addSecs(kDayHours * 3600) };
    const QDateTime weekStart { QDate(2026, 2, 2), QTime(0, 0) };
    FixtureMeasurement week { kWeekMeasurement, FixtureMeasurement::kSolkaType, weekStart,
                              weekStart.addDays(kWeekDays) };
    bool ok = true;
};

DaysRig& days()
{
    static DaysRig r;
    return r;
}

struct DayRun
{
    double seconds = 0.0;
    double peakMegabytes = 0.0;
    int chunkLoads = 0;
};
DayRun g_rawRun;
DayRun g_targetRun;
DayRun g_fourKits;
double g_kernelSeconds = 0.0;
double g_weekSeconds = 0.0;

// Runs the day kits (the first one, or all four on the pool) on one path.
void runDayKits(benchmark::State& state, bool preferTarget, int kits, DayRun& run)
{
    if (!days().ok) {
        state.SkipWithError("no day kits");
        return;
    }
    Helper::instance().setSetting("SOLKA/PreferTargetValues", preferTarget);
    for (auto _ : state) {
        // The run's own measurement is the only one in memory: the one-hour kits' is unloaded.
        rig().fixture.get()->unloadAllData();
        serveEvents();
        releaseAllChunks(days().day.get());
        resetPeakRss();
        ChunkLoadCount loads;
        QElapsedTimer clock;
        clock.start();
        SolkaProcessor processor;
        processor.setSettings(&Helper::instance());
        processor.setMeasurement(days().day.get());
        // Off the main thread, as in the program, which serves its events meanwhile.
        if (kits == 1) {
            std::unique_ptr<QThread> worker(QThread::create(
                    [&processor] { processor.startProcessKit(true, Helper::toHex(kFirstDayKit)); }));
            worker->start();
            waitServingEvents([&worker] { return worker->isFinished(); });
        } else {
            processor.scheduleProcessKit(true);
            waitServingEvents([&processor] { return processor.hasReportedEnd() && processor.runningTasks() == 0; });
        }
        run.seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(run.seconds);
        run.peakMegabytes = peakRssSinceResetMegabytes();
        run.chunkLoads = g_chunkLoads;
    }
    state.counters["recording_hours_per_minute"] = kits * kDayHours / (run.seconds / 60.0);
    state.counters["peak_rss_mb"] = run.peakMegabytes;
    state.counters["chunk_loads"] = run.chunkLoads;
    state.SetItemsProcessed(state.iterations() * kits);
}

void BM_DayKitRawPath(benchmark::State& state)
{
    runDayKits(state, false, 1, g_rawRun);
}
BENCHMARK(BM_DayKitRawPath)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_DayKitTargetPath(benchmark::State& state)
{
    runDayKits(state, true, 1, g_targetRun);
}
BENCHMARK(BM_DayKitTargetPath)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_FourDayKitsAtOnce(benchmark::State& state)
{
    runDayKits(state, false, kDayKits, g_fourKits);
}
BENCHMARK(BM_FourDayKitsAtOnce)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The counts kernel on each axis and the step kernel on the vertical axis of the first kit's hip,
// chunk by chunk as the processing reads them; only the kernel calls are timed.
void BM_DayKitKernelsAlone(benchmark::State& state)
{
    if (!days().ok) {
        state.SkipWithError("no day kits");
        return;
    }
    TrackList* hip = days().day.get()->getDeviceTrackList(dayKit(0).hipSerial);
    Track* axes[] = { hip->getTrack(272), hip->getTrack(273), hip->getTrack(274) };
    static CountsKernelHandle counts;
    static StepKernelHandle steps;
    countsKernelInitialize(&counts);
    detectStepsInitialize(&steps);
    for (auto _ : state) {
        double seconds = 0.0;
        const uint last = axes[0]->getMaxSampleNumber();
        const uint window = axes[0]->getMaxNumberOfSamplesPerChunk();
        for (quint64 from = 0; from <= last; from += window) {
            const uint to = uint(std::min<quint64>(from + window - 1, last));
            TrackRangeRequests requests;
            KernelArray numbers;
            KernelArray axisValues[3];
            for (int a = 0; a < 3; ++a) {
                requests.request(axes[a], uint(from), to);
                const auto pairs = axes[a]->getScalarSamplePairs(uint(from), to);
                if (a == 0)
                    numbers = KernelArrays::fromSampleNumbers(pairs.first);
                axisValues[a] = KernelArrays::fromValues(pairs.second);
            }
            QElapsedTimer clock;
            clock.start();
            for (int a = 0; a < 3; ++a) {
                KernelArray starts = KernelArrays::output(1);
                KernelArray values = KernelArrays::output(1);
                countsKernel(&counts, numbers.get(), axisValues[a].get(), 64.0, starts.get(), values.get());
            }
            KernelArray stepStarts = KernelArrays::output(1);
            KernelArray stepValues = KernelArrays::output(1);
            detectSteps(&steps, numbers.get(), axisValues[2].get(), 64.0, stepStarts.get(), stepValues.get());
            seconds += double(clock.nsecsElapsed()) / 1e9;
        }
        g_kernelSeconds = seconds;
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DayKitKernelsAlone)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The day ends, hourly values, day vectors and kit statistics of a 7-day kit.
class WeekProcessor : public SolkaProcessor
{
public:
    using SolkaProcessor::calcDailyStats;
    using SolkaProcessor::calcDayChange;
    using SolkaProcessor::calcMinutesPerActivityClass;
    using SolkaProcessor::calcOneMinuteAverages;
};

void BM_WeekDailyStatistics(benchmark::State& state)
{
    if (!days().ok) {
        state.SkipWithError("no week kit");
        return;
    }
    WeekProcessor processor;
    processor.setMeasurement(days().week.get());
    auto* kit = qobject_cast<SolkaKit*>(days().week.get()->getKit(0x7e0));
    if (!kit || !processor.calcOneMinuteAverages(kit, true) || !processor.calcMinutesPerActivityClass(kit)) {
        state.SkipWithError("no minutes");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        processor.calcDayChange(kWeekHip);
        processor.calcDailyStats(kit);
        g_weekSeconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(g_weekSeconds);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WeekDailyStatistics)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void printSummary(const RatioReporter::Rates& rates)
{
    const double scheduled = rates["BM_SixKitsScheduled/iterations:3/real_time"];
    const double serial = rates["BM_SixKitsOneAfterAnother/iterations:3/real_time"];
    if (scheduled > 0 && serial > 0)
        std::printf("six one-hour kits: scheduled %.0f ms, one after another %.0f ms; speed-up %.2fx (goal >= 2x on 4 or "
                    "more cores); at most %d kits inside their run at once (goal: 4, never more)\n",
                    kKits / scheduled * 1000.0, kKits / serial * 1000.0, scheduled / serial, g_mostInside);
    if (g_rawRun.seconds > 0.0)
        std::printf("24-hour kit, raw path: %.1f s, %.1f recording-hours per minute (goal >= 12), peak %.0f MB (goal "
                    "< 600 MB), %d chunk loads; the kernels alone on its hip's arrays %.2f s, %.1f%% of the run\n",
                    g_rawRun.seconds, kDayHours / (g_rawRun.seconds / 60.0), g_rawRun.peakMegabytes, g_rawRun.chunkLoads,
                    g_kernelSeconds, 100.0 * g_kernelSeconds / g_rawRun.seconds);
    if (g_targetRun.seconds > 0.0 && g_rawRun.seconds > 0.0)
        std::printf("24-hour kit, target path: %.1f s, %.1f recording-hours per minute, peak %.0f MB, %d chunk loads; "
                    "%.2fx the raw path's time\n",
                    g_targetRun.seconds, kDayHours / (g_targetRun.seconds / 60.0), g_targetRun.peakMegabytes,
                    g_targetRun.chunkLoads, g_targetRun.seconds / g_rawRun.seconds);
    if (g_fourKits.seconds > 0.0)
        std::printf("four 24-hour kits at once, raw path: %.1f s (%.2fx one kit), peak %.0f MB (goal < 2048 MB)\n",
                    g_fourKits.seconds, g_rawRun.seconds > 0.0 ? g_fourKits.seconds / g_rawRun.seconds : 0.0,
                    g_fourKits.peakMegabytes);
    if (g_weekSeconds > 0.0)
        std::printf("daily statistics of a 7-day kit: %.3f s (goal < 2 s)\n", g_weekSeconds);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
