/*
 * Runs the Bluetooth link to one sensor: it opens a serial-port socket, retries failed attempts
 * and hands received bytes to receive(). init() creates the socket and has to come before any
 * connection. doConnect() only starts an attempt; its outcome arrives in btSocketStateChanged(),
 * which compares the new state with the two before it to tell a lost connection from a failed
 * attempt. That slot either schedules the next attempt or reports the result through didConnect,
 * didDisconnect or failedToConnect. m_retrying marks a burst in progress, and clearing it stops
 * further attempts.
 */
#include "btinterface.h"

#include "blueman.h"
#include "bluetoothsocket.h"
#include "logcategories.h"
#include "systembluetoothsocket.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QTimer>

// The identifier is the address in lower-case hex without leading zeros or colons: 0x00A0 gives
// "a0". The link's signals carry this text.
BTinterface::BTinterface(quint64 address, Blueman* blueman)
    : m_address(address)
    , m_blueman(blueman)
    , m_identifier(QString::number(address, 16))
{
}

BTinterface::~BTinterface()
{
    // The socket is created without a parent, so the link owns it, including one that came from
    // the factory.
    delete m_socket;
}

QString BTinterface::addressText() const
{
    return m_identifier;
}

// Builds by hand the service record that a discovery would otherwise deliver, so that the socket
// can connect from the address alone.
QBluetoothServiceInfo BTinterface::serialPortService(quint64 address)
{
    QBluetoothServiceInfo info;
    const QBluetoothUuid serialPort(QBluetoothUuid::SerialPort);

    QBluetoothServiceInfo::Sequence classIds;
    classIds << QVariant::fromValue(serialPort);
    info.setAttribute(QBluetoothServiceInfo::ServiceClassIds, classIds);
    info.setAttribute(QBluetoothServiceInfo::ServiceId, QVariant::fromValue(serialPort));

    // The protocol stack from the bottom up: L2CAP, then RFCOMM with its channel number, fixed at
    // 1.
    QBluetoothServiceInfo::Sequence protocols;
    QBluetoothServiceInfo::Sequence l2cap;
    l2cap << QVariant::fromValue(QBluetoothUuid(QBluetoothUuid::L2cap));
    protocols << QVariant::fromValue(l2cap);
    QBluetoothServiceInfo::Sequence rfcomm;
    rfcomm << QVariant::fromValue(QBluetoothUuid(QBluetoothUuid::Rfcomm)) << QVariant::fromValue(1);
    protocols << QVariant::fromValue(rfcomm);
    info.setAttribute(QBluetoothServiceInfo::ProtocolDescriptorList, protocols);

    info.setAttribute(QBluetoothServiceInfo::BrowseGroupList,
                      QVariant::fromValue(QBluetoothUuid(QBluetoothUuid::PublicBrowseGroup)));
    info.setDevice(QBluetoothDeviceInfo(QBluetoothAddress(address), QString(), 1));
    return info;
}

void BTinterface::init()
{
    if (m_socket)
        return;
    m_serviceInfo = serialPortService(m_address);
    // Made here so that the socket lives in the thread that runs init().
    m_socket = m_socketFactory ? m_socketFactory() : new SystemBluetoothSocket;
    connect(m_socket, &BluetoothSocket::stateChanged, this, &BTinterface::btSocketStateChanged);
    connect(m_socket, &BluetoothSocket::readyRead, this, &BTinterface::portReadyRead);
    // Comes after both connects, because the socket may report a state change while
    // connectToService() is still running.
    if (m_autoConnect)
        doConnect(false);
    qCDebug(vnBluetooth) << "BtInterface constructed with address: " << addressText();
}

// With connectBurst the count of failures starts again at 0; without it the attempt continues the
// current count. True means only that a socket exists, not that the connection stands.
bool BTinterface::doConnect(bool connectBurst)
{
    if (!m_socket) {
        qCDebug(vnBluetooth) << "BTinterface, connect before init: " << addressText();
        return false;
    }
    // Set before connecting, so that a failure reported at once is already treated as part of the
    // burst.
    m_retrying = true;
    if (connectBurst)
        m_connectAttempts = 0;
    if (m_blueman)
        m_blueman->prepareConnectionAttempt();
    const QBluetoothSocket::SocketState state = m_socket->state();
    qCDebug(vnBluetooth) << "BTinterface, do connect attempt " << m_connectAttempts + 1
                         << ", socket state: " << state;
    // A connected or connecting socket starts no second connection.
    if (state != QBluetoothSocket::ConnectedState && state != QBluetoothSocket::ConnectingState) {
        qCDebug(vnBluetooth) << "Connecting BT: " << addressText();
        m_socket->connectToService(m_serviceInfo, QIODevice::ReadWrite);
    }
    if (m_socket->state() == QBluetoothSocket::ConnectedState)
        qCDebug(vnBluetooth) << "Device connected: " << addressText();
    return true;
}

// Does not reset the count: after a used-up burst this gives one attempt, and its failure is
// reported without a retry.
bool BTinterface::doConnect()
{
    return doConnect(false);
}

void BTinterface::btSocketStateChanged(QBluetoothSocket::SocketState socketState)
{
    // Stored before any signal goes out, so a slot that asks isConnected() gets the new state.
    m_currentState = socketState;
    const QString peer = m_socket ? m_socket->peerAddress() : QString();
    qCDebug(vnBluetooth) << "========== BT INTERFACE: " << peer;
    qCDebug(vnBluetooth) << "Socket state changed for address:" << peer;
    qCDebug(vnBluetooth) << "New socket state: " << socketState;

    switch (socketState) {
    case QBluetoothSocket::UnconnectedState:
        // An established connection ended: closed in order, or dropped without Closing.
        if (m_lastSocketState == QBluetoothSocket::ConnectedState
            || (m_olderSocketState == QBluetoothSocket::ConnectedState
                && m_lastSocketState == QBluetoothSocket::ClosingState)) {
            // Cleared before the signal, so that a slot which calls doConnect() directly keeps the
            // flag it sets. Connecting, Closing, Unconnected does not come here, as no connection
            // had been established.
            m_retrying = false;
            emit didDisconnect(m_identifier);
        } else if (m_retrying) {
            // The limit of 3 counts retries: failures seen with the count at 0, 1 and 2 each start
            // another attempt, and the one at 3 ends the burst, so a full burst makes four
            // attempts.
            const quint8 failed = m_connectAttempts;
            m_connectAttempts = failed + 1;
            if (failed < m_maxConnectAttempts) {
                // Next turn of the event loop: the socket finishes its own failure first.
                QTimer::singleShot(0, this, [this] {
                    // Asked again because a disconnect may have ended the burst while the timer
                    // was pending.
                    if (m_retrying)
                        doConnect(false);
                });
                qCDebug(vnBluetooth) << "retrying connect " << m_connectAttempts;
            } else {
                m_retrying = false;
                emit failedToConnect(m_identifier);
            }
        }
        break;
    case QBluetoothSocket::ConnectedState:
        m_retrying = false;
        // A repeated Connected report is not announced twice.
        if (m_lastSocketState != QBluetoothSocket::ConnectedState)
            emit didConnect(m_identifier);
        break;
    default:
        break;
    }
    // Shifted only after the switch, which needs the two states that came before the new one.
    m_olderSocketState = m_lastSocketState;
    m_lastSocketState = socketState;
}

void BTinterface::portReadyRead()
{
    readSocket(true);
}

void BTinterface::readData()
{
    readSocket(false);
}

void BTinterface::readSocket(bool announceReadyRead)
{
    if (!m_socket)
        return;
    // Announced before the bytes are taken. A slot that calls readData() directly empties the
    // socket first, and the check below then skips the empty rest.
    if (announceReadyRead)
        emit readyRead(m_identifier);
    const QByteArray data = m_socket->readAll();
    if (!data.isEmpty())
        receive(data);
}

void BTinterface::doDisconnect()
{
    qCDebug(vnBluetooth) << "Do disconnect: " << addressText();
    // A disconnect ends a burst in progress: the closing socket is not retried.
    m_retrying = false;
    if (m_socket)
        m_socket->disconnectFromService();
}

void BTinterface::disconnectInterface()
{
    m_retrying = false;
    if (m_socket)
        m_socket->disconnectFromService();
}

void BTinterface::write(QByteArray Message)
{
    // Asks the socket itself and not m_currentState. A message for an unconnected link is dropped,
    // not queued for later.
    if (!m_socket || m_socket->state() != QBluetoothSocket::ConnectedState) {
        qCDebug(vnBluetooth) << " write to unconnected BT interface: " << addressText();
        return;
    }
    m_socket->write(Message);
}

bool BTinterface::isConnected()
{
    // Reads only the atomic copy and leaves the socket alone, which belongs to the worker thread,
    // so other threads can ask too.
    const auto state = QBluetoothSocket::SocketState(m_currentState.load());
    qCDebug(vnBluetooth) << " Btinterface is connected, state: " << state;
    return state == QBluetoothSocket::ConnectedState;
}

qint64 BTinterface::bytesAvailable()
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

bool BTinterface::isPaired()
{
    // Without a Blueman the answer is false.
    return m_blueman && m_blueman->isPaired(m_address);
}
