#include "tracklistcreator.h"

#include "tracklist.h"

#include <QMutex>

namespace {
QMutex g_mutex;
TrackListCreator::Function g_creator;
TrackListCreator::LifeCounter g_counter;
}

void TrackListCreator::setCreator(Function creator)
{
    QMutexLocker locker(&g_mutex);
    g_creator = std::move(creator);
}

TrackList* TrackListCreator::create(quint64 deviceSerial, quint64 measurementId)
{
    Function creator;
    {
        QMutexLocker locker(&g_mutex);
        creator = g_creator;
    }
    return creator ? creator(deviceSerial, measurementId) : new TrackList(deviceSerial, measurementId);
}

void TrackListCreator::setLifeCounter(LifeCounter counter)
{
    QMutexLocker locker(&g_mutex);
    g_counter = std::move(counter);
}

void TrackListCreator::countLife(bool created)
{
    LifeCounter counter;
    {
        QMutexLocker locker(&g_mutex);
        counter = g_counter;
    }
    if (counter)
        counter(created);
}
