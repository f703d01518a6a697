// The activity measures of a SOLKA kit: counts per chunk with the carry of the last 10 s, the
// steps, the backpack's counts from either source, the relevant counts, an abort between the
// axes, the steps' running average, and reruns and simultaneous runs of one kit.
// ctest-timeout: 600
#include "countskernel.h"
#include "fixtureprofiles.h"
#include "fixturemeasurement.h"
#include "helper.h"
#include "kernelarray.h"
#include "logcapture.h"
#include "measurement.h"
#include "solkaactivity.h"
#include "solkakit.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "testenv.h"
#include "track.h"
#include "trackids.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <cmath>
#include <numeric>

namespace {

// Made-up serials, set apart so that tracks of the hip and the backpack sensor cannot be mixed up.
constexpr quint64 kHip = 0x4401;
constexpr quint64 kBackpack = 0x4402;
constexpr quint64 kKitId = 0x5c1;
// Sample number 0 stands at this time, and the numbers run at 64 a second, so 128 of them make one
// 2 s epoch.
const QDateTime kStart(QDate(2026, 7, 1), QTime(6, 0));

using Samples = QMap<quint32, double>;

// What the counts kernel gives for these samples in one call.
Samples kernelCounts(const Samples& input)
{
    // QMap gives keys and values in the same ascending order, so numbers and values line up index
    // by index.
    KernelArray numbers = KernelArrays::fromSampleNumbers(input.keys());
    KernelArray values = KernelArrays::fromValues(input.values());
    // The size 1 is only what the outputs start with: how many epochs came out is read from starts
    // after the call.
    KernelArray starts = KernelArrays::output(1);
    KernelArray counts = KernelArrays::output(1);
    countsKernel(SolkaProcessor::countsKernel(), numbers.get(), values.get(), 64.0, starts.get(), counts.get());
    Samples out;
    for (int i = 0; i < KernelArrays::count(starts); ++i)
        out.insert(quint32(KernelArrays::at(starts, i)), KernelArrays::at(counts, i));
    return out;
}

// Gives the percentage of the step with this serial and track, or -1 if the kit has no such step.
// A test that expects 100 therefore fails for a step that was not added as well as for one left
// unfinished.
int stepPercent(Processor* processor, Kit* kit, quint64 serial, uint trackId)
{
    const QString name = Processor::stepName(serial, trackId, 0);
    for (const ProcessingStep& step : processor->processingSteps(kit)) {
        if (step.name == name)
            return step.percent;
    }
    return -1;
}

// Aborts the processor when a log line holds the text.
class AbortOnLine
{
public:
    // A Qt message handler is a plain function without an object, so the processor and the text
    // are kept in statics. That allows one instance at a time. The processor must outlive it.
    AbortOnLine(Processor* processor, const QString& text)
    {
        s_processor = processor;
        s_text = text;
        // Installed last, so that the first message handled already finds the processor and the
        // text.
        m_previous = qInstallMessageHandler(&AbortOnLine::handle);
    }
    ~AbortOnLine() { qInstallMessageHandler(m_previous); }

private:
    // Runs inside the logging call itself, so the abort is set before the code that logged the
    // line goes on. Messages are not passed on to the previous handler while this one is
    // installed.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (text.contains(s_text))
            s_processor->abort();
    }
    static inline Processor* s_processor = nullptr;
    static inline QString s_text;
    QtMessageHandler m_previous = nullptr;
};

}

// The tests call single analyses through m_activity, or whole kit runs through runKit(), and
// compare the tracks on the hip with values worked out here. init() builds the fixture, the
// processor and the activity anew for each test and each data row; only m_env and m_nextId carry
// over.
class TestSolkaActivityCounts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void countsOfOneChunkAreTheKernels();
    void countsOverThreeChunks();
    void countsInputMissing_data();
    void countsInputMissing();
    void stepsOfASampleAtZero();
    void backpackTargets_data();
    void backpackTargets();
    void hipTargetsGiveTheRelevantCounts();
    void abortBetweenAxes();
    void stepsAverageAfterNoSteps_data();
    void stepsAverageAfterNoSteps();
    void rawRunsGiveTheSameTracks();
    void simultaneousRunsOfOneKit();

private:
    SolkaKit* addKit();
    Samples samples(quint64 serial, quint16 id) { return scalarSamples(m_fixture->get()->getTrack(serial, id)); }
    // Tells a track that is absent from one that exists without samples, which an empty sample map
    // alone does not show. A device without a track list has no tracks.
    bool hasTrack(quint64 serial, quint16 id)
    {
        TrackList* list = m_fixture->get()->findDeviceTrackList(serial);
        return list && list->hasTrack(id);
    }
    // Raw acceleration of both sensors, saved and let go as an upload leaves it.
    void addRawData(quint32 samples);
    QMap<quint16, Samples> runKit();
    QMap<quint16, Samples> results();

    TestEnv m_env;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    std::unique_ptr<SolkaProcessor> m_processor;
    std::unique_ptr<SolkaActivity> m_activity;
    // Raised before use, so that each test and each data row saves under a measurement id of its
    // own, the first being 0xa01.
    quint64 m_nextId = 0xa00;
};

void TestSolkaActivityCounts::initTestCase()
{
    QVERIFY(m_env.isValid());
    useSolkaProcessing();
}

void TestSolkaActivityCounts::init()
{
    // The settings belong to m_env and outlast a test, so this one is written again before each.
    // It reaches the whole runs through the helper; the direct calls choose between sensor values
    // and computed ones by their bool argument.
    m_env.helper().setSetting("SOLKA/PreferTargetValues", false);
    // Four hours leave room for the longest recording here, 64 * 3600 samples or one hour.
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, FixtureMeasurement::kSolkaType, kStart,
                                                     kStart.addSecs(4 * 3600));
    m_processor = std::make_unique<SolkaProcessor>();
    m_processor->setSettings(&m_env.helper());
    m_processor->setMeasurement(m_fixture->get());
    // Built on the processor by reference, so the processor has to exist first and be freed later.
    m_activity = std::make_unique<SolkaActivity>(*m_processor);
}

// Frees in the reverse order of init(): the activity refers to the processor, and the processor
// works on the fixture's measurement. Processing is settled before any of them goes.
void TestSolkaActivityCounts::cleanup()
{
    settleProcessing();
    m_activity.reset();
    m_processor.reset();
    m_fixture.reset();
}

SolkaKit* TestSolkaActivityCounts::addKit()
{
    return m_fixture->addSolkaKit(uploadedSolkaKit(kKitId, "activity kit", kHip, kBackpack));
}

// The count is in samples per sensor, so 64 * 600 is ten minutes. The two sensors walk at
// different paces, 112 and 96, so a result taken from the wrong one does not match.
void TestSolkaActivityCounts::addRawData(quint32 count)
{
    QVERIFY(FixtureProfiles::gait(*m_fixture, kHip, 0, count, 112.0));
    QVERIFY(FixtureProfiles::gait(*m_fixture, kBackpack, 0, count, 96.0));
    QVERIFY(m_fixture->save());
}

// Uses a processor of its own instead of m_processor, so a second call starts with no state from
// the first except the tracks and the kit in the measurement.
QMap<quint16, Samples> TestSolkaActivityCounts::runKit()
{
    SolkaProcessor processor;
    processor.setSettings(&m_env.helper());
    processor.setMeasurement(m_fixture->get());
    processor.startProcessKit(true, Helper::toHex(kKitId));
    // Delivers what the run has posted to this thread before the tracks are read.
    QCoreApplication::sendPostedEvents();
    return results();
}

QMap<quint16, Samples> TestSolkaActivityCounts::results()
{
    QMap<quint16, Samples> results;
    for (quint16 id : { TrackIds::DSP_SOLKA_COUNTS_X, TrackIds::DSP_SOLKA_COUNTS_Y, TrackIds::DSP_SOLKA_COUNTS_Z,
                        TrackIds::DSP_SOLKA_STEPS, TrackIds::DSP_SOLKA_STEPS_AVG, TrackIds::DSP_SOLKA_COUNTS_BACKPACK,
                        TrackIds::DSP_SOLKA_COUNTS_RELEVANT })
        results.insert(id, samples(kHip, id));
    // Key 0 is no track id but a free slot for the backpack's own vector magnitude, which
    // rawRunsGiveTheSameTracks() compares with the backpack counts stored on the hip.
    results.insert(0, samples(kBackpack, TrackIds::DSP_SOLKA_COUNTS_VEC_MAG));
    return results;
}

// Ten minutes of samples go through calcCounts() and, read back from the same track, straight
// through the kernel. Both sides thus start from the stored values, and the results must be equal.
void TestSolkaActivityCounts::countsOfOneChunkAreTheKernels()
{
    SolkaKit* kit = addKit();
    addRawData(64 * 600);
    QVERIFY(m_activity->calcCounts(kHip, TrackIds::MPU9250_ACC_Z_RAW, TrackIds::DSP_SOLKA_COUNTS_Z, kit));
    Samples expected = kernelCounts(samples(kHip, TrackIds::MPU9250_ACC_Z_RAW));
    // The first epoch starts at sample number 0, which is never written.
    QVERIFY(expected.contains(0));
    // The check before makes sure that there is such an epoch to take out.
    expected.remove(0);
    // 38400 samples hold 300 epochs of 128. The bound keeps two nearly empty maps from passing as
    // equal.
    QVERIFY(expected.size() > 290);
    QCOMPARE(samples(kHip, TrackIds::DSP_SOLKA_COUNTS_Z), expected);
}

// One hour of samples spans three chunks. The test checks that the chunks are loaded one by one
// and let go again, that the epochs stay in order across the borders, and that the later chunks
// leave the results of the first unchanged.
void TestSolkaActivityCounts::countsOverThreeChunks()
{
    SolkaKit* kit = addKit();
    const quint32 count = 64 * 3600;
    QVERIFY(FixtureProfiles::gait(*m_fixture, kHip, 0, count, 104.0));
    QVERIFY(m_fixture->save());
    Track* input = m_fixture->get()->getTrack(kHip, TrackIds::MPU9250_ACC_X_RAW);
    QCOMPARE(input->getTrackChunks().size(), 3);
    // As the upload left it: on disk only.
    for (TrackChunk* chunk : input->getLoadedTrackChunks())
        QVERIFY(input->releaseChunk(chunk));
    // A direct call has no kit run around it to set up the steps, so the step whose progress is
    // checked is added by hand.
    m_processor->addProcessingStep(kit, Processor::stepName(kHip, TrackIds::DSP_SOLKA_COUNTS_X, 0));
    QVERIFY(m_activity->calcCounts(kHip, TrackIds::MPU9250_ACC_X_RAW, TrackIds::DSP_SOLKA_COUNTS_X, kit));
    QCOMPARE(stepPercent(m_processor.get(), kit, kHip, TrackIds::DSP_SOLKA_COUNTS_X), 100);
    // One chunk at a time, however many the track has.
    QVERIFY(m_activity->mostInputChunksLoaded() <= 1);
    // The input chunks were released before the call, and none may stay in memory after it.
    QCOMPARE(input->getLoadedChunkCount(), 0);

    const Samples counts = samples(kHip, TrackIds::DSP_SOLKA_COUNTS_X);
    // Rising across the chunk borders: no epoch of the carried samples came out twice.
    quint32 previous = 0;
    // Starting from 0 with a strict comparison, the loop also fails if an epoch was written at
    // number 0.
    for (quint32 n : counts.keys()) {
        QVERIFY2(n > previous, qPrintable(QString::number(n)));
        previous = n;
    }
    // 230400 samples divided by 128 give 1800 epochs, so 1788 to 1800 are accepted.
    QVERIFY2(counts.size() >= int(count / 128) - 12 && counts.size() <= int(count / 128), qPrintable(QString::number(counts.size())));
    // Up to the first border the counts are those of the first chunk alone.
    const quint32 border = input->getTrackChunks().first()->getMaxSampleNumber();
    Samples firstInput;
    const Samples all = samples(kHip, TrackIds::MPU9250_ACC_X_RAW);
    // The border sample itself belongs to the first chunk, hence the inclusive comparison.
    for (auto it = all.cbegin(); it != all.cend() && it.key() <= border; ++it)
        firstInput.insert(it.key(), it.value());
    Samples firstChunk = kernelCounts(firstInput);
    firstChunk.remove(0);
    // Without this an empty reference would let the loop below pass without comparing anything.
    QVERIFY(firstChunk.size() > 700);
    // An epoch missing from the track reads as -1, so it cannot pass for a count of 0.
    for (auto it = firstChunk.cbegin(); it != firstChunk.cend(); ++it)
        QCOMPARE(counts.value(it.key(), -1.0), it.value());
}

void TestSolkaActivityCounts::countsInputMissing_data()
{
    QTest::addColumn<bool>("track");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << false << " input tracks of Solka Counts not found, aborting.";
    QTest::newRow("empty") << true << " input track of Solka Counts empty, aborting.";
}

// Both rows must end the same way: the call fails with one message, the step still reaches 100 and
// the old result is gone.
void TestSolkaActivityCounts::countsInputMissing()
{
    QFETCH(bool, track);
    QFETCH(QString, message);
    SolkaKit* kit = addKit();
    // For the missing row another track is made instead, so the hip has a track but no Y
    // acceleration. For the empty row the Y track exists without a sample.
    m_fixture->track(kHip, track ? TrackIds::MPU9250_ACC_Y_RAW : TrackIds::MS5637_PRESS);
    // A count of an earlier run is cleared.
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::DSP_SOLKA_COUNTS_Y, Samples { { 128, 5.0 } }));
    m_processor->addProcessingStep(kit, Processor::stepName(kHip, TrackIds::DSP_SOLKA_COUNTS_Y, 0));
    LogCapture log;
    QVERIFY(!m_activity->calcCounts(kHip, TrackIds::MPU9250_ACC_Y_RAW, TrackIds::DSP_SOLKA_COUNTS_Y, kit));
    QCOMPARE(log.count(message), 1);
    QCOMPARE(stepPercent(m_processor.get(), kit, kHip, TrackIds::DSP_SOLKA_COUNTS_Y), 100);
    QVERIFY(samples(kHip, TrackIds::DSP_SOLKA_COUNTS_Y).isEmpty());
}

// A single sample at number 0 is input enough for the call to succeed, but nothing may be written
// for it: the output track exists and stays empty.
void TestSolkaActivityCounts::stepsOfASampleAtZero()
{
    SolkaKit* kit = addKit();
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::DSP_VEC_MAG_ACC, Samples { { 0, 1.2 } }));
    m_processor->addProcessingStep(kit, Processor::stepName(kHip, TrackIds::DSP_SOLKA_STEPS, 0));
    QVERIFY(m_activity->calcSteps(kHip, kit));
    QCOMPARE(stepPercent(m_processor.get(), kit, kHip, TrackIds::DSP_SOLKA_STEPS), 100);
    QVERIFY(hasTrack(kHip, TrackIds::DSP_SOLKA_STEPS));
    QVERIFY(samples(kHip, TrackIds::DSP_SOLKA_STEPS).isEmpty());
}

void TestSolkaActivityCounts::backpackTargets_data()
{
    QTest::addColumn<QList<int>>("axes");
    QTest::addColumn<bool>("written");
    QTest::newRow("z only") << QList<int> { 2 } << true;
    QTest::newRow("all three") << QList<int> { 0, 1, 2 } << true;
    QTest::newRow("x and y") << QList<int> { 0, 1 } << true;
    QTest::newRow("none") << QList<int> {} << false;
}

// With sensor values the backpack counts are the sum over those axes that exist, not a vector
// magnitude. They are stored on the hip, and without any axis the call fails and makes no track.
void TestSolkaActivityCounts::backpackTargets()
{
    QFETCH(QList<int>, axes);
    QFETCH(bool, written);
    SolkaKit* kit = addKit();
    // These two tracks have no samples. They give both sensors a track in every row, so the row
    // without axes differs only in the backpack's missing axis counts.
    m_fixture->track(kHip, TrackIds::DSP_SOLKA_COUNTS_X_TARGET);
    m_fixture->track(kBackpack, TrackIds::DSP_SOLKA_STEPS_TARGET);
    Samples expected;
    for (int axis : axes) {
        Samples target;
        // Forty epochs, with values that tell the axes apart: at 256 they are 2, 1002 and 2002, so
        // all three sum to 3006, and x and y alone to 1004.
        for (quint32 n = 128; n <= 128 * 40; n += 128)
            target.insert(n, double(axis * 1000 + n / 128));
        QVERIFY(m_fixture->addScalars(kBackpack, quint16(TrackIds::DSP_SOLKA_COUNTS_X_TARGET + axis), target));
        for (auto it = target.cbegin(); it != target.cend(); ++it)
            expected[it.key()] += it.value();
    }
    QCOMPARE(m_activity->calcBackpackCounts(kit, true), written);
    QCOMPARE(hasTrack(kHip, TrackIds::DSP_SOLKA_COUNTS_BACKPACK), written);
    QCOMPARE(samples(kHip, TrackIds::DSP_SOLKA_COUNTS_BACKPACK), expected);
}

// With sensor values the relevant counts are the hip's X target, and no X counts are computed. The
// hip counts come first, then the vector magnitude and the steps, the order in which the results
// build on each other.
void TestSolkaActivityCounts::hipTargetsGiveTheRelevantCounts()
{
    SolkaKit* kit = addKit();
    QVERIFY(FixtureProfiles::targetCounts(*m_fixture, kHip, 128, 64 * 120, 350.0, 3.0));
    QVERIFY(m_activity->calcHipCounts(kit, true));
    QVERIFY(m_activity->calcHipVecMagAndSteps(kit, true));
    const Samples relevant = samples(kHip, TrackIds::DSP_SOLKA_COUNTS_RELEVANT);
    QCOMPARE(relevant, samples(kHip, TrackIds::DSP_SOLKA_COUNTS_X_TARGET));
    // The comparison before would also hold for two empty tracks.
    QVERIFY(!relevant.isEmpty());
    QVERIFY(!hasTrack(kHip, TrackIds::DSP_SOLKA_COUNTS_X));
    // Steps of 3 per 2 s average to 3.
    const Samples average = samples(kHip, TrackIds::DSP_SOLKA_STEPS_AVG);
    QVERIFY(!average.isEmpty());
    for (double v : average)
        QCOMPARE(v, 3.0);
}

// The abort comes once X is done. The call still succeeds, the Y and Z tracks are not even
// created, and the relevant counts are filled from X.
void TestSolkaActivityCounts::abortBetweenAxes()
{
    SolkaKit* kit = addKit();
    addRawData(64 * 300);
    {
        // The inner block ends the log hook before the checks, so their messages go to the usual
        // handler again.
        AbortOnLine abort(m_processor.get(), " \t end countsX Hip");
        QVERIFY(m_activity->calcHipCounts(kit, false));
    }
    QVERIFY(!samples(kHip, TrackIds::DSP_SOLKA_COUNTS_X).isEmpty());
    QVERIFY(!hasTrack(kHip, TrackIds::DSP_SOLKA_COUNTS_Y));
    QVERIFY(!hasTrack(kHip, TrackIds::DSP_SOLKA_COUNTS_Z));
    QCOMPARE(samples(kHip, TrackIds::DSP_SOLKA_COUNTS_RELEVANT), samples(kHip, TrackIds::DSP_SOLKA_COUNTS_X));
}

void TestSolkaActivityCounts::stepsAverageAfterNoSteps_data()
{
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<QString>("message");
    QTest::newRow("no acceleration") << false << " input track of Solka Steps empty, aborting.";
    QTest::newRow("aborted before the steps")
            << true << "Input track not found or outputtrack could not be created for runningAverage processing";
}

// Whether the steps have no input or the processor was aborted beforehand, the average of the
// earlier run must be emptied, with its track kept, and the step must still reach 100.
void TestSolkaActivityCounts::stepsAverageAfterNoSteps()
{
    QFETCH(bool, aborted);
    QFETCH(QString, message);
    SolkaKit* kit = addKit();
    // The average of an earlier run.
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::DSP_SOLKA_STEPS_AVG, Samples { { 128, 2.0 } }));
    m_processor->addProcessingStep(kit, Processor::stepName(kHip, TrackIds::DSP_SOLKA_STEPS, 0));
    if (aborted)
        m_processor->abort();
    LogCapture log;
    // The analysis runs in both rows, as it is the left operand. Only the aborted row demands that
    // it returns false; the other accepts either result.
    QVERIFY(!m_activity->calcHipVecMagAndSteps(kit, false) || !aborted);
    QCOMPARE(log.count(message), 1);
    QVERIFY(hasTrack(kHip, TrackIds::DSP_SOLKA_STEPS_AVG));
    QVERIFY(samples(kHip, TrackIds::DSP_SOLKA_STEPS_AVG).isEmpty());
    QCOMPARE(stepPercent(m_processor.get(), kit, kHip, TrackIds::DSP_SOLKA_STEPS), 100);
}

// One hour gives about 1800 epochs, so each of the eight sample maps must hold more than 1000. The
// second run then has to replace the tracks with equal ones instead of adding to them.
void TestSolkaActivityCounts::rawRunsGiveTheSameTracks()
{
    addKit();
    addRawData(64 * 3600);
    const QMap<quint16, Samples> first = runKit();
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        QVERIFY2(it.value().size() > 1000, qPrintable(QString::number(it.key())));
    // The gait's 112 steps a minute: about 3.7 per 2 s.
    const Samples steps = first.value(TrackIds::DSP_SOLKA_STEPS);
    // The size check above has already ruled out a division by zero.
    const double mean = std::accumulate(steps.cbegin(), steps.cend(), 0.0) / steps.size();
    QVERIFY2(std::fabs(mean - 112.0 / 30.0) < 0.5, qPrintable(QString::number(mean)));
    // From raw data the backpack counts are the backpack's vector magnitude, and the relevant
    // counts are the hip's X counts.
    QCOMPARE(first.value(TrackIds::DSP_SOLKA_COUNTS_BACKPACK), first.value(0));
    QCOMPARE(first.value(TrackIds::DSP_SOLKA_COUNTS_RELEVANT), first.value(TrackIds::DSP_SOLKA_COUNTS_X));
    QCOMPARE(runKit(), first);
}

// Two processors work on the same kit and write the same tracks from two threads. The result must
// equal that of a run alone, in three rounds, as the threads interleave differently from one to
// the next.
void TestSolkaActivityCounts::simultaneousRunsOfOneKit()
{
    addKit();
    addRawData(64 * 1800);
    const QMap<quint16, Samples> alone = runKit();
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    for (int round = 0; round < 3; ++round) {
        SolkaProcessor one;
        SolkaProcessor two;
        for (SolkaProcessor* p : { &one, &two }) {
            p->setSettings(&m_env.helper());
            p->setMeasurement(m_fixture->get());
        }
        // The lambdas hold references to processors that live in the loop body, so both futures
        // must be waited for before the round ends.
        QFuture<void> a = QtConcurrent::run([&] { one.startProcessKit(true, Helper::toHex(kKitId)); });
        QFuture<void> b = QtConcurrent::run([&] { two.startProcessKit(true, Helper::toHex(kKitId)); });
        a.waitForFinished();
        b.waitForFinished();
        // The threads may have posted events to this one; they are delivered before the tracks are
        // compared.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(results(), alone);
    }
    QLoggingCategory::setFilterRules(QStringLiteral("vn.Chunk.debug=false\nvn.Data.debug=false"));
}

QTEST_GUILESS_MAIN(TestSolkaActivityCounts)
#include "tst_solkaactivitycounts.moc"
