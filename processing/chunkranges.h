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
