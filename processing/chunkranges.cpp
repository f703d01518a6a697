#include "chunkranges.h"

#include "track.h"
#include "trackchunk.h"

QVector<SampleRange> chunkRanges(Track* track)
{
    QVector<SampleRange> ranges;
    for (TrackChunk* chunk : track->getTrackChunks())
        ranges.append({ chunk->getMinSampleNumber(), chunk->getMaxSampleNumber() });
    return ranges;
}
