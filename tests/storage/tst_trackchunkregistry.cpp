/*
 * Checks when the registry drops loaded chunks from memory, which tracks and chunks it knows, and
 * that it can move between threads. Time comes from g_now, which the tests push forward instead of
 * waiting. Tracks and chunks announce themselves through queued events, so events must be
 * processed before the registry's counts are read. The registry is one shared instance that lives
 * through all tests, and each test has to let its tracks go.
 */
#include "helper.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "trackchunkregistry.h"

#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// Atomic because the registry may read the clock from the thread it is attached to while a test
// moves it. It only moves forward and is not reset between tests.
std::atomic<qint64> g_now { 1000000 };

qint64 fakeNow()
{
    return g_now.load();
}
}

// The registry's sweep with an injected clock, on tracks whose chunks are stored and loaded.
class TestTrackChunkRegistry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void sweep_data();
    void sweep();
    void pinnedAndCurrentChunksStay();
    void tracksAreKnownByValue();
    void chunksRegisterByName();
    void runsInItsOwnThread();

private:
    // A track with `count` saved, loaded chunks that were last used at the current fake time.
    std::unique_ptr<Track> trackWithLoadedChunks(int count);
    static QList<quint32> loadedFirstSamples(Track& track);

    TestEnv m_env;
    TrackChunkRegistry* m_registry = nullptr;
};

// The clock is replaced before the registry is fetched, so its times here are the fake ones.
void TestTrackChunkRegistry::initTestCase()
{
    TrackChunkRegistry::setClock(&fakeNow);
    m_registry = TrackChunkRegistry::instance();
}

void TestTrackChunkRegistry::cleanupTestCase()
{
    TrackChunkRegistry::setClock(nullptr);
}

// Runs after each test and data row, so an edition set by one sweep row does not reach the tests
// that never set it.
void TestTrackChunkRegistry::cleanup()
{
    Helper::instance().setSetting("selectedApp", 0);
}

// Chunk i holds the samples i * 10 and i * 10 + 1, so its first number identifies it: 0, 10, 20
// and so on. Each is saved first, since unsaved samples cannot be released. A failed save gives
// null, which callers check.
std::unique_ptr<Track> TestTrackChunkRegistry::trackWithLoadedChunks(int count)
{
    std::unique_ptr<Track> track(Track::createFromId(272));
    track->setMeasurementId(0x1a);
    track->setDeviceSerial(0xbeef);
    for (int i = 0; i < count; ++i) {
        auto* chunk = new TrackChunk(track.get(), 0, 0, 0, 0, quint32(i), 0, true, false);
        chunk->addScalarSample(uint(i * 10), 1.0);
        chunk->addScalarSample(uint(i * 10 + 1), 2.0);
        if (!chunk->saveToDisk())
            return nullptr;
        chunk->incrementUsage();
        chunk->decrementUsage(); // last use: now
        // The samples are added before this, so the track sees the real first number. It keeps the
        // chunk from here on.
        track->AddTrackChunk(chunk);
        track->registerLoadedChunk(chunk);
    }
    QCoreApplication::processEvents(); // deliver the queued announcements
    return track;
}

QList<quint32> TestTrackChunkRegistry::loadedFirstSamples(Track& track)
{
    return track.getLoadedTrackChunks().keys();
}

// A sweep releases chunks idle for 500 ms or more, lowest first, but leaves three loaded. Of five
// idle ones 0 and 10 go; of four only 0 goes, and none at 499 ms. Three stay even after an hour. A
// release lock or edition 2 keeps them all.
void TestTrackChunkRegistry::sweep_data()
{
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("releaseLock");
    QTest::addColumn<int>("edition");
    QTest::addColumn<QList<quint32>>("kept");
    QTest::newRow("5 idle: lowest two go") << 5 << 1000 << 0 << 0 << QList<quint32> { 20, 30, 40 };
    QTest::newRow("5 idle, release locked") << 5 << 1000 << 1 << 0 << QList<quint32> { 0, 10, 20, 30, 40 };
    QTest::newRow("4 idle exactly 500 ms") << 4 << 500 << 0 << 0 << QList<quint32> { 10, 20, 30 };
    QTest::newRow("4 idle 499 ms") << 4 << 499 << 0 << 0 << QList<quint32> { 0, 10, 20, 30 };
    QTest::newRow("edition without release") << 5 << 1000 << 0 << 2 << QList<quint32> { 0, 10, 20, 30, 40 };
    QTest::newRow("3 idle for long") << 3 << 3600000 << 0 << 0 << QList<quint32> { 0, 10, 20 };
}

void TestTrackChunkRegistry::sweep()
{
    QFETCH(int, chunks);
    QFETCH(int, idleMs);
    QFETCH(int, releaseLock);
    QFETCH(int, edition);
    QFETCH(QList<quint32>, kept);
    Helper::instance().setSetting("selectedApp", edition);
    auto track = trackWithLoadedChunks(chunks);
    QVERIFY(track);
    if (releaseLock) {
        track->lockChunkRelease();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(" Track .* is locked for chunk releases."));
    }
    g_now += idleMs;
    m_registry->checkLoadedChunks();
    // The time of the check is noted even when nothing was released.
    QCOMPARE(m_registry->lastCheck(), g_now.load());
    QCOMPARE(loadedFirstSamples(*track), kept);
    // Released chunks keep their metadata and load again on demand.
    const QList<TrackChunk*> all = track->getTrackChunks();
    QCOMPARE(all.size(), chunks);
    QCOMPARE(all.first()->getScalarSample(1, nullptr, nullptr, 0, Track::Backward), 2.0);
}

// Five chunks are loaded and two may go. Chunk 0 is pinned and 40 is in use, so the sweep takes 10
// and 20. Once the pin is gone chunk 0 still stays, because only three are left.
void TestTrackChunkRegistry::pinnedAndCurrentChunksStay()
{
    auto track = trackWithLoadedChunks(5);
    QVERIFY(track);
    track->requestData(0, 1); // pins the first chunk
    track->addScalarSample(1000, 5.0); // reopens the last chunk (40) as current: in use, unsaved
    QCoreApplication::processEvents();
    g_now += 10000;
    m_registry->checkLoadedChunks();
    QCOMPARE(loadedFirstSamples(*track), (QList<quint32> { 0, 30, 40 }));
    track->releaseData(0, 1);
    g_now += 10000;
    m_registry->checkLoadedChunks();
    QCOMPARE(loadedFirstSamples(*track), (QList<quint32> { 0, 30, 40 }));
}

// The registry counts tracks, not chunks, and must forget a track as soon as it is destroyed,
// before any event is processed.
void TestTrackChunkRegistry::tracksAreKnownByValue()
{
    const int before = m_registry->watchedTrackCount();
    auto track = trackWithLoadedChunks(2);
    QVERIFY(track);
    QCOMPARE(m_registry->watchedTrackCount(), before + 1); // two loaded chunks, one entry

    // An announcement still queued when its track goes is dropped, never followed.
    auto* chunk = track->getTrackChunks().first();
    // Releasing the chunk and requesting it again loads it anew, which queues a fresh announcement
    // that is still waiting when the track is destroyed.
    QVERIFY(track->releaseChunk(chunk));
    track->requestData(0, 1);
    track.reset();
    QCOMPARE(m_registry->watchedTrackCount(), before);
    QCoreApplication::processEvents();
    QCOMPARE(m_registry->watchedTrackCount(), before);
    m_registry->checkLoadedChunks();
}

// Chunks without an owner take their ids from the constructor, and these form the name:
// hexadecimal ids, then the decimal chunk number. Two chunks may share one name. The third passes
// true for the eighth argument and is not counted.
void TestTrackChunkRegistry::chunksRegisterByName()
{
    const QString name = QStringLiteral("1a_beef_110_77");
    {
        TrackChunk first(nullptr, 0x1a, 0xbeef, 272, 0, 77, 0, false, true);
        TrackChunk second(nullptr, 0x1a, 0xbeef, 272, 0, 77, 0, false, true);
        TrackChunk silent(nullptr, 0x1a, 0xbeef, 272, 0, 77, 0, true, true);
        QCoreApplication::processEvents();
        QCOMPARE(m_registry->registeredChunkCount(name), 2);
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_registry->registeredChunkCount(name), 0);
}

// The registry runs in the thread it is attached to, and outlives it: after it was detached and that
// thread ended, it runs in the next one, as when the program's core object is made again.
void TestTrackChunkRegistry::runsInItsOwnThread()
{
    for (int round = 0; round < 2; ++round) {
        QThread thread;
        // Attached before the thread starts, so the registry's events are handled once its event
        // loop runs.
        m_registry->attachToThread(&thread, QStringLiteral("TrackChunkRegistry"));
        thread.start();
        QCOMPARE(thread.objectName(), QStringLiteral("TrackChunkRegistry"));
        QCOMPARE(m_registry->thread(), &thread);

        auto track = trackWithLoadedChunks(1);
        QVERIFY(track);
        // Polls, because the count changes in another thread and processing events in this one
        // does not deliver it. It expects exactly 1, so no track of an earlier test may be left.
        QTRY_COMPARE(m_registry->watchedTrackCount(), 1); // delivered in the registry's thread
        track.reset();

        // Detached while the thread's event loop still runs, then the thread is ended and waited
        // for, since destroying a running QThread aborts the program. The second round shows that
        // the registry can be attached again.
        m_registry->detachFromThread();
        QCOMPARE(m_registry->thread(), QThread::currentThread());
        thread.quit();
        thread.wait();
    }
}

// The registry's queued events need the QCoreApplication that this main creates.
QTEST_GUILESS_MAIN(TestTrackChunkRegistry)
#include "tst_trackchunkregistry.moc"
