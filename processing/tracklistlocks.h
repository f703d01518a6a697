#pragma once
// Holds the locks of some track lists for its scope, taken in one order for every run (ascending
// device serial) so that two runs holding the same lists the other way round cannot deadlock.
#include <QList>

class TrackList;

class TrackListLocks
{
public:
    // Null lists are left out; a list named twice is locked twice (its lock is recursive).
    explicit TrackListLocks(QList<TrackList*> lists);
    ~TrackListLocks();
    TrackListLocks(const TrackListLocks&) = delete;
    TrackListLocks& operator=(const TrackListLocks&) = delete;

private:
    QList<TrackList*> m_locked;
};
