#pragma once
// The sample ranges of a track's chunks: the unit in which the computations read a track.
#include <QVector>

class Track;

struct SampleRange
{
    unsigned int from = 0;
    unsigned int to = 0;
};

// The lowest and highest sample number of each chunk, in the order the chunks are stored.
QVector<SampleRange> chunkRanges(Track* track);

// The chunk ranges within [from, to] ascending and without overlap, clipped to [from, to]: each
// sample number lies in at most one of them, and a chunk's range is read as a whole.
QVector<SampleRange> disjointChunkRanges(Track* track, unsigned int from = 0, unsigned int to = 0xFFFFFFFFu);
