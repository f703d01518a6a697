/*
 * Keeps a list of chunks that a reader is about to load and releases them later, at the latest in
 * the destructor. note() has to come before the read: a chunk already loaded would be skipped and
 * never let go.
 */
#include "transientchunks.h"

#include "track.h"
#include "trackchunk.h"

#include <algorithm>

TransientChunks::~TransientChunks()
{
    release();
}

void TransientChunks::note(Track* track, unsigned int from, unsigned int to)
{
    if (!track || from > to)
        return;
    for (TrackChunk* chunk : track->getTrackChunks()) {
        if (chunk->getMinSampleNumber() > to || chunk->getMaxSampleNumber() < from || chunk->hasSamplesInMemory())
            continue;
        const bool noted = std::any_of(m_chunks.cbegin(), m_chunks.cend(),
                                       [chunk](const Noted& other) { return other.chunk == chunk; });
        if (!noted)
            m_chunks.append({ track, chunk });
    }
}

void TransientChunks::release()
{
    releaseUpTo(0xFFFFFFFFu);
}

void TransientChunks::releaseUpTo(unsigned int last)
{
    QVector<Noted> kept;
    for (const Noted& noted : qAsConst(m_chunks)) {
        // With last = 500, a chunk of 300..500 is let go and one of 400..600 stays noted.
        if (noted.chunk->getMaxSampleNumber() > last)
            kept.append(noted);
        else if (!noted.chunk->hasUnsavedSamples())
            noted.track->releaseChunk(noted.chunk);
    }
    m_chunks = kept;
}
