/*
 * Keeps two hooks shared by the whole process: create() calls the factory if one was set and
 * otherwise makes a plain TrackList, and countLife() does nothing until a counter is set.
 */
#include "tracklistcreator.h"

#include "handedhook.h"
#include "track.h"
#include "tracklist.h"

#include <QThread>

namespace {
HandedHook<TrackListCreator::Function> g_creator;
HandedHook<TrackListCreator::LifeCounter> g_counter;
}

void TrackListCreator::setCreator(Function creator)
{
    g_creator.set(std::move(creator));
}

TrackList* TrackListCreator::create(quint64 deviceSerial, quint64 measurementId)
{
    const Function creator = g_creator.get();
    return creator ? creator(deviceSerial, measurementId) : new TrackList(deviceSerial, measurementId);
}

void TrackListCreator::moveWithTracks(TrackList* list, QThread* thread)
{
    for (Track* track : list->getTracks()) {
        // Qt lets an object be pushed to another thread only from the thread it lives in, so
        // tracks living elsewhere stay there.
        if (track->thread() == QThread::currentThread())
            track->moveToThread(thread);
    }
    if (list->thread() == QThread::currentThread())
        list->moveToThread(thread);
}

void TrackListCreator::setLifeCounter(LifeCounter counter)
{
    g_counter.set(std::move(counter));
}

void TrackListCreator::countLife(bool created)
{
    const LifeCounter counter = g_counter.get();
    if (counter)
        counter(created);
}
