// Bridges under load over loopback: a bridge that reconnects all day and a peer that sends as fast
// as it can must leave the program's descriptors, memory, comm logs and GUI thread bounded.
#include "eventwait.h"
#include "helper.h"
#include "interfacemanager.h"
#include "messageframe.h"
#include "store.h"
#include "testenv.h"
#include "wifireceiver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Counts the entries of /proc/self/fd, one for each open descriptor. QDir::System is needed
// because sockets and pipes appear there as links to no real file, which a listing without it
// leaves out. Reading the folder may itself hold a descriptor open, but that weighs alike on both
// measurements a test compares.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// Takes the VmRSS line of the process status, whose figure is in kB: "VmRSS:  5120 kB" becomes
// "5120 kB" after the cut and trim, then 5120 * 1024 = 5242880. Returns -1 if the file or the line
// is missing.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// A file that can't be opened reads as empty, so a test may poll a log before it has been created.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A peer in a thread of its own that writes the same bytes to a TCP port for as long as it runs,
// as fast as the connection takes them, and reads away whatever comes back.
class FloodingPeer
{
public:
    FloodingPeer(quint16 port, QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        // Started in the body, not in the initialiser list: the atomics are declared after
        // m_thread, and run() uses them from its first loop on.
        m_thread = std::thread([this, port] { run(port); });
    }
    ~FloodingPeer()
    {
        // The flag has to be set before the join, or run() would never leave its loop. The poll
        // time-out of 50 ms bounds how long the join waits for an idle connection.
        m_stop = true;
        m_thread.join();
    }
    // Bytes the kernel accepted for sending, which may be ahead of what the receiver has read.
    // Atomic, since the test reads it while the thread adds to it.
    qint64 sent() const { return m_sent.load(); }
    bool failed() const { return m_failed.load(); }

private:
    void run(quint16 port)
    {
        // Non-blocking, so connect() normally returns with EINPROGRESS. The loop below then learns
        // the result from poll(): writable once connected, POLLERR or POLLHUP if refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0
            || (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)) {
            m_failed = true;
            if (fd >= 0)
                ::close(fd);
            return;
        }
        char sink[4096];
        while (!m_stop) {
            pollfd events { fd, POLLIN | POLLOUT, 0 };
            // Covers both the time-out (0) and an interrupted call (-1); either way m_stop is
            // looked at again before the next wait.
            if (::poll(&events, 1, 50) <= 0)
                continue;
            if (events.revents & (POLLERR | POLLHUP)) {
                m_failed = true;
                break;
            }
            // Answers are taken out and dropped so that they can't pile up in the socket's receive
            // buffer and hold back the other side's writes.
            if (events.revents & POLLIN)
                (void)::recv(fd, sink, sizeof(sink), 0);
            if (events.revents & POLLOUT) {
                // MSG_NOSIGNAL turns a write to a broken connection into an error return; without
                // it SIGPIPE would end the whole test program. The kernel may take just a part of
                // the bytes, and the next send starts at the front again, so a frame can be cut in
                // mid-stream.
                const ssize_t n = ::send(fd, m_bytes.constData(), size_t(m_bytes.size()), MSG_NOSIGNAL);
                if (n > 0)
                    m_sent += n;
            }
        }
        ::close(fd);
    }

    const QByteArray m_bytes;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_failed { false };
    std::atomic<qint64> m_sent { 0 };
};

}

class TestBridgeLoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void reconnectsLeaveNoDescriptorOpen();
    void reconnectingBridgeAppendsToItsLogs();
    void floodingPeerStaysBounded();

private:
    // Connects a bridge's data connection and, once its link is connected, sends the bytes.
    QString connectBridge(QTcpSocket& socket, const QByteArray& bytes);
    bool waitUntilGone(const QString& identifier);
    QString logPath(const QString& prefix) const;

    TestEnv m_env;
    InterfaceManager* m_manager = nullptr;
};

void TestBridgeLoad::initTestCase()
{
    // Info messages of the default category stay on, because the flood test prints its figures
    // through qInfo().
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false\ndefault.debug=false"));
}

void TestBridgeLoad::init()
{
    Helper::instance().setSetting("Network/WifiReceiverActive", true);
    Helper::instance().setSetting("Interfaces/AutoConnectWifi", true);
    // Port 0 lets the system pick a free port, so runs side by side don't collide. The port really
    // in use is read back with dataPort(), which must no longer be 0.
    Helper::instance().setSetting("Network/WifiBridgeTcpPortData", 0);
    Helper::instance().setSetting("Network/WifiBridgeTcpPortHeartBeat", 0);
    Helper::instance().setSetting("Network/WifiHeartBeatInterval", 3600 * 1000);
    m_manager = new InterfaceManager;
    m_manager->stopScan();
    QVERIFY(m_manager->wifiReceiver() && m_manager->wifiReceiver()->dataPort() != 0);
}

// The manager is destroyed before the store is dropped and the folder removed, so its links are no
// longer at work on the logs. The folder must go: log names don't differ between tests, and one
// test compares a log's full contents.
void TestBridgeLoad::cleanup()
{
    delete m_manager;
    m_manager = nullptr;
    Store::drop();
    Helper::instance().setSetting("Network/WifiReceiverActive", false);
    Helper::instance().setSetting("Interfaces/AutoConnectWifi", false);
    Helper::instance().setSetting("Logging/CommLogLimitMiB", Store::DefaultLimitMiB);
    QDir(m_env.storageRoot() + "commlogs").removeRecursively();
}

// With the prefix "CommLogIn" the path ends in "commlogs/CommLogIn 127001.dat"; storageRoot() has
// to end with a separator.
QString TestBridgeLoad::logPath(const QString& prefix) const
{
    // Named by the bridge's address, whatever port its connection came from.
    return m_env.storageRoot() + "commlogs/" + prefix + " 127001.dat";
}

// Returns the identifier under which the manager knows the connection, or an empty string if
// connecting or registering fails. Waiting for the manager runs the event loop.
QString TestBridgeLoad::connectBridge(QTcpSocket& socket, const QByteArray& bytes)
{
    socket.connectToHost(QHostAddress::LocalHost, m_manager->wifiReceiver()->dataPort());
    if (!socket.waitForConnected(5000))
        return QString();
    const QString identifier = QStringLiteral("127.0.0.1_%1").arg(socket.localPort());
    if (!waitForEvents([&] { return m_manager->hasInterface(identifier); }))
        return QString();
    socket.write(bytes);
    // Hands the bytes to the system now; a later abort() throws away what is still in Qt's write
    // buffer.
    socket.flush();
    return identifier;
}

// Both conditions matter to a descriptor count: the manager may have forgotten the link while the
// receiver still holds its connection.
bool TestBridgeLoad::waitUntilGone(const QString& identifier)
{
    WifiReceiver* receiver = m_manager->wifiReceiver();
    return waitForEvents([&] { return !m_manager->knowsInterface(identifier) && receiver->dataConnections() == 0; });
}

// Each round waits until its connection is gone, so one descriptor lost per connection would add
// up to about 500, far above the two allowed.
void TestBridgeLoad::reconnectsLeaveNoDescriptorOpen()
{
    // The first connection makes what stays for the run (threads, the comm-log folder).
    for (int i = 0; i < 3; ++i) {
        QTcpSocket bridge;
        const QString identifier = connectBridge(bridge, "hello");
        QVERIFY(!identifier.isEmpty());
        bridge.abort();
        QVERIFY(waitUntilGone(identifier));
    }
    const int before = openDescriptors();
    for (int i = 0; i < 500; ++i) {
        QTcpSocket bridge;
        const QString identifier = connectBridge(bridge, "hello " + QByteArray::number(i));
        QVERIFY2(!identifier.isEmpty(), qPrintable(QString::number(i)));
        bridge.abort();
        QVERIFY2(waitUntilGone(identifier), qPrintable(QString::number(i)));
    }
    QVERIFY2(openDescriptors() <= before + 2,
             qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(openDescriptors()).arg(before)));
}

void TestBridgeLoad::reconnectingBridgeAppendsToItsLogs()
{
    for (const QByteArray& bytes : { QByteArray("first"), QByteArray("second"), QByteArray("third") }) {
        QTcpSocket bridge;
        const QString identifier = connectBridge(bridge, bytes);
        QVERIFY(!identifier.isEmpty());
        // Waits for the logged bytes and the "||||" that ends a chunk before breaking the
        // connection, so the three entries keep a fixed order.
        QVERIFY(waitForEvents([&] { return contents(logPath("CommLogIn")).endsWith(bytes + "||||"); }));
        bridge.abort();
        QVERIFY(waitUntilGone(identifier));
    }
    // An exact match shows that a reconnect neither truncates the log nor starts another one.
    QCOMPARE(contents(logPath("CommLogIn")), QByteArray("first||||second||||third||||"));
    // Every connection was asked for its serial, into the same file.
    QVERIFY(contents(logPath("CommLogOut")).count("<GetSerial>") >= 3);
}

void TestBridgeLoad::floodingPeerStaysBounded()
{
    // The setting counts in MiB and matches the limit below. The store is dropped after the
    // change, so one created from here on finds the new value.
    Helper::instance().setSetting("Logging/CommLogLimitMiB", 1);
    Store::drop();
    const qint64 limit = 1024 * 1024;
    // Page answers back to back: frames for the cutter, bytes for the logs.
    QByteArray pages;
    // 32 frames of 2048 payload bytes, each with its own number and fill byte, make a little over
    // 64 KiB per pass.
    for (int i = 0; i < 32; ++i)
        pages += MessageFrame::compose(quint8(i), "<SndFlashPage>", QByteArray(2048, char(i)));

    const qint64 residentBefore = residentBytes();
    qint64 residentMost = residentBefore;
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(20);
    // The timer shares this thread with the manager. Whatever holds up the event loop delays the
    // tick, and restart() returns the whole gap: with a gap of 300 ms the tick was 280 ms late.
    connect(&ticker, &QTimer::timeout, this, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
        residentMost = qMax(residentMost, residentBytes());
    });
    {
        // The block ends the peer's life, so the flood is stopped and its thread joined before the
        // checks below.
        FloodingPeer peer(m_manager->wifiReceiver()->dataPort(), pages);
        // Also ends on a failed peer, so a refused connection is reported without sitting out the
        // time-out.
        QVERIFY(waitForEvents([&] { return m_manager->numberOfConnectedInterfaces() == 1 || peer.failed(); }));
        QVERIFY(!peer.failed());
        sinceTick.start();
        ticker.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        ticker.stop();
        QVERIFY(!peer.failed());
        // Enough went through to fill the logs several times over.
        QVERIFY2(peer.sent() > 4 * limit, qPrintable(QString::number(peer.sent())));
        qInfo() << "peer sent" << peer.sent() / (1024 * 1024) << "MiB in 5 s; resident growth"
                << (residentMost - residentBefore) / (1024 * 1024) << "MiB; longest timer gap" << longestGap << "ms";
    }
    // Here the limit serves just as one MiB: growth must stay below 64 MiB at its highest sample,
    // not merely at the end.
    QVERIFY2(residentMost - residentBefore < 64 * limit,
             qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(residentMost - residentBefore)));
    QVERIFY2(longestGap - ticker.interval() < 250, qPrintable(QStringLiteral("timer late by %1 ms").arg(longestGap)));
    // The ".1" file proves that the log was rolled over at least once, and both the current and
    // the rolled file have to keep within the limit.
    for (const QString& prefix : { QStringLiteral("CommLog"), QStringLiteral("CommLogIn") }) {
        QVERIFY(QFile::exists(logPath(prefix) + ".1"));
        QVERIFY2(QFileInfo(logPath(prefix)).size() <= limit, qPrintable(prefix));
        QVERIFY2(QFileInfo(logPath(prefix) + ".1").size() <= limit, qPrintable(prefix));
    }
}

QTEST_GUILESS_MAIN(TestBridgeLoad)
#include "tst_bridgeload.moc"
