// The SOLKA kit sequence on six synthetic one-hour kits (air pressure at 64 samples a second on each
// hip; the analyses that are not built in yet end at once, the pressure filter is real): the six
// kits scheduled on the pool against the same six run one after another, and the largest number of
// kits inside their run at once. The 2 s and 60 s activity classes of a seven-day kit, their chunks
// not in memory at each call, against merely reading the same input pairs.
#include "benchstorage.h"
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "measurement.h"
#include "qtbenchmain.h"
#include "solkakit.h"
#include "solkaprocessor.h"
#include "track.h"
#include "trackchunk.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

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
        while (!processor.hasReportedEnd() || processor.runningTasks() > 0)
            QThread::usleep(200);
        g_mostInside = std::max(g_mostInside, processor.most.load());
        QCoreApplication::sendPostedEvents();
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
        }
        QCoreApplication::sendPostedEvents();
    }
    state.SetItemsProcessed(state.iterations() * kKits);
}
BENCHMARK(BM_SixKitsOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- the activity classes of seven days ----------------------------------------------------------

constexpr int kDays = 7;
constexpr quint32 kGrid = 128;
constexpr int kPoints = kDays * 86400 / 2 + 1;
constexpr quint64 kWeekHip = 0x7301;
constexpr uint kAll = 0xFFFFFFFFu;

class ClassesProcessor : public SolkaProcessor
{
public:
    using SolkaProcessor::calcClass2s;
    using SolkaProcessor::calcClass60s;
};

struct WeekRig
{
    WeekRig()
    {
        Helper::instance().setSetting("selectedApp", 1);
        EditionKits::install();
        QVector<quint32> numbers(kPoints);
        QVector<double> steps(kPoints), counts(kPoints), backpack(kPoints), heartRate(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            numbers[i] = quint32(i) * kGrid;
            steps[i] = (i / 450) % 3 == 0 ? 0.0 : 2.0 + (i % 7) * 0.5;
            counts[i] = (i * 37) % 300;
            backpack[i] = (i * 11) % 90;
            heartRate[i] = 40 + (i % 120);
        }
        ok = fixture.addScalars(kWeekHip, Track::DSP_SOLKA_STEPS_AVG, numbers, steps)
                && fixture.addScalars(kWeekHip, Track::DSP_SOLKA_COUNTS_RELEVANT, numbers, counts)
                && fixture.addScalars(kWeekHip, Track::DSP_SOLKA_COUNTS_BACKPACK, numbers, backpack)
                && fixture.addScalars(kWeekHip, Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR, numbers, heartRate);
        SolkaKitFixture values;
        values.kitId = 0x7300;
        values.name = QStringLiteral("week");
        values.hipSerial = kWeekHip;
        values.state = SolkaKit::STATE_UPLOADED;
        kit = fixture.addSolkaKit(values);
        processor.setMeasurement(fixture.get());
        ok = ok && kit && fixture.save() && processor.calcClass2s(kit);
    }

    Track* track(quint16 trackId) const { return fixture.get()->getTrack(kWeekHip, trackId); }
    QList<Track*> inputs(bool minutes) const
    {
        if (minutes)
            return { track(Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR), track(Track::DSP_SOLKA_COUNTS_RELEVANT),
                     track(Track::DSP_SOLKA_CLASS_2s) };
        return { track(Track::DSP_SOLKA_STEPS_AVG), track(Track::DSP_SOLKA_COUNTS_RELEVANT),
                 track(Track::DSP_SOLKA_COUNTS_BACKPACK), track(Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR) };
    }
    // Drops the samples of every input chunk, so that the next read loads them from their files.
    void coolDown() const
    {
        for (Track* input : inputs(false) + inputs(true)) {
            for (TrackChunk* chunk : input->getLoadedTrackChunks())
                input->releaseChunk(chunk);
        }
    }

    BenchStorage& storage = benchStorage();
    FixtureMeasurement fixture { 0x501b, FixtureMeasurement::kSolkaType, QDateTime(QDate(2026, 3, 2), QTime(0, 0)),
                                 QDateTime(QDate(2026, 3, 9), QTime(0, 0)) };
    ClassesProcessor processor;
    SolkaKit* kit = nullptr;
    bool ok = true;
};

WeekRig& week()
{
    static WeekRig r;
    return r;
}

// One of the two computations over the week, its inputs cold at each call.
void runClasses(benchmark::State& state, bool minutes)
{
    WeekRig& r = week();
    if (!r.ok) {
        state.SkipWithError("no week");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        r.coolDown();
        state.ResumeTiming();
        const bool computed = minutes ? r.processor.calcClass60s(r.kit, Track::DSP_SOLKA_COUNTS_RELEVANT)
                                      : r.processor.calcClass2s(r.kit);
        if (!computed)
            state.SkipWithError("no classes");
    }
    const uint expected = minutes ? uint(kDays * 1440 + 1) : uint(kPoints);
    if (r.track(minutes ? Track::DSP_SOLKA_CLASS_60s : Track::DSP_SOLKA_CLASS_2s)->getNumberOfSamples() != expected)
        state.SkipWithError("not every point or minute classified");
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Class2sSevenDays(benchmark::State& state)
{
    runClasses(state, false);
}
BENCHMARK(BM_Class2sSevenDays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Class60sSevenDays(benchmark::State& state)
{
    runClasses(state, true);
}
BENCHMARK(BM_Class60sSevenDays)->Unit(benchmark::kMillisecond)->UseRealTime();

// The inputs of one of the two, read chunk by chunk with each range requested and released, and
// nothing computed.
void readInputs(benchmark::State& state, bool minutes)
{
    WeekRig& r = week();
    if (!r.ok) {
        state.SkipWithError("no week");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        r.coolDown();
        state.ResumeTiming();
        int read = 0;
        for (Track* input : r.inputs(minutes)) {
            for (TrackChunk* chunk : input->getTrackChunks()) {
                const uint from = chunk->getMinSampleNumber();
                const uint to = chunk->getMaxSampleNumber();
                input->requestData(from, to);
                const auto pairs = input->getScalarSamplePairs(from, to);
                read += pairs.first.size();
                benchmark::DoNotOptimize(pairs);
                input->releaseData(from, to);
            }
        }
        if (read != kPoints * r.inputs(minutes).size())
            state.SkipWithError("the samples are not whole");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_ReadClass2sInputs(benchmark::State& state)
{
    readInputs(state, false);
}
BENCHMARK(BM_ReadClass2sInputs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadClass60sInputs(benchmark::State& state)
{
    readInputs(state, true);
}
BENCHMARK(BM_ReadClass60sInputs)->Unit(benchmark::kMillisecond)->UseRealTime();

void printSummary(const RatioReporter::Rates& rates)
{
    const double scheduled = rates["BM_SixKitsScheduled/iterations:3/real_time"];
    const double serial = rates["BM_SixKitsOneAfterAnother/iterations:3/real_time"];
    if (scheduled > 0 && serial > 0)
        std::printf("six one-hour kits: scheduled %.0f ms, one after another %.0f ms; speed-up %.2fx (goal >= 2x on 4 or "
                    "more cores); at most %d kits inside their run at once (goal: 4, never more)\n",
                    kKits / scheduled * 1000.0, kKits / serial * 1000.0, scheduled / serial, g_mostInside);
    const struct
    {
        const char* what;
        const char* computed;
        const char* read;
    } pairs[] = { { "2 s classes", "BM_Class2sSevenDays/real_time", "BM_ReadClass2sInputs/real_time" },
                  { "60 s classes", "BM_Class60sSevenDays/real_time", "BM_ReadClass60sInputs/real_time" } };
    for (const auto& pair : pairs) {
        const double computed = rates[pair.computed];
        const double read = rates[pair.read];
        if (computed > 0 && read > 0)
            std::printf("%s over %d days (%d points): %.0f ms (goal < 3 s); reading their input pairs %.0f ms; "
                        "throughput ratio %.2f (goal >= 0.3)\n",
                        pair.what, kDays, kPoints, kPoints / computed * 1000.0, kPoints / read * 1000.0, computed / read);
    }
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
