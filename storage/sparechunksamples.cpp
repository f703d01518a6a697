#include "sparechunksamples.h"

#include "chunksamples.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <atomic>

namespace {

// All tracks together hold at most this much prepared memory: beyond it a chunk starts on fresh
// memory as it would without a spare.
constexpr qint64 kMaxPreparedBytes = 64 * 1024 * 1024;
std::atomic<qint64> g_preparedBytes { 0 };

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
        g_preparedBytes -= m_slot->bytes;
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
        const qint64 bytes = bytesOf(vectors, samples, components);
        if (g_preparedBytes.fetch_add(bytes) + bytes > kMaxPreparedBytes) {
            g_preparedBytes -= bytes;
            return;
        }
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
        g_preparedBytes -= slot->bytes;
        slot->bytes = 0;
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
            g_preparedBytes -= m_slot->bytes;
            m_slot->bytes = 0;
        }
    }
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
