/*
 * Runs the USB link layer against pseudo-terminals instead of real serial ports. In most tests a
 * terminal's slave path is added to the port list with its two ids, the manager's scan finds and
 * opens it, the link sends the serial query, and the test answers from the master end, after which
 * the device manager reports that serial online. Link, manager and test need a running event loop
 * between these steps, so the waits process events. One test drives a link directly, without the
 * manager. The last one also counts how often the links' thread sleeps while four writer threads
 * stream.
 */
#include "deliverybatcher.h"
#include "helper.h"
#include "messageframe.h"
#include "movisordevice.h"
#include "simflash.h"
#include "simulatedsensor.h"
#include "store.h"
#include "testenv.h"
#include "tst_usbinterface_pty.h"
#include "usbhost.h"
#include "usbinterface.h"

#include <QtEndian>
#include <QtTest>

#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QByteArray serialAnswer(quint64 serial)
{
    QByteArray payload(8, 0);
    // Most significant byte first: 0xbeef becomes six zero bytes, then be, ef.
    qToBigEndian(serial, payload.data());
    return MessageFrame::compose(0, "<SndSerial>", payload);
}

const QByteArray kSerialQuery = MessageFrame::compose(0, "<GetSerial>", QByteArray());

// The kernel's id of a running thread, asked inside it.
qint64 kernelThreadId(QThread* thread)
{
    qint64 id = 0;
    // The probe has to live in the target thread for the calls below to run there. That thread
    // must have a running event loop and must not be the caller, or the blocking calls would never
    // return.
    QObject probe;
    probe.moveToThread(thread);
    QMetaObject::invokeMethod(&probe, [&id] { id = qint64(::syscall(SYS_gettid)); }, Qt::BlockingQueuedConnection);
    // Only the thread an object lives in may push it to another one, so the probe is sent home
    // from inside the target thread. The thread to go back to is captured here, while still in the
    // caller. Without this step the probe would be destroyed in a thread it does not belong to.
    QMetaObject::invokeMethod(&probe, [&probe, back = QThread::currentThread()] { probe.moveToThread(back); },
                              Qt::BlockingQueuedConnection);
    return id;
}

// How often the thread has gone to sleep so far: every wake-up follows one (preemptions by a busy
// machine do not count).
qint64 threadSleeps(qint64 id)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(id));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read in one go and split, not read line
    // by line until the end.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The match is at the start of the line because nonvoluntary_ctxt_switches ends in the
        // same words and counts the preemptions.
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return -1;
}

// Writes its piece to a pseudo-terminal each millisecond from a thread of its own, as a sensor that
// streams does, until it wrote `pieces` of them.
struct PacedWriter
{
    PacedWriter(int fd, const QByteArray& piece, int pieces)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        // A timer can be started and stopped only in its own thread. It is moved before the thread
        // runs and started by the thread's started signal, not by a call from here.
        timer.moveToThread(&thread);
        // No receiver object is given, so the lambda runs in the thread that emits the time-out,
        // the writer's own. That is what allows it to stop the timer.
        QObject::connect(&timer, &QTimer::timeout, [this, fd, piece, pieces] {
            // The write stands before "&& ok" so that it still happens after an earlier failure;
            // one short or failed write leaves ok false for good.
            ok = ::write(fd, piece.constData(), size_t(piece.size())) == piece.size() && ok;
            // Failed writes count as well, so a test waiting for the full number comes to an end
            // and then learns of the failure from ok.
            if (++written == pieces)
                timer.stop();
        });
        QObject::connect(&thread, &QThread::started, &timer, QOverload<>::of(&QTimer::start));
        thread.start();
    }
    ~PacedWriter()
    {
        // The thread must have finished before the members go: its lambda uses them, and
        // destroying a running QThread aborts the program.
        thread.quit();
        thread.wait();
    }

    QThread thread;
    QTimer timer;
    // Both are set in the writer's thread and read in the test's, hence the atomics.
    std::atomic<int> written { 0 };
    std::atomic<bool> ok { true };
};

}

class TestUsbInterface : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void scanAdoptsOnlySensorPorts();
    void autoConnectOffLeavesPortClosed();
    void unplugTakesTheDeviceOffline();
    void simulatedSensorEndToEnd();
    void receivedChunksHoldTheirBytesOnly_data();
    void receivedChunksHoldTheirBytesOnly();
    void streamingLinksReadOnOneBeat();

private:
    TestEnv m_env;
    std::unique_ptr<UsbHost> m_host;
    // These three point into m_host and are valid only from init() to cleanup().
    FakePortEnumerator* m_ports = nullptr;
    DeviceManager* m_devices = nullptr;
    InterfaceManagerPC* m_manager = nullptr;
};

void TestUsbInterface::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

void TestUsbInterface::init()
{
    m_host = std::make_unique<UsbHost>();
    m_ports = m_host->ports.data();
    m_devices = &m_host->devices;
    m_manager = &m_host->links;
}

void TestUsbInterface::cleanup()
{
    m_host.reset();
    Store::drop();
    // Done here and not in the test that turns it off, since cleanup() also runs after a failed
    // check.
    Helper::instance().setSetting("Interfaces/AutoConnectUsb", true);
}

void TestUsbInterface::scanAdoptsOnlySensorPorts()
{
    Pty sensor, bootloader, foreign;
    QVERIFY(sensor.isValid() && bootloader.isValid() && foreign.isValid());
    // The three ports share the first id and differ only in the second: 0x8AE8 is adopted, 0x8B43
    // and 0x1234 are not.
    m_ports->add(sensor.slavePath(), 0x10C4, 0x8AE8);
    m_ports->add(bootloader.slavePath(), 0x10C4, 0x8B43);
    m_ports->add(foreign.slavePath(), 0x10C4, 0x1234);
    // The first scan runs from the event loop right after construction.
    QTRY_VERIFY(m_manager->knowsInterface(sensor.slavePath()));
    // Checked only after the sensor is known; before a scan has run, these would hold for no
    // reason.
    QVERIFY(!m_manager->knowsInterface(bootloader.slavePath()));
    QVERIFY(!m_manager->knowsInterface(foreign.slavePath()));

    // The opened link asks the sensor for its serial, byte for byte.
    QCOMPARE(sensor.read(kSerialQuery.size(), 3000), kSerialQuery);
    QTRY_VERIFY(m_manager->hasInterface(sensor.slavePath()));
    // A further scan meets a port that is already open and must not add a second link for it.
    m_manager->scanUSB();
    QCOMPARE(m_manager->numberOfConnectedInterfaces(), 1);
    QCOMPARE(bootloader.read(1, 100), QByteArray());
}

void TestUsbInterface::autoConnectOffLeavesPortClosed()
{
    Helper::instance().setSetting("Interfaces/AutoConnectUsb", false);
    Pty sensor;
    QVERIFY(sensor.isValid());
    m_ports->add(sensor.slavePath(), 0x10C4, 0x8AE8);
    QTRY_VERIFY(m_manager->knowsInterface(sensor.slavePath()));
    // The read processes events for the full 300 ms, which gives an unwanted query time to show
    // up.
    QCOMPARE(sensor.read(1, 300), QByteArray());
    QVERIFY(!m_manager->hasInterface(sensor.slavePath()));
}

void TestUsbInterface::unplugTakesTheDeviceOffline()
{
    auto sensor = std::make_unique<Pty>();
    QVERIFY(sensor->isValid());
    const QString path = sensor->slavePath();
    m_ports->add(path, 0x10C4, 0x8AE8);
    QCOMPARE(sensor->read(kSerialQuery.size(), 3000), kSerialQuery);
    QVERIFY(sensor->write(serialAnswer(0xbeef)));
    QTRY_VERIFY(m_devices->isDeviceOnline(0xbeef));
    QVERIFY(m_devices->getDeviceBySerial(0xbeef)->isUsbConnected());

    QElapsedTimer clock;
    clock.start();
    sensor->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!m_devices->isDeviceOnline(0xbeef), 1500);
    // The limit is on the whole time since the master was closed, measured apart from the retry
    // macro's own counting.
    QVERIFY(clock.elapsed() < 1500);
    // The record outlives the link: it can still be looked up by serial, while the manager has
    // forgotten the port.
    QVERIFY(!m_devices->getDeviceBySerial(0xbeef)->isUsbConnected());
    QVERIFY(!m_manager->knowsInterface(path));
}

void TestUsbInterface::simulatedSensorEndToEnd()
{
    SimulatedSensor sensor;
    PtyServer server(&sensor);
    QVERIFY2(server.open(), qPrintable(server.errorString()));
    // Pages whose data holds the end marker's bytes must still arrive whole.
    const int first = SimFlash::pageNumber(0, 10, 0);
    QList<QByteArray> pages;
    for (int i = 0; i < 3; ++i) {
        QByteArray data(SimFlash::PageSize, char(0x30 + i));
        // The marker goes to offset 7, 507 and 1007, a different place in each page.
        data.replace(i * 500 + 7, 8, MessageFrame::endMarker());
        sensor.flash().writePage(first + i, data);
        pages.append(data);
    }
    const quint64 serial = sensor.values().serial;
    QSignalSpy frames(m_devices, &DeviceManager::receivedMessageFromDevice);
    m_ports->add(server.slavePath(), 0x10C4, 0x8AE8);
    QTRY_VERIFY_WITH_TIMEOUT(m_devices->isDeviceOnline(serial), 5000);
    QVERIFY(m_devices->getDeviceBySerial(serial)->isUsbConnected());
    // Drops what arrived while the sensor was being bound, so the count below covers the pages
    // alone.
    frames.clear();

    m_devices->writeToDevice(serial, MessageFrame::compose(7, "<GetFlashPages>",
                                                           QByteArray::fromHex("00000a0000000a02")));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 3, 5000);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(frames.at(i).at(0).toULongLong(), serial);
        // The request carries number 7 and the pages come back in order as 7, 8 and 9.
        QCOMPARE(frames.at(i).at(1).toByteArray(),
                 MessageFrame::compose(quint8(7 + i), "<SndFlashPage>", pages.at(i)));
    }
}

void TestUsbInterface::receivedChunksHoldTheirBytesOnly_data()
{
    QTest::addColumn<int>("reads");
    QTest::newRow("one read") << 1;
    QTest::newRow("two reads") << 2;
    QTest::newRow("five reads") << 5;
}

void TestUsbInterface::receivedChunksHoldTheirBytesOnly()
{
    // Every read is kept for takeReceived() and gathered for the manager: what is kept must not
    // hold the port's whole read buffer or a gathering chunk's whole room for a page.
    QFETCH(int, reads);
    Pty sensor;
    QVERIFY(sensor.isValid());
    USBinterface link(sensor.slavePath(), sensor.slavePath());
    link.init();
    QVERIFY(link.doConnect(false));
    link.setFlowControlled(true);
    QByteArray sent;
    for (int i = 0; i < reads; ++i) {
        const QByteArray page = MessageFrame::compose(quint8(i), "<SndFlashPage>", QByteArray(2048, char('a' + i)));
        QVERIFY(sensor.write(page));
        sent += page;
        // Waiting for each page before writing the next keeps the reads apart. Nothing is taken
        // meanwhile, so the count grows to the sum of all pages sent.
        QTRY_VERIFY_WITH_TIMEOUT(link.undeliveredBytes() == sent.size(), 10000);
    }
    QByteArray kept;
    for (QByteArray chunk = link.takeReceived(); !chunk.isEmpty(); chunk = link.takeReceived()) {
        // Allows for a buffer that grew by doubling, plus a little: 2048 bytes may occupy up to
        // 4160.
        QVERIFY2(chunk.capacity() <= 2 * chunk.size() + 64,
                 qPrintable(QStringLiteral("%1 of %2").arg(chunk.size()).arg(chunk.capacity())));
        kept += chunk;
    }
    QCOMPARE(kept, sent);
    QByteArray gathered;
    // The same bytes are handed out a second time: emptying takeReceived() above must not have
    // used up what is gathered here.
    const QList<QByteArray> chunks = link.takeUndelivered();
    QVERIFY(!chunks.isEmpty());
    for (const QByteArray& chunk : chunks) {
        QVERIFY2(chunk.capacity() <= 2 * chunk.size() + 64,
                 qPrintable(QStringLiteral("%1 of %2").arg(chunk.size()).arg(chunk.capacity())));
        gathered += chunk;
    }
    QCOMPARE(gathered, sent);
}

void TestUsbInterface::streamingLinksReadOnOneBeat()
{
    // Four sensors stream a piece each millisecond: the links' thread wakes about once a beat for
    // all of them, not once for every read of every link, and every byte arrives in order.
    constexpr int kLinks = 4;
    constexpr int kPieces = 400;
    std::vector<std::unique_ptr<Pty>> sensors;
    QList<int> fds;
    for (int i = 0; i < kLinks; ++i) {
        sensors.push_back(std::make_unique<Pty>());
        Pty& sensor = *sensors.back();
        QVERIFY(sensor.isValid());
        m_ports->add(sensor.slavePath(), 0x10C4, 0x8AE8);
        m_manager->scanUSB();
        // Each sensor finishes its handshake before the next is added, so that serial 0xb000 + i
        // belongs to the i-th terminal.
        QCOMPARE(sensor.read(kSerialQuery.size(), 5000), kSerialQuery);
        QVERIFY(sensor.write(serialAnswer(0xb000 + quint64(i))));
        QTRY_VERIFY_WITH_TIMEOUT(m_devices->isDeviceOnline(0xb000 + quint64(i)), 5000);
        fds.append(sensor.masterFd());
    }
    QMap<quint64, QByteArray> received;
    // Connected after the handshakes, so the serial answers are not among the collected bytes.
    connect(m_devices, &DeviceManager::receivedDataFromDevice, this,
            [&received](qulonglong serial, QByteArray data) { received[serial].append(data); });
    const qint64 links = kernelThreadId(m_manager->interfaceThread());
    QByteArray piece(48, Qt::Uninitialized);
    for (int i = 0; i < piece.size(); ++i)
        piece[i] = char(0x20 + i);

    // Taken before the writers exist, so the difference covers the stream and its tail only.
    const qint64 sleepsBefore = threadSleeps(links);
    QElapsedTimer clock;
    clock.start();
    // Each sensor on a clock of its own: their pieces arrive apart.
    std::vector<std::unique_ptr<PacedWriter>> writers;
    for (int fd : qAsConst(fds))
        writers.push_back(std::make_unique<PacedWriter>(fd, piece, kPieces));
    for (const auto& writer : writers)
        QTRY_VERIFY_WITH_TIMEOUT(writer->written.load() == kPieces, 60000);
    const QByteArray expected = piece.repeated(kPieces);
    const auto allArrived = [&received, &expected] {
        for (int i = 0; i < kLinks; ++i) {
            // A serial that has sent nothing yet yields an empty array. Surplus bytes also end the
            // wait and then fail the exact comparison below.
            if (received.value(0xb000 + quint64(i)).size() < expected.size())
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allArrived(), 10000);
    const qint64 elapsedMs = clock.elapsed();
    const qint64 wakeUps = threadSleeps(links) - sleepsBefore;
    for (const auto& writer : writers)
        QVERIFY(writer->ok);
    for (int i = 0; i < kLinks; ++i)
        QCOMPARE(received.value(0xb000 + quint64(i)), expected);
    QVERIFY2(sleepsBefore >= 0, "no context switches of the links' thread");
    // A beat every interval, with room for the other timers and for the end of the stream.
    const qint64 most = elapsedMs * 5 / (4 * DeliveryBatcher::IntervalMs) + 40;
    // With an interval of 10 ms, 1000 ms would allow 1000 * 5 / 40 + 40 = 165 wake-ups: a quarter
    // above one per beat, plus 40. The four writers together make 1600 writes, so waking for each
    // of them would be far over the limit.
    QVERIFY2(wakeUps <= most, qPrintable(QStringLiteral("the links' thread woke %1 times in %2 ms (at most %3)")
                                              .arg(wakeUps)
                                              .arg(elapsedMs)
                                              .arg(most)));
}

QTEST_GUILESS_MAIN(TestUsbInterface)
#include "tst_usbinterface.moc"
