// A plain recording end to end: the simulated sensor on a pseudo-terminal, found by the USB scan,
// records under the new measurement's id and stops again.
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "movisordevice.h"
#include "recordcontroller.h"
#include "simflash.h"
#include "simulatedsensor.h"
#include "store.h"
#include "testenv.h"
#include "usbhost.h"

#include <QtEndian>
#include <QtTest>

// Takes a simulated sensor from being plugged in to a finished recording, then compares the
// signals, the sensor's flash and the stored measurement. The USB scan finds the pseudo-terminal,
// the first queries fetch the Bluetooth address, and only then is the recording started. That
// order matters, because the stored measurement is expected to list the identification belonging
// to that address.
class TestRecordingEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void recordsAndStopsUnderTheNewMeasurement();

private:
    TestEnv m_env;
};

void TestRecordingEndToEnd::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
    QDir().mkpath(Helper::instance().getDataPath());
}

void TestRecordingEndToEnd::cleanup()
{
    Store::drop();
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

void TestRecordingEndToEnd::recordsAndStopsUnderTheNewMeasurement()
{
    Helper::instance().setSetting("selectedApp", 0);
    // Locals are destroyed in reverse order, so the recorder goes first and the sensor last, after
    // everything that was built on it.
    SimulatedSensor sensor;
    PtyServer server(&sensor);
    UsbHost host;
    DeviceManager& devices = host.devices;
    MeasurementController measurements;
    MessageScheduler scheduler(&devices);
    RecordController recorder(&scheduler, &measurements);
    // The first queries of a new sensor, its Bluetooth address among them.
    connect(&devices, &DeviceManager::deviceConnected, &recorder, &AppController::requestDeviceFirmware);
    // Connected before the sensor is offered, so the end of its first queries can't be missed.
    QSignalSpy idle(&recorder, &AppController::isIdle);
    QVERIFY2(host.offer(server), qPrintable(server.errorString()));
    const quint64 serial = sensor.values().serial;
    QTRY_VERIFY_WITH_TIMEOUT(devices.isDeviceOnline(serial), 15000);
    // The queue may run empty more than once during these queries, so one or more is accepted.
    QTRY_VERIFY_WITH_TIMEOUT(idle.count() >= 1, 15000);
    MovisorDevice* device = devices.getDeviceBySerial(serial);
    QVERIFY(device && !device->getBtAddress().isEmpty());

    QSignalSpy started(&recorder, &RecordController::recordingStarted);
    QSignalSpy stopped(&recorder, &RecordController::recordingStopped);
    recorder.startRecording();
    // Available as soon as the call returns, before the sensor has answered anything.
    const quint64 id = recorder.getLastMeasurementId();
    QVERIFY(id != 0);
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 15000);
    QCOMPARE(started.first().first().toULongLong(), serial);
    QCOMPARE(sensor.values().state, quint8(SimulatedSensor::StateRecording));
    QCOMPARE(device->getDeviceState(), MovisorDevice::STATE_RUNNING);

    recorder.stopRecording();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 15000);
    QCOMPARE(stopped.first().first().toULongLong(), serial);
    QCOMPARE(sensor.values().state, quint8(SimulatedSensor::StateIdle));

    // One closed allocation-table entry, under the new measurement's id.
    const QByteArray table = sensor.flash().readPage(SimFlash::pageNumber(0, 1, 0));
    // An entry begins with the measurement id as eight big-endian bytes.
    QCOMPARE(qFromBigEndian<quint64>(table.constData()), id);
    // Erased flash reads as FF, so bytes 14 to 17 would still be FF if the stop had not closed the
    // entry.
    QVERIFY(table.mid(14, 4) != QByteArray(4, char(0xFF)));
    // The second entry is still erased: the start and stop used exactly one.
    QCOMPARE(table.mid(SimFlash::TableEntrySize, SimFlash::TableEntrySize),
             QByteArray(SimFlash::TableEntrySize, char(0xFF)));

    // The stored measurement lists the sensor and its Bluetooth identification.
    const QString file = Helper::instance().getDataPath() + Helper::toHex(id) + ".pwm";
    QTRY_VERIFY(QFile::exists(file));
    Measurement stored(nullptr, id);
    // Loaded again on each try, since the file may exist before the sensor has been saved in it.
    QTRY_VERIFY(stored.loadFromDisk() && stored.getDeviceSerials() == QList<quint64>({ serial }));
    QCOMPARE(stored.getTrackIDsForMeasurement(), QStringList({ device->getBtIdentification() }));
}

QTEST_GUILESS_MAIN(TestRecordingEndToEnd)
#include "tst_recordingendtoend.moc"
