/*
 * Lists a track's chunk ranges as stored, or sorted, clipped to a window and cut so that no sample
 * number appears twice.
 */
#include "chunkranges.h"

#include "track.h"
#include "trackchunk.h"

#include <algorithm>

QVector<SampleRange> chunkRanges(Track* track)
{
    QVector<SampleRange> ranges;
    for (TrackChunk* chunk : track->getTrackChunks())
        ranges.append({ chunk->getMinSampleNumber(), chunk->getMaxSampleNumber() });
    return ranges;
}

QVector<SampleRange> disjointChunkRanges(Track* track, unsigned int from, unsigned int to)
{
    QVector<SampleRange> ranges = chunkRanges(track);
    // Ascending starts let the loop compare each range with just the last one kept.
    std::sort(ranges.begin(), ranges.end(), [](const SampleRange& a, const SampleRange& b) { return a.from < b.from; });
    QVector<SampleRange> disjoint;
    for (const SampleRange& range : qAsConst(ranges)) {
        if (range.to < from || range.from > to)
            continue;
        SampleRange clipped { std::max(range.from, from), std::min(range.to, to) };
        if (!disjoint.isEmpty()) {
            // After 1–100, a chunk 20–80 is dropped and one of 90–150 is cut to 101–150. Past this
            // test clipped.to is above last, so last + 1 cannot wrap round.
            const unsigned int last = disjoint.last().to;
            if (clipped.to <= last)
                continue;
            clipped.from = std::max(clipped.from, last + 1);
        }
        disjoint.append(clipped);
    }
    return disjoint;
}
