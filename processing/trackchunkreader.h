#pragma once
// Reads a track's scalar samples chunk by chunk, in the order the chunks are stored: each chunk is
// pinned only while it is read, and one that was not in memory before is let go again, so that a
// pass over a long track holds one chunk at a time. Samples at or before a sample number already
// given (chunks that overlap) are left out, so that the numbers given always rise.
#include <QList>
#include <QVector>

class Track;
class TrackChunk;

class TrackChunkReader
{
public:
    // Null reads nothing.
    explicit TrackChunkReader(Track* track);

    // The next chunk's samples; false once every chunk was read.
    bool next(QVector<quint32>* sampleNumbers, QVector<double>* values);
    // The highest sample number of the chunk read last (0 before the first).
    quint32 chunkEnd() const { return m_chunkEnd; }
    // The most chunks of the track in memory while one was read.
    int mostChunksLoaded() const { return m_mostLoaded; }

private:
    Track* m_track = nullptr;
    QList<TrackChunk*> m_chunks;
    int m_next = 0;
    bool m_gaveAny = false;
    quint32 m_lastGiven = 0;
    quint32 m_chunkEnd = 0;
    int m_mostLoaded = 0;
};
