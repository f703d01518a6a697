#pragma once
// Keeps every thread of a pool (the work pool unless told) busy until released or until a time runs
// out, so that work queued meanwhile is queued but not begun: a test orders its own steps before
// the pool's.
#include "workpool.h"

#include <QSemaphore>
#include <QThreadPool>

class PoolStall
{
public:
    explicit PoolStall(int maxMs, QThreadPool* pool = WorkPool::instance())
        : m_threads(pool->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i) {
            pool->start([this, maxMs] {
                m_started.release();
                m_go.tryAcquire(1, maxMs);
                m_ended.release();
            });
        }
        m_started.acquire(m_threads);
    }
    ~PoolStall()
    {
        release();
        m_ended.acquire(m_threads);
    }
    PoolStall(const PoolStall&) = delete;
    PoolStall& operator=(const PoolStall&) = delete;

    void release()
    {
        if (!m_released)
            m_go.release(m_threads);
        m_released = true;
    }

private:
    const int m_threads;
    QSemaphore m_started;
    QSemaphore m_go;
    QSemaphore m_ended;
    bool m_released = false;
};
