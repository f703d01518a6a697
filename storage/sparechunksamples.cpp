#include "sparechunksamples.h"

#include "chunkmemorypool.h"
#include "chunksamples.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <atomic>

namespace {

// Prepared memory of all tracks, counted against the bound of the chunk memory pool: beyond it a
// chunk starts on fresh memory as it would without a spare.
std::atomic<qint64> g_preparedBytes { 0 };

void uncount(qint64 bytes)
{
    g_preparedBytes -= bytes;
    ChunkMemoryPool::unreserve(bytes);
}

qint64 bytesOf(bool vectors, int samples, int components)
{
    // Sample number and value start (vectors) or value (scalars) per sample, 8 bytes a value.
    return qint64(samples) * (vectors ? 8 + 8 * qint64(components) : 12);
}

}

// Shared with the pool task, so that a track may go while its preparation runs.
struct SpareChunkSamples::Slot
{
    QMutex mutex;
    std::unique_ptr<ChunkSamples> ready;
    // Counted in g_preparedBytes from the request until the set is taken or let go of.
    qint64 bytes = 0;
    bool preparing = false;
    // A drop while the preparation ran: its result is not kept.
    bool dropped = false;
};

SpareChunkSamples::SpareChunkSamples()
    : m_slot(std::make_shared<Slot>())
{
}

SpareChunkSamples::~SpareChunkSamples()
{
    drop();
}

std::unique_ptr<ChunkSamples> SpareChunkSamples::take()
{
    QMutexLocker lock(&m_slot->mutex);
    if (m_slot->ready) {
        uncount(m_slot->bytes);
        m_slot->bytes = 0;
    }
    return std::move(m_slot->ready);
}

void SpareChunkSamples::prepare(bool vectors, int samples, int components)
{
    if (samples <= 0)
        return;
    {
        QMutexLocker lock(&m_slot->mutex);
        if (m_slot->ready || m_slot->preparing)
            return;
        // Memory a released chunk left is resident already: ready at once, and it stays counted
        // against the bound as memory prepared ahead.
        if (std::unique_ptr<ChunkSamples> kept = ChunkMemoryPool::take(vectors, samples, components, true)) {
            m_slot->bytes = kept->reservedBytes();
            g_preparedBytes += m_slot->bytes;
            m_slot->ready = std::move(kept);
            return;
        }
        const qint64 bytes = bytesOf(vectors, samples, components);
        if (!ChunkMemoryPool::reserve(bytes))
            return;
        g_preparedBytes += bytes;
        m_slot->bytes = bytes;
        m_slot->preparing = true;
        m_slot->dropped = false;
    }
    const std::shared_ptr<Slot> slot = m_slot;
    QThreadPool::globalInstance()->start([slot, vectors, samples, components] {
        auto samplesMemory = std::make_unique<ChunkSamples>();
        samplesMemory->prepare(vectors, samples, components);
        QMutexLocker lock(&slot->mutex);
        slot->preparing = false;
        if (!slot->dropped) {
            slot->ready = std::move(samplesMemory);
            return;
        }
        uncount(slot->bytes);
        slot->bytes = 0;
        lock.unlock();
        ChunkMemoryPool::recycle(std::move(samplesMemory));
    });
}

void SpareChunkSamples::drop()
{
    std::unique_ptr<ChunkSamples> ready;
    {
        QMutexLocker lock(&m_slot->mutex);
        ready = std::move(m_slot->ready);
        m_slot->dropped = m_slot->preparing;
        // A set under way is uncounted when it arrives.
        if (!m_slot->preparing) {
            uncount(m_slot->bytes);
            m_slot->bytes = 0;
        }
    }
    ChunkMemoryPool::recycle(std::move(ready));
}

bool SpareChunkSamples::isReady() const
{
    QMutexLocker lock(&m_slot->mutex);
    return bool(m_slot->ready);
}

qint64 SpareChunkSamples::preparedBytes()
{
    return g_preparedBytes.load();
}
