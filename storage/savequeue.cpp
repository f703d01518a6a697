/*
 * Runs queued saves one after another in drain(), either from a pool task or on a thread waiting
 * in waitForIdle(). One mutex guards the queue and its flags. m_running keeps a second thread from
 * draining, and m_scheduled marks a pool task that has not started yet.
 */
#include "savequeue.h"

#include "workpool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

SaveQueue::~SaveQueue()
{
    waitForIdle();
    // A runner that was scheduled but found nothing left still reads the flags.
    QMutexLocker lock(&m_mutex);
    while (m_scheduled)
        m_idle.wait(&m_mutex);
}

void SaveQueue::enqueue(Save save)
{
    QMutexLocker lock(&m_mutex);
    m_saves.push_back(std::move(save));
    // No further task is needed: drain() also takes saves added while it runs.
    if (m_running || m_scheduled)
        return;
    m_scheduled = true;
    WorkPool::instance()->start([this] {
        QMutexLocker runner(&m_mutex);
        m_scheduled = false;
        if (!m_running)
            drain(runner);
        m_idle.wakeAll();
    });
}

void SaveQueue::drain(QMutexLocker& lock)
{
    m_running = true;
    while (!m_saves.empty()) {
        Save save = std::move(m_saves.front());
        m_saves.pop_front();
        // Others can queue while the save runs; m_running stays set meanwhile.
        lock.unlock();
        const bool ok = save();
        lock.relock();
        m_failed = m_failed || !ok;
    }
    m_running = false;
    m_idle.wakeAll();
}

void SaveQueue::waitForIdle()
{
    // The GUI thread never saves: it waits for the pool.
    const bool mayHelp = !QCoreApplication::instance()
        || QThread::currentThread() != QCoreApplication::instance()->thread();
    QMutexLocker lock(&m_mutex);
    while (m_running || !m_saves.empty()) {
        // Helping avoids a deadlock when all pool threads are waiting here.
        if (!m_running && mayHelp)
            drain(lock);
        else
            m_idle.wait(&m_mutex);
    }
}

bool SaveQueue::isIdle() const
{
    QMutexLocker lock(&m_mutex);
    return !m_running && m_saves.empty();
}

bool SaveQueue::takeFailure()
{
    QMutexLocker lock(&m_mutex);
    const bool failed = m_failed;
    m_failed = false;
    return failed;
}
