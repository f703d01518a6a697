#include "wifiinterface.h"

#include "logcategories.h"

#include <QTcpSocket>

WifiInterface::WifiInterface(QTcpSocket* socket)
    : m_tcpSocket(socket)
{
    // The link owns its socket from here on; being its child, the socket moves along with the
    // link into the worker thread.
    m_tcpSocket->setParent(this);
    m_tcpSocket->setReadBufferSize(ReadBufferSize);
    m_bridgeAddress = ipv4Form(m_tcpSocket->peerAddress());
    m_identifier = m_bridgeAddress.toString() + QLatin1Char('_')
        + QString::number(m_tcpSocket->peerPort());
    m_connected = m_tcpSocket->state() == QAbstractSocket::ConnectedState;
    qCInfo(vnNetwork) << " new wifi interface: " << m_identifier;
}

WifiInterface::~WifiInterface()
{
    qCDebug(vnNetwork) << " destroyed Wifi interface " << m_identifier;
    // Closing the socket must not call back into this half-destroyed link.
    m_tcpSocket->disconnect(this);
    m_tcpSocket->blockSignals(true);
    m_tcpSocket->abort();
}

QHostAddress WifiInterface::ipv4Form(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

void WifiInterface::init()
{
    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &WifiInterface::readData,
            Qt::UniqueConnection);
    connect(m_tcpSocket, &QTcpSocket::aboutToClose, this, &WifiInterface::doDisconnect,
            Qt::UniqueConnection);
    connect(m_tcpSocket, &QTcpSocket::disconnected, this, &WifiInterface::doDisconnect,
            Qt::UniqueConnection);
    if (m_tcpSocket->state() != QAbstractSocket::ConnectedState) {
        // The bridge hung up before the link was started.
        doDisconnect();
        return;
    }
    if (m_autoConnect)
        doConnect(false);
    // Bytes that arrived before the link was started.
    if (m_tcpSocket->bytesAvailable() > 0)
        readData();
}

bool WifiInterface::doConnect(bool connectBurst)
{
    Q_UNUSED(connectBurst)
    // The bridge opened the connection: it is there already.
    emit didConnect(m_identifier);
    return true;
}

void WifiInterface::readData()
{
    // Bytes left unread stay in the socket's bounded buffer, and TCP holds back the peer.
    for (;;) {
        while (mayRead() && m_tcpSocket->bytesAvailable() > 0) {
            const QByteArray data = m_tcpSocket->read(ReadBufferSize);
            if (data.isEmpty())
                return;
            receive(data);
        }
        if (m_tcpSocket->bytesAvailable() <= 0 || pauseReading())
            return;
    }
}

void WifiInterface::portReadyRead()
{
    emit readyRead(m_identifier);
}

void WifiInterface::write(QByteArray Message)
{
    qDebug() << "write wifi: " << Message;
    if (m_tcpSocket->state() != QAbstractSocket::ConnectedState) {
        qCDebug(vnNetwork) << " write to closed Wifi-Interface :" << m_identifier;
        return;
    }
    m_tcpSocket->write(Message);
}

qint64 WifiInterface::bytesAvailable()
{
    return m_tcpSocket->bytesAvailable();
}

void WifiInterface::disconnectInterface()
{
    qCDebug(vnNetwork) << "disconnect Wifi-Interface :" << m_identifier;
    m_tcpSocket->blockSignals(true);
}

void WifiInterface::doDisconnect()
{
    qCDebug(vnNetwork) << "disconnect Wifi-Interface :" << m_identifier;
    disconnectInterface();
    m_connected = false;
    // aboutToClose, disconnected and a dropped bridge may all ask: report it once.
    if (m_disconnected)
        return;
    m_disconnected = true;
    emit didDisconnect(m_identifier);
}

void WifiInterface::checkPort()
{
}

void WifiInterface::hostDisconnected(uint remote)
{
    if (m_bridgeAddress.toIPv4Address() == remote)
        doDisconnect();
}

void WifiInterface::receivedNewLinkQuality(QHostAddress address, qint8 linkQuality)
{
    if (ipv4Form(address) != m_bridgeAddress)
        return;
    setLinkQuality(linkQuality);
    qCDebug(vnNetwork) << "Interface " << m_identifier << " linkQuality: " << int(linkQuality);
    emit newLinkQuality(linkQuality);
}

void WifiInterface::receivedNewPingTime(QHostAddress address, double time)
{
    if (ipv4Form(address) != m_bridgeAddress)
        return;
    m_pingTime = time;
    emit newPingTime(time);
}
