/*
 * Links two TCP servers, a heartbeat timer and a ping thread. A data connection becomes a
 * WifiInterface, which is wired to the link quality, ping time and disconnect signals before it is
 * announced. A heartbeat connection is filed under the bridge's IPv4 address and checked at each
 * timer tick; the result goes out as newLinkQuality, or as hostDisconnected once too many checks
 * in a row found no answer. The heartbeat maps and the connection count are touched only in the
 * receiver's own thread, while the ping reporter works in its own.
 */
#include "wifireceiver.h"

#include "logcategories.h"
#include "networksetting.h"
#include "wifiinterface.h"
#include "wifipingreporter.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

WifiReceiver::WifiReceiver(QObject* parent)
    : QObject(parent)
    , m_dataServer(new QTcpServer(this))
    , m_heartbeatServer(new QTcpServer(this))
{
    // Signals carrying a QHostAddress cross threads, and a queued connection can only copy
    // argument types that are registered.
    qRegisterMetaType<QHostAddress>();

    // Created without a parent because Qt refuses to move an object that has one to another
    // thread. As it lives in the ping thread when started is emitted, init() runs there.
    m_pingReporter = new WiFiPingReporter;
    m_pingThread = new QThread;
    m_pingThread->setObjectName(QStringLiteral("PingReporterWorkerThread"));
    m_pingReporter->setWorkerThread(m_pingThread);
    connect(m_pingThread, &QThread::started, m_pingReporter, &WiFiPingReporter::init);
    connect(m_pingThread, &QThread::finished, m_pingReporter, &QObject::deleteLater);
    m_pingReporter->moveToThread(m_pingThread);
    m_pingThread->start(QThread::InheritPriority);

    connect(m_dataServer, &QTcpServer::newConnection, this,
            &WifiReceiver::acceptSingleBridgeDataConnection);
    connect(m_heartbeatServer, &QTcpServer::newConnection, this,
            &WifiReceiver::acceptBridgeHeartBeatConnection);

    // With port 0 the system picks a free port, so dataPort() and heartbeatPort() ask the server
    // and not the setting.
    const int dataPort = NetworkSetting::value("Network/WifiBridgeTcpPortData", 23456, 0, 65535);
    const int heartbeatPort =
        NetworkSetting::value("Network/WifiBridgeTcpPortHeartBeat", 23457, 0, 65535);
    const char* listenFailure =
        "WiFi Receiver could not start tcp listening server for data connections.";
    if (!m_dataServer->listen(QHostAddress::Any, quint16(dataPort)))
        qCCritical(vnNetwork) << listenFailure;
    if (!m_heartbeatServer->listen(QHostAddress::Any, quint16(heartbeatPort)))
        qCCritical(vnNetwork) << listenFailure;

    m_heartbeatTimer.setInterval(
        NetworkSetting::value("Network/WifiHeartBeatInterval", 2000, 1,
                              NetworkSetting::MaxInterval));
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &WifiReceiver::checkHeartBeat);
    m_heartbeatTimer.start();
}

// The order matters: stop() lets a running ping cycle end early, quit() then ends the event loop,
// and wait() blocks until both are done, because a QThread must not be deleted while it runs. This
// can take as long as the ping in progress.
WifiReceiver::~WifiReceiver()
{
    m_heartbeatTimer.stop();
    const QList<QTcpSocket*> sockets = m_heartbeatSockets.values();
    for (QTcpSocket* socket : sockets)
        discard(socket);
    // The reporter is deleted in its thread as the thread finishes.
    m_pingReporter->stop();
    m_pingThread->quit();
    m_pingThread->wait();
    delete m_pingThread;
}

quint16 WifiReceiver::dataPort() const
{
    return m_dataServer->isListening() ? m_dataServer->serverPort() : 0;
}

quint16 WifiReceiver::heartbeatPort() const
{
    return m_heartbeatServer->isListening() ? m_heartbeatServer->serverPort() : 0;
}

// Signals are cut first so that abort() triggers no slot. Deletion is left to the event loop;
// callers must drop their own pointer to the socket.
void WifiReceiver::discard(QTcpSocket* socket)
{
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

void WifiReceiver::acceptSingleBridgeDataConnection()
{
    qCDebug(vnNetwork) << " accepting bridge data connection.";
    // Empties the whole queue, since several connections may be waiting by the time the slot runs.
    while (QTcpSocket* socket = m_dataServer->nextPendingConnection()) {
        if (m_dataConnections >= MaxDataConnections) {
            qCWarning(vnNetwork) << " Refusing bridge data connection from "
                                 << socket->peerAddress().toString() << ": "
                                 << MaxDataConnections << " are open.";
            discard(socket);
            continue;
        }
        auto* link = new WifiInterface(socket);
        ++m_dataConnections;
        // The link is destroyed in its worker thread; the count is kept in this one.
        connect(link, &QObject::destroyed, this, [this] { --m_dataConnections; },
                Qt::QueuedConnection);
        connect(this, &WifiReceiver::hostDisconnected, link, &WifiInterface::hostDisconnected);
        connect(this, &WifiReceiver::newLinkQuality, link, &WifiInterface::receivedNewLinkQuality);
        connect(m_pingReporter, &WiFiPingReporter::newPingTime, link,
                &WifiInterface::receivedNewPingTime);
        // Emitted last, so listeners receive a link that is already counted and connected.
        emit newWifiInterFace(link);
    }
}

void WifiReceiver::acceptBridgeHeartBeatConnection()
{
    while (QTcpSocket* socket = m_heartbeatServer->nextPendingConnection()) {
        // A server listening on Any can report an IPv4 peer in IPv6 form; one form per bridge
        // keeps the map key the same across reconnections.
        const QHostAddress peer = WifiInterface::ipv4Form(socket->peerAddress());
        bool isIpv4 = false;
        const quint32 ip = peer.toIPv4Address(&isIpv4);
        // A bridge already in the map is let in even at the limit, as its new socket replaces the
        // old one and the map does not grow.
        const bool full =
            !m_heartbeatSockets.contains(ip) && m_heartbeatSockets.size() >= MaxBridges;
        if (!isIpv4 || full) {
            qCWarning(vnNetwork) << " Refusing bridge heartbeat connection from "
                                 << peer.toString();
            discard(socket);
            continue;
        }
        // Only the answers to the last heartbeat matter: a bridge cannot make this grow.
        socket->setReadBufferSize(HeartbeatBufferSize);
        if (QTcpSocket* older = m_heartbeatSockets.value(ip))
            discard(older);
        m_heartbeatSockets.insert(ip, socket);
        m_missedHeartbeats.insert(ip, 0);
        m_pingReporter->addHost(peer);
        qCDebug(vnNetwork) << " accepting bridge heartbeat connection from: " << peer.toString();
    }
}

void WifiReceiver::checkHeartBeat()
{
    // Iterates over a copy because checkBridge() may remove the entry being visited.
    const QMap<quint32, QTcpSocket*> sockets = m_heartbeatSockets;
    for (auto it = sockets.cbegin(); it != sockets.cend(); ++it)
        checkBridge(it.key(), it.value());
}

void WifiReceiver::checkBridge(quint32 ip, QTcpSocket* socket)
{
    // The bridge is known by the address it connected from: a closed socket forgets its peer.
    const QHostAddress peer(ip);
    QByteArray reply;
    // The reply read below answers an earlier heartbeat, as this one has yet to travel. A first
    // check therefore normally counts as a miss.
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->write(m_heartbeatToken);
    if (socket->isOpen())
        reply = socket->readAll();
    const int position = reply.indexOf(m_heartbeatToken);
    if (position < 0) {
        emit newLinkQuality(peer, 0);
        // The count before this miss decides: 0 to 10 are tolerated, so the twelfth miss in a row
        // drops the bridge, after about 24 seconds at the default 2000 ms.
        const quint16 misses = m_missedHeartbeats.value(ip, 0);
        m_missedHeartbeats.insert(ip, quint16(misses + 1));
        if (misses <= m_maxMissedHeartbeats)
            return;
        qCDebug(vnNetwork) << " Bridge: " << peer.toString() << " timed out ";
        // Both entries go before the signal, so a slot calling bridges() no longer counts this
        // one.
        m_heartbeatSockets.remove(ip);
        m_missedHeartbeats.remove(ip);
        discard(socket);
        // The bridge stays in the ping reporter's list: it is pinged until it comes back.
        emit hostDisconnected(ip);
        return;
    }
    // The quality is the signed byte right after the token: with the 9-byte token at position 0 it
    // is byte 9, and 0xC8 there reads as -56. A reply ending with the token gives 0.
    const int qualityAt = position + m_heartbeatToken.size();
    const qint8 quality = reply.size() > qualityAt ? qint8(reply.at(qualityAt)) : qint8(0);
    m_missedHeartbeats.insert(ip, 0);
    emit newLinkQuality(peer, quality);
    qCDebug(vnNetwork) << " Wifi  bridge " << peer.toString()
                       << " heartbeat received. Link Quality: " << int(quality);
}
