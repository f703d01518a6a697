// The protocol cases in-process, against the simulated sensor on a pseudo-terminal found by the USB
// scan: their preconditions, the pages the flash-page case reads, a refused request ending a case,
// the page refusal of a free-form request and the controller's diagnostic page load.
#include "flashaddress.h"
#include "helper.h"
#include "measurementcontroller.h"
#include "messages/testmessages.h"
#include "messagescheduler.h"
#include "ptysensorrig.h"
#include "recordcontroller.h"
#include "store.h"
#include "testcase.h"
#include "testcontroller.h"
#include "testenv.h"

#include <QtTest>

namespace {
constexpr int kRefreshMs = 1000;

// The controller of the test cases on the rig's host.
struct CaseHost
{
    CaseHost(PtySensorRig& rig, Helper& helper)
        : record(&rig.scheduler, &measurements)
        , tests(helper, &rig.scheduler, &measurements, &rig.setup, &record, nullptr, nullptr, nullptr)
    {
    }
    MeasurementController measurements;
    RecordController record;
    TestController tests;
};

// Runs one case and returns its final result (0 when it did not end in time).
int runCase(TestController& tests, int type, int timeoutMs = 120000)
{
    QSignalSpy results(&tests, &TestController::testCaseSignal);
    tests.scheduleNewTestCase(qulonglong(type));
    tests.startTesting();
    const bool ended = QTest::qWaitFor(
        [&] { return !results.isEmpty() && results.last().at(1).toInt() != TestCase::RESULT_RUNNING; }, timeoutMs);
    return ended ? results.last().at(1).toInt() : 0;
}

bool waitOnline(PtySensorRig& rig, quint64 serial)
{
    return QTest::qWaitFor(
        [&] {
            return !onlineFirmware(rig.devices, serial).isEmpty()
                && !rig.scheduler.hasPendingMessages();
        },
        30000);
}
}

class TestProtocolCases : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void noSensorOnline_data();
    void noSensorOnline();
    void runWaitsForItsSensor();
    void flashPageCaseReadsOnIntoTheNextBlock();
    void refusedRequestEndsTheCaseAndTheRefreshResumes();
    void pageRefusalOfAFreeFormRequest();
    void manyBigMessages();
    void kitCaseOutsideItsEdition();

private:
    TestEnv m_env;
};

void TestProtocolCases::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", kRefreshMs);
}

void TestProtocolCases::cleanupTestCase()
{
    Store::drop();
}

void TestProtocolCases::noSensorOnline_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("result");
    QTest::newRow("multiple records") << 1 << int(TestCase::RESULT_INDETERMINATE);
    QTest::newRow("flash pages") << 2 << int(TestCase::RESULT_INDETERMINATE);
    QTest::newRow("small messages") << 3 << int(TestCase::RESULT_FAIL);
    QTest::newRow("current values") << 4 << int(TestCase::RESULT_INDETERMINATE);
    QTest::newRow("invalid addresses") << 6 << int(TestCase::RESULT_INDETERMINATE);
}

void TestProtocolCases::noSensorOnline()
{
    QFETCH(int, type);
    QFETCH(int, result);
    SimulatedSensor sensor;
    PtySensorRig rig(&sensor);
    CaseHost host(rig, m_env.helper());
    QCOMPARE(runCase(host.tests, type, 10000), result);
}

// A run told to wait for one sensor begins once the sensor comes online, not before: its case then
// finds the sensor it needs. Without sensors it begins at its limit and says why it could not run.
void TestProtocolCases::runWaitsForItsSensor()
{
    SimulatedSensor sensor;
    PtySensorRig rig(&sensor);
    CaseHost host(rig, m_env.helper());
    QSignalSpy results(&host.tests, &TestController::testCaseSignal);
    host.tests.scheduleNewTestCase(TestCase::TcCurrentValues);
    host.tests.startTestingWhenOnline(1, 120000);
    QTest::qWait(200);
    QVERIFY(results.isEmpty());
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(results.last().at(1).toInt() != TestCase::RESULT_RUNNING, 120000);
    QCOMPARE(results.last().at(1).toInt(), int(TestCase::RESULT_PASS));

    SimulatedSensor absent;
    PtySensorRig empty(&absent);
    CaseHost alone(empty, m_env.helper());
    QSignalSpy ended(&alone.tests, &TestController::testCaseSignal);
    alone.tests.scheduleNewTestCase(TestCase::TcCurrentValues);
    alone.tests.startTestingWhenOnline(1, 500);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() && ended.last().at(1).toInt() != TestCase::RESULT_RUNNING, 30000);
    QCOMPARE(ended.last().at(1).toInt(), int(TestCase::RESULT_INDETERMINATE));
}

void TestProtocolCases::flashPageCaseReadsOnIntoTheNextBlock()
{
    SimulatedSensor sensor;
    PtySensorRig rig(&sensor);
    CaseHost host(rig, m_env.helper());
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));
    QVERIFY(waitOnline(rig, sensor.values().serial));
    QCOMPARE(runCase(host.tests, TestCase::TcUploadFlashPages), int(TestCase::RESULT_PASS));
    // 100 requests of 11 pages from block 3, page 0 on; the last one from block 4, page 35 to 45.
    const QVector<QPair<int, int>> served = sensor.servedPageRanges();
    QVERIFY(served.size() >= 100);
    QCOMPARE(served.last(), qMakePair(FlashAddress(0, 4, 35).pageNumber(), FlashAddress(0, 4, 45).pageNumber()));
    QCOMPARE(served.at(served.size() - 100), qMakePair(FlashAddress(0, 3, 0).pageNumber(), FlashAddress(0, 3, 10).pageNumber()));
    QCOMPARE(host.tests.getMessagesDone(), 102);
    QCOMPARE(host.tests.getMessagesFailed(), 0);
}

void TestProtocolCases::refusedRequestEndsTheCaseAndTheRefreshResumes()
{
    SimulatedSensor sensor;
    PtySensorRig rig(&sensor);
    CaseHost host(rig, m_env.helper());
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));
    QVERIFY(waitOnline(rig, sensor.values().serial));
    SimulatedSensor::Faults faults;
    faults.refusedTag = "<GetFirmware>";
    faults.refusalCode = -3;
    sensor.setFaults(faults);

    QCOMPARE(runCase(host.tests, TestCase::TcManySmallMessages), int(TestCase::RESULT_FAIL));
    // The case switched the state refresh off and, ending failed, on again, and took its unanswered
    // requests away: the sensor is asked for its state within two periods.
    QSignalSpy handled(&sensor, &SimulatedSensor::commandHandled);
    QVERIFY(QTest::qWaitFor([&] {
        for (const QList<QVariant>& command : handled) {
            if (command.at(0).toByteArray() == "<GetState>")
                return true;
        }
        return false;
    }, 2 * kRefreshMs + 500));
}

void TestProtocolCases::pageRefusalOfAFreeFormRequest()
{
    SimulatedSensor sensor;
    PtySensorRig rig(&sensor);
    CaseHost host(rig, m_env.helper());
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));
    const quint64 serial = sensor.values().serial;
    QVERIFY(waitOnline(rig, serial));
    auto* request = new TestMessage(serial, "<GetFlashPage>", "<SndFlashPage>", QByteArray::fromHex("000087A0"), 2048);
    QSignalSpy failed(request, &Message::messageFailed);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.tests.scheduleMessage(request));
    // Known as refused at once, not after the retries of an unanswered request (3 s each).
    QVERIFY(failed.wait(10000));
    QVERIFY2(clock.elapsed() < Message::DefaultRetryTime, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(host.tests.getMessagesFailed(), 1);
}

void TestProtocolCases::manyBigMessages()
{
    SimulatedSensor sensor;
    PtySensorRig rig(&sensor);
    CaseHost host(rig, m_env.helper());
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));
    QVERIFY(waitOnline(rig, sensor.values().serial));
    host.tests.testManyBigMessages();
    // The feature switch and 1000 pattern pages, each checked.
    QTRY_COMPARE_WITH_TIMEOUT(host.tests.getMessagesDone(), 1001, 120000);
    QCOMPARE(host.tests.getMessagesFailed(), 0);
    QCOMPARE(sensor.values().features & (quint64(1) << SimulatedSensor::ComTestFeature),
             quint64(1) << SimulatedSensor::ComTestFeature);
}

// The kit case records into a measurement that only its own edition lists: elsewhere it is refused
// with a sensor online, before anything is stored that no screen would show or delete.
void TestProtocolCases::kitCaseOutsideItsEdition()
{
    SimulatedSensor sensor;
    PtySensorRig rig(&sensor);
    CaseHost host(rig, m_env.helper());
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));
    QVERIFY(waitOnline(rig, sensor.values().serial));
    const QDir data(Helper::instance().getDataPath());
    const QStringList before = data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QSignalSpy results(&host.tests, &TestController::testCaseSignal);
    host.tests.scheduleNewTestCase(TestCase::TcSOLKA);
    host.tests.startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 30000);
    QCOMPARE(results.last().at(1).toInt(), int(TestCase::RESULT_INDETERMINATE));
    QCOMPARE(host.tests.overallResult(), int(TestCase::RESULT_FAIL));
    const QDir logs(Helper::instance().getTestLogPath());
    const QStringList written = logs.entryList({ "TestSOLKA_*.log" }, QDir::Files);
    QCOMPARE(written.size(), 1);
    QFile log(logs.filePath(written.first()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("Fail: Precondition(s) not met:  needs the edition Varnel SOLKA\r\n"), text.constData());
    QCoreApplication::processEvents();
    QCOMPARE(data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(host.measurements.getMeasurements().size(), 0);
}

QTEST_GUILESS_MAIN(TestProtocolCases)
#include "tst_protocolcases.moc"
