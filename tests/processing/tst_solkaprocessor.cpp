// The SOLKA kit sequence: which kits run and how the processing ends, the state and version a kit
// gets, the data source and the steps a kit registers, the devices a kit has or lacks, the order of
// the steps, the pressure filter, and the locks of the kits' track lists between runs.
// ctest-timeout: 600
#include "fixturemeasurement.h"
#include "helper.h"
#include "logcapture.h"
#include "measurement.h"
#include "measurementuse.h"
#include "notificationhub.h"
#include "solkakit.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>
#include <functional>

namespace {

// Sensor serials used throughout the tests. Tests with a second kit add 10 to both, which gives
// 0x410b and 0x410c, so the two kits share no track list.
constexpr quint64 kHip = 0x4101;
constexpr quint64 kBackpack = 0x4102;
const QDateTime kStart(QDate(2026, 5, 4), QTime(8, 0));

using Samples = QMap<quint32, double>;

// A SOLKA processor whose analyses note what they were given; hooks let a test act inside them.
class ProbeProcessor : public SolkaProcessor
{
public:
    // Returns a copy made under the lock, so a test may ask while worker threads still add to the
    // list.
    QStringList calls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    // Holds the steps seen by the latest noted analysis alone, since note() clears the list before
    // filling it.
    QStringList steps() const
    {
        QMutexLocker locker(&m_mutex);
        return m_steps;
    }
    // Needs no lock because the flag is atomic. With several kits in one run it tells what the
    // last noted analysis was given.
    bool usedTarget() const { return m_usedTarget; }
    // The hooks run on the thread that does the analysis, after the call is noted and before the
    // real work. They are read without a lock, so a test sets them before it starts the
    // processing.
    std::function<void(SolkaKit*)> onHipCounts;
    std::function<void(SolkaKit*)> onBackpackCounts;

protected:
    // Noting comes first, so the call counts even when the base class finds nothing to do or a
    // hook holds the thread.
    bool calcBackpackCounts(SolkaKit* kit, bool useTarget) override
    {
        note("backpack counts", kit, useTarget);
        if (onBackpackCounts)
            onBackpackCounts(kit);
        return SolkaProcessor::calcBackpackCounts(kit, useTarget);
    }
    // The hook sits between the note and the real counts. A test that blocks here keeps the kit in
    // its hip part, with whatever the processor holds at that moment still held.
    bool calcHipCounts(SolkaKit* kit, bool useTarget) override
    {
        note("hip counts", kit, useTarget);
        if (onHipCounts)
            onHipCounts(kit);
        return SolkaProcessor::calcHipCounts(kit, useTarget);
    }
    // This analysis is told nothing about the data source, so the flag noted before is handed back
    // to note(), which would otherwise overwrite it with a wrong value.
    bool calcDailyStats(SolkaKit* kit) override
    {
        note("daily stats", kit, m_usedTarget);
        return SolkaProcessor::calcDailyStats(kit);
    }

private:
    // Kits may run on several threads at once, so call, flag and step list change together under
    // one lock. The calls pile up over the whole life of the processor, which is why tests that
    // compare counts take a fresh probe for each run.
    void note(const char* call, SolkaKit* kit, bool useTarget)
    {
        QMutexLocker locker(&m_mutex);
        m_calls << QString::fromLatin1(call);
        m_usedTarget = useTarget;
        // Clearing first keeps a step from being listed once per analysis: a kit with both sensors
        // comes through here three times.
        m_steps.clear();
        for (const ProcessingStep& step : processingSteps(kit))
            m_steps << step.name;
    }

    // Mutable, because the const getters have to lock it too.
    mutable QMutex m_mutex;
    QStringList m_calls;
    QStringList m_steps;
    std::atomic<bool> m_usedTarget { false };
};

// Compares the whole first argument of the signal, so a longer text that merely contains the
// wanted one does not count.
int countTexts(const QSignalSpy& spy, const QString& text)
{
    int n = 0;
    for (const QList<QVariant>& call : spy)
        n += call.at(0).toString() == text ? 1 : 0;
    return n;
}

// The attribute is turned into an int, so callers cast the enum value to int to satisfy QCOMPARE,
// which wants equal types.
int kitState(SolkaKit* kit)
{
    return kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt();
}

}

// Environment and hub live as long as the test object, while the measurement is made anew for
// every test function and data row. Processors belong to the test that asked for them and are gone
// before cleanup() drops the measurement.
class TestSolkaProcessor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void processedKitRunsOnlyWhenForced();
    void nothingToProcessEndsAtOnceSayingSo_data();
    void nothingToProcessEndsAtOnceSayingSo();
    void singleRequestsThatRunNothingEndTheProcessing_data();
    void singleRequestsThatRunNothingEndTheProcessing();
    void kitWithoutRecordIsSkipped();
    void abortLeavesTheKitUploaded();
    void manyKitsEndTogetherOnce();
    void dataSource_data();
    void dataSource();
    void kitDevices_data();
    void kitDevices();
    void stepsRunInOrder();
    void pressureFilter();
    void pressureMissing();
    void secondRunWaitsForTheHip();
    void swappedSensorsNeverDeadlock();
    void kitsReadAgainDuringARunStay();

private:
    // Returns null when no kit record could be made, although the measurement may list the id all
    // the same; kitWithoutRecordIsSkipped() relies on that.
    SolkaKit* addKit(quint64 kitId, quint64 hip, quint64 backpack, int state = SolkaKit::STATE_UPLOADED);
    // Gives both sensors of a kit a track list with a sample, as uploads leave them.
    void addSensorTracks(quint64 hip, quint64 backpack);
    // Runs to its end; false after the hang guard.
    bool schedule(SolkaProcessor* processor, bool force);
    bool waitForEnd(SolkaProcessor* processor);
    std::unique_ptr<ProbeProcessor> probe();

    // Declared first and therefore destroyed last: hub and fixture go before the environment does.
    TestEnv m_env;
    NotificationHub m_hub;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    // Counted up before use, so the first measurement gets 0x501 and no two tests of this object
    // share an id.
    quint64 m_nextId = 0x500;
};

void TestSolkaProcessor::initTestCase()
{
    QVERIFY(m_env.isValid());
    useSolkaProcessing();
}

// Runs before every data row as well, not just once per test function.
void TestSolkaProcessor::init()
{
    // dataSource() switches this setting off for its raw rows. Setting it here keeps that choice
    // from leaking into the next test.
    m_env.helper().setSetting("SOLKA/PreferTargetValues", true);
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, FixtureMeasurement::kSolkaType, kStart,
                                                     kStart.addSecs(3600));
}

// The processing is settled first, and the measurement goes after that; work still under way would
// otherwise lose the tracks and kits it uses.
void TestSolkaProcessor::cleanup()
{
    settleProcessing();
    m_fixture.reset();
}

// The fixture starts out as an uploaded kit; the state is overwritten before the kit is added, so
// the processor sees the wanted state from the beginning.
SolkaKit* TestSolkaProcessor::addKit(quint64 kitId, quint64 hip, quint64 backpack, int state)
{
    SolkaKitFixture kit = uploadedSolkaKit(kitId, "kit " + Helper::toHex(kitId), hip, backpack);
    kit.state = state;
    return m_fixture->addSolkaKit(kit);
}

void TestSolkaProcessor::addSensorTracks(quint64 hip, quint64 backpack)
{
    // Serial 0 stands for a sensor the kit does not have and gets no list. With the same serial
    // given twice the same sample is simply added twice, which the row "one sensor as both" does.
    for (quint64 serial : { hip, backpack }) {
        if (serial != 0)
            m_fixture->addScalars(serial, 32970, Samples { { 128, 3.0 } });
    }
}

// Hub, settings and measurement are set before the caller can start anything. The processor
// receives a plain pointer to the measurement, so it must be destroyed before the fixture is
// reset.
std::unique_ptr<ProbeProcessor> TestSolkaProcessor::probe()
{
    auto processor = std::make_unique<ProbeProcessor>();
    processor->setNotificationHub(&m_hub);
    processor->setSettings(&m_env.helper());
    processor->setMeasurement(m_fixture->get());
    return processor;
}

// Polls instead of blocking, because qWait() keeps the event loop turning and queued calls to this
// thread can arrive. After 60 seconds it gives up with false, so a hang becomes a failed check.
bool TestSolkaProcessor::waitForEnd(SolkaProcessor* processor)
{
    QElapsedTimer clock;
    clock.start();
    // Both conditions are needed: the end may be reported while a task is still leaving its
    // function, and a moment without tasks does not mean that the end was reported.
    while (!processor->hasReportedEnd() || processor->runningTasks() > 0) {
        if (clock.hasExpired(60000))
            return false;
        QTest::qWait(5);
    }
    // Delivers what the last tasks queued for objects of this thread, so that callers compare the
    // final state and not the one just before it.
    QCoreApplication::sendPostedEvents();
    return true;
}

// Callers put the result in QVERIFY, since after a false the processing may still be running and
// nothing else can be compared.
bool TestSolkaProcessor::schedule(SolkaProcessor* processor, bool force)
{
    processor->scheduleProcessKit(force);
    return waitForEnd(processor);
}

// The first run has one kit to take, 0x5a2. After it both kits are processed, so the total of 2 in
// the second run can come from the force flag alone.
void TestSolkaProcessor::processedKitRunsOnlyWhenForced()
{
    addSensorTracks(kHip, kBackpack);
    SolkaKit* done = addKit(0x5a1, kHip, kBackpack, SolkaKit::STATE_PROCESSED);
    SolkaKit* uploaded = addKit(0x5a2, kHip + 10, kBackpack + 10);
    addSensorTracks(kHip + 10, kBackpack + 10);
    auto processor = probe();
    QVERIFY(schedule(processor.get(), false));
    QCOMPARE(processor->kitsTotal(), 1);
    QCOMPARE(processor->calls().count("daily stats"), 1);
    QCOMPARE(kitState(uploaded), int(SolkaKit::STATE_PROCESSED));
    // This value is stored along with the processed state; abortLeavesTheKitUploaded() checks that
    // it stays unset when a run is broken off.
    QCOMPARE(uploaded->getValue(1536), 1.011);

    // A new probe starts with empty notes and a total of its own, so the counts below are not
    // mixed with those of the first run.
    auto forced = probe();
    QVERIFY(schedule(forced.get(), true));
    QCOMPARE(forced->kitsTotal(), 2);
    QCOMPARE(forced->calls().count("daily stats"), 2);
    QCOMPARE(kitState(done), int(SolkaKit::STATE_PROCESSED));
}

// Both rows have nothing to run but for different reasons, and the end text has to tell them
// apart.
void TestSolkaProcessor::nothingToProcessEndsAtOnceSayingSo_data()
{
    QTest::addColumn<bool>("withKit");
    QTest::addColumn<QString>("text");
    QTest::newRow("every kit processed") << true << "No kit to process: every kit is processed already";
    QTest::newRow("no kit") << false << "No kit to process: the measurement holds no kit";
}

// Nothing done is not "All processings done": the end text says why, as a good end (1).
void TestSolkaProcessor::nothingToProcessEndsAtOnceSayingSo()
{
    QFETCH(bool, withKit);
    QFETCH(QString, text);
    if (withKit)
        addKit(0x5a1, kHip, kBackpack, SolkaKit::STATE_PROCESSED);
    // Created before the processing starts, because a spy records just the signals sent after it
    // was made.
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    auto processor = probe();
    QSignalSpy done(processor.get(), &Processor::AllProcessingsDone);
    processor->scheduleProcessKit(false);
    // There is no waiting before this check on purpose: the end must have been signalled by the
    // time scheduleProcessKit() returns.
    QCOMPARE(done.count(), 1);
    QCOMPARE(processor->runningTasks(), 0);
    QCOMPARE(countTexts(progress, text), 1);
    QCOMPARE(countTexts(progress, "All processings done"), 0);
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
}

// The three ids fail at different points: 5a1 is found but processed already, 77 is valid
// hexadecimal without a kit behind it, and zz cannot be read as a number. The last two are
// expected to be logged.
void TestSolkaProcessor::singleRequestsThatRunNothingEndTheProcessing_data()
{
    QTest::addColumn<QString>("kitId");
    QTest::addColumn<bool>("critical");
    QTest::newRow("processed kit") << "5a1" << false;
    QTest::newRow("unknown kit") << "77" << true;
    QTest::newRow("not hexadecimal") << "zz" << true;
}

void TestSolkaProcessor::singleRequestsThatRunNothingEndTheProcessing()
{
    QFETCH(QString, kitId);
    QFETCH(bool, critical);
    SolkaKit* kit = addKit(0x5a1, kHip, kBackpack, SolkaKit::STATE_PROCESSED);
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    auto processor = probe();
    LogCapture log;
    // Not forced, so the processed kit is left alone. As above, the end must be reported before
    // the call returns.
    processor->startProcessKit(false, kitId);
    QVERIFY(processor->hasReportedEnd());
    QCOMPARE(processor->kitsTotal(), 0);
    // A single request that runs nothing ends with the ordinary text, unlike scheduleProcessKit(),
    // which names the reason.
    QCOMPARE(countTexts(progress, "All processings done"), 1);
    QCOMPARE(log.count("Kit to Process was returned NULLPTR for measurement: "), critical ? 1 : 0);
    QVERIFY(processor->calls().isEmpty());
    // A state change still in the queue would be missed by the comparison below, so the queue is
    // emptied first.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(kitState(kit), int(SolkaKit::STATE_PROCESSED));
}

void TestSolkaProcessor::kitWithoutRecordIsSkipped()
{
    addSensorTracks(kHip, kBackpack);
    SolkaKit* kit = addKit(0x5a1, kHip, kBackpack);
    // A kit id listed by the measurement whose record was never made.
    Helper::instance().setSetting("selectedApp", 0);
    QVERIFY(!addKit(0x5a9, kHip, kBackpack));
    // Set back before the processor runs, because the setting is global and the run must find the
    // same edition as in the other tests.
    Helper::instance().setSetting("selectedApp", 1);
    // Shows that the measurement does list both ids; otherwise the total of 1 below would prove
    // nothing about skipping.
    QCOMPARE(m_fixture->get()->getKitIds().size(), 2);
    auto processor = probe();
    QVERIFY(schedule(processor.get(), false));
    QCOMPARE(processor->kitsTotal(), 1);
    QCOMPARE(kitState(kit), int(SolkaKit::STATE_PROCESSED));
}

// An aborted kit must look as if it had not been run: still uploaded and without the stored value,
// so that a later request takes it up again.
void TestSolkaProcessor::abortLeavesTheKitUploaded()
{
    addSensorTracks(kHip, kBackpack);
    SolkaKit* kit = addKit(0x5a1, kHip, kBackpack);
    SolkaKit* other = addKit(0x5a2, kHip + 10, kBackpack + 10);
    addSensorTracks(kHip + 10, kBackpack + 10);
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    auto processor = probe();
    // The abort comes from inside the kit's own run, after "hip counts" was noted. This fixes the
    // moment: the daily stats are the analysis that must not follow.
    processor->onHipCounts = [&processor](SolkaKit*) { processor->abort(); };
    processor->startProcessKit(false, "5a1");
    QVERIFY(waitForEnd(processor.get()));
    QCOMPARE(kitState(kit), int(SolkaKit::STATE_UPLOADED));
    QVERIFY(!kit->isValueSet(1536));
    QCOMPARE(countTexts(progress, "All processings aborted"), 1);
    // The steps after the abort were skipped.
    QCOMPARE(processor->calls().count("daily stats"), 0);

    // The next request, as the automatic mode makes it, gets a processor of its own.
    auto next = probe();
    next->startProcessKit(false, "5a2");
    QVERIFY(waitForEnd(next.get()));
    QCOMPARE(kitState(other), int(SolkaKit::STATE_PROCESSED));
    // Both processors report to the same hub and the spy saw both, so this one text belongs to the
    // second run.
    QCOMPARE(countTexts(progress, "All processings done"), 1);
}

// Twelve kits with sensors of their own, from 0x4200 and 0x4201 for the first to 0x4216 and 0x4217
// for the last. No kit has to wait for another's list, so their ends can fall close together, and
// the processing must still end once.
void TestSolkaProcessor::manyKitsEndTogetherOnce()
{
    for (quint64 k = 0; k < 12; ++k) {
        addSensorTracks(0x4200 + 2 * k, 0x4201 + 2 * k);
        addKit(0x600 + k, 0x4200 + 2 * k, 0x4201 + 2 * k);
    }
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    auto processor = probe();
    QSignalSpy done(processor.get(), &Processor::AllProcessingsDone);
    QVERIFY(schedule(processor.get(), false));
    QCOMPARE(done.count(), 1);
    QCOMPARE(countTexts(progress, "All processings done"), 1);
    QCOMPARE(processor->kitsTotal(), 12);
    QCOMPARE(processor->kitsPending(), 0);
    for (quint64 id : m_fixture->get()->getKitIds())
        QCOMPARE(kitState(qobject_cast<SolkaKit*>(m_fixture->get()->getKit(id))), int(SolkaKit::STATE_PROCESSED));
}

// The expected names are built with the processor's own stepName(), so the rows fix which steps
// are registered and not how a name is spelled. The common list has 5 + 8 = 13 names; raw data
// adds four for the hip and two for the backpack, which makes 19.
void TestSolkaProcessor::dataSource_data()
{
    const auto step = [](quint64 serial, uint id, uint extra) { return Processor::stepName(serial, id, extra); };
    QStringList always { step(kHip, 32964, 0), step(kHip, 32956, 29), step(kHip, 32956, 30), step(kHip, 32956, 31),
                         step(kHip, 32966, 0) };
    for (uint c = 0; c < 8; ++c)
        always << step(kHip, 32962, c);
    const QStringList raw = QStringList { step(kHip, 32944, 0), step(kHip, 32945, 0), step(kHip, 32946, 0),
                                          step(kHip, 32947, 0) }
            + always + QStringList { step(kBackpack, 32958, 0), step(kBackpack, 32978, 0) };
    QTest::addColumn<bool>("preferTarget");
    QTest::addColumn<bool>("rawSamples");
    QTest::addColumn<bool>("useTarget");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("target preferred, raw data") << true << true << true << always;
    QTest::newRow("raw preferred, raw data") << false << true << false << raw;
    // The wish for raw data gives way when the raw track has no samples: the run falls back to the
    // target values and registers the same steps as the first row.
    QTest::newRow("raw preferred, no raw samples") << false << false << true << always;
}

void TestSolkaProcessor::dataSource()
{
    QFETCH(bool, preferTarget);
    QFETCH(bool, rawSamples);
    QFETCH(bool, useTarget);
    QFETCH(QStringList, steps);
    // Written before the processor is made and started, so that the run sees this row's choice.
    m_env.helper().setSetting("SOLKA/PreferTargetValues", preferTarget);
    addSensorTracks(kHip, kBackpack);
    // Without samples the raw track is there but empty.
    m_fixture->track(kHip, 272);
    if (rawSamples)
        m_fixture->addScalars(kHip, 272, Samples { { 1, 0.5 } });
    addKit(0x5a1, kHip, kBackpack);
    auto processor = probe();
    QVERIFY(schedule(processor.get(), false));
    QCOMPARE(processor->usedTarget(), useTarget);
    // Both lists are sorted because the order of registration is not the point here;
    // stepsRunInOrder() looks at the order in which steps run.
    QStringList registered = processor->steps();
    registered.sort();
    steps.sort();
    QCOMPARE(registered, steps);
}

void TestSolkaProcessor::kitDevices_data()
{
    QTest::addColumn<quint64>("hip");
    QTest::addColumn<quint64>("backpack");
    QTest::addColumn<bool>("hipList");
    QTest::addColumn<QStringList>("calls");
    // The daily stats belong to the hip part: the rows without a usable hip expect the backpack
    // counts and nothing more.
    const QStringList hipSteps { "hip counts", "daily stats" };
    QTest::newRow("both") << kHip << kBackpack << true << (QStringList { "backpack counts" } + hipSteps);
    QTest::newRow("no backpack") << kHip << quint64(0) << true << hipSteps;
    QTest::newRow("no hip") << quint64(0) << kBackpack << true << QStringList { "backpack counts" };
    // Here the kit names a hip, but the measurement has no track list for it. That must count the
    // same as having no hip.
    QTest::newRow("hip without tracks") << kHip << kBackpack << false << QStringList { "backpack counts" };
    // Both parts work on one and the same list. The run must still come to its end and not wait
    // for itself.
    QTest::newRow("one sensor as both") << kHip << kHip << true << (QStringList { "backpack counts" } + hipSteps);
}

void TestSolkaProcessor::kitDevices()
{
    QFETCH(quint64, hip);
    QFETCH(quint64, backpack);
    QFETCH(bool, hipList);
    QFETCH(QStringList, calls);
    // Passing 0 in place of the hip leaves that sensor without a track list, while the kit added
    // below still names it.
    addSensorTracks(hipList ? hip : 0, backpack);
    SolkaKit* kit = addKit(0x5a1, hip, backpack);
    // Taken before the run and compared after it: looking for a missing sensor must not create an
    // empty track list for it.
    const QList<quint64> lists = m_fixture->get()->getTrackListSerials();
    auto processor = probe();
    QVERIFY(schedule(processor.get(), false));
    QCOMPARE(processor->calls(), calls);
    QCOMPARE(m_fixture->get()->getTrackListSerials(), lists);
    // A missing sensor is no failure; the kit counts as processed in every row.
    QCOMPARE(kitState(kit), int(SolkaKit::STATE_PROCESSED));
}

void TestSolkaProcessor::stepsRunInOrder()
{
    addSensorTracks(kHip, kBackpack);
    addKit(0x5a1, kHip, kBackpack);
    auto processor = probe();
    QStringList lines;
    {
        // The capture ends with this block, so the lines are copied out before it closes.
        LogCapture log;
        QVERIFY(schedule(processor.get(), false));
        QCOMPARE(log.count(" \t end one minute average "), 2);
        QCOMPARE(log.count(" \t end minutes per activity "), 1);
        lines = log.lines();
    }
    // The minutes per activity are worked out inside the second averaging: their end line stands
    // directly before the last "end one minute average", at index 40 for example when that one is
    // at 41. The pattern needs its leading ".*" because the list search matches whole lines.
    const int minutes = lines.indexOf(QRegularExpression(".* \\t end minutes per activity $"));
    const int lastAverage = lines.lastIndexOf(QRegularExpression(".* \\t end one minute average $"));
    QVERIFY(minutes >= 0);
    QCOMPARE(lastAverage, minutes + 1);
    const QStringList order { " \t start hr calculations ", " \t start pressure filt", " \t start speed and distance ",
                              " \t start classification / energy ", " \t start one minute average ",
                              " \t start daylistats ", " \t start save and release hip" };
    // Starting at -1 covers missing lines too: a text that is not found gives -1, which is not
    // greater than any earlier index, so the check fails.
    int previous = -1;
    for (const QString& text : order) {
        // Takes the first matching line, which matters for the averaging as it runs twice. The
        // text is escaped so that none of its characters act as a pattern.
        const int at = lines.indexOf(QRegularExpression(".*" + QRegularExpression::escape(text) + "$"));
        QVERIFY2(at > previous, qPrintable(text));
        previous = at;
    }
}

void TestSolkaProcessor::pressureFilter()
{
    // Air pressure every 64 samples with a gap, and a spike the median takes out.
    Samples pressure;
    // Sample 199 lies at 12736 and sample 200 at 12800 + 20000 = 32800, which makes the gap. Every
    // 37th value is a spike: i = 37 gives 1000.37 + 50 = 1050.37, while the plain values stay
    // below 1004.
    for (quint32 i = 0; i < 400; ++i) {
        const quint32 n = i * 64 + (i >= 200 ? 20000 : 0);
        pressure.insert(n, 1000.0 + 0.01 * i + (i % 37 == 0 ? 50.0 : 0.0));
    }
    addSensorTracks(kHip, kBackpack);
    QVERIFY(m_fixture->addScalars(kHip, 528, pressure));
    // The reference: the same filters by hand on another sensor.
    constexpr quint64 kReference = 0x4999;
    QVERIFY(m_fixture->addScalars(kReference, 528, pressure));
    addKit(0x5a1, kHip, kBackpack);
    auto processor = probe();
    QVERIFY(schedule(processor.get(), false));
    // A plain Processor without hub or settings is enough, because the filters are called directly
    // here. It uses the same measurement but another serial, so the two results do not mix.
    Processor reference;
    reference.setMeasurement(m_fixture->get());
    // The median writes track 543, which the average below reads to make 544, so this order cannot
    // be turned round.
    reference.medianFilter(kReference, 528, 543, 640);
    QVERIFY(reference.runningAverage(kReference, 543, 544, 128, 5, 1, 128));
    for (quint16 id : { 543, 544 }) {
        // The size is checked before the comparison, since two empty tracks would be equal as
        // well. The median has to keep all 400 samples; the average may end up with fewer.
        const Samples expected = scalarSamples(m_fixture->get()->getTrack(kReference, id));
        // The average puts some results on the sample numbers of earlier ones.
        QVERIFY(expected.size() > (id == 543 ? 399 : 300));
        QCOMPARE(scalarSamples(m_fixture->get()->getTrack(kHip, id)), expected);
    }
    // The median leaves no spike.
    for (double value : scalarSamples(m_fixture->get()->getTrack(kHip, 543)))
        QVERIFY(value < 1010.0);
}

// No pressure track is added, so the pressure filter logs that it found no input and gives up its
// own step. The rest of the hip part goes on and the kit still ends processed.
void TestSolkaProcessor::pressureMissing()
{
    addSensorTracks(kHip, kBackpack);
    SolkaKit* kit = addKit(0x5a1, kHip, kBackpack);
    auto processor = probe();
    LogCapture log;
    QVERIFY(schedule(processor.get(), false));
    QCOMPARE(log.count(" input tracks of Solka calcFilteredPressure not found, aborting."), 1);
    QCOMPARE(processor->calls().count("daily stats"), 1);
    QCOMPARE(kitState(kit), int(SolkaKit::STATE_PROCESSED));
}

// Two processors work on the same kit. The first is held in its hip part while the second tries to
// enter its backpack part, which replaces a track in the hip's list. The semaphores fix the order:
// the first is inside, the second is seen to wait, the first is let go, the second enters.
void TestSolkaProcessor::secondRunWaitsForTheHip()
{
    addSensorTracks(kHip, kBackpack);
    addKit(0x5a1, kHip, kBackpack);
    Measurement* m = m_fixture->get();
    QVERIFY(m_fixture->addScalars(kHip, 32959, Samples { { 1, 1.0 } }));
    // Released by the first run once it is in its hip part; latch lets that run go on, and
    // replacing tells that the second run got into its backpack part.
    QSemaphore holding;
    QSemaphore latch;
    QSemaphore replacing;
    std::atomic<bool> kept { false };
    auto first = probe();
    // Keeps the track's address over the wait and looks it up again afterwards. The flag turns
    // true when it is still the same object with its one sample, so a replacement in between is
    // noticed.
    first->onHipCounts = [&](SolkaKit*) {
        Track* held = m->getTrack(kHip, 32959);
        holding.release();
        // The time limit lets the run finish even if the test fails before it opens the latch.
        latch.tryAcquire(1, 30000);
        kept = m->getTrack(kHip, 32959) == held && held->getNumberOfSamples() == 1;
    };
    auto second = probe();
    second->onBackpackCounts = [&](SolkaKit*) {
        replacing.release();
        // What the backpack's counts do to the hip's list: a new track of that id.
        m->getDeviceTrackList(kHip)->AddTrack(TrackIds::DSP_SOLKA_COUNTS_BACKPACK, 1, 4, 0);
    };
    // Both requests are made from pool threads, which leaves the test thread free to work the
    // semaphores.
    QFuture<void> one = QtConcurrent::run([&] { first->startProcessKit(true, "5a1"); });
    // The second run starts after this point, so it is certain to find the first one inside its
    // hip part.
    QVERIFY(holding.tryAcquire(1, 30000));
    QFuture<void> two = QtConcurrent::run([&] { second->startProcessKit(true, "5a1"); });
    // The second run's backpack step waits for the hip's list.
    QVERIFY(!replacing.tryAcquire(1, 500));
    // From here the first run can finish its hip part and give the list up, after which the second
    // must get in.
    latch.release();
    QVERIFY(replacing.tryAcquire(1, 30000));
    // Both calls have returned before the flag is read and before the semaphores they refer to
    // leave the scope.
    one.waitForFinished();
    two.waitForFinished();
    QVERIFY(kept);
    QVERIFY(waitForEnd(first.get()) && waitForEnd(second.get()));
}

// Each kit's hip is the other's backpack, so two runs that took the lists in the order hip,
// backpack would each hold what the other wants. Fifty overlapping rounds give such a clash many
// chances to show.
void TestSolkaProcessor::swappedSensorsNeverDeadlock()
{
    // Kit A: hip X, backpack Y; kit B: hip Y, backpack X.
    addSensorTracks(kHip, kBackpack);
    addKit(0x5a1, kHip, kBackpack);
    addKit(0x5a2, kBackpack, kHip);
    // Fifty rounds would write a flood of debug lines; the narrower rule is set again at the end.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    for (int round = 0; round < 50; ++round) {
        auto processor = probe();
        // Each run stays a moment in its hip part, so that the runs overlap.
        processor->onHipCounts = [](SolkaKit*) { QThread::usleep(200); };
        // Forced, because both kits are processed after the first round. A deadlock shows up as
        // false after the 60 seconds of waitForEnd(), with the round's number as the message.
        QVERIFY2(schedule(processor.get(), true), qPrintable(QString::number(round)));
        QCOMPARE(processor->kitsTotal(), 2);
    }
    QLoggingCategory::setFilterRules(QStringLiteral("vn.Chunk.debug=false\nvn.Data.debug=false"));
}


// Opening the measurement's page reads its kits again. While a run holds the measurement, the kit it
// works on stays the measurement's kit and ends processed (it is not replaced by a copy read from
// its file and freed under the run).
void TestSolkaProcessor::kitsReadAgainDuringARunStay()
{
    addSensorTracks(kHip, kBackpack);
    SolkaKit* kit = addKit(0x5a1, kHip, kBackpack);
    Measurement* m = m_fixture->get();
    // As the processing's run holds it.
    MeasurementUse use(m);
    QSemaphore inRun;
    QSemaphore latch;
    auto processor = probe();
    // Stops the run in the middle of its work on the kit, so that the reading below surely falls
    // into it.
    processor->onHipCounts = [&](SolkaKit*) {
        inRun.release();
        latch.tryAcquire(1, 30000);
    };
    processor->scheduleProcessKit(false);
    QVERIFY(inRun.tryAcquire(1, 30000));
    QVERIFY(m->loadKitsForMeasurement());
    // Carries out any deletion that is merely scheduled. Had the reading replaced the kit, the old
    // object would be gone by now and not just waiting to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m->getKitList()->size(), 1);
    // Compares addresses: an equal copy read from the file would not do, as the run still works
    // with the old pointer.
    QCOMPARE(m->getKit(0x5a1), kit);
    latch.release();
    QVERIFY(waitForEnd(processor.get()));
    QCOMPARE(kitState(kit), int(SolkaKit::STATE_PROCESSED));
    use.release();
    // Unused, the measurement reads its kits from their files again.
    QVERIFY(m->loadKitsForMeasurement());
    // From here the old pointer serves for comparison alone; the object behind it may have been
    // freed by the second reading.
    auto* read = qobject_cast<SolkaKit*>(m->getKit(0x5a1));
    QVERIFY(read && read != kit);
}

QTEST_GUILESS_MAIN(TestSolkaProcessor)
#include "tst_solkaprocessor.moc"
