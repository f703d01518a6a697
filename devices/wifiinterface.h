#pragma once
// A sensor behind a WiFi bridge: the link over one data connection the bridge opened to the host;
// keeps the link quality and ping time reported for its own bridge.
#include "remoteinterface.h"

#include "hostaddressmetatype.h"

#include <QHostAddress>
#include <atomic>

class QTcpSocket;

class WifiInterface : public RemoteInterface
{
    Q_OBJECT
public:
    // Bytes one data connection may hold before the link reads them; TCP holds back the rest.
    static constexpr qint64 ReadBufferSize = 64 * 1024;

    explicit WifiInterface(QTcpSocket* socket);
    ~WifiInterface() override;

    // The IPv4 form of an address (a dual-stack server reports "::ffff:a.b.c.d"); other
    // addresses are returned as they are.
    static QHostAddress ipv4Form(const QHostAddress& address);

    bool doConnect(bool connectBurst) override;
    int getConnectionRank() override { return 3; }
    QString getIdentifier() override { return m_identifier; }
    bool isConnected() override { return m_connected.load(); }
    InterfaceType getType() override { return WiFi; }
    void disconnectInterface() override;
    qint64 bytesAvailable() override;
    QHostAddress bridgeAddress() const { return m_bridgeAddress; }
    // A bridge's logs are named by its address: its connections, each from a new port, share them.
    QString commLogName() override { return m_bridgeAddress.toString(); }
    // A bridge connects on its own; the user may still drop its connection.
    bool takesDisconnectRequests() const override { return true; }

public Q_SLOTS:
    void hostDisconnected(uint remote);
    void receivedNewLinkQuality(QHostAddress address, qint8 linkQuality);
    void receivedNewPingTime(QHostAddress address, double time);
    void write(QByteArray Message) override;
    void portReadyRead();
    void doDisconnect() override;
    void checkPort();
    void readData();
    void init() override;

protected:
    void resumeReading() override { readData(); }

private:
    QTcpSocket* m_tcpSocket = nullptr;
    QString m_identifier;
    QHostAddress m_bridgeAddress;
    double m_pingTime = 0.0;
    bool m_disconnected = false;
    // Read by the manager's thread while the socket lives in the worker thread.
    std::atomic<bool> m_connected { false };
};
