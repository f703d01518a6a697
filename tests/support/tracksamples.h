#pragma once
// Every sample a track holds, read through its chunks: sample number -> values (one value for a
// scalar track, the components for a vector track).
#include "track.h"
#include "trackchunk.h"

#include <QList>
#include <QMap>

inline QMap<uint, QList<double>> trackSamples(Track* track)
{
    QMap<uint, QList<double>> samples;
    if (!track)
        return samples;
    for (TrackChunk* chunk : track->getTrackChunks()) {
        if (track->getSampleType() == 1) {
            const auto pairs = chunk->getVectorSamplePairs(0, 0xFFFFFFFFu);
            for (int i = 0; i < pairs.first.size(); ++i)
                samples.insert(pairs.first.at(i), pairs.second.at(i));
        } else {
            const auto pairs = chunk->getScalarSamplePairs(0, 0xFFFFFFFFu);
            for (int i = 0; i < pairs.first.size(); ++i)
                samples.insert(pairs.first.at(i), { pairs.second.at(i) });
        }
    }
    return samples;
}
