#pragma once
// A track list a test keeps on its stack. A list leaves its tracks to whoever lets it go (the
// measurement); this one frees them when it goes.
#include "track.h"
#include "tracklist.h"

#include <QtGlobal>

class OwnedTrackList : public TrackList
{
public:
    using TrackList::TrackList;
    ~OwnedTrackList() override
    {
        // A queued save of the list writes its tracks' names: it ends before they go.
        waitForQueuedSaves();
        qDeleteAll(getTracks());
    }
};
