#pragma once
// Serves a simulated sensor on TCP, one host connection at a time (a newer one replaces it).
#include <QHostAddress>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class SimulatedSensor;

class SimTcpServer : public QObject
{
    Q_OBJECT
public:
    explicit SimTcpServer(SimulatedSensor* sensor, QObject* parent = nullptr);

    // Port 0 picks a free port; see port().
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QString errorString() const;
    bool hasClient() const { return !m_client.isNull(); }

private:
    void acceptClient();

    SimulatedSensor* m_sensor;
    QTcpServer* m_server;
    QPointer<QTcpSocket> m_client;
};
