#include "remoteinterface.h"

#include "logcategories.h"

#include <QMutexLocker>
#include <QThread>

RemoteInterface::RemoteInterface(QObject* parent)
    : QObject(parent)
{
}

RemoteInterface::~RemoteInterface() = default;

void RemoteInterface::startInThread(QThread* thread, QString name)
{
    m_workerThread = thread;
    thread->setObjectName(name);
    connect(thread, &QThread::started, this, &RemoteInterface::init);
    moveToThread(thread);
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

void RemoteInterface::receive(const QByteArray& data)
{
    {
        QMutexLocker lock(&m_queueMutex);
        m_receiveQueue.append(data);
        m_queuedBytes += data.size();
        // Nobody has to drain the queue: keep only the newest chunks within the bound.
        while (m_queuedBytes > MaxQueuedBytes && m_receiveQueue.size() > 1)
            m_queuedBytes -= m_receiveQueue.takeFirst().size();
    }
    const QString identifier = getIdentifier();
    emit dataReceived(identifier);
    emit dataReceived(identifier, data);
}
