/*
 * Keeps emptied sample sets in a list and keeps one atomic byte count for them and the memory
 * prepared ahead. recycle() charges a set through reserve() before keeping it, and take() hands
 * out the newest one with enough room. Its charge is dropped then, unless the caller asked for it
 * to stay.
 */
#include "chunkmemorypool.h"

#include "chunksamples.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <vector>

namespace {

QMutex g_mutex;
// Kept sets, the most recently kept last.
std::vector<std::unique_ptr<ChunkSamples>> g_kept;
// Bytes kept plus bytes prepared ahead.
std::atomic<qint64> g_bytes { 0 };
qint64 g_keptBytes = 0;

}

namespace ChunkMemoryPool {

void recycle(std::unique_ptr<ChunkSamples> samples)
{
    if (!samples)
        return;
    const qint64 bytes = samples->reservedBytes();
    // Too small to serve a chunk that streams: the heap takes it back.
    if (bytes < 64 * 1024 || !reserve(bytes))
        return;
    samples->clear();
    QMutexLocker lock(&g_mutex);
    g_kept.push_back(std::move(samples));
    g_keptBytes += bytes;
}

std::unique_ptr<ChunkSamples> take(bool vectors, int samples, int components, bool reserved)
{
    QMutexLocker lock(&g_mutex);
    for (auto it = g_kept.rbegin(); it != g_kept.rend(); ++it) {
        if (!(*it)->hasRoomFor(vectors, samples, components))
            continue;
        std::unique_ptr<ChunkSamples> found = std::move(*it);
        // base() of the next reverse position points at the very element found.
        g_kept.erase(std::next(it).base());
        const qint64 bytes = found->reservedBytes();
        g_keptBytes -= bytes;
        if (!reserved)
            g_bytes -= bytes;
        return found;
    }
    return nullptr;
}

qint64 keptBytes()
{
    QMutexLocker lock(&g_mutex);
    return g_keptBytes;
}

bool reserve(qint64 bytes)
{
    if (g_bytes.fetch_add(bytes) + bytes <= MaxBytes)
        return true;
    // Added first and undone on refusal, so that racing callers cannot pass the bound together.
    g_bytes -= bytes;
    return false;
}

void unreserve(qint64 bytes)
{
    g_bytes -= bytes;
}

void clear()
{
    // Swapped out under the lock, freed after its release.
    std::vector<std::unique_ptr<ChunkSamples>> kept;
    {
        QMutexLocker lock(&g_mutex);
        kept.swap(g_kept);
        g_bytes -= g_keptBytes;
        g_keptBytes = 0;
    }
}

}
