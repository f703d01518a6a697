#include "firmwareupdater.h"
#include "talokit.h"
#include "testenv.h"
#include "usbhost.h"

#include <QtTest>

// The firmware updater finds only sensors waiting in their boot loader; a TALO kit names its left
// and right sensors by hexadecimal serial in its attributes.
class TestEditionStandIns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bootloaderPortsOnly();
    void taloKitSerials_data();
    void taloKitSerials();

private:
    TestEnv m_env;
};

void TestEditionStandIns::bootloaderPortsOnly()
{
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    ports->add("/dev/ttyUSB0");  // a running sensor
    ports->add("/dev/ttyUSB1", PortEnumerator::SensorVendorId, PortEnumerator::BootloaderProductId);
    ports->add("/dev/ttyUSB2", 0x1234, PortEnumerator::BootloaderProductId);  // another maker's device
    ports->add("/dev/ttyUSB3", PortEnumerator::SensorVendorId, PortEnumerator::BootloaderProductId);

    FirmwareUpdater alone;
    alone.setPortEnumerator(ports);
    QCOMPARE(alone.bootloaderPorts(), QStringList({ "/dev/ttyUSB1", "/dev/ttyUSB3" }));

    // With links known to the interface manager, a port that is no link stays listed.
    UsbHost host;
    MessageScheduler scheduler(&host.devices);
    FirmwareUpdater updater(&scheduler);
    updater.setPortEnumerator(ports);
    QCOMPARE(updater.bootloaderPorts(), QStringList({ "/dev/ttyUSB1", "/dev/ttyUSB3" }));
}

void TestEditionStandIns::taloKitSerials_data()
{
    QTest::addColumn<QVariant>("left");
    QTest::addColumn<QVariant>("right");
    QTest::addColumn<quint64>("leftSerial");
    QTest::addColumn<quint64>("rightSerial");
    QTest::newRow("both set") << QVariant("a1b2c3d4e5f6") << QVariant("10") << quint64(0xa1b2c3d4e5f6) << quint64(16);
    QTest::newRow("absent") << QVariant() << QVariant() << quint64(0) << quint64(0);
    QTest::newRow("not hexadecimal") << QVariant("left foot") << QVariant("") << quint64(0) << quint64(0);
}

void TestEditionStandIns::taloKitSerials()
{
    QFETCH(QVariant, left);
    QFETCH(QVariant, right);
    QFETCH(quint64, leftSerial);
    QFETCH(quint64, rightSerial);
    TaloKit kit;
    if (left.isValid())
        kit.setKitAttribute(TaloKit::ATTR_LEFT_SERIAL, left);
    if (right.isValid())
        kit.setKitAttribute(TaloKit::ATTR_RIGHT_SERIAL, right);
    QCOMPARE(kit.getLeftSerial(), leftSerial);
    QCOMPARE(kit.getRightSerial(), rightSerial);
    // A copy for a measurement keeps the class and the serials.
    QScopedPointer<TaloKit> copy(TaloKit::clone(&kit));
    QVERIFY(copy);
    QCOMPARE(copy->getLeftSerial(), leftSerial);
    QVERIFY(!TaloKit::clone(nullptr));
}

QTEST_GUILESS_MAIN(TestEditionStandIns)
#include "tst_editionstandins.moc"
