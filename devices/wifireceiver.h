#pragma once
// Serves the WiFi bridges: accepts their data connections as links, keeps a heartbeat connection
// per bridge to learn its link quality and to notice when it is gone, and has the bridges pinged.
#include <QByteArray>
#include "hostaddressmetatype.h"

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QTimer>

class QTcpServer;
class QTcpSocket;
class QThread;
class RemoteInterface;
class WiFiPingReporter;

class WifiReceiver : public QObject
{
    Q_OBJECT
public:
    // Any host on the network can connect: these bound what it can make the receiver hold.
    static constexpr int MaxDataConnections = 32;
    static constexpr int MaxBridges = 32;
    static constexpr qint64 HeartbeatBufferSize = 256;

    explicit WifiReceiver(QObject* parent = nullptr);
    ~WifiReceiver() override;

    // The ports listened on (0 when that server could not listen).
    quint16 dataPort() const;
    quint16 heartbeatPort() const;
    int dataConnections() const { return m_dataConnections; }
    int bridges() const { return m_heartbeatSockets.size(); }
    WiFiPingReporter* pingReporter() const { return m_pingReporter; }

Q_SIGNALS:
    void newWifiInterFace(RemoteInterface* theInterface);
    void newLinkQuality(QHostAddress address, qint8 linkQuality);
    void hostDisconnected(uint remote);

public Q_SLOTS:
    void acceptSingleBridgeDataConnection();
    void acceptBridgeHeartBeatConnection();
    void checkHeartBeat();

private:
    static void discard(QTcpSocket* socket);
    void checkBridge(quint32 ip, QTcpSocket* socket);

    const QByteArray m_heartbeatToken = QByteArrayLiteral("HEARTBEAT");
    QTimer m_heartbeatTimer;
    const quint16 m_maxMissedHeartbeats = 10;
    QTcpServer* m_dataServer = nullptr;
    QTcpServer* m_heartbeatServer = nullptr;
    QMap<quint32, QTcpSocket*> m_heartbeatSockets;
    QMap<quint32, quint16> m_missedHeartbeats;
    WiFiPingReporter* m_pingReporter = nullptr;
    QThread* m_pingThread = nullptr;
    int m_dataConnections = 0;
};
