#pragma once
// Serves a simulated sensor the way a WiFi bridge does: connects to the host's heartbeat and
// data ports, relays the sensor's bytes over the data connection and answers every heartbeat
// with "HEARTBEAT" and its link-quality byte.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QTcpSocket;
class SimulatedSensor;

class SimWifiBridge : public QObject
{
    Q_OBJECT
public:
    static const QByteArray HeartbeatToken;

    explicit SimWifiBridge(SimulatedSensor* sensor, QObject* parent = nullptr);

    // Opens the heartbeat connection, then the data connection.
    void connectToHost(const QHostAddress& host, quint16 dataPort, quint16 heartbeatPort);
    void disconnectFromHost();
    // Drops both connections at once, without reports; the bridge can connect again.
    void abort();
    bool isConnected() const;

    void setQuality(qint8 quality) { m_quality = quality; }
    qint8 quality() const { return m_quality; }
    // A bridge that stops answering heartbeats (its link stays open).
    void setAnswering(bool answering) { m_answering = answering; }
    int heartbeatsReceived() const { return m_heartbeatsReceived; }
    quint16 dataLocalPort() const;
    QString errorString() const { return m_error; }

signals:
    // Both connections are open.
    void connected();
    // The data connection ended or could not be opened.
    void disconnected();
    void heartbeatReceived();

private:
    void readHeartbeats();
    void checkConnected();

    SimulatedSensor* m_sensor;
    QTcpSocket* m_data;
    QTcpSocket* m_heartbeat;
    // Bytes of a heartbeat token cut by a segment boundary.
    QByteArray m_heartbeatInput;
    qint8 m_quality = -30;
    bool m_answering = true;
    bool m_dataWasOpen = false;
    int m_heartbeatsReceived = 0;
    QString m_error;
};
