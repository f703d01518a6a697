/*
 * Steps through the list of chunks fetched once in the constructor, one for each call of next(). A
 * call pins the chunk's range, copies its samples out and unpins before it asks for the release;
 * m_lastGiven carries the overlap check from call to call.
 */
#include "trackchunkreader.h"

#include "track.h"
#include "trackchunk.h"
#include "trackrangerequests.h"

#include <algorithm>

TrackChunkReader::TrackChunkReader(Track* track)
    : m_track(track)
{
    if (m_track)
        m_chunks = m_track->getTrackChunks();
}

bool TrackChunkReader::next(QVector<quint32>* sampleNumbers, QVector<double>* values)
{
    sampleNumbers->clear();
    values->clear();
    if (m_next >= m_chunks.size())
        return false;
    TrackChunk* chunk = m_chunks.at(m_next++);
    const quint32 from = chunk->getMinSampleNumber();
    const quint32 to = chunk->getMaxSampleNumber();
    m_chunkEnd = to;
    // Asked before the pin, which may load the chunk and so change the answer.
    const bool wasInMemory = chunk->hasSamplesInMemory();
    {
        TrackRangeRequests pins;
        pins.request(m_track, from, to);
        m_mostLoaded = std::max(m_mostLoaded, m_track->getLoadedChunkCount());
        // Straight out of the chunk's own arrays, leaving out what was given already.
        chunk->visitScalarSamples(from, to, [&](const ChunkSamples::ScalarSpan& span) {
            // After a last number of 120, a chunk starting at 100 gives from 121 on; m_gaveAny
            // keeps a first sample 0 from being dropped while m_lastGiven is still 0.
            int first = 0;
            while (m_gaveAny && first < span.count && span.numbers[first] <= m_lastGiven)
                ++first;
            const int count = span.count - first;
            if (count <= 0)
                return;
            sampleNumbers->resize(count);
            values->resize(count);
            std::copy(span.numbers + first, span.numbers + span.count, sampleNumbers->data());
            std::copy(span.values + first, span.values + span.count, values->data());
            m_lastGiven = span.numbers[span.count - 1];
            m_gaveAny = true;
        });
    }
    if (!wasInMemory && !chunk->hasUnsavedSamples())
        m_track->releaseChunk(chunk);
    // True even with empty vectors, as when the whole chunk was given already.
    return true;
}
