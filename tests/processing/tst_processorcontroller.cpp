// The processor controller: the factory, refused requests, the job queue and its progress, aborts,
// kit runs, and the lives of processors and of the measurements they work on.
#include "commonprocessor.h"
#include "editionkits.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "notificationhub.h"
#include "processorcatalogue.h"
#include "processorcontroller.h"
#include "processorcontrollerseams.h"
#include "solkakit.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "storeduses.h"
#include "testenv.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>

namespace {

// The tests also hand this measurement over as the text "6b", the form in which the screens pass
// it; the two have to be changed together.
constexpr quint64 kMeasurement = 0x6b;

// Waits in its run until the latch lets it go or an abort comes, then ends the run.
bool waitOnLatch(Processor* processor, QSemaphore* latch)
{
    // Waits in slices of 5 ms and not without a limit, so that an abort is noticed even if the
    // latch is never released. One permit lets one wait go.
    while (!latch->tryAcquire(1, 5)) {
        if (!processor->checkAbortCondition())
            return false;
    }
    // Looks once more after the permit was taken: an abort that came at the same moment still
    // makes the result false.
    return processor->checkAbortCondition();
}

// A run that lasts as long as the test wants. It finishes in the same way after a release and
// after an abort; finishProcessing chooses the end text from the abort flag, so the result of the
// wait is not needed here.
class LatchProcessor : public Processor
{
public:
    explicit LatchProcessor(QSemaphore* latch)
        : m_latch(latch)
    {
    }
    void process() override
    {
        emit processingStarted();
        waitOnLatch(this, m_latch);
        finishProcessing();
    }

private:
    QSemaphore* m_latch;
};

// Replaces nothing but the work on a single kit, so taking in further kits, counting them and
// setting their state stay with SolkaProcessor. Each kit uses up one permit of the latch, and an
// abort makes its processing return false.
class LatchKitProcessor : public SolkaProcessor
{
public:
    explicit LatchKitProcessor(QSemaphore* latch)
        : m_latch(latch)
    {
    }

protected:
    bool processKit(SolkaKit*) override { return waitOnLatch(this, m_latch); }

private:
    QSemaphore* m_latch;
};

// Notes the device it was asked for and reports its end without a progress text of its own.
class RecordingProcessor : public Processor
{
public:
    // A null latch means that the run does not wait. The list and the latch belong to the test,
    // which has to keep them until the runs are over.
    RecordingProcessor(QList<quint64>* runs, QSemaphore* latch)
        : m_runs(runs)
        , m_latch(latch)
    {
    }
    void process() override
    {
        if (m_latch)
            waitOnLatch(this, m_latch);
        // Added from the thread the run is in, without a lock. The tests with this processor start
        // their jobs through the queue, which lets one run follow the other.
        m_runs->append(getAttribute("deviceSerial").toULongLong());
        // Reports the end by the signal and leaves out finishProcessing, so an "All processings
        // done" on the hub can come from the queue alone and be counted as such.
        emit AllProcessingsDone(this);
    }

private:
    QList<quint64>* m_runs;
    QSemaphore* m_latch;
};

// Reports, for the devices it is told of, that they recorded no gyroscope, and ends its run as
// the orientation does: without an end text of its own.
class ShortfallProcessor : public Processor
{
public:
    explicit ShortfallProcessor(QList<quint64> lacking)
        : m_lacking(std::move(lacking))
    {
    }
    // Returns without AllProcessingsDone and without finishProcessing. The queue therefore has to
    // go on when process() returns and must not wait for a signal.
    void process() override
    {
        const quint64 serial = getAttribute("deviceSerial").toULongLong();
        if (m_lacking.contains(serial))
            reportShortfall("Orientation (Madgwick): the sensor recorded no gyroscope");
    }

private:
    QList<quint64> m_lacking;
};

// A kit's progress over two seconds.
class ProgressProcessor : public Processor
{
public:
    explicit ProgressProcessor(Kit* kit)
        : m_kit(kit)
    {
    }
    void process() override
    {
        // The step has to exist before its progress is set, since progress for an unknown step is
        // dropped.
        addProcessingStep(m_kit, "step");
        emit processingStarted();
        QElapsedTimer clock;
        clock.start();
        while (!clock.hasExpired(2000)) {
            // The percentage follows the clock: 500 ms of 2000 give 25. With the sleep of 20 ms
            // there are at most about a hundred updates in a run.
            setStepProgress(m_kit, "step", quint8(progressPercent(quint64(clock.elapsed()), 2000)));
            QThread::msleep(20);
        }
        finishProcessing();
    }

private:
    Kit* m_kit;
};

// Writes a new track of one sensor in two halves, saved after each, and waits between them until
// let go: a run cut off part-way would leave the first half alone on the disk.
class HalfwayProcessor : public Processor
{
public:
    static constexpr quint64 kSensor = 0x5e;
    static constexpr quint16 kOutput = TrackIds::DSP_CHANNEL0;
    static constexpr uint kHalf = 500;

    HalfwayProcessor(double offset, QSemaphore* halfway, QSemaphore* go)
        : m_offset(offset)
        , m_halfway(halfway)
        , m_go(go)
    {
    }
    void process() override
    {
        // On a second run the sensor may already have this track, so the samples of the earlier
        // run are cleared before new ones are added.
        Track* output = newTrack(kSensor, kOutput);
        output->clearSamples();
        for (uint half = 0; half < 2; ++half) {
            // The halves cover the sample numbers 0 to 499 and 500 to 999. The offset tells runs
            // apart: sample 3 is 3 with an offset of 0 and 1003 with an offset of 1000.
            for (uint n = half * kHalf; n < (half + 1) * kHalf; ++n)
                output->addScalarSample(n, m_offset + n);
            output->saveToDisk();
            if (half == 0) {
                // Signalled after the first half has been saved, so the test that waits for it
                // finds the track in its half-written state. The wait that follows ends after 60 s
                // at the latest, so a test that fails early does not hold the thread for good.
                m_halfway->release();
                m_go->tryAcquire(1, 60000);
            }
        }
        output->saveAndReleaseAll();
        finishProcessing();
    }

private:
    double m_offset;
    QSemaphore* m_halfway;
    QSemaphore* m_go;
};

// The samples of the track the sensor's stored list names under that id; empty when it names none.
QMap<uint, QList<double>> storedSamples(quint64 measurement, quint64 serial, quint16 trackId)
{
    // A list of its own, read from the disk, so the answer shows what is stored and not what the
    // measurement has in memory at the moment.
    TrackList list(serial, measurement);
    QMap<uint, QList<double>> samples;
    if (list.loadFromDisk() && list.hasTrack(trackId))
        samples = trackSamples(list.getTrack(trackId));
    // The samples have been collected into the result by now, so the tracks this list loaded can
    // go before the list does.
    list.deleteAllTracks();
    return samples;
}

// Counts the calls whose first argument is exactly this text. Other messages on the same signal do
// not disturb the count.
int countTexts(const QSignalSpy& spy, const QString& text)
{
    int n = 0;
    for (const QList<QVariant>& call : spy)
        n += call.at(0).toString() == text ? 1 : 0;
    return n;
}

}

class TestProcessorController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void factoryOverEveryId();
    void versions();
    void heldMutexRefusesTheRun();
    void badScreenTextsStartNothing_data();
    void badScreenTextsStartNothing();
    void idsWithoutProcessor_data();
    void idsWithoutProcessor();
    void unknownMeasurementOrKit();
    void queuedJobsRunInOrder();
    void jobQueuedDuringADrainRunsNext();
    void startDuringAQueuedRunJoinsTheQueue_data();
    void startDuringAQueuedRunJoinsTheQueue();
    void queuedRunReportsProgress();
    void queueEndsWithWhatCouldNotBeDone_data();
    void queueEndsWithWhatCouldNotBeDone();
    void unavailableProcessings_data();
    void unavailableProcessings();
    void plotShortfalls_data();
    void plotShortfalls();
    void abortReachesEveryRun();
    void runsLeaveTheGlobalPoolFree();
    void kitRunsShareARunningProcessor();
    void kitRunHoldsItsSensorsData_data();
    void kitRunHoldsItsSensorsData();
    void newTrackIsListedOnceWhole_data();
    void newTrackIsListedOnceWhole();
    void abortedProcessorIsNotReused();
    void measurementRunIsNotReusedForKits();
    void noProcessorOutlivesItsRun();
    void measurementInUseIsKept();
    void finishedReceiverMayDeleteTheMeasurement();
    void destroyedWhileRunning_data();
    void destroyedWhileRunning();

private:
    // A processor of the test's kind for the ids it names; counted.
    Processor* make(int id);
    Measurement* measurement(quint64 id = kMeasurement);
    SolkaKit* addKit(Measurement* m, quint64 kitId);

    TestEnv m_env;
    NotificationHub m_hub;
    std::unique_ptr<MeasurementController> m_measurements;
    // Declared after the measurement controller, to which it is given a raw pointer, so that it
    // would also be destroyed first if cleanup had not run.
    std::unique_ptr<ProcessorController> m_controller;
    std::function<Processor*(int)> m_make;
    // Both counters are atomic, because a processor may be deleted in a thread other than the one
    // that made it, and the count is then raised there.
    std::atomic<int> m_constructed { 0 };
    std::atomic<int> m_destroyed { 0 };
    // Shared by all waiting processors of a test. It is destroyed before m_controller, being
    // declared later, so cleanup has to end the controller while the latch still exists.
    QSemaphore m_latch;
};

void TestProcessorController::initTestCase()
{
    QVERIFY(m_env.isValid());
    Helper::instance().setSetting("selectedApp", 1);
    EditionKits::install();
}

void TestProcessorController::init()
{
    m_constructed = 0;
    m_destroyed = 0;
    // Takes back whatever permits the last cleanup left over. With one of them still there, the
    // first processor of the next test would run through without waiting.
    m_latch.acquire(m_latch.available());
    m_make = nullptr;
    m_measurements = std::make_unique<MeasurementController>();
    m_controller = std::make_unique<ProcessorController>(m_measurements.get(), &m_hub);
    // The maker looks up m_make when it is called, so each test can set its own kind of processor
    // after init.
    ProcessorControllerSeams::setProcessorMaker(*m_controller, [this](int id) { return make(id); });
}

void TestProcessorController::cleanup()
{
    // Whatever still runs ends before the objects go.
    m_latch.release(100);
    // destroyedWhileRunning takes the controller down by itself, so there may be none left here.
    if (m_controller) {
        m_controller->abortProcessing();
        // A processor whose run never started stays as the current one until another takes its
        // place, so one is allowed to remain if there is a current processor. Without one, the
        // count has to reach 0.
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->processorCount() <= (m_controller->currentProcessor() ? 1 : 0), 30000);
    }
    settleProcessing();
    // The controller goes first, because it works with the measurement controller through the
    // pointer it was given.
    m_controller.reset();
    m_measurements.reset();
}

Processor* TestProcessorController::make(int id)
{
    // A test that sets no m_make gets null for every id, and null results are not counted as
    // constructed.
    Processor* processor = m_make ? m_make(id) : nullptr;
    if (!processor)
        return nullptr;
    ++m_constructed;
    // The connection has no receiver object, so the lambda runs at once in the thread that deletes
    // the processor, without an event loop.
    connect(processor, &QObject::destroyed, [this] { ++m_destroyed; });
    return processor;
}

// Adds the measurement under the given id and stores it at once, as several tests look at its file
// or read it anew. The pointer stays with the measurement controller, and it is null if there is
// no such measurement.
Measurement* TestProcessorController::measurement(quint64 id)
{
    m_measurements->addMeasurementOnHost(id);
    Measurement* m = m_measurements->getMeasurement(id);
    if (m)
        m->saveToDiskImmediate();
    return m;
}

SolkaKit* TestProcessorController::addKit(Measurement* m, quint64 kitId)
{
    // This kit is just the pattern: the tests work with the one that the measurement creates from
    // it. The cast gives null if the measurement makes another kind of kit.
    SolkaKit kit(kitId);
    kit.setKitAttribute(SolkaKit::ATTR_KIT_NAME, "kit " + Helper::toHex(kitId));
    kit.setKitAttribute(SolkaKit::ATTR_KIT_STATE, int(SolkaKit::STATE_UPLOADED));
    return qobject_cast<SolkaKit*>(m->createKitForDevice(&kit));
}

void TestProcessorController::factoryOverEveryId()
{
    // A controller of its own, because the one from init has its maker replaced and would not show
    // what the built-in factory does.
    ProcessorController controller;
    // Most of the 65536 ids have no processor, so the category's warnings are switched off for the
    // loop; the empty rules after it restore the default.
    QLoggingCategory::setFilterRules("vn.Dsp.warning=false");
    QList<int> made;
    for (int id = 0; id <= 65535; ++id) {
        std::unique_ptr<Processor> processor(controller.createProcessor(id));
        if (!processor)
            continue;
        made << id;
        // The attribute holds the id as hexadecimal text: 257 becomes "101" and 2330 becomes
        // "91a". Code that reads it back must use base 16.
        QCOMPARE(processor->getAttribute("ProcessorId").toString(), QString::number(id, 16));
        // Two ids lead to the orientation and differ in this attribute: 2049 has 1 and 2050 has 0.
        // For every other processor it must be unset and not merely 0, since 0 already has a
        // meaning.
        if (id == ProcessorController::KQuaternionProcessorMahony || id == ProcessorController::KQuaternionProcessorMadgwick)
            QCOMPARE(processor->getAttribute("quatAlgo").toInt(), id == 2049 ? 1 : 0);
        else
            QVERIFY(!processor->getAttribute("quatAlgo").isValid());
    }
    QLoggingCategory::setFilterRules(QString());
    const QList<int> expected { 257, 1536, 2049, 2050, 2305, 2306, 2307, 2308, 2309, 2310,
                                2311, 2312, 2313, 2314, 2320, 2330 };
    QCOMPARE(made, expected);
    std::unique_ptr<Processor> talo(controller.createProcessor(257));
    QCOMPARE(talo->getAttribute("ProcessorId"), QVariant(QStringLiteral("101")));
    QVERIFY(qobject_cast<CommonProcessor*>(std::unique_ptr<Processor>(controller.createProcessor(2330)).get()));
    // The factory's processors are the caller's: the controller keeps none of them.
    QCOMPARE(controller.processorCount(), 0);
}

void TestProcessorController::versions()
{
    QCOMPARE(ProcessorCatalogue::processorVersion(1536), 1.011);
    QCOMPARE(ProcessorCatalogue::processorVersion(257), 1.024);
    // The factory makes a processor for 2305, yet the catalogue has no version for it. The answer
    // is then 0.0.
    QCOMPARE(ProcessorCatalogue::processorVersion(2305), 0.0);
}

void TestProcessorController::heldMutexRefusesTheRun()
{
    measurement();
    // The lock is taken in the same thread that starts the run. processMeasurement therefore has
    // to try for it and give up; waiting for it here would never end.
    ProcessorControllerSeams::setUpLock(*m_controller).lock();
    QTest::ignoreMessage(QtWarningMsg, "could not aquire processor mutex");
    const QFuture<void> run = m_controller->processMeasurement(kMeasurement, 2305);
    // Released before the checks, so that a failing one does not leave the lock held for cleanup.
    ProcessorControllerSeams::setUpLock(*m_controller).unlock();
    QVERIFY(run.isFinished());
    QVERIFY(!m_controller->currentProcessor());
    QCOMPARE(m_controller->processorCount(), 0);
}

// Each row has one bad text beside a good one. 17 hexadecimal digits are one more than 64 bits can
// hold, and 70000 is above 65535, so cutting it to 16 bits would turn it into the id 4464.
void TestProcessorController::badScreenTextsStartNothing_data()
{
    QTest::addColumn<QString>("measurementId");
    QTest::addColumn<QString>("processorId");
    QTest::newRow("empty measurement") << "" << "2305";
    QTest::newRow("not hexadecimal") << "zz" << "2305";
    QTest::newRow("negative") << "-1" << "2305";
    QTest::newRow("17 digits") << "1234567890abcdef1" << "2305";
    QTest::newRow("processor id too large") << "6b" << "70000";
    QTest::newRow("processor id not a number") << "6b" << "zz";
    QTest::newRow("processor id empty") << "6b" << "";
}

void TestProcessorController::badScreenTextsStartNothing()
{
    QFETCH(QString, measurementId);
    QFETCH(QString, processorId);
    // The measurement 6b does exist, so in the last three rows nothing but the processor id can be
    // the reason for the refusal.
    measurement();
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    m_controller->addProcessingToQueueQml(measurementId, "0", processorId, false);
    m_controller->processMeasurementQml(measurementId, processorId, false);
    QCOMPARE(m_controller->queuedJobCount(), 0);
    QCOMPARE(m_controller->processorCount(), 0);
    QVERIFY(!m_controller->currentProcessor());
    // Not even an end text is sent: a refused request must not look like a queue that has been
    // worked through.
    QCOMPARE(progress.count(), 0);
}

void TestProcessorController::idsWithoutProcessor_data()
{
    QTest::addColumn<int>("id");
    for (int id : { 0, 1792, 2048, 2304, 2560, 2561, 2562, 2563, 2564, 65535 })
        QTest::newRow(qPrintable(QString::number(id))) << id;
}

void TestProcessorController::idsWithoutProcessor()
{
    QFETCH(int, id);
    measurement();
    // Takes the test's maker out, so the refusal comes from the controller's own handling of the
    // id.
    ProcessorControllerSeams::setProcessorMaker(*m_controller, nullptr);
    // QtTest fails the test if this message does not arrive, so the warning is part of what is
    // checked, down to its leading space.
    QTest::ignoreMessage(QtWarningMsg, " Warning, requested Processor not found, returning NULL.");
    const QFuture<void> run = m_controller->processMeasurement(kMeasurement, ushort(id));
    QVERIFY(run.isFinished());
    QVERIFY(!m_controller->currentProcessor());
    QCOMPARE(m_controller->processorCount(), 0);
}

void TestProcessorController::unknownMeasurementOrKit()
{
    m_make = [this](int) { return new LatchProcessor(&m_latch); };
    QSignalSpy finished(m_controller.get(), &ProcessorController::allProcessingsFinished);
    // The processor is made before the measurement is found to be unknown, so one is constructed
    // although nothing runs. The caller still gets a finished future.
    const QFuture<void> run = m_controller->processMeasurement(0xbad, 2305);
    QVERIFY(run.isFinished());
    QCOMPARE(m_constructed.load(), 1);
    SolkaKit kit(0x5a1);
    // Kit requests are refused earlier than measurement runs: with an unknown measurement, with a
    // null kit, or with both, no processor is made at all and the count stays at 1.
    m_controller->processKit(0xbad, &kit, 1536);
    m_controller->processKit(kMeasurement, nullptr, 1536);
    measurement();
    m_controller->processKit(kMeasurement, nullptr, 1536);
    QCOMPARE(m_constructed.load(), 1);
    // The processor that never ran goes when another one becomes current.
    m_latch.release();
    m_controller->processMeasurement(kMeasurement, 2305);
    QTRY_COMPARE(m_destroyed.load(), 2);
    // Two processors were made and destroyed, but one of them ran. The end is reported for that
    // one alone.
    QCOMPARE(finished.count(), 1);
}

void TestProcessorController::queuedJobsRunInOrder()
{
    measurement();
    QList<quint64> runs;
    m_make = [&runs](int) { return new RecordingProcessor(&runs, nullptr); };
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    m_controller->addProcessingToQueueQml("6b", "a", "2305", false);
    // The end text is sent when the queue runs empty, not after each job. The first job was alone
    // in the queue, so the text comes once; the second starts the queue again and brings the count
    // to two.
    QTRY_COMPARE_WITH_TIMEOUT(countTexts(progress, "All processings done"), 1, 30000);
    QCOMPARE(runs, QList<quint64> { 0xa });
    m_controller->addProcessingToQueueQml("6b", "b", "2305", false);
    QTRY_COMPARE_WITH_TIMEOUT(countTexts(progress, "All processings done"), 2, 30000);
    QCOMPARE(runs, (QList<quint64> { 0xa, 0xb }));
    // Working an empty queue makes no processor, but it reports the end at once, before the call
    // returns. That is why the third text is compared without waiting.
    m_controller->workQueue();
    QCOMPARE(countTexts(progress, "All processings done"), 3);
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    QCOMPARE(m_controller->queuedJobCount(), 0);
}

void TestProcessorController::jobQueuedDuringADrainRunsNext()
{
    measurement();
    QList<quint64> runs;
    m_make = [this, &runs](int) { return new RecordingProcessor(&runs, &m_latch); };
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    bool nestedReturned = false;
    // Starts with a value that is no device, so the check for an empty list holds only if the
    // timer's function has really replaced it.
    QList<quint64> runsWhenNestedReturned { 0xffff };
    // While the first job waits, a timer queues the next one; the screens' events keep running.
    QTimer::singleShot(50, [&] {
        m_controller->addProcessingToQueueQml("6b", "c", "2305", false);
        nestedReturned = true;
        runsWhenNestedReturned = runs;
        // Both permits are given here, one for the run that waits and one for the job just queued.
        m_latch.release(2);
    });
    m_controller->addProcessingToQueueQml("6b", "a", "2305", false);
    QTRY_VERIFY_WITH_TIMEOUT(nestedReturned, 30000);
    // At the time the nested call returned, no run had ended: adding to a queue that is at work
    // comes back at once and leaves the new job to the queue.
    QVERIFY(runsWhenNestedReturned.isEmpty());
    // One text for two jobs, because the second was already waiting when the first ended and the
    // queue never ran empty in between.
    QTRY_COMPARE_WITH_TIMEOUT(countTexts(progress, "All processings done"), 1, 30000);
    QCOMPARE(runs, (QList<quint64> { 0xa, 0xc }));
}

void TestProcessorController::startDuringAQueuedRunJoinsTheQueue_data()
{
    QTest::addColumn<bool>("byObject");
    QTest::addColumn<quint64>("device");
    QTest::newRow("measurement and processor as texts") << false << quint64(0);
    QTest::newRow("measurement object with a kit") << true << quint64(0x5a1);
}

void TestProcessorController::startDuringAQueuedRunJoinsTheQueue()
{
    QFETCH(bool, byObject);
    QFETCH(quint64, device);
    Measurement* m = measurement();
    QList<quint64> runs;
    m_make = [this, &runs](int) { return new RecordingProcessor(&runs, &m_latch); };
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    // Lets both runs go once the events run; a queue that waited in its own loop would let its run
    // end there, before the call returned.
    QTimer::singleShot(0, this, [this] { m_latch.release(2); });
    m_controller->addProcessingToQueueQml("6b", "a", "2305", false);
    // Still empty, because the timer that gives the permits cannot fire until events are handled.
    // If the call had handled events itself, the first run could already be in the list.
    QVERIFY(runs.isEmpty());
    QCOMPARE(m_controller->processorCount(), 1);
    // The screens' start while the queued run goes on is taken into the queue, behind that run.
    if (byObject)
        m_controller->processMeasurementQml(m, 2305, false, false, Helper::toHex(device));
    else
        m_controller->processMeasurementQml("6b", "2305", false);
    // The second start waits as a job, and the count of processors stays at 1: its processor is
    // not made before its turn comes.
    QCOMPARE(m_controller->queuedJobCount(), 1);
    QCOMPARE(m_controller->processorCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(countTexts(progress, "All processings done"), 1, 30000);
    // The device goes through the queue with the job: 0x5a1 passed as text arrives as that serial,
    // and the start that names none runs with 0.
    QCOMPARE(runs, (QList<quint64> { 0xa, device }));
}

void TestProcessorController::queuedRunReportsProgress()
{
    measurement();
    SolkaKit kit(0x5a1);
    m_make = [&kit](int) { return new ProgressProcessor(&kit); };
    QSignalSpy snapshots(&m_hub, &NotificationHub::newProcessingState);
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    m_controller->addProcessingToQueueQml("6b", "0", "2305", false);
    // Two texts for one job: this processor sends its own through finishProcessing, and the queue
    // adds one when it is empty.
    QTRY_VERIFY_WITH_TIMEOUT(countTexts(progress, "All processings done") == 2, 30000);
    // The run takes two seconds, so several snapshots have to reach the hub while it goes on, and
    // not just one at its end. The count is printed if there are too few.
    QVERIFY2(snapshots.count() >= 3, qPrintable(QString::number(snapshots.count())));
}

// Both ways of running go through the same checks, since the end of a run reaches the queue by
// different threads.
void TestProcessorController::queueEndsWithWhatCouldNotBeDone_data()
{
    QTest::addColumn<int>("useThreadPool");
    QTest::newRow("pooled runs") << 1;
    QTest::newRow("runs in the caller's thread") << 0;
}

void TestProcessorController::queueEndsWithWhatCouldNotBeDone()
{
    QFETCH(int, useThreadPool);
    measurement();
    m_controller->setUseThreadPool(useThreadPool);
    m_make = [](int) { return new ShortfallProcessor({ 0xa }); };
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    // Device a lacks what the processing needs, b does not: a queue with a's job is not "done".
    m_controller->enqueue(ProcessorJob(kMeasurement, 2050, 0xb, false));
    m_controller->enqueue(ProcessorJob(kMeasurement, 2050, 0xa, false));
    m_controller->workQueue();
    // A single text is expected: the shortfall takes the place of "All processings done" and does
    // not come in addition to it. Its value is still 1.0, so the progress display is completed all
    // the same.
    QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 1, 30000);
    QCOMPARE(progress.last().at(0).toString(), QString("Orientation (Madgwick): the sensor recorded no gyroscope"));
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    // The next queue starts afresh.
    m_controller->addProcessingToQueueQml("6b", "b", "2050", false);
    QTRY_COMPARE_WITH_TIMEOUT(progress.count(), 2, 30000);
    // Device b alone has no shortfall. The plain end text shows that the reason from the queue
    // before was not carried over.
    QCOMPARE(progress.last().at(0).toString(), QString("All processings done"));
}

// An empty reason means that the processing can be offered. The tracks of a row are those listed
// for sensor a, and the reason names the kinds that are missing, joined by "and" if there are two.
void TestProcessorController::unavailableProcessings_data()
{
    QTest::addColumn<QList<quint16>>("recorded");
    QTest::addColumn<int>("processorId");
    QTest::addColumn<QString>("reason");
    const QList<quint16> acc { 272, 273, 274 };
    const QList<quint16> gyro { 288, 289, 290 };
    const QList<quint16> mag { 304, 305, 306 };
    QTest::newRow("madgwick, accelerometer alone") << acc << 2050 << "the sensor recorded no gyroscope";
    QTest::newRow("mahony, accelerometer and gyroscope") << acc + gyro << 2049 << "";
    QTest::newRow("gyroscope offset, magnetometer alone") << mag << 2330 << "the sensor recorded no gyroscope";
    QTest::newRow("magnetometer compensation, motion alone") << acc + gyro << 2306
                                                             << "the sensor recorded no magnetometer";
    QTest::newRow("magnetometer compensation, magnetometer") << mag << 2306 << "";
    QTest::newRow("orientation, nothing of it") << QList<quint16> { 2049 } << 2050
                                               << "the sensor recorded no accelerometer and no gyroscope";
    // Without any sensor this processing is still available, whereas the last row with the same
    // empty list is refused. What a processing needs is therefore looked at before the lack of
    // sensors counts.
    QTest::newRow("tag count needs nothing listed") << QList<quint16> {} << 2311 << "";
    // Every processing of the chooser, not only the filters: what each is computed from.
    QTest::newRow("magnetic field magnitude, motion alone") << acc + gyro << 2307
                                                           << "the sensor recorded no magnetometer";
    QTest::newRow("acceleration earth referenced, no accelerometer") << gyro + mag << 2308
                                                                    << "the sensor recorded no accelerometer";
    QTest::newRow("acceleration earth referenced, motion") << acc + gyro << 2308 << "";
    // Accelerometer, gyroscope and magnetometer are all there, and it is still refused: 2309 takes
    // the orientation as its input. Processing 2308 differs, as it is content with motion data in
    // the row above.
    QTest::newRow("magnetic field earth referenced, no orientation")
            << acc + gyro + mag << 2309 << "the sensor recorded no orientation";
    QTest::newRow("ground contact times, no gyroscope") << acc << 2320 << "the sensor recorded no gyroscope";
    QTest::newRow("angles between sensors, no accelerometer") << gyro << 2314
                                                              << "the sensor recorded no accelerometer";
    QTest::newRow("no sensor at all") << QList<quint16> {} << 2050 << "the measurement holds no sensor";
}

void TestProcessorController::unavailableProcessings()
{
    QFETCH(QList<quint16>, recorded);
    QFETCH(int, processorId);
    QFETCH(QString, reason);
    // A measurement of its own for each case: what one case stores stays on disk.
    static quint64 nextId = 0x300;
    const quint64 id = ++nextId;
    Measurement* m = measurement(id);
    QVERIFY(m);
    // Sensor a recorded those tracks; the measurement's own tags are no sensor.
    if (!recorded.isEmpty())
        m->addDevice("a");
    // The tracks are listed but get no samples. The reasons checked here depend on which tracks
    // there are, not on what they hold.
    for (quint16 track : recorded)
        QVERIFY(m->getDeviceTrackList(0xa)->getTrack(track, true));
    // A device whose serial is the measurement's own id carries a track too. It must not count as
    // a sensor, or the row without sensors would give another reason.
    m->addDevice(Helper::toHex(id));
    m->getDeviceTrackList(id)->getTrack(2049, true);
    QCOMPARE(m_controller->unavailableReason(m, processorId), reason);
    // Without a measurement there is nothing to judge, and the answer is empty, the same as for a
    // processing that is available.
    QCOMPARE(m_controller->unavailableReason(nullptr, processorId), QString());
    // The same of the one sensor.
    if (!recorded.isEmpty())
        QCOMPARE(m_controller->deviceUnavailableReason(m, QStringLiteral("a"), processorId), reason);
}

void TestProcessorController::plotShortfalls_data()
{
    QTest::addColumn<QList<quint16>>("recorded");
    QTest::addColumn<QVariantList>("tracks");
    QTest::addColumn<QVariantList>("processors");
    QTest::addColumn<QString>("shortfall");
    const QList<quint16> acc { 272, 273, 274 };
    const QList<quint16> gyro { 288, 289, 290 };
    const QVariantList earth { 32838, 32839, 32840 };
    // Both processors lack the accelerometer, and the reason is given once. In the next row
    // nothing is missing any more, so the text names the processors that made no tracks.
    QTest::newRow("its processors lack a recording") << gyro << earth << QVariantList { 2050, 2308 }
                                                     << "the sensor recorded no accelerometer";
    QTest::newRow("its processors made none") << acc + gyro << earth << QVariantList { 2050, 2308 }
                                              << "Orientation (Madgwick) and Acceleration, earth referenced made none";
    QTest::newRow("computed, no processor") << acc << QVariantList { 32854 } << QVariantList {}
                                            << "its tracks come only with measurements that hold them already, no processing here makes them";
    QTest::newRow("recorded, not recorded") << gyro << QVariantList { 529 } << QVariantList {}
                                            << "the sensor recorded no temperature";
    QTest::newRow("recorded orientation") << gyro << QVariantList { 385 } << QVariantList {}
                                          << "the sensor recorded no orientation";
    // The three tracks are listed, as the recording would have them, but are empty; this is told
    // apart from tracks that were never recorded.
    QTest::newRow("recorded, without samples") << acc << QVariantList { 272, 273, 274 } << QVariantList {}
                                               << "its tracks hold no samples";
}

// Why a sensor has nothing to plot of a preset's tracks, in the words the plot page shows.
void TestProcessorController::plotShortfalls()
{
    QFETCH(QList<quint16>, recorded);
    QFETCH(QVariantList, tracks);
    QFETCH(QVariantList, processors);
    QFETCH(QString, shortfall);
    // Starts well above the ids that unavailableProcessings uses, so that the stored measurements
    // of the two tests do not meet.
    static quint64 nextId = 0x400;
    Measurement* m = measurement(++nextId);
    QVERIFY(m);
    m->addDevice("a");
    for (quint16 track : recorded)
        QVERIFY(m->getDeviceTrackList(0xa)->getTrack(track, true));
    QCOMPARE(m_controller->plotShortfall(m, QStringLiteral("a"), tracks, processors), shortfall);
}

void TestProcessorController::abortReachesEveryRun()
{
    measurement();
    measurement(0x6c);
    m_make = [this](int) { return new LatchProcessor(&m_latch); };
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    QFuture<void> first = m_controller->processMeasurement(kMeasurement, 2305);
    QFuture<void> second = m_controller->processMeasurement(0x6c, 2305);
    // Two direct runs on different measurements go on side by side; unlike jobs in the queue,
    // neither waits for the other.
    QVERIFY(!first.isFinished() && !second.isFinished());
    QCOMPARE(m_controller->processorCount(), 2);
    m_controller->abortProcessing();
    // No permit is given to the latch, so nothing but the abort can end these runs. The futures
    // then show that the tasks themselves are over.
    first.waitForFinished();
    second.waitForFinished();
    QCOMPARE(countTexts(progress, "All processings aborted"), 2);
    // The processors may be deleted later than their runs end, when events are handled, so this is
    // awaited and not compared at once.
    QTRY_COMPARE(m_destroyed.load(), 2);
    QCOMPARE(m_controller->processorCount(), 0);
}

// As many runs at once as the global pool has threads, each working until let go: the global pool
// still takes other work at once (the render thread converts a chart's image there, and waits).
void TestProcessorController::runsLeaveTheGlobalPoolFree()
{
    QThreadPool* global = QThreadPool::globalInstance();
    const int runs = global->maxThreadCount();
    std::atomic<int> started { 0 };
    m_make = [this, &started](int) {
        auto* processor = new LatchProcessor(&m_latch);
        // The signal is sent from a pool thread. The direct connection counts it there, without
        // waiting for the test's event loop, which is why the counter is atomic.
        connect(processor, &Processor::processingStarted, processor, [&started] { ++started; }, Qt::DirectConnection);
        return processor;
    };
    QList<QFuture<void>> running;
    for (int i = 0; i < runs; ++i) {
        const quint64 id = 0x700 + quint64(i);
        measurement(id);
        running << m_controller->processMeasurement(id, 2305);
    }
    // Wait until every run is really at work. Before that, the global pool could have free threads
    // just because some runs had not begun.
    QTRY_COMPARE_WITH_TIMEOUT(started.load(), runs, 30000);
    // An empty task on the global pool. If the waiting runs had taken its threads, the task could
    // not finish before the latch is released further down.
    QFuture<void> other = QtConcurrent::run(global, [] {});
    QTRY_VERIFY2_WITH_TIMEOUT(other.isFinished(), "the global pool's work waited for the processing", 10000);
    m_latch.release(runs);
    for (QFuture<void>& run : running)
        run.waitForFinished();
    // The processors are gone before the function returns, and with them the connections that
    // refer to the local counter.
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->processorCount(), 0, 30000);
}

void TestProcessorController::kitRunsShareARunningProcessor()
{
    Measurement* m = measurement();
    SolkaKit* first = addKit(m, 0x5a1);
    SolkaKit* second = addKit(m, 0x5a2);
    m_make = [this](int) { return new LatchKitProcessor(&m_latch); };
    QSignalSpy finished(m_controller.get(), &ProcessorController::allProcessingsFinished);
    m_controller->processKit(kMeasurement, first, 1536);
    Processor* processor = m_controller->currentProcessor();
    QVERIFY(processor);
    m_controller->processKit(kMeasurement, second, 1536);
    QCOMPARE(m_controller->currentProcessor(), processor);
    QCOMPARE(m_constructed.load(), 1);
    // Both kits have to be counted before the latch opens. If the first had ended earlier, the
    // second might have needed a processor of its own.
    QTRY_COMPARE(processor->kitsTotal(), 2);
    // One permit for each kit, as the shared processor goes through them one by one. The end is
    // reported once for both.
    m_latch.release(2);
    QTRY_COMPARE(finished.count(), 1);
    QTRY_COMPARE(first->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_PROCESSED));
    QTRY_COMPARE(second->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_PROCESSED));
    QTRY_COMPARE(m_destroyed.load(), 1);
}

// The kit of the test has the sensor b1. An aside serial of 0xb1 therefore meets the kit's own
// data and stops the run, while 0xb2 belongs to another sensor and does not.
void TestProcessorController::kitRunHoldsItsSensorsData_data()
{
    // Measurements of their own: the kits of earlier runs are stored with theirs.
    QTest::addColumn<quint64>("measurementId");
    QTest::addColumn<quint64>("asideSerial");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("fromScreens");
    QTest::newRow("another sensor's data aside") << quint64(0x72) << quint64(0xb2) << true << false;
    QTest::newRow("the kit's sensor's data aside") << quint64(0x73) << quint64(0xb1) << false << false;
    // Started on the kit's page, which names the kit.
    QTest::newRow("from the screens, another sensor's data aside") << quint64(0x74) << quint64(0xb2) << true << true;
    QTest::newRow("from the screens, the kit's sensor's data aside") << quint64(0x75) << quint64(0xb1) << false << true;
}

void TestProcessorController::kitRunHoldsItsSensorsData()
{
    // A kit's run reads its own sensors' data: a download of another sensor of the measurement runs
    // beside it, one of its own sensor's holds the data aside and the run does not start.
    QFETCH(quint64, measurementId);
    QFETCH(quint64, asideSerial);
    QFETCH(bool, runs);
    QFETCH(bool, fromScreens);
    SolkaKit* kit = addKit(measurement(measurementId), 0x5a1);
    QVERIFY(kit);
    kit->setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, "b1");
    m_make = [this](int) { return new LatchKitProcessor(&m_latch); };
    const QString key = StoredUses::keyOf(measurementId);
    // Stands in for a running download. The claim is held by this object, so it lasts until the
    // test function returns, through the start of the run and all checks.
    StoredClaim download = StoredUses::claim(StoredUses::Kind::SetAside, key, QString(), nullptr, asideSerial);
    QVERIFY(download.isHeld());
    QSignalSpy warnings(&m_hub, &NotificationHub::warning);
    if (fromScreens)
        m_controller->processMeasurement(measurementId, ProcessorController::KSolkaProcessor, false, false, "5a1");
    else
        m_controller->processKit(measurementId, kit, ProcessorController::KSolkaProcessor);
    if (!runs) {
        QCOMPARE(warnings.count(), 1);
        QVERIFY2(warnings.first().at(0).toString().contains("a download of the sensor's data runs"),
                 qPrintable(warnings.first().at(0).toString()));
        // A run that was refused must not leave a hold behind, or the next claim on this sensor's
        // data would meet a reader that does not exist.
        QVERIFY(!StoredUses::sensorRead(key, 0xb1));
        return;
    }
    QCOMPARE(warnings.count(), 0);
    // While the run waits on the latch, exactly the kit's sensor is marked as read. The data of b2
    // stays free for the download beside it.
    QVERIFY(StoredUses::sensorRead(key, 0xb1));
    QVERIFY(!StoredUses::sensorRead(key, 0xb2));
    m_latch.release();
    QTRY_COMPARE(m_destroyed.load(), 1);
    // The hold ends with the run: after the processor is destroyed, the sensor can be set aside
    // again.
    QVERIFY(!StoredUses::sensorRead(key, 0xb1));
}

void TestProcessorController::abortedProcessorIsNotReused()
{
    // A measurement of its own: the kits of earlier runs are stored with theirs.
    Measurement* m = measurement(0x6d);
    SolkaKit* kit = addKit(m, 0x5a1);
    m_make = [this](int) { return new LatchKitProcessor(&m_latch); };
    // Collected in this thread: a kit run sends its end text from the pool (a spy would count there).
    QStringList texts;
    // Declared after the list of texts, so it is destroyed first. That ends the connection, and no
    // late queued call can write into a list that is gone.
    QObject receiver;
    connect(&m_hub, &NotificationHub::progressProcess, &receiver, [&texts](const QString& text) { texts << text; },
            Qt::QueuedConnection);
    m_controller->processKit(0x6d, kit, 1536);
    m_controller->abortProcessing();
    // The aborted processor may still be on its way out at this moment. A kit handed to it would
    // be lost, so a second processor has to be made, which the count of 2 shows.
    m_controller->processKit(0x6d, kit, 1536);
    QCOMPARE(m_constructed.load(), 2);
    QTRY_COMPARE(texts.count("All processings aborted"), 1);
    // Given after the first run has sent its aborted text, so the single permit is sure to go to
    // the second run.
    m_latch.release();
    QTRY_COMPARE(texts.count("All processings done"), 1);
    QTRY_COMPARE(m_destroyed.load(), 2);
}

void TestProcessorController::measurementRunIsNotReusedForKits()
{
    // A measurement of its own: the kits of earlier runs are stored with theirs.
    Measurement* m = measurement(0x6e);
    SolkaKit* kit = addKit(m, 0x5a1);
    m_make = [this](int) { return new LatchKitProcessor(&m_latch); };
    // A measurement run that names one kit, with the same processor id as the kit run below. Its
    // processor carries the id as "600" and the kit's id as the device serial.
    const QFuture<void> run = m_controller->processMeasurement(0x6e, 1536, false, false, "5a1");
    QVERIFY(!run.isFinished());
    QCOMPARE(m_controller->currentProcessor()->getAttribute("ProcessorId").toString(), QStringLiteral("600"));
    QCOMPARE(m_controller->currentProcessor()->getAttribute("deviceSerial").toULongLong(), quint64(0x5a1));
    m_controller->processKit(0x6e, kit, 1536);
    // Although the running processor has the matching id, the kit run gets its own: what was
    // started for a measurement takes in no further kits.
    QCOMPARE(m_constructed.load(), 2);
    m_latch.release(2);
    QTRY_COMPARE(m_destroyed.load(), 2);
}

void TestProcessorController::noProcessorOutlivesItsRun()
{
    // A measurement of its own: the kits of earlier runs are stored with theirs.
    Measurement* m = measurement(0x6f);
    SolkaKit* kit = addKit(m, 0x5a1);
    // Real processors this time and no latch, so runs end at their own pace while new ones are
    // started, and direct kit runs mix with queued jobs.
    m_make = [](int id) -> Processor* {
        if (id == 1536)
            return new SolkaProcessor();
        return new CommonProcessor();
    };
    for (int i = 0; i < 10; ++i) {
        m_controller->addProcessingToQueueQml("6f", "0", "2305", false);
        m_controller->processKit(0x6f, kit, 1536);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->queuedJobCount(), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_destroyed.load(), m_constructed.load(), 30000);
    // Each of the ten jobs makes one processor. The kit runs make at least one more, as they may
    // share a processor that is still running, so the total lies between 11 and 20.
    QVERIFY(m_constructed.load() >= 11);
    QCOMPARE(m_controller->processorCount(), 0);
}

void TestProcessorController::measurementInUseIsKept()
{
    Measurement* m = measurement();
    const QString path = m->getAbsoluteFileName();
    // Turns null when the measurement is destroyed, which lets the test follow the object after
    // the reload has taken it off the list.
    QPointer<Measurement> held(m);
    m_make = [this](int) { return new LatchProcessor(&m_latch); };
    QVERIFY(!m_controller->processMeasurement(kMeasurement, 2305).isFinished());
    QCOMPARE(m->useCount(), 1);

    MeasurementsModel* model = m_measurements->getMeasurementsModel();
    QSignalSpy deleted(model, &MeasurementsModel::measurementDeleted);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Measurement 6b is not deleted: the measurement is in use"));
    // Must change nothing while the run uses the measurement: no signal, the file still there and
    // the entry still in the model.
    model->deleteMeasurement("6b");
    QCOMPARE(deleted.count(), 0);
    QVERIFY(QFile::exists(path));
    QVERIFY(model->findById(kMeasurement));

    // A reload while the run goes on lists the measurement anew; the one in use stays until the end.
    QSignalSpy reloaded(m_measurements.get(), &MeasurementController::measurementsChanged);
    m_measurements->reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() >= 1, 30000);
    // Gives a deletion that was only put off time to happen, so that the next check shows the
    // object is kept and not just that it is still waiting to go.
    QTest::qWait(100);
    QVERIFY(held);
    m_latch.release();
    // The hold of the run was the last thing keeping the replaced object. When it is dropped at
    // the end of the run, the measurement is destroyed.
    QTRY_VERIFY(!held);
    QCOMPARE(m_controller->processorCount(), 0);

    // Nothing holds the one listed now; off the list, it is freed as the program's callers do.
    std::unique_ptr<Measurement> listed(model->findById(kMeasurement));
    model->deleteMeasurement("6b");
    QCOMPARE(deleted.count(), 1);
    QVERIFY(!QFile::exists(path));
}

void TestProcessorController::finishedReceiverMayDeleteTheMeasurement()
{
    Measurement* m = measurement();
    const QString path = m->getAbsoluteFileName();
    m_make = [](int) { return new CommonProcessor(); };
    MeasurementsModel* model = m_measurements->getMeasurementsModel();
    QSignalSpy deleted(model, &MeasurementsModel::measurementDeleted);
    // The deletion takes place inside the signal. The processor's use of the measurement must
    // therefore have ended before the signal is sent, as a measurement in use is not deleted.
    connect(m_controller.get(), &ProcessorController::allProcessingsFinished, model, [model, m] {
        model->deleteMeasurement("6b");
        // Put off until events are handled, so the object still exists while the controller
        // returns from sending the signal.
        m->deleteLater();
    });
    m_controller->processMeasurement(kMeasurement, 2305);
    QTRY_COMPARE(deleted.count(), 1);
    QVERIFY(!QFile::exists(path));
}

void TestProcessorController::destroyedWhileRunning_data()
{
    QTest::addColumn<bool>("kit");
    QTest::addColumn<bool>("queued");
    QTest::newRow("measurement run") << false << false;
    QTest::newRow("kit run") << true << false;
    QTest::newRow("queued run with a job behind it") << false << true;
}

void TestProcessorController::destroyedWhileRunning()
{
    QFETCH(bool, kit);
    QFETCH(bool, queued);
    // A measurement of its own: the kits of earlier runs are stored with theirs.
    Measurement* m = measurement(0x71);
    SolkaKit* solkaKit = addKit(m, 0x5a1);
    m_make = [this](int id) -> Processor* {
        if (id == 1536)
            return new LatchKitProcessor(&m_latch);
        return new LatchProcessor(&m_latch);
    };
    QFuture<void> run;
    if (kit) {
        m_controller->processKit(0x71, solkaKit, 1536);
        // The kit has to be taken in first; otherwise the controller might go before the run has
        // any work to abort.
        QTRY_COMPARE(m_controller->currentProcessor()->kitsTotal(), 1);
    } else if (queued) {
        m_controller->addProcessingToQueueQml("71", "0", "2305", false);
        m_controller->addProcessingToQueueQml("71", "0", "2305", false);
        // Two jobs were added and one is waiting, because the first has already left the queue for
        // its run.
        QCOMPARE(m_controller->queuedJobCount(), 1);
    } else {
        run = m_controller->processMeasurement(0x71, 2305);
        QVERIFY(!run.isFinished());
    }
    // One use in each row, also with a second job queued: a job that waits does not hold the
    // measurement, a run does.
    QCOMPARE(m->useCount(), 1);
    // The runs are aborted and their tasks awaited before the processors and the measurement's hold go.
    m_controller.reset();
    // Compared without waiting: the destructor of the controller has to end the runs and delete
    // every processor before it returns. The latch was never released, so the abort alone lets
    // them go.
    QCOMPARE(m_destroyed.load(), m_constructed.load());
    QCOMPARE(m->useCount(), 0);
    // In the kit and queue rows this future was never assigned, and a default-constructed QFuture
    // counts as finished.
    QVERIFY(run.isFinished());
}

// Qt runs the test functions in the order in which the class declares them, so the two defined
// below this line still have their turn before abortedProcessorIsNotReused.
QTEST_GUILESS_MAIN(TestProcessorController)
#include "tst_processorcontroller.moc"

void TestProcessorController::newTrackIsListedOnceWhole_data()
{
    // The number of complete runs before the one that is stopped half-way. With 0 nothing is
    // stored under the id yet, with 1 there is a whole earlier track to be written over.
    QTest::addColumn<int>("earlierRuns");
    QTest::newRow("a new track") << 0;
    QTest::newRow("a track written again") << 1;
}

void TestProcessorController::newTrackIsListedOnceWhole()
{
    QFETCH(int, earlierRuns);
    measurement();
    QSemaphore halfway;
    QSemaphore go;
    double offset = 0.0;
    m_make = [&](int) { return new HalfwayProcessor(offset, &halfway, &go); };
    QSignalSpy finished(m_controller.get(), &ProcessorController::allProcessingsFinished);
    // Reads the offset when it is called, so it describes the run that was started last: 1000
    // samples with the values offset + n.
    const auto expected = [&offset] {
        QMap<uint, QList<double>> samples;
        for (uint n = 0; n < 2 * HalfwayProcessor::kHalf; ++n)
            samples.insert(n, { offset + n });
        return samples;
    };
    for (int run = 0; run <= earlierRuns; ++run) {
        offset = 1000.0 * run;
        // The permit is given ahead for an earlier run, so that run passes its middle without
        // stopping. The last run gets none and stays there until the checks are done.
        if (run < earlierRuns)
            go.release();
        m_controller->processMeasurement(kMeasurement, 2305);
        // Taken in each round, also for the earlier runs. A permit left over from them would make
        // the test go on before the last run has reached its middle.
        QVERIFY(halfway.tryAcquire(1, 30000));
        if (run < earlierRuns) {
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), run + 1, 30000);
            QCOMPARE(storedSamples(kMeasurement, HalfwayProcessor::kSensor, HalfwayProcessor::kOutput), expected());
        }
    }
    // Half written, as a kill would leave it, and whatever the list had queued written: the stored
    // list names no track of that id, neither the half nor the earlier whole one written over.
    TrackList* list = m_measurements->getMeasurement(kMeasurement)->findDeviceTrackList(HalfwayProcessor::kSensor);
    QVERIFY(list);
    // Carries out what is still pending, both posted events and queued saves. Without this the
    // empty result below could merely mean that the list had not been written yet.
    QCoreApplication::sendPostedEvents();
    list->waitForQueuedSaves();
    QVERIFY(storedSamples(kMeasurement, HalfwayProcessor::kSensor, HalfwayProcessor::kOutput).isEmpty());
    go.release();
    // Each run has reported its end once, so the last one is number earlierRuns + 1. The offset
    // still belongs to it, and the final comparison would fail on values of the earlier run.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), earlierRuns + 1, 30000);
    // Once the processing has ended, it is named, whole.
    QCOMPARE(storedSamples(kMeasurement, HalfwayProcessor::kSensor, HalfwayProcessor::kOutput), expected());
}
