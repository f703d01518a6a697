#include "trackcursor.h"

#include "track.h"
#include "trackchunk.h"
#include "tracktypeinfo.h"

#include <algorithm>

TrackCursor::TrackCursor(Track* track, qint64 tolerance)
    : m_track(track)
    , m_kind(track->getSampleType())
    , m_tolerance(tolerance < 0 ? 0xFFFFFFFFu : quint64(qMin<qint64>(tolerance, 0xFFFFFFFF)))
{
}

void TrackCursor::load(quint32 first, quint32 last)
{
    m_first = first;
    m_last = last;
    m_chunks.clear();
    for (TrackChunk* chunk : m_track->getTrackChunks())
        m_chunks.append({ chunk->getMinSampleNumber(), chunk->getMaxSampleNumber() });
    // The chunk that holds the first row: rows may reach back into it, as far as the tolerance.
    int holder = -1;
    for (int i = 0; i < m_chunks.size() && m_chunks.at(i).first <= first; ++i)
        holder = i;
    m_readFrom = first;
    if (holder >= 0) {
        const qint64 reach = qint64(first) - qint64(qMax<quint64>(m_tolerance, 1)) + 1;
        m_readFrom = quint32(qMax<qint64>(m_chunks.at(holder).first, reach));
    }
    m_numbers.clear();
    m_scalars.clear();
    m_vectors.clear();
    m_maps.clear();
    switch (m_kind) {
    case TrackTypeInfo::ScalarSamples:
        m_track->visitScalarSamples(m_readFrom, last, [this](const ChunkSamples::ScalarSpan& span) {
            m_numbers.insert(m_numbers.end(), span.numbers, span.numbers + span.count);
            m_scalars.insert(m_scalars.end(), span.values, span.values + span.count);
        });
        break;
    case TrackTypeInfo::VectorSamples: {
        auto pairs = m_track->getVectorSamplePairs(m_readFrom, last);
        m_numbers.assign(pairs.first.cbegin(), pairs.first.cend());
        m_vectors = std::move(pairs.second);
        break;
    }
    case TrackTypeInfo::KeyValueSamples: {
        auto pairs = m_track->getVariantMapSamplePairs(m_readFrom, last);
        m_numbers.assign(pairs.first.cbegin(), pairs.first.cend());
        m_maps = std::move(pairs.second);
        break;
    }
    default:
        break;
    }
    m_chunk = -1;
    m_chunkStart = 0;
    m_pos = 0;
}

TrackCursor::Numbers TrackCursor::blockSampleNumbers() const
{
    const quint32* numbers = m_numbers.data();
    return { numbers + lowerBound(0, m_first), numbers + m_numbers.size() };
}

int TrackCursor::lowerBound(int from, quint32 n) const
{
    // Rows advance a little at a time: look at the next few before searching.
    const int size = int(m_numbers.size());
    for (int i = from; i < size && i < from + 8; ++i) {
        if (m_numbers[size_t(i)] >= n)
            return i;
    }
    if (from + 8 >= size)
        return size;
    return int(std::lower_bound(m_numbers.cbegin() + from + 8, m_numbers.cend(), n) - m_numbers.cbegin());
}

TrackCursor::Hit TrackCursor::find(quint32 n)
{
    const int chunkBefore = m_chunk;
    while (m_chunk + 1 < m_chunks.size() && m_chunks.at(m_chunk + 1).first <= n)
        ++m_chunk;
    if (m_chunk < 0)
        return {};
    const ChunkSpan chunk = m_chunks.at(m_chunk);
    if (m_chunk != chunkBefore)
        m_chunkStart = lowerBound(m_chunkStart, chunk.first);
    m_pos = lowerBound(qMax(m_pos, m_chunkStart), n);
    const bool atOrAfterInChunk = m_pos < int(m_numbers.size()) && m_numbers[size_t(m_pos)] <= chunk.last;
    if (atOrAfterInChunk && m_numbers[size_t(m_pos)] == n)
        return { m_pos, true };
    // Vectors and maps take nothing from a chunk whose samples all lie before the row (the last
    // chunk, or one before a gap); scalars take its last sample.
    if (m_kind != TrackTypeInfo::ScalarSamples && chunk.last < n)
        return {};
    int candidate = -1;
    if (m_pos > m_chunkStart)
        candidate = m_pos - 1;
    else if (chunk.first < m_readFrom)
        return {}; // the sample before lies further back than the tolerance reaches
    else if (atOrAfterInChunk)
        candidate = m_pos; // none before it in the chunk: the one after
    if (candidate < 0)
        return {};
    const qint64 distance = qAbs(qint64(m_numbers[size_t(candidate)]) - qint64(n));
    if (distance < qint64(m_tolerance))
        return { candidate, false };
    return {};
}
