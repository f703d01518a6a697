/*
 * Runs queued jobs one at a time without blocking: work() begins a round, and startNext() takes
 * jobs until one is still running. The watcher calls startNext() again when that run finishes.
 * After the last job, the shortfalls gathered by the runs go out with drained().
 */
#include "processorqueue.h"

#include "logcategories.h"
#include "processor.h"

#include <QMutexLocker>

ProcessorQueue::ProcessorQueue(Start start, QObject* parent)
    : QObject(parent)
    , m_start(std::move(start))
{
    connect(&m_running, &QFutureWatcherBase::finished, this, &ProcessorQueue::startNext);
}

void ProcessorQueue::enqueue(const ProcessorJob& job)
{
    qCDebug(vnDsp) << " numer of processorJobs: " << m_jobs.size();
    m_jobs.append(job);
}

void ProcessorQueue::work()
{
    if (m_working)
        return;
    m_working = true;
    m_shortfalls->takeAll();
    startNext();
}

void ProcessorQueue::startNext()
{
    while (!m_jobs.isEmpty()) {
        const QFuture<void> run = m_start(m_jobs.takeFirst());
        if (!run.isFinished()) {
            // The end of this run comes back through the events; the screens stay live meanwhile.
            m_running.setFuture(run);
            return;
        }
    }
    // Cleared before the signal, so a receiver of drained() that queues further jobs can call
    // work() and begin a new round.
    m_working = false;
    emit drained(m_shortfalls->takeAll());
}

void ProcessorQueue::Shortfalls::take(Processor* processor)
{
    const QStringList taken = processor->shortfalls();
    QMutexLocker locker(&m_lock);
    for (const QString& text : taken) {
        if (!m_texts.contains(text))
            m_texts.append(text);
    }
}

QStringList ProcessorQueue::Shortfalls::takeAll()
{
    QMutexLocker locker(&m_lock);
    QStringList taken;
    taken.swap(m_texts);
    return taken;
}
