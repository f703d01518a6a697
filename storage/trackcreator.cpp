/*
 * Creates tracks through the factory currently set, fetched anew for each call, or through Track
 * itself without one.
 */
#include "trackcreator.h"

#include "handedhook.h"
#include "track.h"

namespace {
HandedHook<TrackCreator::Function> g_creator;
}

void TrackCreator::setCreator(Function creator)
{
    g_creator.set(std::move(creator));
}

Track* TrackCreator::create(uint trackId)
{
    const Function creator = g_creator.get();
    return creator ? creator(trackId) : Track::createFromId(trackId);
}
