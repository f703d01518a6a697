/*
 * Plays WiFi bridges with plain TCP sockets on the loopback interface against a real WifiReceiver
 * and checks how it treats their heartbeat and data connections, then checks what a HostAnnouncer
 * broadcasts. init() builds a fresh receiver for each test and collects the links it hands out in
 * m_links; cleanup() frees both. Heartbeat rounds run only when a test calls checkHeartBeat(),
 * directly or through check(), so misses can be counted exactly. The receiver accepts and reads
 * through the event loop, so the tests wait with QTRY macros or by processing events. The last
 * test starts this program a second time inside a network namespace of its own.
 */
#include "helper.h"
#include "hostannouncer.h"
#include "testenv.h"
#include "wifiinterface.h"
#include "wifipingreporter.h"
#include "wifireceiver.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

const quint32 kLoopback = 0x7f000001;
const QByteArray kToken = QByteArrayLiteral("HEARTBEAT");
// Set in the copy of this program that runs inside a private network namespace.
const char* kInPrivateNetwork = "VARNEL_TEST_IN_PRIVATE_NETWORK";
// Exit status of that copy when the namespace could not be given an interface.
const int kNoInterface = 77;

}

class TestWifiReceiver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void heartbeatQuality_data();
    void heartbeatQuality();
    void twelfthMissInARowDropsTheBridge();
    void closedHeartbeatConnectionIsDroppedToo();
    void newerHeartbeatConnectionReplacesTheOlder();
    void dataConnectionsBecomeLinks();
    void linksKeepTheReportsOfTheirOwnBridge();
    void dataConnectionsAreBounded();
    void heartbeatConnectionsAndBuffersAreBounded();
    void announcementGoesToEveryAddress();
    void announcementInAPrivateNetwork();

private:
    // Connects a bridge's heartbeat connection (from `from`) and finds the host's side of it.
    QTcpSocket* connectHeartbeat(QTcpSocket& bridge,
                                 const QHostAddress& from = QHostAddress::LocalHost);
    // Lets the bridge send `reply`, runs one heartbeat check and returns the quality reported
    // for that bridge.
    qint8 check(QTcpSocket& bridge, QTcpSocket* hostSide, const QByteArray& reply);
    bool connectData(QTcpSocket& bridge);

    TestEnv m_env;
    WifiReceiver* m_receiver = nullptr;
    // Links received from the current receiver. The test owns them: cleanup() deletes whatever is
    // still listed, so a test that disposes of a link itself has to take it out first.
    QList<RemoteInterface*> m_links;
};

void TestWifiReceiver::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral(
        "vn.*.debug=false\nvn.*.info=false\nvn.*.warning=false\ndefault.debug=false"));
    // QSignalSpy can record a QHostAddress argument only once the type is known to the meta-type
    // system.
    qRegisterMetaType<QHostAddress>();
}

void TestWifiReceiver::init()
{
    // Free ports of this test's own; heartbeats are checked by hand.
    Helper::instance().setSetting("Network/WifiBridgeTcpPortData", 0);
    // Port 0 lets the system choose a free port, so parallel runs don't collide; the tests then
    // ask the receiver for the real number. The settings have to be written before the receiver is
    // built, since its ports are checked right after construction.
    Helper::instance().setSetting("Network/WifiBridgeTcpPortHeartBeat", 0);
    // One hour in milliseconds, far longer than a test runs, so no timed check slips in between
    // the ones a test counts.
    Helper::instance().setSetting("Network/WifiHeartBeatInterval", 3600 * 1000);
    m_receiver = new WifiReceiver;
    QVERIFY(m_receiver->dataPort() != 0 && m_receiver->heartbeatPort() != 0);
    connect(m_receiver, &WifiReceiver::newWifiInterFace, this,
            [this](RemoteInterface* link) { m_links.append(link); });
}

void TestWifiReceiver::cleanup()
{
    // Links go before the receiver, which keeps count of them and is still there to see them
    // leave. qDeleteAll() leaves the dangling pointers in the list, hence the clear().
    qDeleteAll(m_links);
    m_links.clear();
    delete m_receiver;
    m_receiver = nullptr;
}

// Returns the receiver's socket for this bridge, or null when binding, connecting or the
// ten-second search fails. The two ends are matched by port: a bridge with local port 40000
// belongs to the child socket whose peer port is 40000. The receiver owns the result and may free
// it when the bridge is dropped or replaced.
QTcpSocket* TestWifiReceiver::connectHeartbeat(QTcpSocket& bridge, const QHostAddress& from)
{
    if (from != QHostAddress(QHostAddress::LocalHost) && !bridge.bind(from))
        return nullptr;
    bridge.connectToHost(QHostAddress::LocalHost, m_receiver->heartbeatPort());
    if (!bridge.waitForConnected(10000))
        return nullptr;
    QTcpSocket* hostSide = nullptr;
    QElapsedTimer clock;
    clock.start();
    // waitForConnected() returns as soon as the system has completed the handshake, which can be
    // before the receiver has accepted. Its side of the connection appears only after events have
    // been processed.
    while (!hostSide && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QList<QTcpSocket*> sockets = m_receiver->findChildren<QTcpSocket*>();
        for (QTcpSocket* socket : sockets) {
            if (socket->peerPort() == bridge.localPort()
                && socket->state() == QAbstractSocket::ConnectedState)
                hostSide = socket;
        }
    }
    return hostSide;
}

// One heartbeat round as the receiver sees it: the reply has to be in the host's buffer before
// checkHeartBeat() looks, otherwise the round would count as a miss. An empty reply plays a bridge
// that doesn't answer. The spy is read without running the event loop again, so the report has to
// be emitted during the check itself.
qint8 TestWifiReceiver::check(QTcpSocket& bridge, QTcpSocket* hostSide, const QByteArray& reply)
{
    if (!reply.isEmpty()) {
        // Bytes left from earlier rounds are counted in, so the wait ends only when this reply has
        // arrived in full.
        const qint64 before = hostSide->bytesAvailable();
        bridge.write(reply);
        QElapsedTimer clock;
        clock.start();
        while (hostSide->bytesAvailable() < before + reply.size() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const QHostAddress bridgeAddress = WifiInterface::ipv4Form(hostSide->peerAddress());
    QSignalSpy qualities(m_receiver, &WifiReceiver::newLinkQuality);
    m_receiver->checkHeartBeat();
    // One report per bridge and check; 99 stands for none or several.
    QList<qint8> reported;
    for (const QList<QVariant>& args : qAsConst(qualities)) {
        if (args.at(0).value<QHostAddress>() == bridgeAddress)
            reported.append(args.at(1).value<qint8>());
    }
    // 99 fits a qint8 and differs from every quality expected in these tests (-30, 0, 5, 16 and
    // 127), so a missing or doubled report can't pass for a good one.
    return reported.size() == 1 ? reported.first() : qint8(99);
}

// Success means only that the system completed the handshake. The link reaches m_links later, and
// a connection above the limit connects here too before it is closed, so callers wait for the
// outcome.
bool TestWifiReceiver::connectData(QTcpSocket& bridge)
{
    bridge.connectToHost(QHostAddress::LocalHost, m_receiver->dataPort());
    return bridge.waitForConnected(10000);
}

void TestWifiReceiver::heartbeatQuality_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("quality");
    // The byte after the token is read as signed: 0xE2 is 226, and 226 - 256 = -30.
    QTest::newRow("quality byte 0xE2") << kToken + "\xE2" << -30;
    // With no byte after the token there is no quality to read, and 0 is reported.
    QTest::newRow("token last") << kToken << 0;
    // Bytes before the token are skipped and the first answer wins: 5, not 7.
    QTest::newRow("first of two answers") << "junk" + kToken + "\x05" + kToken + "\x07" << 5;
    QTest::newRow("positive") << kToken + "\x7f" << 127;
    QTest::newRow("no answer") << QByteArray() << 0;
}

void TestWifiReceiver::heartbeatQuality()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, quality);
    QTcpSocket bridge;
    QTcpSocket* hostSide = connectHeartbeat(bridge);
    QVERIFY(hostSide);
    QCOMPARE(int(check(bridge, hostSide, reply)), quality);
    // Every check sends the token.
    QTRY_VERIFY(bridge.bytesAvailable() >= kToken.size());
    QCOMPARE(bridge.read(kToken.size()), kToken);
}

// Eleven misses and an answer, twice over, make 22 misses without a drop, because the answer
// resets the count. Then eleven more still leave the bridge in place and the twelfth drops it.
// Dropping also takes down the data link from the same address.
void TestWifiReceiver::twelfthMissInARowDropsTheBridge()
{
    QTcpSocket bridge, data;
    QTcpSocket* hostSide = connectHeartbeat(bridge);
    QVERIFY(hostSide);
    QVERIFY(connectData(data));
    QTRY_COMPARE(m_links.size(), 1);
    RemoteInterface* link = m_links.first();
    link->init();
    QSignalSpy dropped(m_receiver, &WifiReceiver::hostDisconnected);
    QSignalSpy linkDown(link, &RemoteInterface::didDisconnect);
    // Becomes null when the socket is destroyed. After the drop hostSide may dangle, so only this
    // pointer is looked at from then on.
    QPointer<QTcpSocket> watched(hostSide);

    for (int round = 0; round < 2; ++round) {
        for (int miss = 0; miss < 11; ++miss)
            QCOMPARE(int(check(bridge, hostSide, QByteArray())), 0);
        QCOMPARE(dropped.count(), 0);
        // An answer in between starts the count again.
        QCOMPARE(int(check(bridge, hostSide, kToken + "\x10")), 16);
    }
    for (int miss = 0; miss < 11; ++miss)
        check(bridge, hostSide, QByteArray());
    QCOMPARE(dropped.count(), 0);
    QCOMPARE(m_receiver->bridges(), 1);
    check(bridge, hostSide, QByteArray());
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toUInt(), kLoopback);
    QCOMPARE(m_receiver->bridges(), 0);
    QCOMPARE(linkDown.count(), 1);
    // The dropped heartbeat connection is closed and its socket freed.
    QTRY_VERIFY(watched.isNull());
    QTRY_COMPARE(bridge.state(), QAbstractSocket::UnconnectedState);
}

void TestWifiReceiver::closedHeartbeatConnectionIsDroppedToo()
{
    QTcpSocket bridge;
    QTcpSocket* hostSide = connectHeartbeat(bridge);
    QVERIFY(hostSide);
    bridge.disconnectFromHost();
    // The receiver keeps the closed socket until the misses add up, which is why hostSide can
    // still be read here.
    QTRY_COMPARE(hostSide->state(), QAbstractSocket::UnconnectedState);
    // The closed socket no longer knows its peer: the bridge is still found by its address.
    QSignalSpy dropped(m_receiver, &WifiReceiver::hostDisconnected);
    // check() takes the bridge's address from the socket's peer, which is gone after the close, so
    // the receiver is called directly. Twelve rounds without an answer give exactly one drop.
    for (int check = 0; check < 12; ++check)
        m_receiver->checkHeartBeat();
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toUInt(), kLoopback);
    QCOMPARE(m_receiver->bridges(), 0);
}

void TestWifiReceiver::newerHeartbeatConnectionReplacesTheOlder()
{
    QTcpSocket first, second;
    QPointer<QTcpSocket> older(connectHeartbeat(first));
    QVERIFY(older);
    QTcpSocket* newer = connectHeartbeat(second);
    QVERIFY(newer);
    QTRY_VERIFY(older.isNull());
    QTRY_COMPARE(first.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_receiver->bridges(), 1);
    QCOMPARE(int(check(second, newer, kToken + "\xE2")), -30);
}

void TestWifiReceiver::dataConnectionsBecomeLinks()
{
    QTcpSocket one, two;
    QVERIFY(connectData(one));
    QVERIFY(connectData(two));
    QTRY_COMPARE(m_links.size(), 2);
    QStringList identifiers;
    for (RemoteInterface* link : qAsConst(m_links)) {
        identifiers.append(link->getIdentifier());
        QCOMPARE(link->getType(), RemoteInterface::WiFi);
        QCOMPARE(link->getConnectionRank(), 3);
        QVERIFY(link->isConnected());
    }
    // The two links may arrive in either order, so both lists are sorted before they are compared.
    identifiers.sort();
    QStringList expected { QStringLiteral("127.0.0.1_%1").arg(one.localPort()),
                           QStringLiteral("127.0.0.1_%1").arg(two.localPort()) };
    expected.sort();
    QCOMPARE(identifiers, expected);

    // The link carries bytes both ways and reports a closed connection once.
    RemoteInterface* link = m_links.first();
    // Finds which of the two test sockets is the far end of this link, by the port at the end of
    // its identifier.
    const bool isOne = link->getIdentifier().endsWith(QStringLiteral("_%1").arg(one.localPort()));
    QTcpSocket& peer = isOne ? one : two;
    link->init();
    // The signal's argument types are spelled out to choose among overloads; the bytes are the
    // second argument.
    QSignalSpy received(link, QOverload<QString, QByteArray>::of(&RemoteInterface::dataReceived));
    QSignalSpy down(link, &RemoteInterface::didDisconnect);
    peer.write("<msg>bytes");
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(1).toByteArray(), QByteArray("<msg>bytes"));
    QMetaObject::invokeMethod(link, "write", Q_ARG(QByteArray, QByteArray("frame")));
    QTRY_COMPARE(peer.bytesAvailable(), qint64(5));
    peer.disconnectFromHost();
    QTRY_COMPARE(down.count(), 1);
    QVERIFY(!link->isConnected());
    // Gives a second didDisconnect() that is still queued the chance to arrive before the count is
    // checked again.
    QCoreApplication::processEvents();
    QCOMPARE(down.count(), 1);
}

// The test emits the receiver's and the ping reporter's signals itself. A foreign address goes
// first and the link's own second, so once the own report has arrived, a count of 1 shows that the
// foreign one was ignored.
void TestWifiReceiver::linksKeepTheReportsOfTheirOwnBridge()
{
    QTcpSocket data;
    QVERIFY(connectData(data));
    QTRY_COMPARE(m_links.size(), 1);
    auto* link = qobject_cast<WifiInterface*>(m_links.first());
    QVERIFY(link);
    QCOMPARE(link->bridgeAddress(), QHostAddress(QHostAddress::LocalHost));
    QSignalSpy qualities(link, &RemoteInterface::newLinkQuality);
    QSignalSpy pings(link, &WifiInterface::newPingTime);
    emit m_receiver->newLinkQuality(QHostAddress(QStringLiteral("10.1.2.3")), qint8(-70));
    // The IPv4-mapped form has to match the link's plain 127.0.0.1.
    emit m_receiver->newLinkQuality(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), qint8(-30));
    emit m_receiver->pingReporter()->newPingTime(QHostAddress(QStringLiteral("10.1.2.3")), 50.0);
    emit m_receiver->pingReporter()->newPingTime(QHostAddress(QHostAddress::LocalHost), 12.3);
    QTRY_COMPARE(pings.count(), 1);
    QCOMPARE(qualities.count(), 1);
    QCOMPARE(qualities.at(0).at(0).value<qint8>(), qint8(-30));
    QCOMPARE(link->linkQuality(), qint8(-30));
    QCOMPARE(pings.at(0).at(0).toDouble(), 12.3);

    // A dropped bridge takes only its own links down.
    QSignalSpy down(link, &RemoteInterface::didDisconnect);
    emit m_receiver->hostDisconnected(0x0a010203);
    QCOMPARE(down.count(), 0);
    emit m_receiver->hostDisconnected(kLoopback);
    QCOMPARE(down.count(), 1);
}

void TestWifiReceiver::dataConnectionsAreBounded()
{
    std::vector<std::unique_ptr<QTcpSocket>> bridges;
    // Runs up to and including the limit, so one connection more than allowed is opened. Each of
    // them connects; the receiver then closes the surplus one, and closed() finds it.
    for (int i = 0; i <= WifiReceiver::MaxDataConnections; ++i) {
        bridges.push_back(std::make_unique<QTcpSocket>());
        QVERIFY(connectData(*bridges.back()));
    }
    QTRY_COMPARE(m_links.size(), int(WifiReceiver::MaxDataConnections));
    auto closed = [&bridges] {
        int count = 0;
        for (const auto& bridge : bridges)
            count += bridge->state() == QAbstractSocket::UnconnectedState;
        return count;
    };
    QTRY_COMPARE(closed(), 1);
    QCOMPARE(m_receiver->dataConnections(), int(WifiReceiver::MaxDataConnections));

    // A link that is gone makes room for a new connection.
    m_links.takeFirst()->deleteLater();
    QTRY_COMPARE(m_receiver->dataConnections(), int(WifiReceiver::MaxDataConnections) - 1);
    QTcpSocket late;
    QVERIFY(connectData(late));
    QTRY_COMPARE(m_links.size(), int(WifiReceiver::MaxDataConnections));
}

void TestWifiReceiver::heartbeatConnectionsAndBuffersAreBounded()
{
    // Each bridge has an address of its own: 127.0.0.2, 127.0.0.3, ...
    std::vector<std::unique_ptr<QTcpSocket>> bridges;
    QTcpSocket* first = nullptr;
    for (int i = 0; i < WifiReceiver::MaxBridges; ++i) {
        bridges.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* hostSide = connectHeartbeat(*bridges.back(), QHostAddress(kLoopback + 1 + i));
        QVERIFY(hostSide);
        first = first ? first : hostSide;
    }
    QCOMPARE(m_receiver->bridges(), int(WifiReceiver::MaxBridges));
    QTcpSocket extra;
    QVERIFY(extra.bind(QHostAddress(kLoopback + 1 + WifiReceiver::MaxBridges)));
    extra.connectToHost(QHostAddress::LocalHost, m_receiver->heartbeatPort());
    // connectToHost() leaves the unconnected state at once, so reaching it again means the
    // connection was turned away. The address is one past those used above, so this can't pass as
    // a reconnecting bridge.
    QTRY_COMPARE(extra.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_receiver->bridges(), int(WifiReceiver::MaxBridges));

    // A bridge that floods its heartbeat connection fills only a small buffer.
    bridges.front()->write(QByteArray(1024 * 1024, 'x'));
    QTRY_COMPARE(first->bytesAvailable(), WifiReceiver::HeartbeatBufferSize);
    QCOMPARE(int(check(*bridges.front(), first, QByteArray())), 0);
}

void TestWifiReceiver::announcementGoesToEveryAddress()
{
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress(QHostAddress::LocalHost), 0));
    Helper::instance().setSetting("Network/WifiBridgeUdpPort", listener.localPort());
    Helper::instance().setSetting("Network/HostAnnouncerInterval", 3600 * 1000);
    const QHostAddress loopback(QHostAddress::LocalHost);
    // The same address twice lets one listener count the datagrams: one for each entry, duplicates
    // included.
    HostAnnouncer announcer({ loopback, loopback });
    QCOMPARE(announcer.broadcastAddresses().size(), 2);
    QList<QByteArray> datagrams;
    QElapsedTimer clock;
    clock.start();
    // waitForReadyRead() doesn't run the event loop, so the first announcements have to go out
    // without the help of a timer in this thread. The interval of an hour keeps further ones away.
    while (datagrams.size() < 2 && clock.elapsed() < 10000) {
        if (!listener.waitForReadyRead(100))
            continue;
        while (listener.hasPendingDatagrams())
            datagrams.append(listener.receiveDatagram().data());
    }
    QCOMPARE(datagrams, (QList<QByteArray> { "Announcing Host", "Announcing Host" }));
    // Fifteen characters and no terminating zero byte.
    QCOMPARE(datagrams.first().size(), 15);
}

// Runs in two roles. Without the environment variable it starts this program again in a new
// network namespace and passes on the result; with it, the code after the block does the actual
// test.
void TestWifiReceiver::announcementInAPrivateNetwork()
{
    if (!qEnvironmentVariableIsSet(kInPrivateNetwork)) {
        // The announcer broadcasts on every interface: only ever in a network of its own.
        if (QProcess::execute(QStringLiteral("unshare"), { "-rn", "true" }) != 0)
            QSKIP("unshare -rn is not permitted here: no private network namespace to test in");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Tells the copy that it is already inside; without it the copy would start another copy
        // in turn.
        environment.insert(QString::fromLatin1(kInPrivateNetwork), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QString script = QStringLiteral(
            "ip link set lo up && ip link add vn0 type veth peer name vn1 "
            "&& ip addr add 10.99.0.1/24 brd + dev vn0 && ip link set vn0 up && ip link set vn1 up "
            "|| exit %1; exec \"$0\" announcementInAPrivateNetwork").arg(kNoInterface);
        child.start(QStringLiteral("unshare"), { "-rn", "sh", "-c", script,
                                                 QCoreApplication::applicationFilePath() });
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        // Looked at before the general check, which would report this status as a failed test.
        if (child.exitCode() == kNoInterface)
            QSKIP("no virtual interface can be made in the private network namespace");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        return;
    }
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    Helper::instance().setSetting("Network/WifiBridgeUdpPort", listener.localPort());
    Helper::instance().setSetting("Network/HostAnnouncerInterval", 3600 * 1000);
    HostAnnouncer announcer;
    QVERIFY(announcer.broadcastAddresses().contains(QHostAddress(QStringLiteral("10.99.0.255"))));
    QVERIFY(listener.waitForReadyRead(10000));
    QCOMPARE(listener.receiveDatagram().data(), HostAnnouncer::Announcement);
}

QTEST_GUILESS_MAIN(TestWifiReceiver)
#include "tst_wifireceiver.moc"
