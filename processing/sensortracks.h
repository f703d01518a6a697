#pragma once
// The tracks of one sensor that an analysis reads and writes: inputs looked up without creating
// anything, outputs made anew in the place of an earlier run's track of the same id.
#include <QtGlobal>

class Track;
class TrackList;

class SensorTracks
{
public:
    // A null list finds nothing and makes nothing.
    explicit SensorTracks(TrackList* list);

    TrackList* list() const { return m_list; }
    quint64 serial() const;
    // The sensor's track of that id; null when it has none.
    Track* input(quint16 trackId) const;
    // A new, empty track of that id in place of the sensor's earlier one.
    Track* output(uint trackId) const;
    // As output(), with the chunk files of an earlier run deleted too.
    Track* clearedOutput(uint trackId) const;
    // The sensor's track of that id, made when it has none.
    Track* inputOrOutput(uint trackId) const;

private:
    TrackList* m_list = nullptr;
};
