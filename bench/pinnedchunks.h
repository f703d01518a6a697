#pragma once
// The chunks of a device's tracks that a run left pinned (in use), counted after the run.
#include "measurement.h"
#include "track.h"
#include "trackchunk.h"
#include "tracklist.h"

inline int pinnedChunks(Measurement* measurement, quint64 serial)
{
    int pinned = 0;
    TrackList* list = measurement->findOrReadDeviceTrackList(serial);
    if (!list)
        return 0;
    for (Track* track : list->getTracks()) {
        for (TrackChunk* chunk : track->getTrackChunks())
            pinned += chunk->getUsageCount() > 0 ? 1 : 0;
    }
    return pinned;
}
