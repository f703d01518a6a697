#pragma once
// The system's RFCOMM socket behind a Bluetooth link.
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
    QBluetoothSocket* m_socket = nullptr;
};
