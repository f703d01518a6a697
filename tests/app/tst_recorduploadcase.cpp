// ctest-timeout: 600
// The record-and-upload case on the core object with two simulated sensors on pseudo-terminals, the
// second one's pages answered late: the case ends with the first download, and the measurement
// stays on disk until the second download has ended too.
#include "devicemanager.h"
#include "helper.h"
#include "programsettings.h"
#include "recordcontroller.h"
#include "simulatedsensor.h"
#include "testcase.h"
#include "testcontroller.h"
#include "testenv.h"
#include "uploadcontroller.h"
#include "usbhost.h"
#include "varnel.h"

#include <QtTest>

namespace {
// The second test uses kFast + 0x10, which is 0x5A11, so its sensor shares no serial with the two
// here although both tests store below the same root.
constexpr quint64 kFast = 0x5A01;
constexpr quint64 kSlow = 0x5A02;
}

class TestRecordUploadCase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void measurementOutlivesTheCaseUntilEveryDownloadEnded();
    void sensorLostDuringTheDownloadFailsTheCase();

private:
    // One storage root serves both tests: the setup file under TestSettings, the measurements
    // under Data and the logs under TestLog.
    TestEnv m_env;
};

// QtTest runs this before the tests, so the settings are in place when each test constructs its
// Varnel. A failed check here keeps the tests from running.
void TestRecordUploadCase::initTestCase()
{
    QVERIFY(m_env.isValid());
    VarnelHelper& helper = prepareProgramSettings();
    helper.setSetting("selectedApp", 0);
    helper.setSetting("Network/WifiReceiverActive", false);
    helper.setSetting("Network/HostAnnouncerActive", false);
    helper.setSetting("Proximity/BeaconReceiverEnabled", false);
    helper.setSetting("Updater/UpdaterActive", false);
    helper.setSetting("Gui/GuiShowWelcomeScreen", false);
    helper.setSetting("ShowAllDeviceTypes", "true");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvn.*.info=false"));
    // QFile::open creates a missing file but not a missing folder, so the folder comes first. The
    // paths are joined without a separator, so storageRoot() has to end in a slash.
    QDir().mkpath(m_env.storageRoot() + "TestSettings");
    QFile settings(m_env.storageRoot() + "TestSettings/TestSetupRecordUpload.json");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The local QFile flushes and closes when the function returns, so the JSON is on disk before
    // a test starts.
    settings.write(R"({"RecordTime":3,"SecondsTolerance":1,"SamplingFrequency":100,"DownSampleMagneto":5,"DownSamplePressure":10})");
}

void TestRecordUploadCase::measurementOutlivesTheCaseUntilEveryDownloadEnded()
{
    Varnel varnel;
    InterfaceManagerPC& links = *varnel.interfaceManager();
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    links.setPortEnumerator(ports);
    SimulatedSensor fast;
    SimulatedSensor slow;
    fast.values().serial = kFast;
    slow.values().serial = kSlow;
    SimulatedSensor::Faults late;
    // Only the slow sensor gets this delay. It keeps the second download running while the checks
    // after the case's result look at the measurement.
    late.pageIntervalMs = 400;
    slow.setFaults(late);
    // Each server holds a pointer to its sensor. Locals are destroyed in reverse order, so
    // declaring the servers after the sensors ends them first.
    PtyServer fastPort(&fast);
    PtyServer slowPort(&slow);
    QVERIFY(offerToScan(fastPort, *ports, links) && offerToScan(slowPort, *ports, links));
    DeviceManager* devices = varnel.deviceManager();
    // The case starts only once both sensors have reported a firmware, so neither is left out for
    // coming online late.
    QTRY_VERIFY_WITH_TIMEOUT(!onlineFirmware(*devices, kFast).isEmpty() && !onlineFirmware(*devices, kSlow).isEmpty(),
                             30000);

    TestController* tests = varnel.testController();
    UploadController* upload = tests->getUploadController();
    // The spies are connected before startTesting(), so they also count signals sent while it is
    // still running.
    QSignalSpy results(tests, &TestController::testCaseSignal);
    QSignalSpy done(upload, &UploadController::uploadDone);
    QSignalSpy aborted(upload, &UploadController::uploadAborted);
    tests->scheduleNewTestCase(TestCase::TcSetupRecordUpload);
    tests->startTesting();
    // Argument 1 of testCaseSignal is the result. A RUNNING report does not end the wait, and the
    // isEmpty() test comes first because last() must not be called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty() && results.last().at(1).toInt() != TestCase::RESULT_RUNNING, 120000);
    QCOMPARE(results.last().at(1).toInt(), int(TestCase::RESULT_PASS));

    // The case judged the first download; the second one still writes into the measurement.
    const quint64 id = tests->getRecordController()->getLastMeasurementId();
    // Exactly one finished download, that of the fast sensor, shows that the case ended while the
    // slow one was still outstanding.
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().at(0).toULongLong(), kFast);
    QCOMPARE(done.first().at(1).toULongLong(), id);
    // The slow download may be in progress or still queued at this moment; either counts as not
    // ended.
    QVERIFY(upload->hasActiveUpload(kSlow) || upload->getPendingUploads(kSlow).contains(id));
    const QString folder = m_env.storageRoot() + "Data/" + Helper::toHex(id);
    QVERIFY(QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(folder + ".pwm"));

    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 120000);
    QCOMPARE(done.last().at(0).toULongLong(), kSlow);
    QVERIFY(aborted.isEmpty());
    // The folder may disappear a little after the second uploadDone, so this check polls. The .pwm
    // file is then checked once, without waiting, so it has to be gone by the time the folder is.
    QTRY_VERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo::exists(folder + ".pwm"));
}

// Cuts the link in the middle of the download and expects a FAIL result, a log entry giving the
// reason, and the measurement still on disk.
void TestRecordUploadCase::sensorLostDuringTheDownloadFailsTheCase()
{
    Varnel varnel;
    InterfaceManagerPC& links = *varnel.interfaceManager();
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    links.setPortEnumerator(ports);
    SimulatedSensor sensor;
    sensor.values().serial = kFast + 0x10;
    SimulatedSensor::Faults cut;
    // Two pages get through before the link drops, so the loss falls into a download that has
    // already begun.
    cut.disconnectAfterPages = 2;
    sensor.setFaults(cut);
    PtyServer port(&sensor);
    QVERIFY(offerToScan(port, *ports, links));
    QTRY_VERIFY_WITH_TIMEOUT(!onlineFirmware(*varnel.deviceManager(), sensor.values().serial).isEmpty(), 30000);

    // Its download never reports done: the case fails rather than waiting for it.
    TestController* tests = varnel.testController();
    QSignalSpy results(tests, &TestController::testCaseSignal);
    tests->scheduleNewTestCase(TestCase::TcSetupRecordUpload);
    tests->startTesting();
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty() && results.last().at(1).toInt() != TestCase::RESULT_RUNNING, 120000);
    QCOMPARE(results.last().at(1).toInt(), int(TestCase::RESULT_FAIL));
    const QDir logs(m_env.storageRoot() + "TestLog");
    // QDir::Time sorts newest first, so value(0) is the latest log even if an earlier test left
    // one. Without a match it yields an empty name, and the open() check below fails.
    QFile log(logs.filePath(logs.entryList({ "TestSetupRecordUpload_*.log" }, QDir::Files, QDir::Time).value(0)));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QVERIFY2(text.contains("Fail!Part 4: Upload failed at "), qPrintable(text));
    // Either message is accepted as the reason: the lost connection or the aborted upload.
    QVERIFY(text.contains(" Disconnected\r\n") || text.contains("Upload was aborted for device "));
    // Failed before its check: the measurement stays.
    const quint64 id = tests->getRecordController()->getLastMeasurementId();
    QVERIFY(QFileInfo::exists(m_env.storageRoot() + "Data/" + Helper::toHex(id) + ".pwm"));
}

QTEST_MAIN(TestRecordUploadCase)
#include "tst_recorduploadcase.moc"
