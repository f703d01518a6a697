// An ORVIK measurement end to end with two simulated sensors on pseudo-terminals, found by the USB
// scan: set up at 100 Hz with the accelerometer, started together, stopped, downloaded through the
// upload controller; the stored tracks equal the sensors' CSVs and the measurement's kit is uploaded.
#include "editionkits.h"
#include "helper.h"
#include "orvikkit.h"
#include "orvikkitmodel.h"
#include "setupcontrollerorvik.h"
#include "store.h"
#include "testenv.h"
#include "uploadrig.h"

#include <QtTest>

namespace {

constexpr quint64 kSecond = 0x0E02;
constexpr quint64 kMeasurementId = 0x0E1000;

}

class TestOrvikEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordsAndDownloadsTheConfiguredTracks();

private:
    TestEnv m_env;
};

void TestOrvikEndToEnd::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(
            QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.info=false\n*.debug=false"));
    EditionKits::install();
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("ShowAllDeviceTypes", "true");
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", 0);
    QDir().mkpath(Helper::instance().getDataPath());
    QDir().mkpath(Helper::instance().getKitsPath());
}

void TestOrvikEndToEnd::recordsAndDownloadsTheConfiguredTracks()
{
    UploadRig rig(m_env.home());
    ExtraSensor second(kSecond);
    QVERIFY(rig.plugIn());
    QVERIFY(rig.plugIn(second));
    const QList<SimulatedSensor*> sensors { &rig.sensor, &second.sensor };
    SetupControllerOrvik orvik(&rig.pty.scheduler, &rig.measurements);
    rig.measurements.addMeasurementOnHost(kMeasurementId);
    Measurement* measurement = rig.measurements.getMeasurement(kMeasurementId);
    QVERIFY(measurement);
    OrvikKitModel kitsInMeasurement(nullptr, &rig.measurements, true);

    QSignalSpy failed(&orvik, &SetupController::setupFailed);
    const QString kitId = orvik.setupOrvik(measurement, true, false, false, false, false, false, false, false, true,
                                           false, false, 100);
    kitsInMeasurement.loadKitsForMeasurement(measurement);
    Kit* kit = kitsInMeasurement.getKitById(Helper::hexToQuint64(kitId));
    QVERIFY(kit);
    // Started together: both report running.
    for (SimulatedSensor* sensor : sensors) {
        const quint64 serial = sensor->values().serial;
        QTRY_COMPARE_WITH_TIMEOUT(rig.pty.devices.getDeviceBySerial(serial)->getDeviceState(),
                                  MovisorDevice::STATE_RUNNING, 15000);
        QCOMPARE(sensor->values().measurementId, kMeasurementId);
    }
    QVERIFY(rig.waitIdle());
    // More than a second of samples by each sensor's clock.
    for (SimulatedSensor* sensor : sensors)
        QTRY_VERIFY_WITH_TIMEOUT(sensor->recordingMs() >= 1600, 30000);

    orvik.stopRecording(measurement);
    for (SimulatedSensor* sensor : sensors)
        QTRY_COMPARE_WITH_TIMEOUT(sensor->heldRecordings().size(), 1, 15000);
    QVERIFY(rig.waitIdle());
    QCOMPARE(failed.count(), 0);

    QSignalSpy done(&rig.upload, &UploadController::uploadDone);
    rig.upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
    for (SimulatedSensor* sensor : sensors) {
        const SimRecording& recorded = sensor->heldRecordings().last();
        QCOMPARE(recorded.measurementId, kMeasurementId);
        QCOMPARE(recorded.baseFrequency, quint16(100));
        QCOMPARE(recorded.tracks.size(), 3);
        for (const SimRecording::Track& track : recorded.tracks)
            QCOMPARE(track.downSampling, quint16(1));
        QVERIFY(measurement->isDeviceUploaded(sensor->values().serial));
        // Both sensors recorded under the one id: their CSVs are compared one after the other.
        QString error;
        QVERIFY2(recorded.writeCsv(rig.csvOf(kMeasurementId), &error), qPrintable(error));
        QVERIFY2(rig.storedMatches(kMeasurementId, &error, sensor), qPrintable(error));
        TrackList stored(sensor->values().serial, kMeasurementId);
        QVERIFY(stored.loadFromDisk());
        QCOMPARE(stored.getTrackIds().size(), 3);
        stored.deleteAllTracks();
    }
    QCOMPARE(measurement->getSamplingRate(), quint16(100));
    QTRY_COMPARE(kit->getKitAttribute(OrvikKit::ATTR_KIT_STATE).toInt(), int(OrvikKit::STATE_UPLOADED));
    Store::drop();
}

QTEST_GUILESS_MAIN(TestOrvikEndToEnd)
#include "tst_orvikendtoend.moc"
