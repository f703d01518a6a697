#pragma once
// Runs the saves of one stored object one at a time and in the order they were queued, on the
// work pool; a save that fails is remembered until asked for. Waiting for the queue from a
// pool thread runs the queued saves there when no pool thread has taken them up yet.
#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <functional>

class SaveQueue
{
public:
    using Save = std::function<bool()>;

    SaveQueue() = default;
    // Waits for what is queued.
    ~SaveQueue();
    SaveQueue(const SaveQueue&) = delete;
    SaveQueue& operator=(const SaveQueue&) = delete;

    void enqueue(Save save);
    // Returns once every save queued before the call has ended.
    void waitForIdle();
    bool isIdle() const;
    // Whether a save failed since the last call; clears the mark.
    bool takeFailure();

private:
    // Runs queued saves until none is left; called with the mutex held, returns with it held.
    void drain(QMutexLocker& lock);

    mutable QMutex m_mutex;
    QWaitCondition m_idle;
    std::deque<Save> m_saves;
    bool m_running = false;
    bool m_scheduled = false;
    bool m_failed = false;
};
