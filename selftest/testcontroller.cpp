/*
 * Runs queued test cases one at a time and turns their results into signals, console lines, an
 * overall verdict and the program's exit status. A case is created by number, waits in the queue,
 * is begun, and when it ends makes room for the next through the event loop; after the last one
 * the batch is summed up. The exit, if asked for, waits until the measurements handed over for
 * erasing are gone. The controller also counts finished messages for the averages the cases
 * report, polls for the idle state, and offers the bulk message and storage loads.
 */
#include "testcontroller.h"

#include "deferredmeasurementerase.h"
#include "devicemanager.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "messages/testmessages.h"
#include "processmemory.h"
#include "testbigdataprocessing.h"
#include "testgetcurrentvalues.h"
#include "testinvalidaddressrange.h"
#include "testloadingtimes.h"
#include "testmanysmallmessages.h"
#include "testmultiplerecords.h"
#include "testprocess.h"
#include "testsetuprecordupload.h"
#include "testsolka.h"
#include "testuploadflashpages.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileDevice>
#include <QIODevice>
#include <QTimer>

#include <algorithm>

namespace {
// Sensor feature switched on for the bulk page reads: pages then hold a test pattern.
constexpr quint8 kFeatureComTest = 22;
// Repetitions for each online sensor in the message loads: with two sensors online, kSmallMessages
// schedules 2000 messages. The export and load counts apply to one measurement instead.
constexpr int kSmallMessages = 1000;
constexpr int kBigMessages = 1000;
constexpr int kInvalidMessages = 5;
constexpr int kExports = 50;
constexpr int kLoads = 100;
// Pause between the last repetition of a storage load and the final memory reading, so that
// deferred clean-up can show in the figures.
constexpr uint kCleanupSeconds = 5;
constexpr int kIdleWatchMs = 200;
}

TestController::TestController(Helper& helper, MessageScheduler* scheduler,
                               MeasurementController* measurementController,
                               SetupController* setupController, RecordController* recordController,
                               UploadController* uploadController,
                               ProcessorController* processorController, KitModel* kitModel,
                               NotificationHub* notifications)
    : AppController(scheduler, measurementController)
    , m_helper(helper)
    , m_setupController(setupController)
    , m_recordController(recordController)
    , m_uploadController(uploadController)
    , m_processorController(processorController)
    , m_kitModel(kitModel)
    , m_notifications(notifications)
    , m_overallResult(TestCase::RESULT_INDETERMINATE)
{
    // Idle is found by polling. Each tick asks for the check only when no message is scheduled,
    // and the isIdle signal stops the timer until the next message ends.
    m_idleWatch.setInterval(kIdleWatchMs);
    connect(&m_idleWatch, &QTimer::timeout, this, [this] {
        if (getNumberOfScheduledMessages() == 0)
            checkIdle();
    });
    connect(this, &AppController::isIdle, &m_idleWatch, &QTimer::stop);
    // One shot: when the wait for sensors runs out, the tests start with those that are there, and
    // a case that needs more fails its own preconditions.
    m_onlineLimit.setSingleShot(true);
    connect(&m_onlineLimit, &QTimer::timeout, this, [this] {
        qCWarning(vnTesting).noquote() << QStringLiteral("%1 sensor(s) wanted online before the tests, %2 online: "
                                                         "starting anyway")
                                                  .arg(m_sensorsWanted)
                                                  .arg(onlineCount());
        startWhenWanted(true);
    });
}

// The queue still contains the running case, because testCaseDone takes it out only at its end, so
// this loop covers that one too.
TestController::~TestController()
{
    // The cases are children; they must not report to a controller that is half gone.
    for (TestCase* testCase : qAsConst(m_queue))
        disconnect(testCase, nullptr, this, nullptr);
}

// A maker takes precedence over the built-in class of the same number, for cases created after
// this call.
void TestController::setCaseMaker(int typeId, CaseMaker maker)
{
    m_caseMakers.insert(typeId, std::move(maker));
}

// Returns a case owned by this controller, or null for a number with neither a maker nor a class.
// Without a maker that includes 0 and 8, although both are in the enum, so callers must check the
// result.
TestCase* TestController::createTestCase(int typeId)
{
    if (m_caseMakers.contains(typeId))
        return m_caseMakers.value(typeId)(this);
    switch (typeId) {
    case TestCase::TcTestMultipleRecords:
        return new TestMultipleRecords(this);
    case TestCase::TcUploadFlashPages:
        return new TestUploadFlashPages(this);
    case TestCase::TcManySmallMessages:
        return new TestManySmallMessages(this);
    case TestCase::TcCurrentValues:
        return new TestGetCurrentValues(this);
    case TestCase::TcSetupRecordUpload:
        return new TestSetupRecordUpload(this);
    case TestCase::TcInvalidAddressRange:
        return new TestinvalidAddressRange(this);
    case TestCase::TcLoadingTimes:
        return new TestLoadingTimes(this);
    case TestCase::TcManyProcessings:
        return new TestProcess(this);
    case TestCase::TcSOLKA:
        return new TestSOLKA(this);
    case TestCase::TcBigDataSOLKA:
        return new TestBigDataProcessing(this);
    default:
        return nullptr;
    }
}

void TestController::scheduleNewTestCase(qulonglong TestCaseID)
{
    // The range is checked before the cast to int. Otherwise 4294967297 would typically be cut
    // down to 1 and start a real case instead of being refused.
    TestCase* testCase = TestCaseID <= qulonglong(TestCase::TcBigDataSOLKA) ? createTestCase(int(TestCaseID)) : nullptr;
    if (!testCase) {
        // A warning, not a debug line: a refused number fails the run, and the user must see why.
        qCWarning(vnTesting).noquote() << QStringLiteral("No such TestCaseID: ") + QString::number(TestCaseID)
                + QStringLiteral(".");
        printLine(QStringLiteral("Test case %1: no such case, failed").arg(TestCaseID));
        m_overallResult = TestCase::RESULT_FAIL;
        // Counted among those that did not pass.
        m_failed.append(QStringLiteral("NoSuchCase_%1; ").arg(TestCaseID));
        return;
    }
    m_queue.append(testCase);
}

void TestController::setExitAfterTest(bool exitAfterTest)
{
    m_exitAfterTest = exitAfterTest;
}

// Begins the head of the queue, which stays queued while it runs. Does nothing while another case
// is running, so it may be called at any time; the end of that case starts the next one.
void TestController::startTesting()
{
    if (m_currentTest)
        return;
    if (m_queue.isEmpty()) {
        // Asked to test and nothing can run (every number was refused): a caller waiting for the
        // program's end must not wait for ever, and the run did not pass.
        if (m_exitAfterTest) {
            m_overallResult = TestCase::RESULT_FAIL;
            finishBatch();
        }
        return;
    }
    startTest(m_queue.first());
}

int TestController::onlineCount() const
{
    return m_deviceManager ? m_deviceManager->getOnlineSerials().size() : 0;
}

// Starts at once when no sensors are wanted, enough are online or there is no device manager.
// Otherwise whichever comes first starts the tests: the connection that completes the number, or
// the limit in milliseconds.
void TestController::startTestingWhenOnline(int sensors, int limitMs)
{
    m_sensorsWanted = sensors;
    if (sensors > 0 && m_deviceManager && onlineCount() < sensors) {
        qCInfo(vnTesting).noquote() << QStringLiteral("Waiting up to %1 s for %2 sensor(s) to come online")
                                               .arg(limitMs / 1000)
                                               .arg(sensors);
        m_onlineWatch = connect(m_deviceManager, &DeviceManager::deviceConnected, this,
                                [this] { startWhenWanted(false); });
        m_onlineLimit.start(limitMs);
        return;
    }
    startWhenWanted(true);
}

// Runs for each sensor that connects during the wait. With three wanted and two online it returns
// and keeps waiting; with regardless set it goes on whatever the count.
void TestController::startWhenWanted(bool regardless)
{
    if (!regardless && onlineCount() < m_sensorsWanted)
        return;
    // Both triggers are removed before the start, so that a sensor connecting later or the
    // expiring limit cannot start the tests a second time.
    disconnect(m_onlineWatch);
    m_onlineLimit.stop();
    startTesting();
}

// Appends the setup record upload behind what is already queued. If a case is running,
// startTesting returns and the new one gets its turn later.
void TestController::runTests()
{
    TestCase* testCase = createTestCase(TestCase::TcSetupRecordUpload);
    if (testCase)
        m_queue.append(testCase);
    startTesting();
}

void TestController::startTest(TestCase* testCase)
{
    // Set before begin(), because a case whose preconditions are not met ends inside that call,
    // and testCaseDone finds the case through this pointer.
    m_currentTest = testCase;
    connect(testCase, &TestCase::testStarted, this, &TestController::testCaseStarted);
    connect(testCase, &TestCase::testEnded, this, &TestController::testCaseDone);
    connect(testCase, &TestCase::progressReported, this, [this, testCase](const QString& progress) {
        printLine(QStringLiteral("Test case %1 %2: %3").arg(testCase->typeId()).arg(testCase->name(), progress));
    });
    testCase->begin();
}

void TestController::testCaseStarted()
{
    if (m_currentTest)
        emit testCaseSignal(m_currentTest->typeId(), m_currentTest->getResult());
}

// Reports the ended case, files it under passed or failed, and moves on. It is still inside the
// case's own signal here, which decides how the case is deleted and how the next one starts.
void TestController::testCaseDone()
{
    TestCase* testCase = m_currentTest;
    if (!testCase)
        return;
    const int result = testCase->getResult();
    const QStringList unmet = testCase->preconditionFailures();
    if (!unmet.isEmpty())
        emit testCaseNotRun(testCase->typeId(), unmet.join(QStringLiteral("; ")));
    emit testCaseSignal(testCase->typeId(), result);
    // Each entry carries its own separator, as in "TestProcess_9; ", since finishBatch joins the
    // lists with nothing in between.
    const QString entry = testCase->name() + QLatin1Char('_') + QString::number(testCase->typeId()) + QStringLiteral("; ");
    QString line = QStringLiteral("Test case %1 %2: %3 (result code %4)")
                           .arg(testCase->typeId())
                           .arg(testCase->name(), TestCase::resultText(result).trimmed())
                           .arg(result);
    if (!unmet.isEmpty())
        line += QStringLiteral(", precondition not met: ") + unmet.join(QStringLiteral("; "));
    const QStringList reasons = testCase->failureReasons();
    if (result <= 0 && !reasons.isEmpty())
        line += QStringLiteral(", ") + reasons.join(QStringLiteral("; "));
    // Without its log the console is the only place that tells of the case.
    if (!testCase->logProblem().isEmpty())
        printLine(QStringLiteral("Test case %1 %2: no log written, %3")
                          .arg(testCase->typeId())
                          .arg(testCase->name(), testCase->logProblem()));
    printLine(line);
    // Only a positive code passes. Failed (-1), running (-2) and indeterminate (-3) all count as
    // not passed, so a case that ends without setting a result fails the batch.
    if (result > 0) {
        m_succeeded.append(entry);
    } else {
        m_overallResult = TestCase::RESULT_FAIL;
        m_failed.append(entry);
    }
    // Taken out of the queue and disconnected before the deletion is scheduled, so that neither
    // startTesting nor a late signal reaches the old case. deleteLater is needed because the case
    // is still emitting testEnded.
    m_queue.removeOne(testCase);
    disconnect(testCase, nullptr, this, nullptr);
    testCase->deleteLater();
    // Must be cleared before the next start, as startTesting returns while a current case is set.
    m_currentTest = nullptr;

    if (!m_queue.isEmpty()) {
        // Started from the event loop, so that the ended case's signal has returned first and a run
        // of cases that end at once does not nest.
        QTimer::singleShot(0, this, &TestController::startTesting);
        return;
    }
    finishBatch();
}

// The overall result starts as indeterminate and is only ever lowered to failed. The console line
// therefore reads everything but RESULT_FAIL as succeeded, and a batch that passed logs the number
// -3.
void TestController::finishBatch()
{
    qDebug().noquote() << QStringLiteral("All scheduled tests completed.");
    qDebug().noquote() << QStringLiteral("Tests Failed: ") + m_failed.join(QString());
    qDebug().noquote() << QStringLiteral("Tests Suceeded: ") + m_succeeded.join(QString());
    qDebug().noquote() << QStringLiteral("Overall Test Result ") + QString::number(m_overallResult);
    printLine(QStringLiteral("Overall test result: %1 (%2 passed, %3 did not pass)")
                      .arg(m_overallResult == TestCase::RESULT_FAIL ? QStringLiteral("Failed") : QStringLiteral("Succeeded"))
                      .arg(m_succeeded.size())
                      .arg(m_failed.size()));
    if (!m_exitAfterTest)
        return;
    m_exitDue = true;
    exitWhenErased();
}

// Erases a test's measurement once the outstanding uploads have ended, and holds back the
// program's exit until then. The count of pending erases goes up here and down in the finished
// handler, so the two must stay paired.
void TestController::eraseWhenUploadsEnd(quint64 measurementId, const QSet<quint64>& outstanding)
{
    // Held by the controller, so that it outlives the case.
    auto erase = std::make_unique<DeferredMeasurementErase>(m_uploadController, m_measurementController,
                                                            measurementId, outstanding, nullptr);
    // An erase that was already finished on construction will not signal again for this handler,
    // so it is dropped here and never counted.
    if (erase->isFinished())
        return;
    ++m_pendingErases;
    connect(erase.get(), &DeferredMeasurementErase::finished, this, [this, finished = erase.get()] {
        --m_pendingErases;
        // It is still reporting: it goes with the next turn of the event loop.
        const auto it = std::find_if(m_erases.begin(), m_erases.end(),
                                     [finished](const auto& held) { return held.get() == finished; });
        if (it != m_erases.end()) {
            // Ownership leaves the unique_ptr first; erasing the entry while it still owned the
            // object would delete it in the middle of its own signal.
            it->release()->deleteLater();
            m_erases.erase(it);
        }
        exitWhenErased();
    });
    m_erases.push_back(std::move(erase));
}

// Called at the end of the batch and again after each erase; it acts only when the exit is due and
// no erase is pending. Clearing the flag makes sure the exit is requested once.
void TestController::exitWhenErased()
{
    if (!m_exitDue)
        return;
    if (m_pendingErases > 0) {
        // The erase is bounded: it cancels uploads that do not end in time, and gives up after that.
        qCInfo(vnTesting).noquote() << "Waiting for " + QString::number(m_pendingErases)
                + " measurement(s) of the tests to be erased before exiting";
        return;
    }
    m_exitDue = false;
    // Through the event loop either way, so that the program shuts down as at any other end: the
    // worker threads finish their work in hand and the recordings' saves complete.
    if (m_overallResult == TestCase::RESULT_FAIL) {
        qCWarning(vnTesting) << "Tests failed, exiting with status 1.";
        QCoreApplication::exit(1);
        return;
    }
    QCoreApplication::quit();
}

// Without a console device the line is dropped. Only file devices are flushed; other devices just
// receive the write.
void TestController::printLine(const QString& line)
{
    if (!m_console)
        return;
    m_console->write((line + QLatin1Char('\n')).toLocal8Bit());
    // A run that ends at once still leaves each line on the console.
    if (auto* file = qobject_cast<QFileDevice*>(m_console))
        file->flush();
}

// Mean over the messages done, with the fraction cut off: durations of 10 and 15 give 12. It is 0
// while no message is done, which also avoids the division by zero.
int TestController::getAverageDuration() const
{
    return m_statsDone < 1 ? 0 : int(m_durationSum / m_statsDone);
}

int TestController::getAverageTransferRate() const
{
    return m_statsDone < 1 ? 0 : int(m_transferRateSum / m_statsDone);
}

void TestController::resetStatistics()
{
    m_statsDone = 0;
    m_statsFailed = 0;
    m_durationSum = 0;
    m_transferRateSum = 0.0;
}

// Only completed messages enter the sums and the done count that the averages divide by. Failed
// ones have their own counter, and aborted ones change neither.
void TestController::messageDone(const Message* msg)
{
    // Read before the base handling, which may retire the message.
    m_durationSum += msg->getDuration();
    m_transferRateSum += msg->getTransferRate();
    ++m_statsDone;
    AppController::messageDone(msg);
    watchForIdle();
}

void TestController::messageFailed(const Message* msg)
{
    ++m_statsFailed;
    AppController::messageFailed(msg);
    watchForIdle();
}

void TestController::messageAborted(const Message* msg)
{
    AppController::messageAborted(msg);
    watchForIdle();
}

// A running timer is left alone. Restarting it for every message would push the tick back each
// time, and with messages ending less than 200 ms apart it would not fire.
void TestController::watchForIdle()
{
    if (!m_idleWatch.isActive())
        m_idleWatch.start();
}

// Common start of the message loads: clears the statistics, then returns the online sensors.
// Without a device manager the list is empty and the loads schedule nothing.
QList<quint64> TestController::comTestSerials()
{
    resetStatistics();
    const QList<quint64> serials = m_deviceManager ? m_deviceManager->getOnlineSerials() : QList<quint64>();
    for (quint64 serial : serials)
        qDebug().noquote() << QStringLiteral("Start comTest on sensor: ") + Helper::toHex(serial);
    return serials;
}

void TestController::testManySmallMessages()
{
    // The range expression is evaluated once, so the statistics are cleared before the first
    // message and not again for each sensor.
    for (quint64 serial : comTestSerials()) {
        for (int i = 0; i < kSmallMessages; ++i)
            scheduleMessage(new GetFirmware(serial));
    }
}

void TestController::testManyBigMessages()
{
    const FlashAddress page(0, 3, 0);
    for (quint64 serial : comTestSerials()) {
        // Scheduled ahead of the reads, because the pages hold the test pattern only once the
        // feature is on. All reads of a sensor then ask for the same single page.
        scheduleMessage(new SetFeature(serial, kFeatureComTest, 1));
        for (int i = 0; i < kBigMessages; ++i)
            scheduleMessage(new GetFlashPageTest(serial, page, page));
    }
}

void TestController::testInvalidMessages()
{
    for (quint64 serial : comTestSerials()) {
        for (int i = 0; i < kInvalidMessages; ++i)
            scheduleMessage(new InvalidMessage(serial));
    }
}

void TestController::testManyMeasurementLoads()
{
    storageLoad(QStringLiteral("Loads done:    \t"), kLoads,
                [](Measurement* measurement) { measurement->parallelLoadMeasurementDataFromDisk(); });
}

void TestController::testManyExports()
{
    MeasurementController* measurements = m_measurementController;
    storageLoad(QStringLiteral("Exports done:    \t"), kExports,
                [measurements](Measurement* measurement) { measurements->exportMeasurement(measurement); });
}

// Repeats an action on the last stored measurement and logs resident memory before, during and
// after, to show whether memory is given back. It blocks the caller for all repetitions and the
// pause.
void TestController::storageLoad(const QString& doneLabel, int repetitions,
                                 const std::function<void(Measurement*)>& action)
{
    m_statsDone = 0;
    m_statsFailed = 0;
    const QList<Measurement*> stored = m_measurementController ? m_measurementController->getMeasurements()
                                                               : QList<Measurement*>();
    if (stored.isEmpty()) {
        qCDebug(vnTesting) << "no measurement to load";
        return;
    }
    Measurement* measurement = stored.last();
    const quint64 before = ProcessMemory::residentKb();
    quint64 during = before;
    for (int i = 0; i < repetitions; ++i) {
        action(measurement);
        // Overwritten on each pass, so the logged value is the reading after the last repetition,
        // not the highest one.
        during = ProcessMemory::residentKb();
    }
    qCDebug(vnTesting) << "test done, cleanup memory";
    Helper::delay(kCleanupSeconds);
    qCDebug(vnTesting) << "test done, memory cleanup done";
    const quint64 after = ProcessMemory::residentKb();

    const Helper& helper = m_helper;
    // Pairs of created and destroyed objects, as in "12 / 10", where two objects are still alive.
    // Read after the pause, like the final memory figure, so objects freed during it are counted
    // as destroyed.
    const auto pair = [&helper](Helper::ObjectCounter created, Helper::ObjectCounter destroyed) {
        return QString::number(helper.objectCount(created)) + QStringLiteral("\t/\t")
            + QString::number(helper.objectCount(destroyed));
    };
    const QString rule(40, QLatin1Char('='));
    qCDebug(vnTesting).noquote() << rule;
    qCDebug(vnTesting).noquote() << doneLabel + QString::number(repetitions);
    qCDebug(vnTesting).noquote() << QStringLiteral("Memory before: \t") + QString::number(before);
    qCDebug(vnTesting).noquote() << QStringLiteral("Memory during: \t") + QString::number(during);
    qCDebug(vnTesting).noquote() << QStringLiteral("Memory after: \t") + QString::number(after);
    qCDebug(vnTesting).noquote() << QStringLiteral("Tracks \t") + pair(Helper::TracksCreated, Helper::TracksDestroyed);
    qCDebug(vnTesting).noquote() << QStringLiteral("TrackLists \t")
            + pair(Helper::TrackListsCreated, Helper::TrackListsDestroyed);
    qCDebug(vnTesting).noquote() << QStringLiteral("Measurements \t")
            + pair(Helper::MeasurementsCreated, Helper::MeasurementsDestroyed);
    qCDebug(vnTesting).noquote() << rule;
}
