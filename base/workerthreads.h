#pragma once
// Stops worker threads at shutdown: each is asked to end its event loop and given a bounded time to
// finish the work in hand (a file being saved is completed); only a thread that is still running
// after that is terminated.
#include <QList>

class QThread;

namespace WorkerThreads {

// Time a thread gets to end by itself before it is terminated.
constexpr unsigned long kDefaultStopWaitMs = 15000;

// True when the thread has ended (or never ran) without being terminated. A thread that was never
// started passes at once.
bool stop(QThread* thread, unsigned long waitMs = kDefaultStopWaitMs);

// Asks every thread to quit first, so that they wind down together, then waits for each in order.
// True when none had to be terminated.
bool stopAll(const QList<QThread*>& threads, unsigned long waitMs = kDefaultStopWaitMs);

} // namespace WorkerThreads
