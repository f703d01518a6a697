/*
 * Records each range passed to requestData() so that releaseData() gets the same one; the tracks
 * must outlive this object, which keeps bare pointers.
 */
#include "trackrangerequests.h"

#include "track.h"

TrackRangeRequests::~TrackRangeRequests()
{
    releaseAll();
}

void TrackRangeRequests::request(Track* track, uint from, uint to)
{
    if (!track || from > to)
        return;
    track->requestData(from, to);
    m_ranges.append({ track, from, to });
}

void TrackRangeRequests::releaseAll()
{
    while (!m_ranges.isEmpty()) {
        const Range range = m_ranges.takeLast();
        range.track->releaseData(range.from, range.to);
    }
}
