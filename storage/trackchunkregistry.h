#pragma once
// Keeps the memory of track samples bounded: a sweep every 10 s releases the samples of chunks that
// nobody uses and that have been idle, in tracks that hold more than three loaded chunks.
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class QThread;
class QTimer;
class Track;

class TrackChunkRegistry : public QObject
{
    Q_OBJECT
public:
    // Milliseconds since the epoch; tests put their own clock in.
    using Clock = qint64 (*)();

    static TrackChunkRegistry* instance();
    ~TrackChunkRegistry() override;

    // Names the thread, runs init() when it starts and moves the registry there.
    void attachToThread(QThread* thread, const QString& name);
    // Stops the sweeps and brings the registry back to the calling thread while its own thread
    // still runs, so that it outlives that thread and can be attached to another.
    void detachFromThread();

    // The time every idle time is measured with; nullptr restores the wall clock.
    static qint64 now();
    static void setClock(Clock clock);

    // Live set of tracks, updated directly (never queued) by track constructors and destructors:
    // a track is only ever reached through this set, under the registry mutex.
    quint64 trackCreated(Track* track);
    void trackDestroyed(quint64 trackKey);

    int idleThreshold() const { return m_idleThreshold; }
    qint64 lastCheck() const { return m_lastCheck.load(); }
    // Tracks that announced a loaded chunk and still live.
    int watchedTrackCount() const;
    // Number of chunks known by the given file name.
    int registeredChunkCount(const QString& chunkName) const;

public Q_SLOTS:
    void init();
    // Waits until a running check or registration is done; changes nothing.
    void releaseAll();
    void checkLoadedChunks();
    // Stops watching the tracks of that name.
    void trackRemoved(QString trackName);
    // Diagnostic walk over every chunk with samples in memory (see TrackChunk::stillAlive).
    void checkAllChunks();

public:
    Q_INVOKABLE void registerChunk(QString chunkName);
    Q_INVOKABLE void registerLoadedChunk(qulonglong trackKey, QString trackName, QString chunkName);
    Q_INVOKABLE void unregisterChunk(QString chunkName);

private:
    TrackChunkRegistry() = default;

    int m_idleThreshold = 500;
    // Chunk file name -> number of live chunks of that name.
    QHash<QString, int> m_registeredChunks;
    // Track key -> file name, for every track that announced a loaded chunk.
    QMap<quint64, QString> m_tracksWithLoadedChunks;
    QHash<quint64, Track*> m_liveTracks;
    quint64 m_nextTrackKey = 1;
    mutable QMutex m_mutex { QMutex::Recursive };
    QTimer* m_checkTimer = nullptr;
    std::atomic<qint64> m_lastCheck { 0 };
};
