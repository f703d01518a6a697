/*
 * Ends worker threads by asking their event loops to quit, waiting, and terminating those that
 * overrun the time; false reports a forced end or a thread asked to stop itself.
 */
#include "workerthreads.h"

#include "logcategories.h"

#include <QThread>

namespace WorkerThreads {

namespace {
bool waitOrTerminate(QThread* thread, unsigned long waitMs)
{
    if (thread->wait(waitMs))
        return true;
    qCWarning(vnThreading).noquote() << "Thread " + thread->objectName() + " did not end within "
            + QString::number(waitMs) + " ms; terminating it.";
    thread->terminate();
    thread->wait();
    return false;
}
}

bool stop(QThread* thread, unsigned long waitMs)
{
    if (!thread)
        return true;
    if (thread == QThread::currentThread()) {
        qCWarning(vnThreading).noquote() << "Thread " + thread->objectName() + " cannot stop itself.";
        return false;
    }
    thread->quit();
    return waitOrTerminate(thread, waitMs);
}

bool stopAll(const QList<QThread*>& threads, unsigned long waitMs)
{
    // Asks all threads first, so that they wind down side by side while the next loop waits for
    // each in turn.
    for (QThread* thread : threads) {
        if (thread && thread != QThread::currentThread())
            thread->quit();
    }
    bool clean = true;
    // stop() stands left of && so that it still runs after an earlier failure.
    for (QThread* thread : threads)
        clean = stop(thread, waitMs) && clean;
    return clean;
}

} // namespace WorkerThreads
