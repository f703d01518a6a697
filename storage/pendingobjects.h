#pragma once
// Objects on their way from the thread that read them to the one that takes them: each is owned
// here until it is taken, and what is never taken goes with the holder.
#include <QMutex>

#include <map>
#include <memory>

template <typename T>
class PendingObjects
{
public:
    void put(T* object)
    {
        QMutexLocker locker(&m_mutex);
        m_objects.emplace(object, std::unique_ptr<T>(object));
    }

    // The object, now the caller's; null when it is not held here.
    std::unique_ptr<T> take(T* object)
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_objects.find(object);
        if (it == m_objects.end())
            return nullptr;
        std::unique_ptr<T> taken = std::move(it->second);
        m_objects.erase(it);
        return taken;
    }

private:
    QMutex m_mutex;
    std::map<T*, std::unique_ptr<T>> m_objects;
};
