#include "remoteinterface.h"

#include "deliverybatcher.h"
#include "logcategories.h"

#include <QMutexLocker>
#include <QThread>

#include <utility>

RemoteInterface::RemoteInterface(QObject* parent)
    : QObject(parent)
{
}

RemoteInterface::~RemoteInterface() = default;

void RemoteInterface::startInThread(QThread* thread, QString name)
{
    m_workerThread = thread;
    thread->setObjectName(name);
    // No start hook: the manager queues init() once the link is in the thread, which may already
    // be running (a start signal still on its way would have run init() a second time).
    moveToThread(thread);
}

void RemoteInterface::setReadBeat(DeliveryBatcher* beat)
{
    m_readBeat = beat;
}

DeliveryBatcher* RemoteInterface::readBeat() const
{
    return m_readBeat;
}

QByteArray RemoteInterface::takeReceived()
{
    QMutexLocker lock(&m_queueMutex);
    if (m_receiveQueue.isEmpty())
        return QByteArray();
    const QByteArray chunk = m_receiveQueue.takeFirst();
    m_queuedBytes -= chunk.size();
    return chunk;
}

int RemoteInterface::queuedBytes() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_queuedBytes;
}

QList<QByteArray> RemoteInterface::takeUndelivered()
{
    QMutexLocker lock(&m_queueMutex);
    if (m_undeliveredChunks.isEmpty())
        m_undeliveredAnnounced = false;
    return std::exchange(m_undeliveredChunks, QList<QByteArray>());
}

void RemoteInterface::setFlowControlled(bool on)
{
    {
        QMutexLocker lock(&m_queueMutex);
        m_undeliveredChunks.clear();
        m_undeliveredAnnounced = false;
    }
    m_undelivered = 0;
    m_flowControlled = on;
    if (m_paused.exchange(false))
        QMetaObject::invokeMethod(this, [this] { resumeReading(); }, Qt::QueuedConnection);
}

void RemoteInterface::chunkHandled(qint64 bytes)
{
    // Chunks sent before the flow control started are handled too: never below zero.
    qint64 current = m_undelivered.load();
    qint64 next = 0;
    do {
        next = qMax<qint64>(0, current - bytes);
    } while (!m_undelivered.compare_exchange_weak(current, next));
    if (next < MaxUndeliveredBytes && m_paused.exchange(false))
        QMetaObject::invokeMethod(this, [this] { resumeReading(); }, Qt::QueuedConnection);
}

bool RemoteInterface::mayRead() const
{
    return !m_flowControlled.load() || m_undelivered.load() < MaxUndeliveredBytes;
}

bool RemoteInterface::pauseReading()
{
    m_paused = true;
    if (!mayRead())
        return true;
    // The manager caught up meanwhile: read on unless it has already asked for a resume.
    return !m_paused.exchange(false);
}

void RemoteInterface::receive(const QByteArray& data)
{
    bool announce = false;
    {
        QMutexLocker lock(&m_queueMutex);
        m_receiveQueue.append(data);
        m_queuedBytes += data.size();
        // Nobody has to drain the queue: keep only the newest chunks within the bound.
        while (m_queuedBytes > MaxQueuedBytes && m_receiveQueue.size() > 1)
            m_queuedBytes -= m_receiveQueue.takeFirst().size();
        if (m_flowControlled.load()) {
            m_undelivered += data.size();
            announce = !std::exchange(m_undeliveredAnnounced, true);
            // A gathering chunk grows by doubling, so that it holds about its bytes: at a link's pace
            // it gathers a page or two, and a fresh block of its whole room each time costs the
            // thread the first touch of every page of it.
            if (!m_undeliveredChunks.isEmpty() && m_undeliveredChunks.last().size() + data.size() <= MaxGatheredBytes)
                m_undeliveredChunks.last().append(data);
            else
                m_undeliveredChunks.append(data);
        }
    }
    const QString identifier = getIdentifier();
    if (announce)
        emit undeliveredWaiting(identifier);
    emit dataReceived(identifier);
    emit dataReceived(identifier, data);
}
