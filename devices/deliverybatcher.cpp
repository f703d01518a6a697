/*
 * Collects the names of links with waiting bytes in m_waiting and hands them on through flush(),
 * which announcements, reads, the one-shot timer and the beat all lead to. Announcements made
 * while beat() reads the links only join the list, since beat() ends with a flush of its own. The
 * two slots ask sender() for the link's byte count, so they have to be reached by signals.
 */
#include "deliverybatcher.h"

#include "remoteinterface.h"

#include <utility>

DeliveryBatcher::DeliveryBatcher(QObject* parent)
    : QObject(parent)
    , m_timer(this)
    , m_beat(this)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DeliveryBatcher::flush);
    m_beat.setInterval(IntervalMs);
    m_beat.setTimerType(Qt::PreciseTimer);
    connect(&m_beat, &QTimer::timeout, this, &DeliveryBatcher::beat);
}

DeliveryBatcher::~DeliveryBatcher()
{
    // Links that outlive the beat read on their own again.
    for (const PacedLink& paced : std::exchange(m_paced, {})) {
        if (paced.link)
            paced.link->leaveBeat();
    }
}

void DeliveryBatcher::pace(RemoteInterface* link)
{
    for (PacedLink& paced : m_paced) {
        if (paced.link == link) {
            paced.idleBeats = 0;
            return;
        }
    }
    m_paced.append({ link, 0 });
    if (!m_beat.isActive())
        m_beat.start();
}

void DeliveryBatcher::beat()
{
    m_inBeat = true;
    for (int i = 0; i < m_paced.size();) {
        PacedLink& paced = m_paced[i];
        RemoteInterface* link = paced.link;
        paced.idleBeats = link && link->readOnBeat() ? 0 : paced.idleBeats + 1;
        if (link && paced.idleBeats < IdleBeats) {
            ++i;
            continue;
        }
        // Taken off the list before it is told, so a pace() made from within leaveBeat() would
        // enter it afresh. The next link moves to index i, which therefore stays.
        m_paced.removeAt(i);
        if (link)
            link->leaveBeat();
    }
    m_inBeat = false;
    if (m_paced.isEmpty())
        m_beat.stop();
    flush();
}

void DeliveryBatcher::linkWaiting(const QString& identifier)
{
    waiting(identifier, undeliveredOfSender());
}

void DeliveryBatcher::linkRead(const QString& identifier)
{
    if (!m_inBeat && m_timer.isActive() && m_waiting.contains(identifier) && undeliveredOfSender() >= MaxBatchBytes)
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
    if (m_inBeat)
        return;
    if (m_timer.isActive()) {
        if (undelivered >= MaxBatchBytes)
            flush();
        return;
    }
    // After a quiet interval (a lone answer) at once; in a stream once the interval is over.
    const qint64 since = m_sinceDelivery.isValid() ? m_sinceDelivery.elapsed() : IntervalMs;
    // With 1 ms gone since the last delivery, the timer runs for the remaining 1 ms; 64 KiB
    // waiting in one link skips the wait.
    if (since >= IntervalMs || undelivered >= MaxBatchBytes)
        flush();
    else
        m_timer.start(int(IntervalMs - since));
}

void DeliveryBatcher::flush()
{
    m_timer.stop();
    if (m_waiting.isEmpty())
        return;
    m_sinceDelivery.start();
    // The list is emptied before the receivers run, so a link announced during deliver() starts
    // the next batch.
    emit deliver(std::exchange(m_waiting, QStringList()));
}
