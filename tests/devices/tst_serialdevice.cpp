/*
 * Tests the serial device class on pseudo-terminals, where the test plays the sensor on the master
 * side and the device opens the slave side. Bytes are sent both ways, and the tests check that
 * they arrive unchanged, that failures are reported once, and that the terminal gets its settings
 * back. Where those settings matter, a second descriptor keeps the terminal open in line mode,
 * both to give the device something to change and to look at the result from outside.
 */
#include "serialdevice.h"
#include "tst_usbinterface_pty.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>

namespace {

// Every byte value, twice: line endings, interrupt, flow-control and erase characters included.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int round = 0; round < 2; ++round) {
        for (int value = 0; value < 256; ++value)
            bytes.append(char(value));
    }
    return bytes;
}

// Opens the terminal at `path` and puts it in the line mode a fresh terminal has (line editing,
// echo, signals, carriage-return and flow-control handling); the caller closes the returned file.
int openCooked(const QString& path)
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test, where an
    // interrupt byte could otherwise signal the process.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
    termios cooked {};
    if (fd < 0 || ::tcgetattr(fd, &cooked) != 0)
        return fd;
    // Left in place, these modes would alter the test bytes: ICRNL turns 13 into 10, and IXON
    // takes 17 and 19 as flow control.
    cooked.c_iflag |= ICRNL | IXON | IXOFF;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    ::tcsetattr(fd, TCSANOW, &cooked);
    return fd;
}

// Local modes of the terminal as another program that holds it open sees them.
tcflag_t localModesOf(int fd)
{
    termios settings {};
    // If the settings can't be read, all bits are set, so a check that line editing and echo are
    // off fails instead of passing by accident.
    return ::tcgetattr(fd, &settings) == 0 ? settings.c_lflag : tcflag_t(~0u);
}

}

class TestSerialDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void bytesPassUnchangedBothWays();
    void largeWriteArrivesWhole();
    void openFailures_data();
    void openFailures();
    void closeRestoresTheTerminal();
    void hangUpFollowsTheLastBytes();
    void quietDeviceAnnouncesNothing();
};

void TestSerialDevice::initTestCase()
{
    // Lets a signal spy record the error that errorOccurred carries.
    qRegisterMetaType<QSerialPort::SerialPortError>();
}

void TestSerialDevice::bytesPassUnchangedBothWays()
{
    Pty sensor;
    QVERIFY(sensor.isValid());
    // Puts the terminal into line mode before the device opens it, so the bytes below survive only
    // if the device switches that mode off itself.
    const int keeper = openCooked(sensor.slavePath());
    QVERIFY(keeper >= 0);
    SerialDevice device(sensor.slavePath());
    QVERIFY2(device.open(), qPrintable(device.errorString()));
    QVERIFY(device.isAnnouncing());

    const QByteArray bytes = everyByte();
    QVERIFY(sensor.write(bytes));
    QByteArray received;
    // The condition is evaluated again until it holds, and each time it appends what has arrived,
    // since the bytes may come in several pieces.
    QTRY_VERIFY_WITH_TIMEOUT((received += device.readAvailable()).size() >= bytes.size(), 10000);
    QCOMPARE(received, bytes);

    QVERIFY(device.write(bytes));
    QCOMPARE(sensor.read(bytes.size(), 10000), bytes);
    QCOMPARE(device.error(), QSerialPort::NoError);
    ::close(keeper);
}

void TestSerialDevice::largeWriteArrivesWhole()
{
    // More than the terminal takes at once: the rest goes out as the other side reads.
    Pty sensor;
    QVERIFY(sensor.isValid());
    SerialDevice device(sensor.slavePath());
    QVERIFY(device.open());
    QByteArray bytes(512 * 1024, Qt::Uninitialized);
    // i * 7 alone repeats after 256 bytes. The second term shifts the pattern after each 251, so a
    // lost or swapped piece shows in the comparison.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    QVERIFY(device.write(bytes.left(1000)));
    // The second write may come while part of the first still waits, and must be queued behind it.
    QVERIFY(device.write(bytes.mid(1000)));
    QCOMPARE(sensor.read(bytes.size(), 30000), bytes);
    QCOMPARE(device.error(), QSerialPort::NoError);
}

void TestSerialDevice::openFailures_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("expected");
    QTest::newRow("no such device") << false << int(QSerialPort::DeviceNotFoundError);
    QTest::newRow("held by another program") << true << int(QSerialPort::PermissionError);
}

void TestSerialDevice::openFailures()
{
    QFETCH(bool, held);
    QFETCH(int, expected);
    Pty sensor;
    QVERIFY(sensor.isValid());
    QTemporaryDir dir;
    // A name in a new, empty directory, so nothing can exist there.
    QString path = dir.filePath(QStringLiteral("ttyGone"));
    int holder = -1;
    if (held) {
        path = sensor.slavePath();
        holder = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(holder >= 0);
        // The lock belongs to this open file, so it also shuts out a second open from the same
        // process; the test can play the other program itself.
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    SerialDevice device(path);
    QSignalSpy failures(&device, &SerialDevice::errorOccurred);
    QVERIFY(!device.open());
    QVERIFY(!device.isOpen());
    QCOMPARE(int(device.error()), expected);
    QVERIFY(!device.errorString().isEmpty());
    QCOMPARE(failures.count(), 1);
    if (holder >= 0)
        ::close(holder);
}

void TestSerialDevice::closeRestoresTheTerminal()
{
    Pty sensor;
    QVERIFY(sensor.isValid());
    // Hold the terminal open so that its settings outlive the device.
    const int keeper = openCooked(sensor.slavePath());
    QVERIFY(keeper >= 0);
    const tcflag_t before = localModesOf(keeper);
    {
        // The inner block ends the device's life, and its destructor has to put the settings back.
        SerialDevice device(sensor.slavePath());
        QVERIFY(device.open());
        QVERIFY(!(localModesOf(keeper) & (ICANON | ECHO)));
    }
    QCOMPARE(localModesOf(keeper), before);
    ::close(keeper);
}

void TestSerialDevice::hangUpFollowsTheLastBytes()
{
    auto sensor = std::make_unique<Pty>();
    QVERIFY(sensor->isValid());
    SerialDevice device(sensor->slavePath());
    QVERIFY(device.open());
    QSignalSpy failures(&device, &SerialDevice::errorOccurred);
    QByteArray received;
    connect(&device, &SerialDevice::readyRead, this, [&] { received += device.readAvailable(); });
    QVERIFY(sensor->write("last words"));
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("last words"), 10000);
    // The master closes only after the bytes have been received, so the failure counted next comes
    // from the hang-up.
    sensor->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 10000);
    QCOMPARE(failures.at(0).at(0).value<QSerialPort::SerialPortError>(), QSerialPort::ResourceError);
    QCOMPARE(received, QByteArray("last words"));
    // Reported once; nothing is read or announced any more.
    QVERIFY(!device.isAnnouncing());
    QVERIFY(device.readAvailable().isEmpty());
    QTest::qWait(50);
    QCOMPARE(failures.count(), 1);
}

void TestSerialDevice::quietDeviceAnnouncesNothing()
{
    // A device with nothing to read is neither read as gone nor announced again and again.
    Pty sensor;
    QVERIFY(sensor.isValid());
    SerialDevice device(sensor.slavePath());
    QVERIFY(device.open());
    QSignalSpy announced(&device, &SerialDevice::readyRead);
    QSignalSpy failures(&device, &SerialDevice::errorOccurred);
    QVERIFY(device.readAvailable().isEmpty());
    QTest::qWait(100);
    QCOMPARE(announced.count(), 0);
    QCOMPARE(failures.count(), 0);
    QCOMPARE(device.bytesAvailable(), 0);
    QVERIFY(sensor.write("x"));
    QTRY_COMPARE_WITH_TIMEOUT(device.bytesAvailable(), 1, 10000);
    // wait() notices only signals that come from now on; the count covers one that was delivered
    // during the check above.
    QVERIFY(announced.wait(10000) || announced.count() > 0);
    QCOMPARE(device.readAvailable(), QByteArray("x"));
}

QTEST_GUILESS_MAIN(TestSerialDevice)
#include "tst_serialdevice.moc"
