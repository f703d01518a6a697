/*
 * Takes the locks in the constructor and gives them back in reverse order in the destructor, with
 * m_locked as the record of what was taken.
 */
#include "tracklistlocks.h"

#include "tracklist.h"

#include <algorithm>

TrackListLocks::TrackListLocks(QList<TrackList*> lists)
{
    // Before the sort, whose comparison dereferences its lists.
    lists.removeAll(nullptr);
    std::stable_sort(lists.begin(), lists.end(),
                     [](TrackList* a, TrackList* b) { return a->getDeviceSerial() < b->getDeviceSerial(); });
    for (TrackList* list : qAsConst(lists)) {
        list->lock();
        m_locked << list;
    }
}

TrackListLocks::~TrackListLocks()
{
    while (!m_locked.isEmpty())
        m_locked.takeLast()->unlock();
}
