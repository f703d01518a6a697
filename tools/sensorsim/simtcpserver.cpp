/*
 * Bridges a TCP socket and the simulated sensor: bytes the host sends go to receive(), and bytes
 * the sensor emits go to the current client. With no client they are dropped. The sensor can also
 * ask for the connection to be closed.
 */
#include "simtcpserver.h"

#include "simulatedsensor.h"

#include <QTcpServer>
#include <QTcpSocket>

SimTcpServer::SimTcpServer(SimulatedSensor* sensor, QObject* parent)
    : QObject(parent)
    , m_sensor(sensor)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &SimTcpServer::acceptClient);
    connect(m_sensor, &SimulatedSensor::send, this, [this](const QByteArray& bytes) {
        if (m_client)
            m_client->write(bytes);
    });
    connect(m_sensor, &SimulatedSensor::disconnectRequested, this, [this] {
        if (m_client)
            m_client->disconnectFromHost();
    });
}

bool SimTcpServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 SimTcpServer::port() const
{
    return m_server->serverPort();
}

QString SimTcpServer::errorString() const
{
    return m_server->errorString();
}

void SimTcpServer::acceptClient()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_client)
            m_client->disconnectFromHost();
        m_client = socket;
        // Once the socket has deleted itself, the QPointer m_client reads null, which hasClient()
        // and the lambdas above test for.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_sensor->receive(socket->readAll());
        });
    }
}
