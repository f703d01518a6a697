/*
 * Puts a sensor behind the link interface without a transport: written frames wait in m_held until
 * deliver() passes them to the sensor, whose answers come back through receive() while connected.
 * With holding on, frames stay queued until release() asks for them. The logs of written frames
 * and handled commands share m_mutex with the queue, and readers get copies.
 */
#include "simsensorlink.h"

#include <QMutexLocker>
#include <QThread>

SimSensorLink::SimSensorLink(const QString& identifier, const SimulatedSensor::Values& values,
                             const SimulatedSensor::Faults& faults)
    : m_identifier(identifier)
    , m_sensor(new SimulatedSensor(this))
{
    m_sensor->values() = values;
    m_sensor->setFaults(faults);
    // The sensor is the link's child and answers in the link's thread.
    connect(m_sensor, &SimulatedSensor::send, this, [this](const QByteArray& bytes) {
        if (m_connected)
            receive(bytes);
    }, Qt::DirectConnection);
    connect(m_sensor, &SimulatedSensor::commandHandled, this, [this](const QByteArray& tag, const QByteArray& args) {
        QMutexLocker lock(&m_mutex);
        m_handled.append({ tag, args });
    }, Qt::DirectConnection);
}

bool SimSensorLink::doConnect(bool)
{
    m_connected = true;
    emit didConnect(m_identifier);
    return true;
}

void SimSensorLink::doDisconnect()
{
    m_connected = false;
    emit didDisconnect(m_identifier);
}

void SimSensorLink::write(QByteArray frame)
{
    {
        QMutexLocker lock(&m_mutex);
        m_written.append(frame);
        m_held.append(frame);
    }
    // deliver() takes the oldest held frame, not necessarily this one, so the order of writing is
    // kept.
    if (!m_holding)
        deliver(1);
}

void SimSensorLink::deliver(int frames)
{
    for (int i = 0; i < frames; ++i) {
        QByteArray frame;
        {
            // The lock ends before receive(), because the commandHandled handler takes the same
            // mutex in this thread.
            QMutexLocker lock(&m_mutex);
            if (m_held.isEmpty())
                return;
            frame = m_held.takeFirst();
        }
        m_sensor->receive(frame);
    }
}

QList<QByteArray> SimSensorLink::written() const
{
    QMutexLocker lock(&m_mutex);
    return m_written;
}

QList<QByteArray> SimSensorLink::writtenCommands() const
{
    QList<QByteArray> frames;
    for (const QByteArray& frame : written()) {
        if (tagOf(frame) != "<GetSerial>")
            frames << frame;
    }
    return frames;
}

QList<QByteArray> SimSensorLink::writtenTags() const
{
    QList<QByteArray> tags;
    for (const QByteArray& frame : writtenCommands())
        tags << tagOf(frame);
    return tags;
}

QByteArray SimSensorLink::tagOf(const QByteArray& frame)
{
    // The tag starts at index 6: for "<GetState>" the closing bracket is at 15, and mid(6, 10)
    // returns all ten characters.
    const int close = frame.indexOf('>', 6);
    return close < 0 ? QByteArray() : frame.mid(6, close - 5);
}

QList<SimSensorLink::Command> SimSensorLink::handled() const
{
    QMutexLocker lock(&m_mutex);
    return m_handled;
}

void SimSensorLink::setHolding(bool holding)
{
    // Ending the holding delivers nothing by itself; held frames wait for release() or later
    // writes.
    m_holding = holding;
}

void SimSensorLink::release(int frames)
{
    // Queued, so that the sensor receives in the link's thread whichever thread calls. Asking for
    // more frames than are held delivers just those.
    QMetaObject::invokeMethod(this, [this, frames] { deliver(frames); }, Qt::QueuedConnection);
}

void SimSensorLink::setFaults(const SimulatedSensor::Faults& faults)
{
    // A blocking queued call to the caller's own thread would deadlock. From another thread it
    // returns once the faults are set, which needs the link's event loop running.
    const auto type = thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(this, [this, faults] { m_sensor->setFaults(faults); }, type);
}

int SimSensorLink::heldFrames() const
{
    QMutexLocker lock(&m_mutex);
    return m_held.size();
}
