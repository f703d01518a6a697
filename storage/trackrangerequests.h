#pragma once
// Chunk requests of a reader, each over one track's sample range; every range requested is
// released again when the object goes out of scope (or at releaseAll), so no early return leaves
// a chunk pinned.
#include <QVector>

class Track;

class TrackRangeRequests
{
public:
    TrackRangeRequests() = default;
    ~TrackRangeRequests();
    TrackRangeRequests(const TrackRangeRequests&) = delete;
    TrackRangeRequests& operator=(const TrackRangeRequests&) = delete;

    // Loads and pins the chunks of [from, to]; nothing for a null track or a range with from > to.
    void request(Track* track, uint from, uint to);
    // Releases every range requested so far, in reverse order.
    void releaseAll();

private:
    struct Range
    {
        Track* track = nullptr;
        uint from = 0;
        uint to = 0;
    };
    QVector<Range> m_ranges;
};
