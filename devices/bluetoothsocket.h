#pragma once
// The RFCOMM socket under a Bluetooth link: what the link needs of a socket, so that the system's
// socket and a scripted one can stand behind it.
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

class BluetoothSocket : public QObject
{
    Q_OBJECT
public:
    explicit BluetoothSocket(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    virtual void connectToService(const QBluetoothServiceInfo& service,
                                  QIODevice::OpenMode openMode) = 0;
    virtual void disconnectFromService() = 0;
    virtual QBluetoothSocket::SocketState state() const = 0;
    virtual QString peerAddress() const = 0;
    virtual QByteArray readAll() = 0;
    virtual qint64 write(const QByteArray& data) = 0;
    virtual qint64 bytesAvailable() const = 0;

Q_SIGNALS:
    void stateChanged(QBluetoothSocket::SocketState state);
    void readyRead();
};
