/*
 * Runs a writer, two readers, an unloader and a sweeper against two tracks at once and checks that
 * no sample is lost or read back wrong. A sample's value follows from its number, so readers can
 * check what they find without sharing any record of what was stored. The registry lives in its
 * own thread and reads a sped-up clock; both are set up before the test and undone after it. The
 * threads report through atomic counters, and the main thread judges these only once all of them
 * are joined.
 */
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "trackchunkregistry.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {
// Idle times pass a thousand times faster, so the sweep has chunks to release.
qint64 fastClock()
{
    // Several threads may call this at once; call_once lets one start the timer while the others
    // wait. After 5 ms the result is 5 * 1000 + 1000000 = 1005000.
    static QElapsedTimer timer;
    static std::once_flag started;
    std::call_once(started, [] { timer.start(); });
    return timer.elapsed() * 1000 + 1000000;
}

double valueOf(uint sampleNumber)
{
    // Repeats every 977 samples, from 0 to 488; sample 978 gives 0.5. Halves are exact in a
    // double, so readRange() can compare with ==.
    return (sampleNumber % 977) * 0.5;
}

// Reads [from, to] the way readers do: request, read what the chunks hold, release.
// Returns the number of samples read, or -1 when one had a wrong value.
int readRange(Track& track, uint from, uint to)
{
    // Held from request to release, because the loop uses chunk pointers taken from the track's
    // list.
    QMutexLocker locker(track.getChunkListMutex());
    track.requestData(from, to);
    int count = 0;
    bool ok = true;
    for (TrackChunk* chunk : track.getTrackChunks()) {
        if (chunk->getMaxSampleNumber() < from || chunk->getMinSampleNumber() > to)
            continue;
        const auto pairs = chunk->getScalarSamplePairs(from, to);
        for (int i = 0; i < pairs.first.size(); ++i)
            ok = ok && pairs.second.at(i) == valueOf(pairs.first.at(i));
        count += pairs.first.size();
    }
    track.releaseData(from, to);
    return ok ? count : -1;
}
}

// A writer, readers, track unloads and a sweep forced every millisecond, all at once. Run it under
// the address and thread sanitizers too (-DVARNEL_SANITIZE=address / thread).
class TestTrackStress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void writerReadersSweepAndUnloads();

private:
    static std::unique_ptr<Track> newTrack(quint64 serial);

    TestEnv m_env;
    QThread m_registryThread;
};

void TestTrackStress::initTestCase()
{
    TrackChunkRegistry::setClock(&fastClock);
    TrackChunkRegistry::instance()->attachToThread(&m_registryThread, QStringLiteral("TrackChunkRegistry"));
    m_registryThread.start();
}

void TestTrackStress::cleanupTestCase()
{
    TrackChunkRegistry* registry = TrackChunkRegistry::instance();
    // An object can only be moved from the thread it lives in, so the move runs there. It must
    // come before quit(), as the blocking call needs that thread's event loop.
    QMetaObject::invokeMethod(
            registry, [registry] { registry->moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents(); // lets its timer settle in this thread
    m_registryThread.quit();
    m_registryThread.wait();
    TrackChunkRegistry::setClock(nullptr);
}

// Only the serial tells these tracks apart; the id and measurement are fixed.
std::unique_ptr<Track> TestTrackStress::newTrack(quint64 serial)
{
    std::unique_ptr<Track> track(Track::createFromId(272));
    track->setMeasurementId(0x5);
    track->setDeviceSerial(serial);
    return track;
}

void TestTrackStress::writerReadersSweepAndUnloads()
{
    constexpr uint kWritten = 450000;
    constexpr uint kStored = 500000;
    auto stored = newTrack(0xb);
    for (uint n = 0; n < kStored; ++n)
        stored->addScalarSample(n, valueOf(n));
    QVERIFY(stored->saveAndReleaseAll());

    auto written = newTrack(0xa);
    std::atomic<uint> writtenCount { 0 };
    std::atomic<bool> writerDone { false };
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };
    std::atomic<int> reads { 0 };
    std::atomic<int> unloads { 0 };
    std::atomic<int> sweeps { 0 };

    std::thread writer([&] {
        for (uint n = 0; n < kWritten; ++n) {
            written->addScalarSample(n, valueOf(n));
            writtenCount.store(n + 1);
        }
        if (!written->saveAndReleaseAll())
            ++badReads;
        writerDone = true;
    });
    std::thread writtenReader([&] {
        QRandomGenerator random(1);
        while (!stop) {
            const uint count = writtenCount.load();
            if (count < 2)
                continue;
            // bounded() excludes its limit: with count 2, from is 0 and to is at most 1. A smaller
            // count would leave no valid limit.
            const uint from = random.bounded(count - 1);
            const uint to = qMin(count - 1, from + random.bounded(150000u));
            if (readRange(*written, from, to) < 0)
                ++badReads;
            ++reads;
        }
    });
    std::thread storedReader([&] {
        QRandomGenerator random(2);
        while (!stop) {
            const uint from = random.bounded(kStored);
            // The range may run past the last sample. That is no error, since only a wrong value
            // gives -1, not a short count.
            if (readRange(*stored, from, from + random.bounded(250000u)) < 0)
                ++badReads;
            ++reads;
        }
    });
    std::thread unloader([&] {
        while (!stop) {
            stored->unloadData();
            // 500000 samples at 99968 per chunk fill five chunks and leave 160 for a sixth.
            if (!stored->loadFromDisk() || stored->getTrackChunks().size() != 6)
                ++badReads;
            if (readRange(*stored, 0, kStored) < 0)
                ++badReads;
            ++unloads;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread sweeper([&] {
        TrackChunkRegistry* registry = TrackChunkRegistry::instance();
        int round = 0;
        while (!stop) {
            registry->checkLoadedChunks();
            ++sweeps;
            if (++round % 50 == 0)
                registry->checkAllChunks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    QElapsedTimer running;
    running.start();
    while (!writerDone || reads < 1000 || unloads < 50 || sweeps < 300) {
        QTest::qWait(20);
        if (running.elapsed() > 120000)
            break;
    }
    // All threads are joined before the first check: a failed QCOMPARE returns at once, and
    // destroying a joinable std::thread ends the program. The writer ignores stop and finishes its
    // samples.
    stop = true;
    for (std::thread* t : { &writer, &writtenReader, &storedReader, &unloader, &sweeper })
        t->join();

    QCOMPARE(badReads.load(), 0);
    QVERIFY(writerDone);
    // A slow machine (or a sanitizer build) may reach the time limit first: every actor must still
    // have overlapped with the others.
    QVERIFY(reads > 0);
    QVERIFY(unloads > 0);
    QVERIFY(sweeps > 0);
    // Nothing written was lost, in memory or on disk.
    QCOMPARE(readRange(*written, 0, kWritten), int(kWritten));
    // Has the serial of the written track, so it loads what that one saved.
    auto reread = newTrack(0xa);
    QVERIFY(reread->loadFromDisk());
    uint total = 0;
    for (TrackChunk* chunk : reread->getTrackChunks())
        total += chunk->getNumberOfSamples();
    QCOMPARE(total, kWritten);
}

QTEST_GUILESS_MAIN(TestTrackStress)
#include "tst_trackstress.moc"
