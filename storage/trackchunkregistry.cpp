/*
 * Counts registered chunks by file name and, on a timer, has tracks release chunks that sit idle.
 * A track gets a key when it is created; registering a loaded chunk puts that key on the watch
 * list, and a sweep looks it up among the live tracks before touching the track. One mutex guards
 * these maps and is held for the whole sweep. A track's chunk-list mutex is only tried under it,
 * so a thread that holds a chunk list and calls in here cannot deadlock with a sweep.
 */
#include "trackchunkregistry.h"

#include "helper.h"
#include "logcategories.h"
#include "track.h"
#include "trackchunk.h"

#include <QDateTime>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kCheckIntervalMs = 10000;
// A track keeps this many loaded chunks however long they are idle.
constexpr int kKeptLoadedChunks = 3;
// Edition in which nothing is released.
constexpr uint kEditionWithoutRelease = 2;

qint64 wallClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Never null, since setClock() swaps nullptr for the wall clock; now() relies on that and calls it
// unchecked, from whatever thread.
std::atomic<TrackChunkRegistry::Clock> g_clock { &wallClock };
}

TrackChunkRegistry* TrackChunkRegistry::instance()
{
    static TrackChunkRegistry registry;
    return &registry;
}

TrackChunkRegistry::~TrackChunkRegistry()
{
    // At exit the registry's thread may be gone: a timer of a finished thread is left alone.
    if (m_checkTimer && m_checkTimer->thread() != QThread::currentThread())
        m_checkTimer->setParent(nullptr);
}

// Call it from the registry's current thread, as moveToThread() cannot pull an object out of
// another one, and before the thread starts, or init() is not run. The started signal is emitted
// in the new thread, so the timer is created there.
void TrackChunkRegistry::attachToThread(QThread* thread, const QString& name)
{
    thread->setObjectName(name);
    connect(thread, &QThread::started, this, &TrackChunkRegistry::init);
    moveToThread(thread);
}

void TrackChunkRegistry::detachFromThread()
{
    QThread* const target = QThread::currentThread();
    // Stopping the timer and moving away must both happen in the registry's own thread. The caller
    // blocks until that is done, so it must not hold the registry mutex, which a running sweep may
    // be waiting for.
    const auto detach = [this, target] {
        if (m_checkTimer)
            m_checkTimer->stop();
        moveToThread(target);
    };
    if (thread() == target)
        detach();
    else if (thread() && thread()->isRunning())
        QMetaObject::invokeMethod(this, detach, Qt::BlockingQueuedConnection);
    else
        qCWarning(vnChunk) << " track chunk registry left in a thread that no longer runs";
}

qint64 TrackChunkRegistry::now()
{
    return g_clock.load()();
}

void TrackChunkRegistry::setClock(Clock clock)
{
    g_clock.store(clock ? clock : &wallClock);
}

quint64 TrackChunkRegistry::trackCreated(Track* track)
{
    QMutexLocker locker(&m_mutex);
    // Keys are not reused, so a registration arriving late for a destroyed track cannot hit a new
    // track at the same address.
    const quint64 key = m_nextTrackKey++;
    m_liveTracks.insert(key, track);
    return key;
}

void TrackChunkRegistry::trackDestroyed(quint64 trackKey)
{
    // Waits for a running sweep to end, so a track being destroyed stays valid while the sweep
    // still uses it.
    QMutexLocker locker(&m_mutex);
    m_liveTracks.remove(trackKey);
    if (m_tracksWithLoadedChunks.remove(trackKey) > 0)
        qCDebug(vnChunk) << " removing track from track ChunkRegistry.";
}

int TrackChunkRegistry::watchedTrackCount() const
{
    QMutexLocker locker(&m_mutex);
    int count = 0;
    for (auto it = m_tracksWithLoadedChunks.cbegin(); it != m_tracksWithLoadedChunks.cend(); ++it)
        count += m_liveTracks.contains(it.key()) ? 1 : 0;
    return count;
}

int TrackChunkRegistry::registeredChunkCount(const QString& chunkName) const
{
    QMutexLocker locker(&m_mutex);
    return m_registeredChunks.value(chunkName);
}

void TrackChunkRegistry::init()
{
    if (!m_checkTimer) {
        m_checkTimer = new QTimer(this);
        connect(m_checkTimer, &QTimer::timeout, this, &TrackChunkRegistry::checkLoadedChunks);
    }
    m_checkTimer->setInterval(kCheckIntervalMs);
    m_checkTimer->start();
    m_lastCheck = 0;
}

void TrackChunkRegistry::releaseAll()
{
    QMutexLocker locker(&m_mutex);
}

void TrackChunkRegistry::checkLoadedChunks()
{
    m_lastCheck = now();
    QMutexLocker locker(&m_mutex);
    QVector<QPair<QString, quint64>> tracks;
    for (auto it = m_tracksWithLoadedChunks.cbegin(); it != m_tracksWithLoadedChunks.cend(); ++it)
        tracks.append({ it.value(), it.key() });
    // Sorted by name, then key. Being a copy, it also lets the loop drop entries from the map.
    std::sort(tracks.begin(), tracks.end());

    int editionAllowsRelease = -1; // read once, and only when a chunk qualifies otherwise
    for (const auto& entry : qAsConst(tracks)) {
        Track* track = m_liveTracks.value(entry.second);
        if (!track) {
            m_tracksWithLoadedChunks.remove(entry.second);
            continue;
        }
        if (track->getChunkReleaseLockCount() != 0) {
            qCDebug(vnChunk) << " Track " << track << " is locked for chunk releases.";
            continue;
        }
        // A busy track is left for the next check rather than waited for.
        QMutex* chunkList = track->getChunkListMutex();
        if (!chunkList->tryLock())
            continue;
        const QMap<quint32, TrackChunk*> loaded = track->getLoadedTrackChunks();
        for (TrackChunk* chunk : loaded) {
            if (chunk->getUsageCount() != 0 || track->isCurrentChunk(chunk))
                continue;
            // Counted anew for each chunk: with five loaded, all unused and idle, two releases
            // bring the count to three and the loop stops.
            if (track->getLoadedChunkCount() <= kKeptLoadedChunks)
                break;
            // With the threshold of 500 ms, a chunk idle for 499 stays and one idle for 500 may
            // go.
            if (chunk->getIdleTime() < m_idleThreshold)
                continue;
            if (editionAllowsRelease < 0)
                editionAllowsRelease = Helper::instance().getSetting(QStringLiteral("selectedApp")).toUInt()
                        != kEditionWithoutRelease;
            if (!editionAllowsRelease)
                break;
            track->releaseChunk(chunk);
        }
        chunkList->unlock();
    }
}

void TrackChunkRegistry::trackRemoved(QString trackName)
{
    QMutexLocker locker(&m_mutex);
    // Several keys can carry the same name, so the whole map is walked. The tracks stay in the
    // live set, and a later loaded chunk puts them back on watch.
    for (auto it = m_tracksWithLoadedChunks.begin(); it != m_tracksWithLoadedChunks.end();) {
        if (it.value() == trackName) {
            qCDebug(vnChunk) << " removing track from track ChunkRegistry.";
            it = m_tracksWithLoadedChunks.erase(it);
        } else {
            ++it;
        }
    }
}

void TrackChunkRegistry::checkAllChunks()
{
    QMutexLocker locker(&m_mutex);
    for (Track* track : qAsConst(m_liveTracks)) {
        QMutex* chunkList = track->getChunkListMutex();
        if (!chunkList->tryLock())
            continue;
        const QList<TrackChunk*> chunks = track->getTrackChunks();
        for (TrackChunk* chunk : chunks)
            chunk->stillAlive();
        chunkList->unlock();
    }
}

void TrackChunkRegistry::registerChunk(QString chunkName)
{
    QMutexLocker locker(&m_mutex);
    if (chunkName.isEmpty()) {
        qCDebug(vnChunk) << "BIG NOPE 2";
        return;
    }
    ++m_registeredChunks[chunkName];
}

void TrackChunkRegistry::registerLoadedChunk(qulonglong trackKey, QString trackName, QString chunkName)
{
    QMutexLocker locker(&m_mutex);
    qCDebug(vnChunk).noquote() << " TrackChunk gets registered :" + chunkName + " in track: " + trackName;
    if (!m_liveTracks.contains(trackKey)) {
        // Destroyed before this call arrived.
        qCDebug(vnChunk) << " BIG NOPE";
        return;
    }
    m_tracksWithLoadedChunks.insert(trackKey, trackName);
}

void TrackChunkRegistry::unregisterChunk(QString chunkName)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_registeredChunks.find(chunkName);
    // Chunks sharing a name are counted: 2 drops to 1 and the entry stays, 1 drops to 0 and it
    // goes. Unknown names are ignored.
    if (it != m_registeredChunks.end() && --it.value() <= 0)
        m_registeredChunks.erase(it);
    qCDebug(vnChunk).noquote() << " TrackChunk gets unregistered :" + chunkName;
}
