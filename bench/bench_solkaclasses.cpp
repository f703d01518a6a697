// The 2 s and 60 s activity classes of a seven-day SOLKA kit, their chunks not in memory at each
// call, against reading the same input pairs and storing as many samples as the classes store.
#include "benchstorage.h"
#include "durablechunks.h"
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "measurement.h"
#include "qtbenchmain.h"
#include "solkakit.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "track.h"
#include "trackchunk.h"

#include <cstdio>

namespace {

// Times the two activity classifications of a synthetic week and sets them against plain reading,
// and reading plus storing, of the same amount of data. WeekRig writes four input tracks, saves
// them and computes the 2 s classes once, because the 60 s classes take those as an input. Every
// benchmark goes through runCold, which drops the input chunks with the clock stopped before each
// pass. All of them report the same number of points per pass, whatever they store, so
// printSummary can divide their rates directly.
constexpr int kDays = 7;
// Two seconds at 64 samples a second.
constexpr quint32 kGrid = 128;
// 302,400 two-second steps plus the point on the closing midnight, 302,401 in all; the last sample
// number is 302,400 * 128 = 38,707,200.
constexpr int kPoints = kDays * 86400 / 2 + 1;
constexpr quint64 kWeekHip = 0x7301;
constexpr uint kAll = 0xFFFFFFFFu;

// Makes the two calculations callable from outside the class, so each can be timed without the
// rest of the kit's run.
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
            // Blocks of 450 points, 15 minutes each: one without steps, then two with values from
            // 2.0 to 5.0. Point 449 gives 0, point 450 gives 2.0 + 2 * 0.5 = 3.0.
            steps[i] = (i / 450) % 3 == 0 ? 0.0 : 2.0 + (i % 7) * 0.5;
            // 37 shares no factor with 300, so every value from 0 to 299 occurs once in 300
            // points, in scattered order. The largest product, 302,400 * 37, still fits an int.
            counts[i] = (i * 37) % 300;
            backpack[i] = (i * 11) % 90;
            heartRate[i] = 40 + (i % 120);
        }
        ok = fixture.addScalars(kWeekHip, Track::DSP_SOLKA_STEPS_AVG, numbers, steps)
                && fixture.addScalars(kWeekHip, Track::DSP_SOLKA_COUNTS_RELEVANT, numbers, counts)
                && fixture.addScalars(kWeekHip, Track::DSP_SOLKA_COUNTS_BACKPACK, numbers, backpack)
                && fixture.addScalars(kWeekHip, Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR, numbers, heartRate);
        kit = fixture.addSolkaKit(uploadedSolkaKit(0x7300, QStringLiteral("week"), kWeekHip, 0));
        processor.setMeasurement(fixture.get());
        // The order matters: the inputs must be in files before coolDown may drop them, and the 2
        // s classes must exist before inputs(true) is used, which coolDown does for either
        // benchmark.
        ok = ok && kit && fixture.save() && processor.calcClass2s(kit);
    }

    // Looked up at each call rather than kept as a pointer, since the class track is a result that
    // every 2 s pass writes again.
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
        // Both lists are dropped whichever pass comes next. Two tracks stand in both, and their
        // second visit asks anew which chunks are still loaded.
        for (Track* input : inputs(false) + inputs(true)) {
            for (TrackChunk* chunk : input->getLoadedTrackChunks())
                input->releaseChunk(chunk);
        }
    }

    BenchStorage storage { QStringLiteral("Data") };
    FixtureMeasurement fixture { 0x501b, FixtureMeasurement::kSolkaType, QDateTime(QDate(2026, 3, 2), QTime(0, 0)),
                                 QDateTime(QDate(2026, 3, 9), QTime(0, 0)) };
    // Declared after the measurement it works on, so it is destroyed before it.
    ClassesProcessor processor;
    SolkaKit* kit = nullptr;
    bool ok = true;
};

WeekRig& week()
{
    static WeekRig r;
    return r;
}

// Times `pass` over the week, every input chunk let go before each call so that it reads from the
// files; false when there is no week to run on.
template<typename Pass>
bool runCold(benchmark::State& state, Pass pass)
{
    WeekRig& r = week();
    if (!r.ok) {
        state.SkipWithError("no week");
        return false;
    }
    for (auto _ : state) {
        state.PauseTiming();
        r.coolDown();
        state.ResumeTiming();
        pass(r);
    }
    // Points, not outputs, also for the minute classes; printSummary relies on this when it turns
    // rates into times.
    state.SetItemsProcessed(state.iterations() * kPoints);
    // True says only that the passes ran; a pass reports its own failure through the state.
    return true;
}

// One of the two computations over the week.
void runClasses(benchmark::State& state, bool minutes)
{
    const bool ran = runCold(state, [&state, minutes](WeekRig& r) {
        const bool computed = minutes ? r.processor.calcClass60s(r.kit, Track::DSP_SOLKA_COUNTS_RELEVANT)
                                      : r.processor.calcClass2s(r.kit);
        if (!computed)
            state.SkipWithError("no classes");
    });
    // 7 * 1440 + 1 = 10,081 minutes or 302,401 points, the extra one again being the closing
    // midnight.
    const uint expected = minutes ? uint(kDays * 1440 + 1) : uint(kPoints);
    const quint16 classes = minutes ? Track::DSP_SOLKA_CLASS_60s : Track::DSP_SOLKA_CLASS_2s;
    // Checked once, after the timed loop. Testing ran first keeps the track from being looked up
    // when the rig failed.
    if (ran && week().track(classes)->getNumberOfSamples() != expected)
        state.SkipWithError("not every point or minute classified");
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
// nothing computed; with `kept`, then as many samples as its outputs hold stored as chunk files
// (the 2 s classes one track of a sample a point, the 60 s classes three of a sample a minute).
void readInputs(benchmark::State& state, bool minutes, DurableChunks* kept = nullptr)
{
    // Made before the loop, so that filling it is not timed; the values themselves do not matter,
    // only how many are stored.
    const std::vector<double> outputs(minutes ? size_t(kDays * 1440 + 1) : size_t(kPoints), 1.0);
    runCold(state, [&state, minutes, kept, &outputs](WeekRig& r) {
        int read = 0;
        for (Track* input : r.inputs(minutes)) {
            for (TrackChunk* chunk : input->getTrackChunks()) {
                const uint from = chunk->getMinSampleNumber();
                const uint to = chunk->getMaxSampleNumber();
                // Each request is matched by a release of the same range, so one chunk's range is
                // held at a time.
                input->requestData(from, to);
                const auto pairs = input->getScalarSamplePairs(from, to);
                read += pairs.first.size();
                benchmark::DoNotOptimize(pairs);
                input->releaseData(from, to);
            }
        }
        // Guards the comparison against a short read: four inputs must give 1,209,604 samples,
        // three 907,203.
        if (read != kPoints * r.inputs(minutes).size())
            state.SkipWithError("the samples are not whole");
        // A null kept ends the loop at once, which leaves the pure reading benchmarks. Otherwise
        // the storing falls inside the timed pass.
        for (int track = 0; kept && track < (minutes ? 3 : 1); ++track) {
            if (!kept->keep(outputs))
                state.SkipWithError("the outputs could not be stored");
        }
    });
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

void BM_ReadClass2sInputsStoreOutputs(benchmark::State& state)
{
    // Lives across all iterations, so setting it up and taking it down stay out of the timing.
    DurableChunks kept;
    readInputs(state, false, &kept);
}
BENCHMARK(BM_ReadClass2sInputsStoreOutputs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadClass60sInputsStoreOutputs(benchmark::State& state)
{
    DurableChunks kept;
    readInputs(state, true, &kept);
}
BENCHMARK(BM_ReadClass60sInputsStoreOutputs)->Unit(benchmark::kMillisecond)->UseRealTime();

void printSummary(const RatioReporter::Rates& rates)
{
    // The names must equal the registered ones with their suffix; these benchmarks fix no
    // iteration count, so only real_time is appended.
    const struct
    {
        const char* what;
        const char* computed;
        const char* read;
        const char* readAndStored;
    } runs[] = { { "2 s classes", "BM_Class2sSevenDays/real_time", "BM_ReadClass2sInputs/real_time",
                   "BM_ReadClass2sInputsStoreOutputs/real_time" },
                 { "60 s classes", "BM_Class60sSevenDays/real_time", "BM_ReadClass60sInputs/real_time",
                   "BM_ReadClass60sInputsStoreOutputs/real_time" } };
    for (const auto& run : runs) {
        const double computed = rates[run.computed];
        const double read = rates[run.read];
        const double readAndStored = rates[run.readAndStored];
        // A run filtered out or failed leaves no positive rate, and its line is skipped rather
        // than divided by zero. The ratios compare throughput: 900 ms for the classes against 450
        // ms for reading and storing gives 0.5.
        if (computed > 0 && read > 0 && readAndStored > 0)
            std::printf("%s over %d days (%d points): %.0f ms (goal < 3 s); reading their input pairs %.0f ms, "
                        "and storing their outputs %.0f ms; throughput ratio %.2f to reading and storing "
                        "(goal >= 0.3), %.2f to reading alone\n",
                        run.what, kDays, kPoints, kPoints / computed * 1000.0, kPoints / read * 1000.0,
                        kPoints / readAndStored * 1000.0, computed / readAndStored, computed / read);
    }
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
