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
    const bool wasInMemory = chunk->hasSamplesInMemory();
    QPair<QList<uint>, QList<double>> pairs;
    {
        TrackRangeRequests pins;
        pins.request(m_track, from, to);
        pairs = chunk->getScalarSamplePairs(from, to);
        m_mostLoaded = std::max(m_mostLoaded, m_track->getLoadedChunkCount());
    }
    if (!wasInMemory && !chunk->hasUnsavedSamples())
        m_track->releaseChunk(chunk);
    const int count = std::min(pairs.first.size(), pairs.second.size());
    sampleNumbers->reserve(count);
    values->reserve(count);
    for (int i = 0; i < count; ++i) {
        const quint32 n = pairs.first.at(i);
        if (m_gaveAny && n <= m_lastGiven)
            continue;
        sampleNumbers->append(n);
        values->append(pairs.second.at(i));
        m_lastGiven = n;
        m_gaveAny = true;
    }
    return true;
}
