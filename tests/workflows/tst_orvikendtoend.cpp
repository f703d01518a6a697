// An ORVIK measurement end to end with two simulated sensors on pseudo-terminals, found by the USB
// scan: set up at 100 Hz with the accelerometer, started together, stopped, downloaded through the
// upload controller; the stored tracks equal the sensors' CSVs and the measurement's kit is uploaded.
// Every track combination the recording dialogue offers downloads whole, the orientation ones at the
// 200 Hz they force.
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

// Serial of the extra sensor; the sensors are looked up by serial, so it has to differ from the
// rig's own.
constexpr quint64 kSecond = 0x0E02;
// The first test uses this id itself, while everyTrackChoiceDownloadsWhole() counts up from 0x100
// above it, so recordings in the shared home do not collide.
constexpr quint64 kMeasurementId = 0x0E1000;

}

// Qt Test runs the private slots in the order of their declaration. The class is declared in a
// source file, so its moc output has to be included at the end.
class TestOrvikEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordsAndDownloadsTheConfiguredTracks();
    void everyTrackChoiceDownloadsWhole_data();
    void everyTrackChoiceDownloadsWhole();

private:
    // One environment serves all the tests, so files left by one row are still there for the next.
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

// Follows one measurement over two sensors and checks it on both sides: what each simulated sensor
// holds, then what the host stored for it. The QTRY macros keep the event loop turning while they
// wait.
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

    // Watches from before the setup until after the stop, so a failure in either phase shows in
    // the single count check below.
    QSignalSpy failed(&orvik, &SetupController::setupFailed);
    // The first eight flags are the dialogue's check boxes in the order listed in
    // everyTrackChoiceDownloadsWhole_data(): here the accelerometer alone. The last argument is
    // the rate in Hz.
    const QString kitId = orvik.setupOrvik(measurement, true, false, false, false, false, false, false, false, true,
                                           false, false, 100);
    // setupOrvik() returns the kit id as hexadecimal text, so it is converted before the lookup.
    // The kit is kept to check its state after the upload.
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

    // The spy has to exist before the upload starts, or an early signal would be missed. Two
    // signals are expected, one for each sensor.
    QSignalSpy done(&rig.upload, &UploadController::uploadDone);
    rig.upload.uploadMeasurement(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
    for (SimulatedSensor* sensor : sensors) {
        const SimRecording& recorded = sensor->heldRecordings().last();
        QCOMPARE(recorded.measurementId, kMeasurementId);
        QCOMPARE(recorded.baseFrequency, quint16(100));
        // The recording holds three tracks although one motion box was set; the stored list must
        // show the same number.
        QCOMPARE(recorded.tracks.size(), 3);
        for (const SimRecording::Track& track : recorded.tracks)
            QCOMPARE(track.downSampling, quint16(1));
        QVERIFY(measurement->isDeviceUploaded(sensor->values().serial));
        // Both sensors recorded under the one id: their CSVs are compared one after the other.
        QString error;
        QVERIFY2(recorded.writeCsv(rig.csvOf(kMeasurementId), &error), qPrintable(error));
        QVERIFY2(rig.storedMatches(kMeasurementId, &error, sensor), qPrintable(error));
        // Stored tracks are addressed by serial and measurement id together, which keeps the two
        // sensors apart under the one id.
        TrackList stored(sensor->values().serial, kMeasurementId);
        QVERIFY(stored.loadFromDisk());
        QCOMPARE(stored.getTrackIds().size(), 3);
        stored.deleteAllTracks();
    }
    QCOMPARE(measurement->getSamplingRate(), quint16(100));
    // Waited for rather than compared at once, because the kit may reach the uploaded state after
    // the second uploadDone.
    QTRY_COMPARE(kit->getKitAttribute(OrvikKit::ATTR_KIT_STATE).toInt(), int(OrvikKit::STATE_UPLOADED));
    Store::drop();
}

// Each row pairs eight check boxes with a rate. The column names must match the QFETCH names in
// the test, and the position in the vector decides which setupOrvik() flag is set.
void TestOrvikEndToEnd::everyTrackChoiceDownloadsWhole_data()
{
    QTest::addColumn<QVector<bool>>("choice");
    QTest::addColumn<int>("frequency");
    // The dialogue's check boxes: accelerometer, gyroscope, magnetometer, orientation 6 axes,
    // orientation 9 axes, pressure, temperature, high sensitivity.
    QTest::newRow("gyroscope, orientation 6 axes") << QVector<bool> { 0, 1, 0, 1, 0, 0, 0, 0 } << 200;
    QTest::newRow("all motion, orientation 6 axes") << QVector<bool> { 1, 1, 0, 1, 0, 0, 0, 0 } << 200;
    QTest::newRow("orientation 9 axes") << QVector<bool> { 0, 0, 0, 0, 1, 0, 0, 0 } << 200;
    QTest::newRow("magnetometer, orientation 6 and 9 axes") << QVector<bool> { 0, 0, 1, 1, 1, 0, 0, 0 } << 200;
    QTest::newRow("magnetometer 200 Hz") << QVector<bool> { 1, 1, 1, 0, 0, 0, 0, 0 } << 200;
    QTest::newRow("magnetometer 100 Hz") << QVector<bool> { 0, 0, 1, 0, 0, 0, 0, 0 } << 100;
    // Indexes 0, 5 and 6 are set: accelerometer, pressure and temperature. No orientation box is
    // ticked, so the row stays at 100 Hz.
    QTest::newRow("pressure, temperature") << QVector<bool> { 1, 0, 0, 0, 0, 1, 1, 0 } << 100;
    QTest::newRow("high sensitivity 500 Hz") << QVector<bool> { 1, 1, 0, 0, 0, 0, 0, 1 } << 500;
    // High sensitivity is ticked here too, but with the orientation tracks the rate is 200 Hz, not
    // the 500 Hz of the row above.
    QTest::newRow("everything") << QVector<bool> { 1, 1, 1, 1, 1, 1, 1, 1 } << 200;
}

void TestOrvikEndToEnd::everyTrackChoiceDownloadsWhole()
{
    QFETCH(QVector<bool>, choice);
    QFETCH(int, frequency);
    // Static, so the count goes on from row to row: the first row gets 0x0E1101 and the ninth
    // 0x0E1109. A fresh id keeps a row from matching tracks stored by an earlier one.
    static quint64 nextId = kMeasurementId + 0x100;
    const quint64 id = ++nextId;
    UploadRig rig(m_env.home());
    QVERIFY(rig.plugIn());
    SetupControllerOrvik orvik(&rig.pty.scheduler, &rig.measurements);
    rig.measurements.addMeasurementOnHost(id);
    Measurement* measurement = rig.measurements.getMeasurement(id);
    QVERIFY(measurement);
    orvik.setupOrvik(measurement, choice[0], choice[1], choice[2], choice[3], choice[4], choice[5], choice[6],
                     choice[7], true, false, false, ushort(frequency));
    QTRY_COMPARE_WITH_TIMEOUT(rig.pty.devices.getDeviceBySerial(rig.serial())->getDeviceState(),
                              MovisorDevice::STATE_RUNNING, 15000);
    QVERIFY(rig.waitIdle());
    // Long enough for the records to fill several pages.
    QTest::qWait(1500);
    orvik.stopRecording(measurement);
    QTRY_COMPARE_WITH_TIMEOUT(rig.sensor.heldRecordings().size(), 1, 15000);
    QVERIFY(rig.waitIdle());
    const SimRecording& recorded = rig.sensor.heldRecordings().last();
    QCOMPARE(recorded.measurementId, id);
    // With a single page the download would never have to join data across a page boundary.
    QVERIFY(recorded.dataPages().size() >= 2);
    QString error;
    QVERIFY2(recorded.writeCsv(rig.csvOf(id), &error), qPrintable(error));

    // Created before the upload so that it sees the reports from the start.
    UploadReports reports;
    QSignalSpy done(&rig.upload, &UploadController::uploadDone);
    QSignalSpy aborted(&rig.upload, &UploadController::uploadAborted);
    rig.upload.uploadMeasurement(measurement);
    // An abort ends the wait as well, so a failed download is reported by the check on aborted
    // below instead of by a 30 second timeout.
    QTRY_VERIFY_WITH_TIMEOUT(done.count() + aborted.count() > 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(reports.done() + reports.abortedBatches() > 0, 10000);
    QCOMPARE(aborted.count(), 0);
    QCOMPARE(reports.textAt(reports.spy.size() - 1), QStringLiteral("all downloads done"));
    // Every sample the sensor recorded, as the host keeps it.
    QVERIFY2(rig.storedMatches(id, &error), qPrintable(error));
    Store::drop();
}

// Runs on a QCoreApplication: there is an event loop for the waits but no need for a display.
QTEST_GUILESS_MAIN(TestOrvikEndToEnd)
#include "tst_orvikendtoend.moc"
