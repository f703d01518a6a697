// A run of the cloud sync (or a reload of the measurements) while two sensors' recordings are being
// downloaded, against lighttpd with mod_webdav on port 80 of the program's own network namespace:
// the reloads that end the run's categories touch no link and no running download, so both
// sensors stay online and both downloads end by themselves with every sample stored.
// ctest-timeout: 900
#include "cloudsyncmodels.h"
#include "cloudsyncworker.h"
#include "helper.h"
#include "kitmodel.h"
#include "logcapture.h"
#include "testenv.h"
#include "uploadrig.h"
#include "webdavtestserver.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 60000;
constexpr quint64 kId = 0x5e1;
constexpr quint64 kSecondSerial = 0x5e2;
}

class TestCloudSyncDeviceReload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void downloadsOutliveSyncAndReload_data();
    void downloadsOutliveSyncAndReload();

private:
    TestEnv m_env;
};

void TestCloudSyncDeviceReload::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\n*.debug=false"));
    QDir().mkpath(Helper::instance().getDataPath());
    Helper::instance().setSetting("selectedApp", 0);
    Message::setAnswerTimeScale(0.01);
}

void TestCloudSyncDeviceReload::cleanupTestCase()
{
    Message::setAnswerTimeScale(1.0);
}

void TestCloudSyncDeviceReload::downloadsOutliveSyncAndReload_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<bool>("again");
    QTest::newRow("sync, first download") << true << false;
    QTest::newRow("sync, second download") << true << true;
    QTest::newRow("reload, first download") << false << false;
}

void TestCloudSyncDeviceReload::downloadsOutliveSyncAndReload()
{
    QFETCH(bool, sync);
    QFETCH(bool, again);
    WebdavTestServer::Options options;
    options.port = 80;
    WebdavTestServer server(options);
    QVERIFY(server.isRunning());
    Helper& helper = Helper::instance();
    helper.setSetting("CloudSync/Enabled", true);
    helper.setSetting("CloudSync/UseHTTPS", false);
    helper.setSetting("CloudSync/AddressFTP", "127.0.0.1");
    helper.setSetting("CloudSync/User", server.user());
    helper.setSetting("CloudSync/Password", server.password(), true);
    QDir(helper.getDataPath()).removeRecursively();
    QDir().mkpath(helper.getDataPath());

    UploadRig rig(m_env.home());
    ExtraSensor second(kSecondSerial);
    SimRecording recording;
    // Long enough to still run when the run reaches its categories' reloads; both sensors hold the
    // same samples, so one CSV tells both.
    QVERIFY(sizedRecording(4000, kId, &recording, QStringLiteral("528:4,275:2/2/2:2"), 120));
    QVERIFY(rig.hold(recording));
    QVERIFY(rig.hold(recording, -1, &second.sensor));
    // Paced as a real link delivers pages, so that the downloads outlast the sync's categories
    // however fast the host runs.
    SimulatedSensor::Faults paced;
    paced.pageIntervalMs = 5;
    QVERIFY(rig.plugIn(paced));
    QVERIFY(rig.plugIn(second));
    second.sensor.setFaults(paced);
    KitModel kits(nullptr, &rig.measurements);
    kits.setDeviceManager(&rig.pty.devices);
    CloudSyncModels models(&rig.measurements, &rig.pty.devices, &kits);
    CloudSyncWorker worker(&models, m_env.helper());
    worker.init();
    worker.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(worker.isOnline(), kWaitMs);

    Measurement* measurement = rig.newMeasurement(kId, { rig.serial(), kSecondSerial });
    QSignalSpy done(&rig.upload, &UploadController::uploadDone);
    QSignalSpy aborted(&rig.upload, &UploadController::uploadAborted);
    if (again) {
        rig.upload.uploadMeasurement(measurement);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 4 * kWaitMs);
        done.clear();
    }
    const int before = rig.sensor.pagesSent();
    rig.upload.uploadMeasurement(measurement);
    QTRY_VERIFY_WITH_TIMEOUT(rig.sensor.pagesSent() > before + 20, kWaitMs);

    if (sync) {
        LogCapture log;
        QSignalSpy complete(&worker, &CloudSyncWorker::syncComplete);
        worker.autoSync();
        QVERIFY(complete.wait(kWaitMs));
        // Neither its half-written data go to the store nor a store copy over them.
        QCOMPARE(log.count("it is skipped for this run"), 1);
    } else {
        QSignalSpy changed(&rig.measurements, &MeasurementController::measurementsChanged);
        rig.measurements.reloadStorables();
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, kWaitMs);
    }
    // The reloads came while both downloads ran (they take many times as long as a run).
    QCOMPARE(done.count(), 0);
    QVERIFY(rig.pty.devices.isDeviceOnline(rig.serial()));
    QVERIFY(rig.pty.devices.isDeviceOnline(kSecondSerial));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 4 * kWaitMs);
    QCOMPARE(aborted.count(), 0);
    QVERIFY(rig.pty.devices.isDeviceOnline(rig.serial()));
    QVERIFY(rig.pty.devices.isDeviceOnline(kSecondSerial));

    Measurement* listed = rig.measurements.getMeasurement(kId);
    QVERIFY(listed);
    QVERIFY(listed->isDeviceUploaded(rig.serial()));
    QVERIFY(listed->isDeviceUploaded(kSecondSerial));
    QString error;
    QVERIFY2(rig.storedMatches(kId, &error), qPrintable(error));
    QVERIFY2(rig.storedMatches(kId, &error, &second.sensor), qPrintable(error));
    const QStringList entries = QDir(helper.getDataPath() + "5e1").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(entries.filter(QRegularExpression("\\.(aside|replacing)$")), QStringList());
}

QTEST_MAIN(TestCloudSyncDeviceReload)
#include "tst_cloudsyncdevicereload_netns.moc"
