/*
 * Checks the way from a WiFi bridge's two connections, data and heartbeat, to a sensor record in
 * the device manager. A test may first change settings, then calls startManager() to build the two
 * managers and connectBridge() to dial the receiver's ports; the sensor then comes online under
 * its serial. From there the tests send commands, silence the bridge, close it or hold the link
 * back, and watch the record and the link count follow. The last one uses a separate simulator
 * process as the bridge.
 */
#include "devicemanager.h"
#include "fakeprograms.h"
#include "helper.h"
#include "interfacemanager.h"
#include "messageframe.h"
#include "movisordevice.h"
#include "simulatedsensor.h"
#include "simwifibridge.h"
#include "store.h"
#include "testenv.h"
#include "wifireceiver.h"

#include <QProcess>
#include <QtTest>

// A simulated sensor behind a simulated WiFi bridge, reached through the interface manager over
// loopback.
class TestWifiBridge : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void bridgedSensorIsBoundAndAnswers();
    void silentBridgeIsDroppedAtTheTwelfthMiss();
    void closedDataConnectionTakesTheSensorOffline();
    void withoutAutoConnectTheLinkWaits();
    void programActsAsBridge();

private:
    void startManager();
    void connectBridge();

    TestEnv m_env;
    FakePrograms m_programs;
    // Null until startManager() has run, which a skipped test may never reach. The four objects
    // are deleted in cleanup().
    DeviceManager* m_devices = nullptr;
    InterfaceManager* m_manager = nullptr;
    SimulatedSensor* m_sensor = nullptr;
    SimWifiBridge* m_bridge = nullptr;
};

void TestWifiBridge::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral(
        "vn.*.debug=false\nvn.*.info=false\nvn.*.warning=false\ndefault.debug=false"));
    // Every bridge answers the host's ping in 12.3 ms.
    QVERIFY(m_programs.add(QStringLiteral("ping"),
                           "[ \"$1\" = 127.0.0.1 ] || exit 1\n"
                           "for i in 1 2 3 4 5; do echo \"64 bytes from $1: time=12.3 ms\"; done"));
}

void TestWifiBridge::init()
{
    Helper::instance().setSetting("Network/WifiReceiverActive", true);
    Helper::instance().setSetting("Interfaces/AutoConnectWifi", true);
    // Free ports of this test's own.
    Helper::instance().setSetting("Network/WifiBridgeTcpPortData", 0);
    // Port 0 lets the system choose a free one; the numbers it chose are read back from the
    // receiver.
    Helper::instance().setSetting("Network/WifiBridgeTcpPortHeartBeat", 0);
    // The silent-bridge test sits through twelve of these intervals and gives them 20 s in all, so
    // a longer interval needs a longer wait there.
    Helper::instance().setSetting("Network/WifiHeartBeatInterval", 100);
    m_sensor = new SimulatedSensor;
    m_bridge = new SimWifiBridge(m_sensor);
    // As a signed byte 0xE2 is 226 - 256 = -30, the value the tests expect in the sensor record.
    m_bridge->setQuality(qint8(0xE2));
}

void TestWifiBridge::startManager()
{
    // Not part of init(), so that a test can change settings before the managers are created.
    m_devices = new DeviceManager;
    m_manager = new InterfaceManager;
    m_manager->stopScan();
    // The managers are linked both ways: links report to the devices, and writeToDevice() needs
    // the way back to a link.
    m_manager->setDeviceManager(m_devices);
    m_devices->setInterfaceManager(m_manager);
    QVERIFY(m_manager->wifiReceiver());
    QVERIFY(m_manager->wifiReceiver()->dataPort() != 0);
    QVERIFY(m_manager->wifiReceiver()->heartbeatPort() != 0);
}

void TestWifiBridge::connectBridge()
{
    // The spy is in place before the connection is begun, so the signal cannot be missed.
    QSignalSpy connected(m_bridge, &SimWifiBridge::connected);
    m_bridge->connectToHost(QHostAddress::LocalHost, m_manager->wifiReceiver()->dataPort(),
                            m_manager->wifiReceiver()->heartbeatPort());
    QVERIFY(connected.wait(10000));
}

void TestWifiBridge::cleanup()
{
    // The bridge goes before the sensor it was given a pointer to.
    delete m_bridge;
    delete m_sensor;
    delete m_manager;
    delete m_devices;
    // init() does not set these two. Left as they are, they would be deleted a second time after a
    // test that is skipped before startManager().
    m_manager = nullptr;
    m_devices = nullptr;
    Store::drop();
    Helper::instance().setSetting("Network/WifiReceiverActive", false);
    Helper::instance().setSetting("Interfaces/AutoConnectWifi", false);
}

void TestWifiBridge::bridgedSensorIsBoundAndAnswers()
{
    startManager();
    connectBridge();
    const quint64 serial = m_sensor->values().serial;
    QTRY_VERIFY_WITH_TIMEOUT(m_devices->isDeviceOnline(serial), 10000);
    MovisorDevice* device = m_devices->getDeviceBySerial(serial);
    QVERIFY(device);
    QVERIFY(device->isWifiConnected());
    const QString identifier = QStringLiteral("127.0.0.1_%1").arg(m_bridge->dataLocalPort());
    QVERIFY(m_manager->hasInterface(identifier));
    QCOMPARE(m_manager->serialsOfInterface(identifier), QList<quint64> { serial });

    // Created once the sensor is bound, so that the first frame it records is the answer to the
    // command below and not the serial answer.
    QSignalSpy frames(m_devices, &DeviceManager::receivedMessageFromDevice);
    m_devices->writeToDevice(serial, MessageFrame::compose(9, "<GetFirmware>", QByteArray()));
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 10000);
    QCOMPARE(frames.first().at(0).toULongLong(), serial);
    QVERIFY(frames.first().at(1).toByteArray().contains(m_sensor->values().firmware));

    // The bridge's quality byte 0xE2 and its ping time reach the sensor record.
    QTRY_COMPARE_WITH_TIMEOUT(device->getWifiQuality(), qint8(-30), 10000);
    // The number comes from the ping program set up in initTestCase().
    QTRY_COMPARE_WITH_TIMEOUT(device->getPingTime(), 12.3, 20000);
}

void TestWifiBridge::silentBridgeIsDroppedAtTheTwelfthMiss()
{
    startManager();
    connectBridge();
    const quint64 serial = m_sensor->values().serial;
    QTRY_VERIFY_WITH_TIMEOUT(m_devices->isDeviceOnline(serial), 10000);
    MovisorDevice* device = m_devices->getDeviceBySerial(serial);
    // A real quality has to be in before the bridge falls silent; it is the value the list of
    // reports is checked against further down.
    QTRY_COMPARE_WITH_TIMEOUT(device->getWifiQuality(), qint8(-30), 10000);

    // Every check reports a quality; the misses report 0 and the twelfth in a row drops the bridge.
    QList<qint8> reported;
    connect(m_manager->wifiReceiver(), &WifiReceiver::newLinkQuality, this,
            [&reported](QHostAddress, qint8 quality) { reported.append(quality); });
    QSignalSpy dropped(m_manager->wifiReceiver(), &WifiReceiver::hostDisconnected);
    m_bridge->setAnswering(false);
    QVERIFY(dropped.wait(20000));
    QVERIFY(reported.size() >= 12);
    QCOMPARE(reported.mid(reported.size() - 12), QVector<qint8>(12, 0).toList());
    // The entry before the last twelve must be a real quality, which pins the number of misses to
    // exactly twelve. With -30 and twelve zeros the size is 13 and entry 0 is -30; a thirteenth
    // zero would fail here. A list of just twelve has no such entry.
    QVERIFY(reported.size() == 12 || reported.at(reported.size() - 13) == qint8(-30));

    QTRY_VERIFY_WITH_TIMEOUT(!m_devices->isDeviceOnline(serial), 10000);
    QVERIFY(!device->isWifiConnected());
    QCOMPARE(m_manager->numberOfConnectedInterfaces(), 0);
    // The receiver has to let go of the data connection too, not only of the link built on it.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->wifiReceiver()->dataConnections(), 0, 10000);
}

void TestWifiBridge::closedDataConnectionTakesTheSensorOffline()
{
    startManager();
    connectBridge();
    const quint64 serial = m_sensor->values().serial;
    QTRY_VERIFY_WITH_TIMEOUT(m_devices->isDeviceOnline(serial), 10000);
    // Here the bridge closes the connection itself, so no heartbeat has to be missed first.
    m_bridge->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!m_devices->isDeviceOnline(serial), 10000);
    // Checked without a further wait: once the sensor is offline its link must be gone already.
    // Only the receiver's own count is given time.
    QCOMPARE(m_manager->numberOfConnectedInterfaces(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->wifiReceiver()->dataConnections(), 0, 10000);
}

void TestWifiBridge::withoutAutoConnectTheLinkWaits()
{
    // Overrides what init() has set, and does so before the managers exist.
    Helper::instance().setSetting("Interfaces/AutoConnectWifi", false);
    startManager();
    // Watches the sensor from before the bridge connects, so even a serial query sent at once
    // would be counted.
    QSignalSpy commands(m_sensor, &SimulatedSensor::commandHandled);
    connectBridge();
    const QString identifier = QStringLiteral("127.0.0.1_%1").arg(m_bridge->dataLocalPort());
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->knowsInterface(identifier), 10000);
    // The link is known by name but not connected, and the sensor has not been asked anything.
    QVERIFY(!m_manager->hasInterface(identifier));
    QCOMPARE(commands.count(), 0);
    // An explicit request connects it and asks the serial.
    m_manager->connectAllInterfaces();
    QTRY_VERIFY_WITH_TIMEOUT(m_devices->isDeviceOnline(m_sensor->values().serial), 10000);
}

void TestWifiBridge::programActsAsBridge()
{
    const QString program = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sensorsim");
    if (!QFileInfo::exists(program))
        QSKIP("varnel-sensorsim is not built");
    startManager();
    QProcess process;
    // The serial is passed in hexadecimal without a prefix and the quality as a signed decimal.
    // The bridge made in init() stays unconnected in this test.
    process.start(program, { "--bridge", "127.0.0.1", "--bridge-data-port",
                             QString::number(m_manager->wifiReceiver()->dataPort()),
                             "--bridge-heartbeat-port",
                             QString::number(m_manager->wifiReceiver()->heartbeatPort()),
                             "--serial", "c0ffee02", "--quality", "-42" });
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_devices->isDeviceOnline(0xC0FFEE02), 10000);
    MovisorDevice* device = m_devices->getDeviceBySerial(0xC0FFEE02);
    QTRY_COMPARE_WITH_TIMEOUT(device->getWifiQuality(), qint8(-42), 10000);
    process.terminate();
    // The process must have ended before the last check, since its end is what closes the
    // connections.
    QVERIFY(process.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!m_devices->isDeviceOnline(0xC0FFEE02), 10000);
}

QTEST_GUILESS_MAIN(TestWifiBridge)
#include "tst_wifibridge.moc"
