#pragma once
// The system's RFCOMM socket behind a Bluetooth link; every connection attempt gets a fresh one,
// so that what is left of a failed attempt cannot reach the next.
#include "bluetoothsocket.h"

class SystemBluetoothSocket : public BluetoothSocket
{
    Q_OBJECT
public:
    explicit SystemBluetoothSocket(QObject* parent = nullptr);

    void connectToService(const QBluetoothServiceInfo& service,
                          QIODevice::OpenMode openMode) override;
    void disconnectFromService() override;
    QBluetoothSocket::SocketState state() const override;
    QString peerAddress() const override;
    QByteArray readAll() override;
    qint64 write(const QByteArray& data) override;
    qint64 bytesAvailable() const override;

private:
    void adopt(QBluetoothSocket* socket);

    QBluetoothSocket* m_socket = nullptr;
    bool m_used = false;
};
