#pragma once
// The sample memory of a track's next chunk, made ready on the global thread pool while the
// current chunk fills, so that a stream of samples never waits for fresh memory to be touched. It
// stays on the global pool, not the work pool: touching one chunk's memory is short, and queued
// behind the long saves and loads of the work pool it would not be ready when the chunk is full.
#include <memory>

class ChunkSamples;

class SpareChunkSamples
{
public:
    SpareChunkSamples();
    ~SpareChunkSamples();
    SpareChunkSamples(const SpareChunkSamples&) = delete;
    SpareChunkSamples& operator=(const SpareChunkSamples&) = delete;

    // The prepared samples when they are ready, otherwise null.
    std::unique_ptr<ChunkSamples> take();
    // Queues the preparation of room for `samples` samples (ChunkSamples::prepare) unless a set is
    // ready or under way, or the sets of all tracks would exceed their memory bound.
    void prepare(bool vectors, int samples, int components);
    // Lets go of a ready set; one under way is let go of when it is done.
    void drop();
    bool isReady() const;
    // Bytes of prepared memory all tracks hold now (ready or under way).
    static qint64 preparedBytes();

private:
    struct Slot;
    std::shared_ptr<Slot> m_slot;
};
