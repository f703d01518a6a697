#pragma once
// A sensor over classic Bluetooth: an RFCOMM socket to its serial-port service, opened in short
// bursts of attempts that are retried at once when one fails.
#include "remoteinterface.h"

#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <atomic>
#include <functional>

class Blueman;
class BluetoothSocket;

class BTinterface : public RemoteInterface
{
    Q_OBJECT
public:
    // Builds the link's socket inside the worker thread (the system's RFCOMM socket by default).
    using SocketFactory = std::function<BluetoothSocket*()>;

    BTinterface(quint64 address, Blueman* blueman);
    ~BTinterface() override;

    // Must be set before init(); tests hand in a scripted socket here.
    void setSocketFactory(SocketFactory factory) { m_socketFactory = std::move(factory); }

    int getConnectionRank() override { return 2; }
    QString getIdentifier() override { return m_identifier; }
    InterfaceType getType() override { return Bluetooth; }
    bool takesConnectRequests() const override { return true; }
    bool takesDisconnectRequests() const override { return true; }
    void disconnectInterface() override;
    qint64 bytesAvailable() override;

    quint64 address() const { return m_address; }
    int connectAttempts() const { return m_connectAttempts; }
    // The description of the sensor's serial-port service that the socket connects to.
    static QBluetoothServiceInfo serialPortService(quint64 address);

public Q_SLOTS:
    void init() override;
    void readData();
    void write(QByteArray Message) override;
    bool doConnect(bool connectBurst) override;
    bool doConnect();
    void doDisconnect() override;
    bool isConnected() override;
    bool isPaired();
    void portReadyRead();
    void btSocketStateChanged(QBluetoothSocket::SocketState socketState);

private:
    QString addressText() const;
    void readSocket(bool announceReadyRead);

    quint8 m_maxConnectAttempts = 3;
    QBluetoothSocket::SocketState m_olderSocketState = QBluetoothSocket::UnconnectedState;
    QBluetoothSocket::SocketState m_lastSocketState = QBluetoothSocket::UnconnectedState;
    BluetoothSocket* m_socket = nullptr;
    QBluetoothServiceInfo m_serviceInfo;
    const quint64 m_address = 0;
    Blueman* m_blueman = nullptr;
    quint8 m_connectAttempts = 0;
    bool m_retrying = false;
    const QString m_identifier;
    SocketFactory m_socketFactory;
    // The socket's state as last reported, for the manager's thread.
    std::atomic<int> m_currentState { QBluetoothSocket::UnconnectedState };
};
