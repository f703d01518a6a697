#pragma once
// Waits until neither the work pool nor Qt's global pool has work left. Work on one may queue work
// on the other (a save prepares a track's next memory on the global pool, a processing pass in a
// test without a pool of its own runs on the global pool and queues saves): both are waited for
// until neither started anything meanwhile.
#include "workpool.h"

#include <QDeadlineTimer>
#include <QThreadPool>

inline bool waitForPools(int ms = -1)
{
    const QDeadlineTimer deadline(ms);
    QThreadPool* work = WorkPool::instance();
    QThreadPool* global = QThreadPool::globalInstance();
    do {
        if (!work->waitForDone(int(deadline.remainingTime())) || !global->waitForDone(int(deadline.remainingTime())))
            return false;
    } while (work->activeThreadCount() > 0 || global->activeThreadCount() > 0);
    return true;
}
