// A run of the cloud sync while a sensor's recording is being downloaded, against lighttpd with
// mod_webdav on port 80 of the program's own network namespace: the reload of the sensor records
// that ends the run's Devices category drops every link, so the download ends as aborted.
#include "cloudsyncmodels.h"
#include "cloudsyncworker.h"
#include "helper.h"
#include "kitmodel.h"
#include "testenv.h"
#include "uploadrig.h"
#include "webdavtestserver.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWaitMs = 60000;
constexpr quint64 kId = 0x5e1;
}

class TestCloudSyncDeviceReload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void downloadEndsAbortedByTheDevicesReload();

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

void TestCloudSyncDeviceReload::downloadEndsAbortedByTheDevicesReload()
{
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

    UploadRig rig(m_env.home());
    SimRecording recording;
    // Long enough to still run when the run reaches its Devices category.
    QVERIFY(sizedRecording(4000, kId, &recording, QStringLiteral("528:4,275:2/2/2:2"), 120));
    QVERIFY(rig.hold(recording));
    // Paced as a real link delivers pages, so that the download outlasts the sync's earlier
    // categories however fast the host runs.
    SimulatedSensor::Faults paced;
    paced.pageIntervalMs = 5;
    QVERIFY(rig.plugIn(paced));
    KitModel kits(nullptr, &rig.measurements);
    kits.setDeviceManager(&rig.pty.devices);
    CloudSyncModels models(&rig.measurements, &rig.pty.devices, &kits);
    CloudSyncWorker worker(&models, m_env.helper());
    worker.init();
    worker.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(worker.isOnline(), kWaitMs);

    Measurement* measurement = rig.newMeasurement(kId, { rig.serial() });
    QSignalSpy done(&rig.upload, &UploadController::uploadDone);
    QSignalSpy aborted(&rig.upload, &UploadController::uploadAborted);
    const int before = rig.sensor.pagesSent();
    rig.upload.uploadMeasurement(measurement);
    QTRY_VERIFY_WITH_TIMEOUT(rig.sensor.pagesSent() > before + 20, kWaitMs);

    QSignalSpy complete(&worker, &CloudSyncWorker::syncComplete);
    worker.autoSync();
    QVERIFY(complete.wait(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(aborted.count(), 1, kWaitMs);
    QCOMPARE(done.count(), 0);
}

QTEST_MAIN(TestCloudSyncDeviceReload)
#include "tst_cloudsyncdevicereload_netns.moc"
