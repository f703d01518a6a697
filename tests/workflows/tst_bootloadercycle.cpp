/*
 * Takes a simulated sensor through a firmware update, from running sensor to bootloader and back,
 * and checks both the bytes that arrived and the firmware text read afterwards. program() drives
 * the varnel-sensorsim executable and learns the ports from the lines it prints, while
 * inProcessPortsMove() builds the device in a thread and learns them from a fake port list. Both
 * go through the same small helpers, which open a port, do one job on it and let it go before the
 * next step. initTestCase() has to write the image file first, as both flash it. serialAnswers()
 * looks at the bootloader's reply to the serial query alone.
 */
#include "fakeportenumerator.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "ptyclient.h"
#include "simbootloaderonpty.h"
#include "simbootloader.h"
#include "simthread.h"
#include "simulatedsensor.h"
#include "simusbdevice.h"
#include "testenv.h"
#include "usbcommunication.h"

#include <QProcess>
#include <QtTest>

namespace {

// An image whose first 16 bytes are a firmware text, as a sensor reports it after the flash.
QByteArray firmwareImage(int size)
{
    QByteArray bytes("201231235959K1MB");
    // The text fills bytes 0 to 15; after it each byte is its own position times 7, cut to 8 bits:
    // byte 16 is 112, byte 37 is 259 - 256 = 3. Neighbours differ, so a lost or shifted byte shows
    // in a comparison.
    while (bytes.size() < size)
        bytes.append(char(bytes.size() * 7));
    // A size below 16 cuts the text itself, as the loop then adds nothing.
    return bytes.left(size);
}

// Flashes the image to the bootloader on `port`; true when the bootloader confirmed its reset.
bool flash(const QString& port, const QString& file)
{
    USBcommunication transfer(port, file);
    transfer.setIntervals(20, 400, 20);
    QSignalSpy succeeded(&transfer, &USBcommunication::UpgradeDoneSuccessful);
    QSignalSpy done(&transfer, &USBcommunication::UpgradeDone);
    // wait() gives up after 20 s. The success must have been reported by the time UpgradeDone
    // arrives, and UpgradeDone just once, so an update that ends without success gives false as
    // well.
    return done.wait(20000) && succeeded.count() == 1 && done.count() == 1;
}

// The firmware text the sensor on `port` reports. A port that does not open and a query without an
// answer both give an empty string, which fails a caller's comparison with the expected text.
QString firmwareOf(const QString& port)
{
    PtyClient client(port);
    GetFirmware query(SimulatedSensor::DefaultSerial);
    return client.isOpen() && client.exchange(query) ? query.getFirmwareRevision() : QString();
}

// True means that the exchange succeeded, not that the bootloader is up: callers wait for the next
// port before they go on.
bool rebootIntoBootloader(const QString& port)
{
    PtyClient client(port);
    Reboot reboot(SimulatedSensor::DefaultSerial, 1);
    return client.isOpen() && client.exchange(reboot);
}

// The next line the program prints, without its end.
QString nextLine(QProcess& process)
{
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of 100 ms until a whole line is there. After 20 s it gives up, and
    // readLine() returns what has come so far, perhaps nothing, so callers check the text.
    while (!process.canReadLine() && clock.elapsed() < 20000)
        process.waitForReadyRead(100);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

}

// A simulated sensor rebooted into its bootloader, flashed, and back with its new firmware: as the
// program a user tries by hand, and in-process with its ports listed as the system would list them.
class TestBootloaderCycle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void program_data();
    void program();
    void inProcessPortsMove();
    void serialAnswers_data();
    void serialAnswers();

private:
    TestEnv m_env;
    QTemporaryDir m_dir;
    QString m_image;
};

void TestBootloaderCycle::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
    QVERIFY(m_dir.isValid());
    m_image = m_dir.filePath("image.bin");
    QFile file(m_image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope here, before a test function reads
    // it by its path.
    file.write(firmwareImage(1000));
}

// An empty newFirmware leaves the program's option out, and the sensor must then report the first
// 16 bytes of the image; the second row gives a text of its own, which must win over the image's.
void TestBootloaderCycle::program_data()
{
    QTest::addColumn<bool>("startAsBootloader");
    QTest::addColumn<QString>("newFirmware");
    QTest::addColumn<bool>("flashWithTool");
    QTest::newRow("started as bootloader, firmware text from the image, flashed by the tool")
            << true << QString() << true;
    QTest::newRow("sensor rebooted into its bootloader") << false << QString("210101000000K1MB") << false;
}

void TestBootloaderCycle::program()
{
    QFETCH(bool, startAsBootloader);
    QFETCH(QString, newFirmware);
    QFETCH(bool, flashWithTool);
    // The folder comes in as a string literal at compile time. A tool that was not built skips the
    // row instead of failing it, and the flash tool matters just to the row that uses it.
    const QString tool = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-flashfirmware");
    if (flashWithTool && !QFileInfo::exists(tool))
        QSKIP("varnel-flashfirmware is not built");
    const QString program = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sensorsim");
    if (!QFileInfo::exists(program))
        QSKIP("varnel-sensorsim is not built");
    const QString received = m_dir.filePath("received.bin");
    QStringList args { "--received-image", received };
    if (startAsBootloader)
        args << "--bootloader";
    if (!newFirmware.isEmpty())
        args << "--new-firmware" << newFirmware;
    QProcess process;
    process.start(program, args);
    QVERIFY(process.waitForStarted());
    // The first line is taken whole as a port, whichever role the program started in. For a
    // program started as a sensor this is still the sensor's port, until the reboot below replaces
    // it.
    QString bootloaderPort = nextLine(process);
    QVERIFY(!bootloaderPort.isEmpty());
    if (!startAsBootloader) {
        QCOMPARE(firmwareOf(bootloaderPort), QString("200101120000K1MB"));
        QVERIFY(rebootIntoBootloader(bootloaderPort));
        const QString line = nextLine(process);
        QVERIFY2(line.startsWith("bootloader: "), qPrintable(line));
        // 12 is the length of "bootloader: "; what follows it is the new port's path. The sensor's
        // line below is cut the same way after 8 characters.
        bootloaderPort = line.mid(12);
    }
    if (flashWithTool) {
        QProcess flasher;
        flasher.start(tool, { bootloaderPort, m_image });
        QVERIFY(flasher.waitForFinished(30000));
        QCOMPARE(flasher.exitCode(), 0);
        const QList<QByteArray> lines = flasher.readAllStandardOutput().trimmed().split('\n');
        // The first output line is compared exactly, so a tool that printed 0% first would fail
        // here, as would one whose last word is not "done".
        QCOMPARE(lines.first(), QByteArray("12%"));
        QCOMPARE(lines.last(), QByteArray("done"));
    } else {
        QVERIFY(flash(bootloaderPort, m_image));
    }
    const QString line = nextLine(process);
    QVERIFY2(line.startsWith("sensor: "), qPrintable(line));
    QCOMPARE(firmwareOf(line.mid(8)), newFirmware.isEmpty() ? QString("201231235959K1MB") : newFirmware);

    QFile file(received);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The image of 1000 bytes arrives as 1024: the image itself, then 24 padding bytes of 0x1A.
    QCOMPARE(bytes.size(), 1024);
    QCOMPARE(bytes.left(1000), firmwareImage(1000));
    QCOMPARE(bytes.mid(1000), QByteArray(24, 0x1A));
    // The program has to outlive the whole cycle; it is ended from here, after its received file
    // was read.
    QCOMPARE(process.state(), QProcess::Running);
    process.terminate();
    QVERIFY(process.waitForFinished(20000));
}

void TestBootloaderCycle::inProcessPortsMove()
{
    // The device runs in a thread of its own and lists each new port as the system would: the
    // sensor's, then the bootloader's (vendor 0x10C4, product 0x8B43), then the sensor's again.
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    SimThread thread;
    SimulatedSensor* sensor = nullptr;
    SimBootloader* bootloader = nullptr;
    SimUsbDevice* device = nullptr;
    thread.run([&] {
        sensor = new SimulatedSensor;
        bootloader = new SimBootloader;
        device = new SimUsbDevice(sensor, bootloader);
        // Old entries go before the new one is added, so the list holds one port once this is
        // done, as the size check near the end expects. The shared pointer is captured by value
        // and keeps the list alive for the connection.
        QObject::connect(device, &SimUsbDevice::served, device, [ports](SimUsbDevice::Role role, const QString& path) {
            for (const SerialPortEntry& port : ports->ports())
                ports->remove(port.name);
            ports->add(path, PortEnumerator::SensorVendorId,
                       role == SimUsbDevice::BootloaderRole ? PortEnumerator::BootloaderProductId
                                                            : PortEnumerator::SensorProductId);
        });
        // Started after the connection is made, or the sensor's first port could be served without
        // being listed.
        device->start(SimUsbDevice::SensorRole);
    });
    // Polls the list every 5 ms for a port that the predicate accepts, for 20 s at most. An empty
    // result means that none came, so the callers check for it.
    auto portWhere = [&ports](bool (*is)(const SerialPortEntry&)) {
        QString found;
        QElapsedTimer clock;
        clock.start();
        while (found.isEmpty() && clock.elapsed() < 20000) {
            for (const SerialPortEntry& port : ports->ports())
                if (is(port))
                    found = port.name;
            QTest::qWait(5);
        }
        return found;
    };
    const QString sensorPort = portWhere(&PortEnumerator::isSensor);
    QVERIFY(!sensorPort.isEmpty());
    QVERIFY(rebootIntoBootloader(sensorPort));
    const QString bootloaderPort = portWhere(&PortEnumerator::isBootloader);
    QVERIFY(!bootloaderPort.isEmpty());
    // The sensor's old path must be gone, unless the system gave the same name to the bootloader's
    // new port, as it may with a pseudo-terminal that was released.
    QVERIFY(!QFileInfo::exists(sensorPort) || sensorPort == bootloaderPort);
    QVERIFY(flash(bootloaderPort, m_image));
    const QString backPort = portWhere(&PortEnumerator::isSensor);
    QVERIFY(!backPort.isEmpty());
    QCOMPARE(ports->ports().size(), 1);
    QCOMPARE(firmwareOf(backPort), QString("201231235959K1MB"));
    // Deleted in the thread they were created in, the device first, as it was built on the two
    // others.
    thread.run([&] {
        delete device;
        delete bootloader;
        delete sensor;
    });
}

void TestBootloaderCycle::serialAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("expected");
    // A minimum above 0 changes the check: the last row is judged by how long and how much was
    // sent, and its `expected` is not looked at.
    QTest::addColumn<int>("minimumMs");
    QTest::newRow("the sensor's serial, big-endian")
            << int(SimBootloader::SerialOfSensor) << QByteArray() << QByteArray::fromHex("00a1b2c3d4e5f607") << 0;
    QTest::newRow("nothing") << int(SimBootloader::SerialSilent) << QByteArray() << QByteArray() << 0;
    QTest::newRow("given bytes") << int(SimBootloader::SerialGivenBytes) << QByteArray("\x01\x02\x03", 3)
                                 << QByteArray("\x01\x02\x03", 3) << 0;
    QTest::newRow("bytes for two seconds") << int(SimBootloader::SerialEndless) << QByteArray() << QByteArray() << 1500;
}

void TestBootloaderCycle::serialAnswers()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, expected);
    QFETCH(int, minimumMs);
    SimBootloader::Faults faults;
    faults.serialAnswer = SimBootloader::SerialAnswer(answer);
    faults.serialBytes = given;
    SimBootloaderOnPty bootloader(faults);
    PtyClient client(bootloader.path());
    QVERIFY(client.write("s"));
    // Reads until nothing came for 300 ms, as the updater's query does with its shorter waits.
    QByteArray bytes;
    QElapsedTimer clock, quiet;
    clock.start();
    quiet.start();
    // Two ends: 300 ms of silence, or 10 s in all, so that a bootloader that went on sending could
    // not hold the test forever. A silent one leaves the loop after 300 ms with no bytes.
    while (quiet.elapsed() < 300 && clock.elapsed() < 10000) {
        const QByteArray more = client.readFrames(1, 20);
        if (!more.isEmpty())
            quiet.restart();
        bytes += more;
    }
    if (minimumMs > 0) {
        // The measured time includes the closing 300 ms of silence, so 1500 ms means that bytes
        // kept coming for about 1200 ms at least.
        QVERIFY(clock.elapsed() >= minimumMs);
        QVERIFY(bytes.size() > 100);
    } else {
        QCOMPARE(bytes, expected);
    }
}

QTEST_GUILESS_MAIN(TestBootloaderCycle)
#include "tst_bootloadercycle.moc"
