#include "deliverybatcher.h"

#include "remoteinterface.h"

#include <utility>

DeliveryBatcher::DeliveryBatcher(QObject* parent)
    : QObject(parent)
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DeliveryBatcher::flush);
}

void DeliveryBatcher::linkWaiting(const QString& identifier)
{
    waiting(identifier, undeliveredOfSender());
}

void DeliveryBatcher::linkRead(const QString& identifier)
{
    if (m_timer.isActive() && m_waiting.contains(identifier) && undeliveredOfSender() >= MaxBatchBytes)
        flush();
}

qint64 DeliveryBatcher::undeliveredOfSender() const
{
    const auto* link = qobject_cast<const RemoteInterface*>(sender());
    return link ? link->undeliveredBytes() : 0;
}

void DeliveryBatcher::waiting(const QString& identifier, qint64 undelivered)
{
    if (!m_waiting.contains(identifier))
        m_waiting.append(identifier);
    if (m_timer.isActive()) {
        if (undelivered >= MaxBatchBytes)
            flush();
        return;
    }
    // After a quiet interval (a lone answer) at once; in a stream once the interval is over.
    const qint64 since = m_sinceDelivery.isValid() ? m_sinceDelivery.elapsed() : IntervalMs;
    if (since >= IntervalMs || undelivered >= MaxBatchBytes)
        flush();
    else
        m_timer.start(int(IntervalMs - since));
}

void DeliveryBatcher::flush()
{
    m_timer.stop();
    m_sinceDelivery.start();
    if (!m_waiting.isEmpty())
        emit deliver(std::exchange(m_waiting, QStringList()));
}
