// End to end: simulated sensors on pseudo-terminals, found by the USB scan, rebooted into their
// simulated bootloaders, flashed with the image that python3's http.server serves on loopback, and
// back online with the new firmware, as the firmware dialogue drives the updater.
#include "filedownloader.h"
#include "firmwarefetch.h"
#include "firmwareupdater.h"
#include "helper.h"
#include "httptestserver.h"
#include "messages/message.h"
#include "notificationhub.h"
#include "ptysensorrig.h"
#include "simbootloader.h"
#include "simthread.h"
#include "simulatedsensor.h"
#include "simusbdevice.h"
#include "store.h"
#include "usbsimsensor.h"
#include "testenv.h"

#include <QtTest>

// Lets a Faults value travel in a QVariant, which the data table of oneBootloaderFails needs for
// its column.
Q_DECLARE_METATYPE(SimBootloader::Faults)

namespace {

const QString kBranch = QStringLiteral("release_test");
// Both texts are 16 bytes long, the length an image gives to its firmware text at the start.
const QByteArray kOldFirmware = "180101120000K1MB";
const QByteArray kNewFirmware = "190101120000K1MB";
// Carries the same stamp as the head of the image, so the name offered and the firmware reported
// after the flash agree.
const QByteArray kImageName = "MovisorFirmware_190101120000K1MB.bin";
constexpr int kOrvik = 0;
constexpr int kRunTimeoutMs = 60000;

// An image whose first 16 bytes are the firmware text the sensor reports after the flash.
QByteArray imageBytes(int size)
{
    // The filler byte at index i is i * 7 + 1 modulo 256, so index 16 holds 113 and index 17 holds
    // 120. The pattern repeats only after 256 bytes, which makes lost or shifted bytes show up
    // when the received image is compared.
    QByteArray bytes(kNewFirmware);
    while (bytes.size() < size)
        bytes.append(char(bytes.size() * 7 + 1));
    return bytes.left(size);
}

// The image as the bootloader keeps it: padded with 0x1A to whole packets.
QByteArray padded(const QByteArray& image)
{
    // Rounds up to whole packets. If DataSize were 128, 1000 bytes would give (1000 + 127) / 128 =
    // 8 packets and 1024 - 1000 = 24 bytes of padding. An image that already fills its packets
    // gets none.
    const int packets = (image.size() + SimBootloader::DataSize - 1) / SimBootloader::DataSize;
    return image + QByteArray(packets * SimBootloader::DataSize - image.size(), 0x1A);
}

// The host side: the USB scan, a setup controller that queries each sensor that comes online, and
// the updater with the shared ports, its timers shortened.
struct Host : SetupHost
{
    explicit Host(QSharedPointer<FakePortEnumerator> ports)
        : SetupHost(ports)
    {
        updater.setPortEnumerator(ports);
        updater.setIntervals(100, 50, 300);
    }

    // Empty while the sensor is not online; oneBootloaderFails relies on that for the sensor that
    // does not come back.
    QString firmwareOf(quint64 serial) { return onlineFirmware(devices, serial); }

    // The order of these members matters: the scheduler points to devices in the base, which is
    // built first, and the updater points to the scheduler. Destruction runs the other way, so
    // neither outlives what it points to.
    MessageScheduler scheduler { &devices };
    FirmwareUpdater updater { &scheduler };
};

// The index of the first announcement whose text starts so, or -1.
int announcement(const QSignalSpy& spy, const QString& start)
{
    // Argument 0 of the progress signal is the text. Since only its start is compared, "Update
    // done" also finds "Update done, firmware not verified"; callers that care about the
    // difference compare the whole text afterwards.
    for (int i = 0; i < spy.count(); ++i)
        if (spy.at(i).at(0).toString().startsWith(start))
            return i;
    return -1;
}

}

// Each test builds its own port list, sensors and host, and init and cleanup run around every data
// row. What carries over between rows is the image, the settings and the download function, so a
// test that needs the server must call serve() before it fetches.
class TestFirmwareUpdateEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void automaticRun_data();
    void automaticRun();
    void manualRun_data();
    void manualRun();
    void oneBootloaderFails_data();
    void oneBootloaderFails();
    void sensorBackWithOtherFirmware();

private:
    // Starts the server with the newer image and points the settings at it.
    bool serve();

    TestEnv m_env;
    QScopedPointer<HttpTestServer> m_server;
    // Kept apart from m_server so that cleanup can still ask about the process once the server
    // object is gone. Zero means that the test started no server.
    qint64 m_serverPid = 0;
    QByteArray m_image;
};

void TestFirmwareUpdateEndToEnd::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
    Helper::instance().setSetting("selectedApp", kOrvik);
    m_image = imageBytes(1000);
    // Set on the class and not on an updater, so it holds for the updater of every Host built
    // later.
    FirmwareUpdater::setDownloadFunction(&FileDownloader::fetch);
}

void TestFirmwareUpdateEndToEnd::init()
{
    // An image fetched by an earlier row would otherwise still be on disk, and the next row could
    // pass without downloading anything.
    QDir(Helper::instance().getFirmwarePath()).removeRecursively();
}

bool TestFirmwareUpdateEndToEnd::serve()
{
    // The server has to exist before the settings are written, because they take its URL.
    m_server.reset(new HttpTestServer);
    m_serverPid = m_server->processId();
    // The branch in this path and the one in the settings must be the same, or the updater would
    // look in a folder where nothing was put.
    const QString folder = kBranch + "/K1MB/";
    Helper::instance().setSetting("Updater/FirmwareUrl", m_server->url());
    Helper::instance().setSetting("Updater/RemoteBranch", kBranch);
    // index.txt holds the name of the image, and the image lies beside it under that name. The
    // result is false as soon as the server is not running or one of the two files could not be
    // put.
    return m_server->isRunning() && m_server->put(folder + "index.txt", kImageName + "\n")
            && m_server->put(folder + kImageName, m_image);
}

void TestFirmwareUpdateEndToEnd::cleanup()
{
    // Stops the server first; the check that follows needs it gone.
    m_server.reset();
    // The server process is gone with its test.
    if (m_serverPid)
        QVERIFY(!HttpTestServer::processExists(m_serverPid));
    // manualRun never calls serve(), so a number left over here would make its cleanup check a
    // process of an earlier test.
    m_serverPid = 0;
}

void TestFirmwareUpdateEndToEnd::cleanupTestCase()
{
    Store::drop();
}

void TestFirmwareUpdateEndToEnd::automaticRun_data()
{
    QTest::addColumn<int>("silentSerialAsks");
    // With 0 in all three number columns the bootloader behaves normally, as in the first row.
    QTest::addColumn<int>("dropPortAtPacket");
    QTest::addColumn<int>("dropPortTimes");
    QTest::addColumn<bool>("samePortName");
    QTest::newRow("bootloader answers at once") << 0 << 0 << 0 << false;
    // A bootloader just come up may miss the first question for its serial: it is asked again.
    QTest::newRow("first serial question unanswered") << 1 << 0 << 0 << false;
    // The link is lost mid-transfer and the bootloader comes back on a new port: flashed again there.
    QTest::newRow("link lost at packet 5, bootloader back") << 0 << 5 << 0 << false;
    QTest::newRow("link lost twice, back on new ports") << 0 << 5 << 2 << false;
    // As a re-plugged device usually is: back under the name the lost port had.
    QTest::newRow("link lost twice, back under the same name") << 0 << 5 << 2 << true;
}

void TestFirmwareUpdateEndToEnd::automaticRun()
{
    QFETCH(int, silentSerialAsks);
    QFETCH(int, dropPortAtPacket);
    QFETCH(int, dropPortTimes);
    QFETCH(bool, samePortName);
    QVERIFY(serve());
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    const quint64 serial = SimulatedSensor::DefaultSerial;
    SimBootloader::Faults faults;
    faults.silentSerialAsks = silentSerialAsks;
    faults.dropPortAtPacket = dropPortAtPacket;
    faults.dropPortTimes = dropPortTimes;
    faults.samePortName = samePortName;
    // Plugged in before the host exists, so the host's scan meets a sensor that is already there.
    UsbSensor sensor(ports, serial, SimUsbDevice::SensorRole, kOldFirmware, faults);
    QVERIFY(sensor.isStarted());
    Host host(ports);
    // The run may start only once the sensor is online and its firmware is known, since that text
    // is what marks it as out of date.
    QTRY_COMPARE_WITH_TIMEOUT(host.firmwareOf(serial), QString(kOldFirmware), 20000);

    // The dialogue opens: the newest image is fetched and the sensor announced as out of date.
    QSignalSpy updatable(NotificationHub::instance(), &NotificationHub::updatableDevices);
    // Connected before the updater is enabled, so no announcement of the run is missed.
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    host.updater.setEnabled(true);
    // Must come before the check for updatable devices, which has nothing newer to compare the
    // sensor with until the image is there.
    QVERIFY(fetchLatestFirmware(host.updater));
    host.updater.checkUpdatableDevices();
    // The signal carries the number of sensors out of date and the newest firmware. Only the
    // latest emission counts, as there may have been earlier ones.
    QCOMPARE(updatable.last().at(0).toInt(), 1);
    QCOMPARE(updatable.last().at(1).toString(), QString(kNewFirmware));

    host.updater.setAutomatic(true);
    QVERIFY(host.updater.start());
    // Waits for the closing text and not for a number of signals, because how many progress
    // messages come before it depends on the run.
    QTRY_VERIFY_WITH_TIMEOUT(announcement(progress, "Update done") >= 0, kRunTimeoutMs);
    const QList<QVariant> done = progress.at(announcement(progress, "Update done"));
    QCOMPARE(done.at(0).toString(), QString("Update done"));
    // The whole record is searched, so a failure announced at any time before the end fails the
    // test too.
    QCOMPARE(announcement(progress, "Update failed"), -1);
    QCOMPARE(done.at(1).toDouble(), 1.0);
    QCOMPARE(done.at(2).toDouble(), 1.0);
    QVERIFY(announcement(progress, "Update in progress: ") >= 0);
    // Back in the state from which it looks for sensors, not stuck in the finished run.
    QCOMPARE(host.updater.state(), int(FirmwareUpdater::Checking));

    const SimulatedSensor::Values values = sensor.values();
    // One reboot also in the rows that lose the link: the bootloader is flashed again where it
    // comes back, and the sensor is not asked to reboot a second time.
    QCOMPARE(values.reboots, 1);
    QCOMPARE(values.lastRebootMode, quint16(1));
    // Compared as a whole, so the bytes of a broken-off attempt must not stand in front of the
    // image that finally got through.
    QCOMPARE(sensor.received(), padded(m_image));
    // The transfer alone does not prove this: the sensor has to start again and report the text
    // from the first 16 bytes of the image.
    QTRY_COMPARE_WITH_TIMEOUT(host.firmwareOf(serial), QString(kNewFirmware), 20000);
    // Up to date now.
    QTRY_VERIFY(updatable.last().at(0).toInt() == 0);
}

void TestFirmwareUpdateEndToEnd::manualRun_data()
{
    // Only a file named with its build stamp, flashed to a sensor known by its serial, lets the run
    // check what the sensor runs afterwards.
    QTest::addColumn<bool>("inBootloader");
    // Only the name differs between stamped and unstamped files; the content is the same image in
    // every row.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("dropPortAtPacket");
    QTest::addColumn<int>("dropPortTimes");
    QTest::addColumn<bool>("samePortName");
    QTest::addColumn<QString>("outcome");
    const QString unverified = "Update done, firmware not verified";
    QTest::newRow("bootloader port, file without stamp") << true << "manual.bin" << 0 << 0 << false << unverified;
    QTest::newRow("bootloader port, stamped file") << true << QString(kImageName) << 0 << 0 << false << unverified;
    QTest::newRow("bootloader port, link lost at packet 5 and back")
            << true << "manual.bin" << 5 << 0 << false << unverified;
    QTest::newRow("bootloader port, link lost twice, back under the same name")
            << true << "manual.bin" << 5 << 2 << true << unverified;
    // The one row that meets both conditions, a stamped name and a sensor known by its serial, and
    // so the only one that expects the plain "Update done".
    QTest::newRow("sensor online, stamped file") << false << QString(kImageName) << 0 << 0 << false << "Update done";
    QTest::newRow("sensor online, file without stamp") << false << "manual.bin" << 0 << 0 << false << unverified;
}

void TestFirmwareUpdateEndToEnd::manualRun()
{
    QFETCH(bool, inBootloader);
    QFETCH(QString, fileName);
    QFETCH(int, dropPortAtPacket);
    QFETCH(int, dropPortTimes);
    QFETCH(bool, samePortName);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    const QString file = dir.filePath(fileName);
    {
        // The block closes the file, so all its bytes are written before the updater reads it.
        QFile image(file);
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(m_image);
    }
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    const quint64 serial = SimulatedSensor::DefaultSerial;
    SimBootloader::Faults faults;
    faults.dropPortAtPacket = dropPortAtPacket;
    faults.dropPortTimes = dropPortTimes;
    faults.samePortName = samePortName;
    UsbSensor sensor(ports, serial, inBootloader ? SimUsbDevice::BootloaderRole : SimUsbDevice::SensorRole,
                     kOldFirmware, faults);
    QVERIFY(sensor.isStarted());
    Host host(ports);
    if (inBootloader) {
        // A sensor that starts in its bootloader shows up as a port and not as an online device,
        // so there is no firmware text to wait for as in the other branch.
        QCOMPARE(host.updater.bootloaderPorts().size(), 1);
        QCOMPARE(host.devices.getOnlineSerials().size(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(host.firmwareOf(serial), QString(kOldFirmware), 20000);
    }

    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    host.updater.setEnabled(true);
    // Takes the file as a URL string, not as a plain path.
    QVERIFY(host.updater.setManualUpdateFile(QUrl::fromLocalFile(file).toString()));
    host.updater.setAutomatic(false);
    QVERIFY(host.updater.start());
    // A bare bootloader port and an online sensor both count as one device to flash.
    QCOMPARE(host.updater.expectedDevices(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(announcement(progress, "Update done") >= 0, kRunTimeoutMs);
    const QList<QVariant> done = progress.at(announcement(progress, "Update done"));
    // Compared in full, because the search by prefix accepts the verified and the unverified
    // ending alike.
    QCOMPARE(done.at(0).toString(), outcome);
    QCOMPARE(done.at(1).toDouble(), 1.0);
    QCOMPARE(done.at(2).toDouble(), 1.0);
    QCOMPARE(announcement(progress, "Update failed"), -1);
    // A sensor already in its bootloader needs no reboot to be flashed.
    QCOMPARE(sensor.values().reboots, inBootloader ? 0 : 1);
    QCOMPARE(sensor.received(), padded(m_image));
    // The new firmware is expected in the unverified rows as well: their outcome says what the
    // updater could check, not that the flash went wrong.
    QTRY_COMPARE_WITH_TIMEOUT(host.firmwareOf(serial), QString(kNewFirmware), 20000);
}

void TestFirmwareUpdateEndToEnd::oneBootloaderFails_data()
{
    QTest::addColumn<SimBootloader::Faults>("faults");
    SimBootloader::Faults faults;
    faults.nakEveryPacket = true;
    QTest::newRow("refuses every packet") << faults;
    // Clears nakEveryPacket, so the second row has only its own fault.
    faults = {};
    // Awaited a while on a new port, in vain.
    faults.closeAfterPacket = 3;
    QTest::newRow("link lost for good at packet 3") << faults;
}

void TestFirmwareUpdateEndToEnd::oneBootloaderFails()
{
    QFETCH(SimBootloader::Faults, faults);
    QVERIFY(serve());
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    const quint64 good = SimulatedSensor::DefaultSerial;
    // The serials differ by 1, so the final message can be searched for each of them separately.
    const quint64 bad = SimulatedSensor::DefaultSerial + 1;
    UsbSensor goodSensor(ports, good, SimUsbDevice::SensorRole, kOldFirmware);
    // Only this sensor gets the faults; the other keeps the defaults and must come through the
    // same run unharmed.
    UsbSensor badSensor(ports, bad, SimUsbDevice::SensorRole, kOldFirmware, faults);
    QVERIFY(goodSensor.isStarted() && badSensor.isStarted());
    Host host(ports);
    QTRY_COMPARE_WITH_TIMEOUT(host.firmwareOf(good), QString(kOldFirmware), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(host.firmwareOf(bad), QString(kOldFirmware), 20000);

    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    host.updater.setEnabled(true);
    QVERIFY(fetchLatestFirmware(host.updater));
    host.updater.checkUpdatableDevices();
    // Both must be offered before the start, or the run could end without having touched the
    // faulty one.
    QCOMPARE(host.updater.updatableDevices().size(), 2);
    QVERIFY(host.updater.start());
    QTRY_VERIFY_WITH_TIMEOUT(announcement(progress, "Update failed") >= 0, kRunTimeoutMs);
    const QList<QVariant> end = progress.at(announcement(progress, "Update failed"));
    // A progress of -1 marks the failed end, where a successful run ends with 1.
    QCOMPARE(end.at(1).toDouble(), -1.0);
    QVERIFY2(end.at(0).toString().contains(Helper::toHex(bad)), qPrintable(end.at(0).toString()));
    // The message must blame only the sensor that failed, so the user does not flash the good one
    // again.
    QVERIFY(!end.at(0).toString().contains(Helper::toHex(good)));
    // One failure among several sensors is enough to keep the run from being announced as done.
    QCOMPARE(announcement(progress, "Update done"), -1);
    QCOMPARE(host.updater.state(), int(FirmwareUpdater::Checking));
    QCOMPARE(goodSensor.received(), padded(m_image));
    // The good sensor still gets the whole image and returns with the new firmware, whatever
    // happened to the other.
    QTRY_COMPARE_WITH_TIMEOUT(host.firmwareOf(good), QString(kNewFirmware), 20000);
    // Empty because the faulty sensor is not back online. It is read once, after the good one has
    // returned.
    QCOMPARE(host.firmwareOf(bad), QString());
}

void TestFirmwareUpdateEndToEnd::sensorBackWithOtherFirmware()
{
    // The transfer went well, but the sensor starts with its old firmware: the run is no success.
    QVERIFY(serve());
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    const quint64 serial = SimulatedSensor::DefaultSerial;
    UsbSensor sensor(ports, serial, SimUsbDevice::SensorRole, kOldFirmware);
    QVERIFY(sensor.isStarted());
    // Overrides what the sensor reports after the flash, which would otherwise be the text at the
    // head of the image.
    sensor.setNewFirmware(kOldFirmware);
    Host host(ports);
    QTRY_COMPARE_WITH_TIMEOUT(host.firmwareOf(serial), QString(kOldFirmware), 20000);

    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    host.updater.setEnabled(true);
    QVERIFY(fetchLatestFirmware(host.updater));
    host.updater.checkUpdatableDevices();
    QVERIFY(host.updater.start());
    // The failure can be told only after the sensor is back and has been asked for its firmware,
    // so this wait covers the transfer and the restart.
    QTRY_VERIFY_WITH_TIMEOUT(announcement(progress, "Update failed") >= 0, kRunTimeoutMs);
    const QList<QVariant> end = progress.at(announcement(progress, "Update failed"));
    QCOMPARE(end.at(1).toDouble(), -1.0);
    QVERIFY2(end.at(0).toString().contains(Helper::toHex(serial)), qPrintable(end.at(0).toString()));
    QCOMPARE(announcement(progress, "Update done"), -1);
    // The complete image arrived, which leaves the firmware reported afterwards as the reason for
    // the failure.
    QCOMPARE(sensor.received(), padded(m_image));
    QCOMPARE(host.updater.state(), int(FirmwareUpdater::Checking));
}

// Runs with a core application only, so this test needs no display.
QTEST_GUILESS_MAIN(TestFirmwareUpdateEndToEnd)
#include "tst_firmwareupdate_endtoend.moc"
