#include "chunkmemorypool.h"
#include "chunksamples.h"
#include "sparechunksamples.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "tracktypeinfo.h"

#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The numeric maps as a chunk file gets them: streamed block by block.
QByteArray streamed(const ChunkSamples& samples)
{
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    QDataStream stream(&device);
    samples.writeNumericMaps(stream);
    return stream.status() == QDataStream::Ok ? bytes : QByteArray();
}

}

// Sample memory made ready ahead of a chunk: it stores exactly what fresh memory stores, without
// growing, and a track that streams samples over many chunks keeps every one of them.
class TestSpareChunkSamples : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void preparedMemoryStoresTheSame_data();
    void preparedMemoryStoresTheSame();
    void spareIsTakenOnceAndDropsHold();
    void preparedMemoryIsBounded();
    void releasedMemoryIsReusedEmptied();
    void trackStreamsOverPreparedChunks_data();
    void trackStreamsOverPreparedChunks();
    void savesKeepPreparedMemoryUntilTheStreamEnds();
    void loadedChunkDecodesIntoKeptMemory_data();
    void loadedChunkDecodesIntoKeptMemory();

private:
    TestEnv m_env;
};

void TestSpareChunkSamples::preparedMemoryStoresTheSame_data()
{
    QTest::addColumn<bool>("vectors");
    QTest::newRow("scalars") << false;
    QTest::newRow("vectors") << true;
}

void TestSpareChunkSamples::preparedMemoryStoresTheSame()
{
    QFETCH(bool, vectors);
    constexpr int samples = 5000;
    constexpr int components = 3;
    ChunkSamples prepared;
    prepared.prepare(vectors, samples, components);
    QCOMPARE(prepared.scalarCount() + prepared.vectorCount(), 0);
    QVERIFY((vectors ? prepared.vectorCapacity() : prepared.scalarCapacity()) >= samples);
    ChunkSamples fresh;
    const auto fill = [&](ChunkSamples& target) {
        // Ascending, then one sample again and one late (the room holds them all): the stored form
        // must not tell them apart.
        for (quint32 n = 0; n + 1 < quint32(samples); ++n) {
            const double values[components] = { n * 0.5, -double(n), 7.0 };
            if (vectors)
                target.setVector(2 * n + 2, values, components);
            else
                target.setScalar(2 * n + 2, values[0]);
        }
        const double late[components] = { 1, 2, 3 };
        vectors ? target.setVector(1, late, components) : target.setScalar(1, late[0]);
        vectors ? target.setVector(10, late, components) : target.setScalar(10, late[0]);
    };
    const void* before = vectors ? static_cast<const void*>(prepared.vectorKeys().data())
                                 : static_cast<const void*>(prepared.scalarKeys().data());
    fill(prepared);
    fill(fresh);
    QCOMPARE(prepared.encodeNumericMaps(), fresh.encodeNumericMaps());
    QCOMPARE(streamed(prepared), prepared.encodeNumericMaps());
    // Room for a whole chunk was made once: the sample numbers never moved while they came in.
    QCOMPARE(vectors ? static_cast<const void*>(prepared.vectorKeys().data())
                     : static_cast<const void*>(prepared.scalarKeys().data()),
             before);
    // An object that already holds samples is left as it is.
    const QByteArray held = fresh.encodeNumericMaps();
    fresh.prepare(vectors, 2 * samples, components);
    QCOMPARE(fresh.encodeNumericMaps(), held);
}

void TestSpareChunkSamples::spareIsTakenOnceAndDropsHold()
{
    SpareChunkSamples spare;
    QVERIFY(!spare.take());
    spare.prepare(true, 1000, 3);
    QTRY_VERIFY(spare.isReady());
    // A second request while one is ready changes nothing.
    spare.prepare(false, 10, 1);
    std::unique_ptr<ChunkSamples> taken = spare.take();
    QVERIFY(taken);
    QVERIFY(taken->vectorCapacity() >= 1000);
    QCOMPARE(taken->vectorCount(), 0);
    QVERIFY(!spare.take());

    // Dropped while under way: what arrives afterwards is not kept.
    spare.prepare(false, 200000, 1);
    spare.drop();
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(!spare.isReady());
    // Nor is a request refused for good after a drop.
    spare.prepare(false, 100, 1);
    QTRY_VERIFY(spare.isReady());
    spare.drop();
    QVERIFY(!spare.take());
    QCOMPARE(SpareChunkSamples::preparedBytes(), 0);
}

void TestSpareChunkSamples::preparedMemoryIsBounded()
{
    ChunkMemoryPool::clear();
    // Sets of 8 MB each: the tracks together hold at most 128 MB of them.
    std::vector<std::unique_ptr<SpareChunkSamples>> spares;
    for (int i = 0; i < 20; ++i) {
        spares.push_back(std::make_unique<SpareChunkSamples>());
        spares.back()->prepare(true, 131072, 7);
    }
    QThreadPool::globalInstance()->waitForDone();
    const int ready = int(std::count_if(spares.cbegin(), spares.cend(), [](const auto& s) { return s->isReady(); }));
    QCOMPARE(ready, 16);
    QCOMPARE(SpareChunkSamples::preparedBytes(), ChunkMemoryPool::MaxBytes);
    // A set taken belongs to its chunk and no longer counts: room for another one.
    std::unique_ptr<ChunkSamples> taken = spares.front()->take();
    QVERIFY(taken);
    spares.back()->prepare(true, 131072, 7);
    QTRY_VERIFY(spares.back()->isReady());
    // Memory given back while the prepared sets fill the bound is freed, not kept.
    ChunkMemoryPool::recycle(std::move(taken));
    QCOMPARE(ChunkMemoryPool::keptBytes(), 0);
    // Spares let go of are kept for the chunks to come, within the same bound.
    spares.clear();
    QCOMPARE(SpareChunkSamples::preparedBytes(), 0);
    QVERIFY(ChunkMemoryPool::keptBytes() > 0);
    QVERIFY(ChunkMemoryPool::keptBytes() <= ChunkMemoryPool::MaxBytes);
    ChunkMemoryPool::clear();
    QCOMPARE(ChunkMemoryPool::keptBytes(), 0);
}

void TestSpareChunkSamples::releasedMemoryIsReusedEmptied()
{
    ChunkMemoryPool::clear();
    auto used = std::make_unique<ChunkSamples>();
    used->prepare(true, 20000, 3);
    const double values[3] = { 1, 2, 3 };
    for (quint32 n = 0; n < 100; ++n)
        used->setVector(n, values, 3);
    const void* memory = used->vectorKeys().data();
    const qint64 bytes = used->reservedBytes();
    ChunkMemoryPool::recycle(std::move(used));
    QCOMPARE(ChunkMemoryPool::keptBytes(), bytes);
    // No room for more samples, or for scalars: not handed out.
    QVERIFY(!ChunkMemoryPool::take(true, 40000, 3));
    QVERIFY(!ChunkMemoryPool::take(true, 20000, 4));
    QVERIFY(!ChunkMemoryPool::take(false, 20000, 1));
    // The next chunk's spare of that size gets it, emptied, on the same memory.
    SpareChunkSamples spare;
    spare.prepare(true, 20000, 3);
    QTRY_VERIFY(spare.isReady());
    std::unique_ptr<ChunkSamples> taken = spare.take();
    QVERIFY(taken);
    QCOMPARE(taken->vectorCount(), 0);
    QCOMPARE(taken->encodeNumericMaps(), ChunkSamples().encodeNumericMaps());
    QCOMPARE(static_cast<const void*>(taken->vectorKeys().data()), memory);
    QCOMPARE(ChunkMemoryPool::keptBytes(), 0);
    // Memory too small to serve a chunk goes back to the heap.
    auto small = std::make_unique<ChunkSamples>();
    small->prepare(false, 100, 1);
    ChunkMemoryPool::recycle(std::move(small));
    QCOMPARE(ChunkMemoryPool::keptBytes(), 0);
}

void TestSpareChunkSamples::trackStreamsOverPreparedChunks_data()
{
    QTest::addColumn<uint>("trackId");
    QTest::newRow("scalar track") << 272u;
    QTest::newRow("vector track") << 275u;
}

void TestSpareChunkSamples::trackStreamsOverPreparedChunks()
{
    QFETCH(uint, trackId);
    TrackTypeInfo info = trackTypeInfo(trackId);
    info.maxSamplesPerChunk = 50;
    Track track(info);
    track.setMeasurementId(0x1a);
    track.setDeviceSerial(0xbeef);
    const int components = qMax(1, int(track.getNumberOfComponents()));
    const bool vectors = trackId == 275u;
    // Announced as a download announces its tracks: the first chunk starts on prepared memory too.
    track.expectSampleStream();
    QThreadPool::globalInstance()->waitForDone();
    constexpr quint32 total = 500;
    // Batches that end inside chunks and across their ends; the pool prepares between them, so
    // that every chunk after the second one starts on prepared memory.
    for (quint32 first = 0; first < total; first += 30) {
        QVector<quint32> numbers;
        QVector<double> values;
        for (quint32 n = first; n < qMin(total, first + 30); ++n) {
            numbers << n;
            for (int k = 0; k < components; ++k)
                values << double(n) + k * 0.25;
        }
        if (vectors)
            track.addVectorSamples(numbers.constData(), values.constData(), components, numbers.size());
        else
            track.addScalarSamples(numbers.constData(), values.constData(), numbers.size());
        QThreadPool::globalInstance()->waitForDone();
    }
    QCOMPARE(track.getTrackChunks().size(), int(total / 50));
    if (vectors) {
        const auto pairs = track.getVectorSamplePairs(0, total);
        QCOMPARE(pairs.first.size(), int(total));
        for (quint32 n = 0; n < total; ++n) {
            QCOMPARE(pairs.first.at(int(n)), n);
            QCOMPARE(pairs.second.at(int(n)).size(), components);
            QCOMPARE(pairs.second.at(int(n)).last(), double(n) + (components - 1) * 0.25);
        }
    } else {
        const auto pairs = track.getScalarSamplePairs(0, total);
        QCOMPARE(pairs.first.size(), int(total));
        for (quint32 n = 0; n < total; ++n) {
            QCOMPARE(pairs.first.at(int(n)), n);
            QCOMPARE(pairs.second.at(int(n)), double(n));
        }
    }
    track.waitForQueuedSaves();
}

void TestSpareChunkSamples::savesKeepPreparedMemoryUntilTheStreamEnds()
{
    ChunkMemoryPool::clear();
    TrackTypeInfo info = trackTypeInfo(275);
    info.maxSamplesPerChunk = 50;
    Track track(info);
    track.setMeasurementId(0x1b);
    track.setDeviceSerial(0xbeef);
    const auto store = [&track](quint32 first, quint32 count) {
        for (quint32 n = first; n < first + count; ++n) {
            const double values[3] = { double(n), 0.5, -0.5 };
            track.addVectorSamples(&n, values, 3, 1);
        }
    };
    track.expectSampleStream();
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(SpareChunkSamples::preparedBytes() > 0);
    // A download saves its tracks as their list is stored, before the first sample arrives.
    QVERIFY(track.saveToDisk());
    QVERIFY(SpareChunkSamples::preparedBytes() > 0);
    // The first chunk starts on it.
    store(0, 10);
    QCOMPARE(SpareChunkSamples::preparedBytes(), 0);
    // Past half the chunk the next one's memory is prepared, and a save keeps it too.
    store(10, 20);
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(SpareChunkSamples::preparedBytes() > 0);
    QVERIFY(track.saveToDisk());
    QVERIFY(SpareChunkSamples::preparedBytes() > 0);
    // Once the stream is over nothing stays prepared for it.
    track.endSampleStream();
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(SpareChunkSamples::preparedBytes(), 0);
    QCOMPARE(track.getVectorSamplePairs(0, 29).first.size(), 30);

    // Nor after a save that lets go of the samples.
    track.expectSampleStream();
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(SpareChunkSamples::preparedBytes() > 0);
    QVERIFY(track.saveAndReleaseAll());
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(SpareChunkSamples::preparedBytes(), 0);
    track.waitForQueuedSaves();
}

void TestSpareChunkSamples::loadedChunkDecodesIntoKeptMemory_data()
{
    QTest::addColumn<uint>("trackId");
    QTest::newRow("scalar track") << 272u;
    QTest::newRow("vector track") << 275u;
}

void TestSpareChunkSamples::loadedChunkDecodesIntoKeptMemory()
{
    QFETCH(uint, trackId);
    const bool vectors = trackId == 275u;
    TrackTypeInfo info = trackTypeInfo(trackId);
    info.maxSamplesPerChunk = 10000;
    Track track(info);
    track.setMeasurementId(vectors ? 0x1d : 0x1c);
    track.setDeviceSerial(0xbeef);
    for (quint32 n = 0; n < 20000; ++n) {
        const double values[3] = { double(n), 0.5, -0.5 };
        if (vectors)
            track.addVectorSamples(&n, values, 3, 1);
        else
            track.addScalarSamples(&n, values, 1);
    }
    QVERIFY(track.saveAndReleaseAll());
    track.waitForQueuedSaves();
    const QList<TrackChunk*> chunks = track.getTrackChunks();
    QCOMPARE(chunks.size(), 2);
    // Both stored and out of memory, and nothing kept.
    for (TrackChunk* chunk : chunks)
        QVERIFY(track.releaseChunk(chunk));
    ChunkMemoryPool::clear();
    // Where a chunk's numbers lie in memory once it is loaded.
    const auto numbersOf = [&track, vectors](TrackChunk* chunk) {
        const void* numbers = nullptr;
        const uint from = chunk->getMinSampleNumber();
        const uint to = chunk->getMaxSampleNumber();
        if (vectors)
            track.visitVectorSamples(from, to, [&](const ChunkSamples::VectorSpan& span) { numbers = span.numbers; });
        else
            track.visitScalarSamples(from, to, [&](const ChunkSamples::ScalarSpan& span) { numbers = span.numbers; });
        return numbers;
    };
    const void* first = numbersOf(chunks.at(0));
    QVERIFY(first);
    QVERIFY(track.releaseChunk(chunks.at(0)));
    QVERIFY(ChunkMemoryPool::keptBytes() > 0);
    // The next chunk read takes the memory the first one left, resident already.
    QCOMPARE(numbersOf(chunks.at(1)), first);
    QCOMPARE(ChunkMemoryPool::keptBytes(), 0);
    const auto pairs = track.getScalarSamplePairs(0, 19999);
    if (!vectors) {
        QCOMPARE(pairs.first.size(), 20000);
        QCOMPARE(pairs.second.last(), 19999.0);
    } else {
        const auto vectorPairs = track.getVectorSamplePairs(0, 19999);
        QCOMPARE(vectorPairs.first.size(), 20000);
        QCOMPARE(vectorPairs.second.last(), QList<double>({ 19999.0, 0.5, -0.5 }));
    }
    ChunkMemoryPool::clear();
}

QTEST_GUILESS_MAIN(TestSpareChunkSamples)
#include "tst_sparechunksamples.moc"
