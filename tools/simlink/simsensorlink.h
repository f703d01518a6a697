#pragma once
// An in-process link to a simulated sensor, for tests and benchmarks: what the host writes reaches the
// sensor at once in the link's thread, and the sensor's answers come back as received bytes. Written
// frames can be held back and let through one at a time.
#include "remoteinterface.h"
#include "simulatedsensor.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <atomic>

class SimSensorLink : public RemoteInterface
{
    Q_OBJECT
public:
    using Command = QPair<QByteArray, QByteArray>;

    SimSensorLink(const QString& identifier, const SimulatedSensor::Values& values,
                  const SimulatedSensor::Faults& faults = SimulatedSensor::Faults());

    // Frames written by the host, held or not, in order.
    QList<QByteArray> written() const;
    // The written frames past the link's serial handshake, and their tags alone.
    QList<QByteArray> writtenCommands() const;
    QList<QByteArray> writtenTags() const;
    // The tag of a frame ("<GetState>"), or empty when the frame has none.
    static QByteArray tagOf(const QByteArray& frame);
    // Commands the sensor has handled: tag and arguments.
    QList<Command> handled() const;
    // While holding, written frames wait; release() hands the oldest waiting frames to the sensor.
    void setHolding(bool holding);
    void release(int frames = 1);
    // Switches the sensor's faults in the link's thread, for the commands still to come.
    void setFaults(const SimulatedSensor::Faults& faults);
    int heldFrames() const;
    SimulatedSensor* sensor() const { return m_sensor; }

    bool doConnect(bool connectBurst) override;
    void doDisconnect() override;
    int getConnectionRank() override { return 3; }
    QString getIdentifier() override { return m_identifier; }
    bool isConnected() override { return m_connected; }
    InterfaceType getType() override { return USB; }
    void disconnectInterface() override { doDisconnect(); }
    qint64 bytesAvailable() override { return 0; }

public Q_SLOTS:
    void write(QByteArray frame) override;
    void init() override { doConnect(false); }

private:
    void deliver(int frames);

    const QString m_identifier;
    SimulatedSensor* m_sensor = nullptr;
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_holding { false };
    mutable QMutex m_mutex;
    QList<QByteArray> m_written;
    QList<QByteArray> m_held;
    QList<Command> m_handled;
};
