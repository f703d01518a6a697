#include "devicesmodel.h"
#include "filtereddevicesmodel.h"
#include "helper.h"
#include "movisordevice.h"
#include "ptysensorrig.h"
#include "store.h"
#include "testenv.h"

#include <QtTest>

// A simulated sensor on a pseudo-terminal, found by the USB scan: the link asks its serial, the
// setup controller its firmware, and the sensor shows in the lists of its edition.
class TestSensorSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void connectedSensorIsListed_data();
    void connectedSensorIsListed();

private:
    TestEnv m_env;
};

void TestSensorSetup::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

void TestSensorSetup::cleanup()
{
    Store::drop();
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

void TestSensorSetup::connectedSensorIsListed_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<int>("onlineRows");
    // Sensors of the SOLKA edition are not asked for their Bluetooth address.
    QTest::addColumn<QString>("btAddress");
    QTest::newRow("sensor of the edition") << QByteArray("200101120000K1MB") << 1 << "12345678ab";
    QTest::newRow("sensor of another edition") << QByteArray("200101120000L1MB") << 0 << "";
}

void TestSensorSetup::connectedSensorIsListed()
{
    QFETCH(QByteArray, firmware);
    QFETCH(int, onlineRows);
    QFETCH(QString, btAddress);
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("ShowAllDeviceTypes", "false");

    SimulatedSensor sensor;
    sensor.values().firmware = firmware;
    QSignalSpy handled(&sensor, &SimulatedSensor::commandHandled);
    PtySensorRig rig(&sensor);
    DeviceManager& devices = rig.devices;
    QSignalSpy connected(&devices, &DeviceManager::deviceConnected);
    QSignalSpy idle(&rig.setup, &AppController::isIdle);
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));

    const quint64 serial = sensor.values().serial;
    const QString serialText = Helper::toHex(serial);
    QTRY_VERIFY_WITH_TIMEOUT(devices.getDeviceBySerial(serial)
                                     && devices.getDeviceBySerial(serial)->getFirmware() == QString(firmware),
                             15000);
    // The serial first, then the firmware (a slow machine may see either sent again).
    QList<QByteArray> tags;
    for (const QVariantList& args : qAsConst(handled))
        tags << args.at(0).toByteArray();
    QCOMPARE(tags.value(0), QByteArray("<GetSerial>"));
    QVERIFY(tags.contains("<GetFirmware>"));
    QVERIFY(tags.indexOf("<GetFirmware>") > tags.lastIndexOf("<GetSerial>"));
    QCOMPARE(connected.count(), 1);
    QCOMPARE(connected.at(0).at(0).toULongLong(), serial);

    FilteredDevicesModel* online = devices.getOnlineDevicesModel();
    QCOMPARE(online->getCount(), onlineRows);
    if (onlineRows == 1)
        QCOMPARE(online->data(online->index(0, 0), DevicesModel::DeviceSerialRole).toString(), serialText);
    QCOMPARE(devices.getDevicesModel()->getSerials(), QStringList({ serialText }));
    QVERIFY(devices.getDeviceBySerial(serial)->isUsbConnected());

    // The record is stored under the session's devices folder, with the firmware the sensor gave,
    // named by serial and Bluetooth address once all the first queries are answered.
    QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, 15000);
    QCOMPARE(devices.getDeviceBySerial(serial)->getBtAddress(), btAddress);
    const QString path = m_env.storageRoot() + "Devices/" + serialText + "_" + btAddress + ".pwd";
    QTRY_VERIFY(QFile::exists(path));
    MovisorDevice stored;
    QVERIFY(stored.load(path, true));
    QCOMPARE(stored.getDeviceSerial(), serial);
    QCOMPARE(stored.getFirmware(), QString(firmware));
    QCOMPARE(connected.count(), 1);
}

QTEST_GUILESS_MAIN(TestSensorSetup)
#include "tst_sensorsetup.moc"
