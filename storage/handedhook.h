#pragma once
// One function that an upper layer hands in at start-up to fill a gap of a lower one; it may be set
// and read from any thread. Readers take a copy and call it outside the lock.
#include <QMutex>

template <typename Function>
class HandedHook
{
public:
    void set(Function function)
    {
        QMutexLocker locker(&m_mutex);
        m_function = std::move(function);
    }
    Function get() const
    {
        QMutexLocker locker(&m_mutex);
        return m_function;
    }

private:
    mutable QMutex m_mutex;
    Function m_function;
};
