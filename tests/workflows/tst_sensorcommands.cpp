// End to end: the one-command slots of the controllers against the simulated sensor on a
// pseudo-terminal, found by the USB scan. The sensor's log of handled commands is the witness.
#include "helper.h"
#include "messages/message.h"
#include "movisordevice.h"
#include "ptysensorrig.h"
#include "store.h"
#include "testenv.h"

#include <QtEndian>
#include <QtTest>

namespace {

using Command = QPair<QByteArray, QByteArray>;

QList<Command> commandsOf(const QSignalSpy& spy, int from = 0)
{
    QList<Command> commands;
    for (int i = from; i < spy.count(); ++i)
        commands << Command(spy.at(i).at(0).toByteArray(), spy.at(i).at(1).toByteArray());
    return commands;
}

Command command(const char* tag, const QByteArray& args = QByteArray())
{
    return Command(QByteArray(tag), args);
}

QList<Command> stateQueries(bool chargingCurrent)
{
    QList<Command> queries { command("<GetLastAddr>"), command("<GetIsCharging>"), command("<GetState>"),
                             command("<GetBatVoltage>") };
    if (chargingCurrent)
        queries << command("<GetChgCurrent>");
    return queries << command("<GetFeatures>");
}

}

class TestSensorCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void slotsReachTheSensorInOrder();

private:
    TestEnv m_env;
};

void TestSensorCommands::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    Helper::instance().setSetting("selectedApp", 0);
}

void TestSensorCommands::cleanupTestCase()
{
    Message::setAnswerTimeScale(1.0);
    Store::drop();
}

void TestSensorCommands::slotsReachTheSensorInOrder()
{
    SimulatedSensor sensor;
    sensor.values().charging = true;
    sensor.values().batteryMilliVolt = 4012;
    sensor.values().features = quint64(1) << 3;
    sensor.values().belts = { { "C0FFEE123456", "t2", -61, "Belt A" } };
    QSignalSpy handled(&sensor, &SimulatedSensor::commandHandled);
    PtySensorRig rig(&sensor);
    DeviceManager& devices = rig.devices;
    SetupController& setup = rig.setup;
    QSignalSpy idle(&setup, &AppController::isIdle);
    QSignalSpy belts(&setup, &AppController::HeartBeltFound);

    // A connected sensor is asked for its state, then its firmware, then its Bluetooth address.
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));
    const quint64 serial = sensor.values().serial;
    const QString serialText = Helper::toHex(serial);
    QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, 20000);
    const QList<Command> initial = stateQueries(false) << command("<GetFirmware>") << command("<GetBtAddr>");
    QCOMPARE(commandsOf(handled, 1), initial);
    MovisorDevice* device = devices.getDeviceBySerial(serial);
    QVERIFY(device);
    QCOMPARE(device->getFirmware(), QString::fromLatin1(sensor.values().firmware));
    QCOMPARE(device->getBatteryVoltage(), ushort(4012));
    QCOMPARE(device->getDeviceState(), MovisorDevice::STATE_IDLE);
    QCOMPARE(device->getDeviceFeatures(), quint64(1) << 3);
    QVERIFY(device->isCharging());
    QCOMPARE(device->getBtAddress(), Helper::toHex(sensor.values().btAddress));

    // Every slot's command, with its arguments, in the order scheduled.
    const int before = handled.count();
    // Feature 11 (recording light): switching the record feature on would start a recording.
    setup.setDeviceFeature(serialText, 11, true);
    setup.setFeature(3, false);
    setup.setPowerManager(1);
    setup.storeSettings(serialText);
    setup.storeSettings();
    setup.requestDecaConfig(serial);
    setup.setDecaRole(serialText, true);
    setup.requestBluetoothAddress(serial);
    setup.requestDeviceStateQml(serialText);
    const quint64 measurementId = setup.scheduleSetMeasurementId();
    setup.deleteEventLog();
    setup.requestEventLog();
    setup.deleteMeasurementsOnAllDevices();
    setup.rebootAllDevicesToFirmware();
    setup.powerOffAllDevices();
    QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 2, 20000);
    QList<Command> expected { command("<SetFeature>", "\x0b\x01"), command("<SetFeature>", QByteArray("\x03\x00", 2)),
                              command("<SetPowerMan>", QByteArray("\x00\x01", 2)), command("<StoreSettings>"),
                              command("<StoreSettings>"), command("<GetDecaEUI>"), command("<GetDecaNID>"),
                              command("<SetFeature>", "\x1b\x01"), command("<SetFeature>", QByteArray("\x1c\x00", 2)) };
    QByteArray id(8, 0);
    qToBigEndian(measurementId, id.data());
    expected << stateQueries(true) << command("<GetBtAddr>") << stateQueries(true) << command("<SetMeasID>", id)
             << command("<DeleteBlock>", QByteArray("\x00\x00\x02\x00", 4));
    const QList<Command> sent = commandsOf(handled, before);
    QVERIFY(sent.size() > expected.size() + 3);
    QCOMPARE(sent.mid(0, expected.size()), expected);
    // The event log is read page by page from its first page on, until a page holds no entry.
    const QList<Command> eventLog = sent.mid(expected.size(), sent.size() - expected.size() - 3);
    QVERIFY(!eventLog.isEmpty());
    QCOMPARE(eventLog.first(), command("<GetFlashPage>", QByteArray("\x00\x00\x02\x00", 4)));
    for (const Command& page : eventLog)
        QCOMPARE(page.first, QByteArray("<GetFlashPage>"));
    QCOMPARE(sent.mid(sent.size() - 3), QList<Command>({ command("<DelMeas>"), command("<Reboot>", QByteArray(2, 0)),
                                                          command("<PowerOff>") }));
    QCOMPARE(sensor.values().features, (quint64(1) << 11) | (quint64(1) << 27));
    QCOMPARE(device->getDeviceFeatures(), (quint64(1) << 11) | (quint64(1) << 27));
    QCOMPARE(sensor.values().powerOffs, 1);
    QCOMPARE(sensor.values().measurementId, measurementId);

    // A scan: the belt the sensor pushes is announced, and the listener is done with it.
    setup.startBtleScanning();
    QTRY_COMPARE(belts.count(), 1);
    QCOMPARE(belts.at(0), QVariantList({ "C0FFEE123456", "t2", "-61", "Belt A" }));
    QTRY_VERIFY(setup.getMessageList(serial)->isEmpty());
    QCOMPARE(commandsOf(handled).last(), command("<StartBtleScan>"));
    // With no belt in reach nothing is pushed: the listener goes after its answer time (scaled).
    Message::setAnswerTimeScale(0.01);
    sensor.values().belts.clear();
    setup.startBtleScanning();
    QCOMPARE(setup.getMessageList(serial)->size(), 1);
    QTRY_VERIFY(sensor.values().btleScans >= 2);
    QTRY_VERIFY_WITH_TIMEOUT(setup.getMessageList(serial)->isEmpty(), 5000);
    QCOMPARE(belts.count(), 1);
}

QTEST_GUILESS_MAIN(TestSensorCommands)
#include "tst_sensorcommands.moc"
