/*
 * Passes calls on to an RFCOMM socket and repeats its signals as those of the link, so users never
 * hold the socket itself. The constructor adopts the first socket; connectToService() swaps in a
 * new one when the present one was used before and is unconnected again. Bytes not read before a
 * swap are gone with the old socket.
 */
#include "systembluetoothsocket.h"

#include "logcategories.h"

SystemBluetoothSocket::SystemBluetoothSocket(QObject* parent)
    : BluetoothSocket(parent)
{
    adopt(new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this));
}

void SystemBluetoothSocket::adopt(QBluetoothSocket* socket)
{
    m_socket = socket;
    connect(m_socket, &QBluetoothSocket::stateChanged, this, &BluetoothSocket::stateChanged);
    connect(m_socket, &QBluetoothSocket::readyRead, this, &BluetoothSocket::readyRead);
    connect(m_socket, QOverload<QBluetoothSocket::SocketError>::of(&QBluetoothSocket::error), this,
            [socket](QBluetoothSocket::SocketError error) {
                // Captures the socket rather than reading m_socket, so the text comes from the
                // socket that failed.
                qCDebug(vnBluetooth) << " Bluetooth socket error " << error << ": "
                                     << socket->errorString();
            });
}

void SystemBluetoothSocket::connectToService(const QBluetoothServiceInfo& service,
                                             QIODevice::OpenMode openMode)
{
    if (m_used && m_socket->state() == QBluetoothSocket::UnconnectedState) {
        // Cuts the old socket's signals first, the error handler included, so that none reaches
        // the link late. deleteLater() lets a handler that is still running on that socket finish.
        m_socket->disconnect(this);
        m_socket->deleteLater();
        adopt(new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this));
    }
    // Never reset: only the very first attempt uses the constructor's socket without a check of
    // its state.
    m_used = true;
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
