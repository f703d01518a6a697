#pragma once
// Makes the track lists that storage reads from streams and counts their lives. The application
// hands in its factory (which puts lists into their worker thread) and its diagnostic counter at
// start-up; without them, lists are made directly and not counted.
#include <QtGlobal>

#include <functional>

class QThread;
class TrackList;

namespace TrackListCreator {

using Function = std::function<TrackList*(quint64 deviceSerial, quint64 measurementId)>;
// Called with true when a list is constructed and false when it is destroyed.
using LifeCounter = std::function<void(bool created)>;

void setCreator(Function creator);
TrackList* create(quint64 deviceSerial, quint64 measurementId);

// Hands the list, and every track of it, to that thread when they live in the calling thread (a
// pool thread, whose event loop never runs): that thread's loop then runs their queued calls and
// deferred deletions.
void moveWithTracks(TrackList* list, QThread* thread);

void setLifeCounter(LifeCounter counter);
void countLife(bool created);

} // namespace TrackListCreator
