#include "trackcreator.h"

#include "track.h"

#include <QMutex>

namespace {
QMutex g_creatorMutex;
TrackCreator::Function g_creator;
}

void TrackCreator::setCreator(Function creator)
{
    QMutexLocker locker(&g_creatorMutex);
    g_creator = std::move(creator);
}

Track* TrackCreator::create(uint trackId)
{
    Function creator;
    {
        QMutexLocker locker(&g_creatorMutex);
        creator = g_creator;
    }
    return creator ? creator(trackId) : Track::createFromId(trackId);
}
