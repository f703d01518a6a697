/*
 * Relays bytes between the sensor and the host over a data socket and answers the host's
 * heartbeats on a second one. After connectToHost() the socket signals drive everything:
 * connected() goes out once both sockets are open, while disconnected() depends on the data socket
 * alone. m_dataWasOpen tells a connection that ended from one that never opened.
 */
#include "simwifibridge.h"

#include "simulatedsensor.h"

#include <QSignalBlocker>
#include <QTcpSocket>

const QByteArray SimWifiBridge::HeartbeatToken = QByteArrayLiteral("HEARTBEAT");

SimWifiBridge::SimWifiBridge(SimulatedSensor* sensor, QObject* parent)
    : QObject(parent)
    , m_sensor(sensor)
    , m_data(new QTcpSocket(this))
    , m_heartbeat(new QTcpSocket(this))
{
    connect(m_sensor, &SimulatedSensor::send, this, [this](const QByteArray& bytes) {
        // What the sensor sends while the data connection is not open is dropped, not queued.
        if (m_data->state() == QAbstractSocket::ConnectedState)
            m_data->write(bytes);
    });
    connect(m_sensor, &SimulatedSensor::disconnectRequested, this,
            &SimWifiBridge::disconnectFromHost);
    connect(m_data, &QTcpSocket::readyRead, this, [this] { m_sensor->receive(m_data->readAll()); });
    connect(m_data, &QTcpSocket::connected, this, [this] {
        // A bridge forwards what the sensor sends at once, not held back for the host's
        // acknowledgement of earlier segments.
        m_data->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_dataWasOpen = true;
        checkConnected();
    });
    connect(m_heartbeat, &QTcpSocket::connected, this, &SimWifiBridge::checkConnected);
    connect(m_data, &QTcpSocket::disconnected, this, &SimWifiBridge::disconnected);
    connect(m_data, &QTcpSocket::errorOccurred, this, [this] {
        m_error = m_data->errorString();
        // A connection that was open reports its end through disconnected().
        if (m_data->state() == QAbstractSocket::UnconnectedState && !m_dataWasOpen)
            emit disconnected();
    });
    connect(m_heartbeat, &QTcpSocket::readyRead, this, &SimWifiBridge::readHeartbeats);
}

void SimWifiBridge::connectToHost(const QHostAddress& host, quint16 dataPort, quint16 heartbeatPort)
{
    // Cleared first, so that a failure to open is reported by the error handler even if an earlier
    // connection had opened.
    m_dataWasOpen = false;
    m_heartbeat->connectToHost(host, heartbeatPort);
    m_data->connectToHost(host, dataPort);
}

void SimWifiBridge::disconnectFromHost()
{
    m_data->disconnectFromHost();
    m_heartbeat->disconnectFromHost();
}

void SimWifiBridge::abort()
{
    // With the signals blocked, aborting does not reach the handlers that emit disconnected().
    const QSignalBlocker dataBlocker(m_data);
    const QSignalBlocker heartbeatBlocker(m_heartbeat);
    m_data->abort();
    m_heartbeat->abort();
    // A token cut off on the old connection must not be completed by bytes of the next.
    m_heartbeatInput.clear();
}

bool SimWifiBridge::isConnected() const
{
    return m_data->state() == QAbstractSocket::ConnectedState
        && m_heartbeat->state() == QAbstractSocket::ConnectedState;
}

quint16 SimWifiBridge::dataLocalPort() const
{
    return m_data->localPort();
}

void SimWifiBridge::checkConnected()
{
    // Runs as each socket opens; the first finds the other still closed, so connected() waits for
    // the second.
    if (isConnected())
        emit connected();
}

void SimWifiBridge::readHeartbeats()
{
    // The token has 9 bytes, so at most 8 are kept between reads: a kept "HEART" and a new "BEAT"
    // match at position 0.
    m_heartbeatInput += m_heartbeat->readAll();
    int position = 0;
    while ((position = m_heartbeatInput.indexOf(HeartbeatToken)) >= 0) {
        m_heartbeatInput.remove(0, position + HeartbeatToken.size());
        // Heartbeats are counted and reported even while answering is switched off.
        ++m_heartbeatsReceived;
        emit heartbeatReceived();
        if (m_answering)
            m_heartbeat->write(HeartbeatToken + QByteArray(1, char(m_quality)));
    }
    // Only a token's beginning can still matter.
    if (m_heartbeatInput.size() >= HeartbeatToken.size())
        m_heartbeatInput = m_heartbeatInput.right(HeartbeatToken.size() - 1);
}
