/*
 * Answers look-ups on a scalar track from a copy: read() fills two parallel lists, and the
 * look-ups share a cursor that moves along them, so a read has to come first.
 */
#include "gridvalues.h"

#include "track.h"
#include "trackrangerequests.h"

void GridValues::read(Track* track, unsigned int from, unsigned int to)
{
    m_numbers.clear();
    m_values.clear();
    m_cursor = 0;
    if (!track || from > to)
        return;
    // With a distance of 5, reach is 4: a read from 100 starts at 96, the earliest sample that can
    // still answer for 100.
    const unsigned int reach = m_maxDistance > 0 ? m_maxDistance - 1 : 0;
    const unsigned int first = from > reach ? from - reach : 0;
    TrackRangeRequests pins;
    pins.request(track, first, to);
    auto pairs = track->getScalarSamplePairs(first, to);
    m_numbers = std::move(pairs.first);
    m_values = std::move(pairs.second);
}

int GridValues::lastAtOrBefore(unsigned int sampleNumber)
{
    if (m_numbers.isEmpty())
        return -1;
    // The cursor only moves forward below, so a number behind it restarts the search at the front.
    if (m_cursor > 0 && m_numbers.at(m_cursor) > sampleNumber)
        m_cursor = 0;
    while (m_cursor + 1 < m_numbers.size() && m_numbers.at(m_cursor + 1) <= sampleNumber)
        ++m_cursor;
    return m_numbers.at(m_cursor) <= sampleNumber ? m_cursor : -1;
}

double GridValues::at(unsigned int sampleNumber)
{
    const int found = lastAtOrBefore(sampleNumber);
    if (found < 0)
        return 0.0;
    const unsigned int distance = sampleNumber - m_numbers.at(found);
    return distance == 0 || distance < m_maxDistance ? m_values.at(found) : 0.0;
}

bool GridValues::exactAt(unsigned int sampleNumber, double* value)
{
    const int found = lastAtOrBefore(sampleNumber);
    if (found < 0 || m_numbers.at(found) != sampleNumber)
        return false;
    *value = m_values.at(found);
    return true;
}
