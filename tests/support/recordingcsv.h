#pragma once
// The oracle of a download: the CSV match of the simulated sensor's recording, and no sample held
// twice over the chunks of a track. Header-only: only tests that link the storage layer include it.
#include "trackchunk.h"
#include "tracksamples.h"

// Samples a track holds over all its chunks, a sample held twice counted twice.
inline int storedSampleCount(Track* track)
{
    int count = 0;
    for (TrackChunk* chunk : track->getTrackChunks())
        count += track->getSampleType() == 1 ? chunk->getVectorSamplePairs(0, 0xFFFFFFFFu).first.size()
                                             : chunk->getScalarSamplePairs(0, 0xFFFFFFFFu).first.size();
    return count;
}

inline bool matchesCsvOnce(TrackList& list, const QString& csv, int tracks, QString* error)
{
    if (!matchesCsv(list, csv, tracks, error))
        return false;
    for (Track* track : list.getTracks()) {
        if (storedSampleCount(track) != trackSamples(track).size()) {
            *error = QStringLiteral("track %1 holds samples twice").arg(track->getTrackId());
            return false;
        }
    }
    return true;
}
