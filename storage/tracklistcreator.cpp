#include "tracklistcreator.h"

#include "handedhook.h"
#include "tracklist.h"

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
