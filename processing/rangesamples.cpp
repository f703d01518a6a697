/*
 * Copies samples span by span into two parallel arrays, where entry i of one belongs to entry i of
 * the other. Both are emptied before each read but keep their capacity for the next.
 */
#include "rangesamples.h"

#include "track.h"
#include "tracktypeinfo.h"

void RangeSamples::read(Track* track, uint from, uint to)
{
    m_numbers.clear();
    m_values.clear();
    if (!track)
        return;
    track->visitScalarSamples(from, to, [this](const ChunkSamples::ScalarSpan& span) {
        m_numbers.insert(m_numbers.end(), span.numbers, span.numbers + span.count);
        m_values.insert(m_values.end(), span.values, span.values + span.count);
    });
}

void RangeSamples::readColumn(Track* track, uint from, uint to, int column)
{
    m_numbers.clear();
    m_values.clear();
    if (!track)
        return;
    track->visitVectorSamples(from, to, [this, column](const ChunkSamples::VectorSpan& span) {
        m_numbers.insert(m_numbers.end(), span.numbers, span.numbers + span.count);
        for (int i = 0; i < span.count; ++i)
            m_values.push_back(span.component(i, column));
    });
}

void RangeSamples::readAny(Track* track, uint from, uint to, int column)
{
    // A null track goes to read(), which still empties the arrays, so no samples of an earlier
    // range stay behind.
    if (track && track->getSampleType() == TrackTypeInfo::VectorSamples)
        readColumn(track, from, to, column);
    else
        read(track, from, to);
}
