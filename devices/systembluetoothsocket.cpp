#include "systembluetoothsocket.h"

#include "logcategories.h"

SystemBluetoothSocket::SystemBluetoothSocket(QObject* parent)
    : BluetoothSocket(parent)
    , m_socket(new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this))
{
    connect(m_socket, &QBluetoothSocket::stateChanged, this, &BluetoothSocket::stateChanged);
    connect(m_socket, &QBluetoothSocket::readyRead, this, &BluetoothSocket::readyRead);
    connect(m_socket, QOverload<QBluetoothSocket::SocketError>::of(&QBluetoothSocket::error), this,
            [this](QBluetoothSocket::SocketError error) {
                qCDebug(vnBluetooth) << " Bluetooth socket error " << error << ": "
                                     << m_socket->errorString();
            });
}

void SystemBluetoothSocket::connectToService(const QBluetoothServiceInfo& service,
                                             QIODevice::OpenMode openMode)
{
    m_socket->connectToService(service, openMode);
}

void SystemBluetoothSocket::disconnectFromService()
{
    m_socket->disconnectFromService();
}

QBluetoothSocket::SocketState SystemBluetoothSocket::state() const
{
    return m_socket->state();
}

QString SystemBluetoothSocket::peerAddress() const
{
    return m_socket->peerAddress().toString();
}

QByteArray SystemBluetoothSocket::readAll()
{
    return m_socket->readAll();
}

qint64 SystemBluetoothSocket::write(const QByteArray& data)
{
    return m_socket->write(data);
}

qint64 SystemBluetoothSocket::bytesAvailable() const
{
    return m_socket->bytesAvailable();
}
