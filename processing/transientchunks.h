#pragma once
// The chunks of a track's range that were out of memory before a reader read them: noted before the
// read and let go once it is done (those in use elsewhere, unsaved or current stay), so that a pass
// over a long track holds one chunk at a time and each chunk it loads takes the memory the one
// before left.
#include <QVector>

class Track;
class TrackChunk;

class TransientChunks
{
public:
    TransientChunks() = default;
    ~TransientChunks();
    TransientChunks(const TransientChunks&) = delete;
    TransientChunks& operator=(const TransientChunks&) = delete;

    // Notes the chunks of the track holding samples of [from, to] that are not in memory now; a
    // null track notes nothing.
    void note(Track* track, unsigned int from, unsigned int to);
    // Lets every chunk noted so far go.
    void release();
    // Lets the noted chunks go whose samples all lie at or below `last` (a reader that moves up
    // through a track is done with them); the others stay noted.
    void releaseUpTo(unsigned int last);

private:
    struct Noted
    {
        Track* track = nullptr;
        TrackChunk* chunk = nullptr;
    };
    QVector<Noted> m_chunks;
};
