/*
 * Checks how a chunk of track samples is held in memory, written to its file and read back. One
 * Track, made once in initTestCase, lends its ids to the chunks that newChunk builds, and those
 * ids decide the path chunkPath expects. Stored files are compared with bytes that ByteBuilder or
 * ChunkRecord put together independently, and records written by hand are fed back to the chunk to
 * test reading and refusal. The remaining tests cover lookup, ranges, release and removal. The
 * tests that store or load files each use a chunk number of their own, so one test's file never
 * meets another's.
 */
#include "chunkrecord.h"
#include "streamcheck.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"

#include <QtTest>

#include <memory>

namespace {

// Takes `limit` bytes and refuses the rest, as a disk that fills up.
class FillingDevice : public QIODevice
{
public:
    explicit FillingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    // Holds the accepted bytes in order, so a test can compare them with the start of the full
    // chunk.
    QByteArray written;
    // Counts refused writes. A writer that stops at the first failure leaves it at 1; one that
    // keeps trying can drive it higher.
    int refusals = 0;

protected:
    // QIODevice requires this override; the device is opened for writing only, so there is never
    // anything to read.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // A block that would cross the limit is refused whole, never in part. With limit 1000 and
        // 990 bytes taken, a write of 12 is refused while a later one of 8 would still fit, so the
        // device itself does not stop a writer that goes on after a failure.
        if (written.size() + size > m_limit) {
            ++refusals;
            return -1;
        }
        written.append(data, int(size));
        return size;
    }

private:
    qint64 m_limit = 0;
};

}

// Chunks of a scalar accelerometer track (capacity 99968) of measurement 0x1a, sensor 0xbeef.
class TestTrackChunk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void storedBytes();
    void samplesStoreInTheirByteForm_data();
    void samplesStoreInTheirByteForm();
    void failedWriteSetsStreamStatus_data();
    void failedWriteSetsStreamStatus();
    void valueRangeAndSampleRange();
    void readLayouts_data();
    void readLayouts();
    void headerOnlyRead();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void scalarLookup_data();
    void scalarLookup();
    void vectorAndMapLookup();
    void rangePairs();
    void releaseFollowsUsage();
    void removeFromReleasedChunk();
    void removeRanges_data();
    void removeRanges();
    void saveWithoutSamplesKeepsFile();
    void vectorRoundTrip_data();
    void vectorRoundTrip();

private:
    // A chunk of `samples` scalar or vector samples and the record of the same samples built by hand.
    std::unique_ptr<TrackChunk> filledChunk(int kind, int samples, ChunkRecord& record);
    // With `current` true the chunk starts out empty and ready for samples; tests that read an
    // existing file pass false and load it themselves.
    std::unique_ptr<TrackChunk> newChunk(quint32 chunkNumber = 0, int kind = 0, bool current = true);
    QString chunkPath(quint32 chunkNumber) const;

    // Declared before m_track, so the track is destroyed first, while the environment that
    // provides the storage root still exists.
    TestEnv m_env;
    std::unique_ptr<Track> m_track;
};

// Qt Test runs this once before the other tests. The ids must be set before any chunk is saved,
// since the chunks take their directory and file name from the track.
void TestTrackChunk::initTestCase()
{
    m_track.reset(Track::createFromId(272));
    m_track->setMeasurementId(0x1a);
    m_track->setDeviceSerial(0xbeef);
}

std::unique_ptr<TrackChunk> TestTrackChunk::newChunk(quint32 chunkNumber, int kind, bool current)
{
    // The three zeros stand where a chunk without an owner gets its measurement, sensor and track
    // ids; here those come from the track, as the stored path and header show.
    return std::make_unique<TrackChunk>(m_track.get(), 0, 0, 0, kind, chunkNumber, 0, true, current);
}

QString TestTrackChunk::chunkPath(quint32 chunkNumber) const
{
    // The ids are written in hexadecimal, so track id 272 becomes 110, while the chunk number
    // stays decimal. The storage root has to end with a separator, because none is added here.
    return m_env.storageRoot() + "Data/1a/beef/110/1a_beef_110_" + QString::number(chunkNumber) + ".pwtc";
}

// Pins the file format field by field for two scalars. The expected bytes are spelled out by hand,
// so a change in field order, width or byte order shows up here even if writing and reading were
// changed together.
void TestTrackChunk::storedBytes()
{
    auto chunk = newChunk();
    QCOMPARE(chunk->getNumberOfSamples(), 0u);
    QVERIFY(chunk->isLoaded());
    chunk->addScalarSample(10, 1.5);
    chunk->addScalarSample(12, -2.0);
    QVERIFY(chunk->saveToDisk());
    QCOMPARE(chunk->getAbsoluteFileName(), chunkPath(0));

    // The header holds the format version, measurement, sensor and track ids, chunk number, first
    // and last sample number, lowest and highest value, sample count and kind: 61 bytes. The
    // scalar map adds 4 for its count and 12 for each of two samples, the two empty maps 4 each
    // and the capacity 4, which makes 101.
    const QByteArray expected = ByteBuilder()
            .i64(20190107).i64(0x1a).i64(0xbeef).i32(272).i32(0).i32(10).i32(12).f64(-2.0).f64(1.5).i32(2).i8(0)
            .u32(2).i32(12).f64(-2.0).i32(10).f64(1.5) // scalar map, largest number first
            .u32(0).u32(0).i32(99968)
            .data();
    QCOMPARE(expected.size(), 101);
    QCOMPARE(readFile(chunkPath(0)), expected);
}

// Feeds the same samples to the chunk and to the record, so that the two byte forms can be
// compared. The numbers are odd and the values start below zero: n = 0, 1, 2 give samples 1, 3, 5
// with -7.25, -6.75, -6.25.
std::unique_ptr<TrackChunk> TestTrackChunk::filledChunk(int kind, int samples, ChunkRecord& record)
{
    auto chunk = newChunk(10, kind);
    for (int n = 0; n < samples; ++n) {
        const double value = n * 0.5 - 7.25;
        if (kind == TrackChunk::VectorKind) {
            // Three values per vector; for n = 2 they are -6.25, -2.0 and 0.002. The second one
            // falls as n grows, so the lowest value of a long chunk comes from inside the vectors
            // and not from their first elements.
            const QList<double> vector { value, -double(n), n * 1e-3 };
            chunk->addVectorSample(uint(2 * n + 1), vector);
            record.vectors.insert(quint32(2 * n + 1), vector);
        } else {
            chunk->addScalarSample(uint(2 * n + 1), value);
            record.scalars.insert(quint32(2 * n + 1), value);
        }
    }
    // The header as the chunk keeps it: what is compared is the samples' byte form.
    record.chunkNumber = 10;
    // The kind is part of the header, so the record must carry it even when no samples are added.
    record.sampleKind = qint8(kind);
    record.numberOfSamples = chunk->getNumberOfSamples();
    record.minSample = chunk->getMinSampleNumber();
    record.maxSample = chunk->getMaxSampleNumber();
    record.minValue = chunk->getMinValue();
    record.maxValue = chunk->getMaxValue();
    return chunk;
}

void TestTrackChunk::samplesStoreInTheirByteForm_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("samples");
    QTest::newRow("no samples") << int(TrackChunk::ScalarKind) << 0;
    QTest::newRow("no vectors") << int(TrackChunk::VectorKind) << 0;
    QTest::newRow("scalars") << int(TrackChunk::ScalarKind) << 3;
    QTest::newRow("vectors") << int(TrackChunk::VectorKind) << 3;
    // Written in many blocks; the vectors' values fill more than a huge page.
    QTest::newRow("full scalar chunk") << int(TrackChunk::ScalarKind) << 99968;
    // 99968 vectors of three doubles make 2399232 bytes of values, above the 2097152 bytes of a 2
    // MiB page. The count equals the capacity, so the chunk is full but not over.
    QTest::newRow("full vector chunk") << int(TrackChunk::VectorKind) << 99968;
}

// A saved chunk holds the maps byte for byte as built by hand, however many blocks they take.
void TestTrackChunk::samplesStoreInTheirByteForm()
{
    QFETCH(int, kind);
    QFETCH(int, samples);
    ChunkRecord record;
    auto chunk = filledChunk(kind, samples, record);
    QVERIFY(chunk->saveToDisk());
    const QByteArray stored = readFile(chunkPath(10));
    // Sizes are compared first because a mismatch then prints two numbers. The content check uses
    // QVERIFY, since QCOMPARE would try to print arrays of megabytes.
    QCOMPARE(stored.size(), record.bytes().size());
    QVERIFY(stored == record.bytes());
}

// Each limit places the refusal in another part of the file. 20 bytes end inside the 61-byte
// header and 1000 bytes among the scalars, which take 240000. A vector sample takes 4 + 4 + 24
// bytes, so 20000 of them need 640000 and 307200 bytes run out about half way.
void TestTrackChunk::failedWriteSetsStreamStatus_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("header refused") << int(TrackChunk::ScalarKind) << qint64(20);
    QTest::newRow("first block refused") << int(TrackChunk::ScalarKind) << qint64(1000);
    QTest::newRow("disk full after some blocks") << int(TrackChunk::VectorKind) << qint64(300 * 1024);
}

// A write that fails part way marks the stream failed; what got through is the start of the
// chunk's bytes, and nothing is written after the refusal.
void TestTrackChunk::failedWriteSetsStreamStatus()
{
    QFETCH(int, kind);
    QFETCH(qint64, limit);
    ChunkRecord record;
    auto chunk = filledChunk(kind, 20000, record);
    FillingDevice device(limit);
    QDataStream stream(&device);
    StreamCheck::prepare(stream);
    // Writes straight to the stream instead of through saveToDisk, so the failure comes from the
    // device and no file is touched.
    chunk->writeToStream(stream);
    QCOMPARE(stream.status(), QDataStream::WriteFailed);
    QVERIFY(device.written.size() <= limit);
    // Holds only if no later, smaller block slipped in after the refused one; such a block would
    // leave a gap in the sequence.
    QVERIFY(record.bytes().startsWith(device.written));
    QCOMPARE(device.refusals, 1);
}

// Covers the two ranges a chunk keeps beside its samples. The value range only ever widens, while
// the sample numbers follow the samples that were added, even when they arrive out of order.
void TestTrackChunk::valueRangeAndSampleRange()
{
    auto chunk = newChunk();
    for (double v : { 5.0, 3.0, 4.0 })
        chunk->addScalarSample(uint(v), v);
    QCOMPARE(chunk->getMinValue(), 3.0);
    QCOMPARE(chunk->getMaxValue(), 5.0);
    chunk->removeSample(3);
    QCOMPARE(chunk->getMinValue(), 3.0); // removing never narrows the value range

    auto negative = newChunk();
    negative->addScalarSample(1, -7.0);
    negative->addScalarSample(2, -2.0);
    // The highest value has to start from the first sample and not from 0, or a chunk with only
    // negative values would report 0 here.
    QCOMPARE(negative->getMaxValue(), -2.0);

    // First sample number given at construction is replaced by the real one.
    auto numbers = newChunk();
    for (uint n : { 10u, 11u, 12u })
        numbers->addScalarSample(n, 0.0);
    QCOMPARE(numbers->getMinSampleNumber(), 10u);
    QCOMPARE(numbers->getMaxSampleNumber(), 12u);
    QCOMPARE(numbers->getNumberOfSamples(), 3u);
    // A number below the present first one must move the start of the range, from 10 to 5.
    numbers->addScalarSample(5, 0.0);
    QCOMPARE(numbers->getMinSampleNumber(), 5u);
}

void TestTrackChunk::readLayouts_data()
{
    QTest::addColumn<qint64>("version");
    QTest::addColumn<quint32>("storedCapacity");
    QTest::addColumn<quint32>("expectedCapacity");
    // Below 20170928 neither the key/value map nor the capacity is stored; the owner's stays.
    QTest::newRow("20170927") << qint64(20170927) << 0u << 99968u;
    // The owner's 99968 is expected although the record says 0, so no capacity may be taken from
    // this layout.
    QTest::newRow("20171004") << qint64(20171004) << 0u << 99968u;
    // 500 differs from the owner's capacity on purpose: only a value really taken from the file
    // can pass.
    QTest::newRow("20171005") << qint64(20171005) << 500u << 500u;
    QTest::newRow("20190107") << qint64(20190107) << 99968u << 99968u;
}

// Writes a record in the given layout and loads it into a chunk that was not filled here. Samples
// and ranges must come out the same for each version; only the capacity depends on it.
void TestTrackChunk::readLayouts()
{
    QFETCH(qint64, version);
    QFETCH(quint32, storedCapacity);
    QFETCH(quint32, expectedCapacity);
    ChunkRecord record;
    record.version = version;
    record.chunkNumber = 3;
    record.capacity = storedCapacity;
    record.withScalars({ { 100, 0.25 }, { 101, -0.5 }, { 105, 8.0 } });
    QVERIFY(writeFile(chunkPath(3), record.bytes()));

    // Not current, so the chunk has to take its content from the file.
    auto chunk = newChunk(3, 0, false);
    QVERIFY(chunk->loadFromDisk());
    QCOMPARE(chunk->getNumberOfSamples(), 3u);
    QCOMPARE(chunk->getMinSampleNumber(), 100u);
    QCOMPARE(chunk->getMaxSampleNumber(), 105u);
    QCOMPARE(chunk->getCapacity(), expectedCapacity);
    const auto pairs = chunk->getScalarSamplePairs(0, 1000);
    QCOMPARE(pairs.first, (QList<uint> { 100, 101, 105 }));
    QCOMPARE(pairs.second, (QList<double> { 0.25, -0.5, 8.0 }));
}

// loadHeader fills in count and ranges but leaves the samples on disk. The later lookup must then
// load them by itself, without a call to loadFromDisk.
void TestTrackChunk::headerOnlyRead()
{
    ChunkRecord record;
    record.chunkNumber = 4;
    record.withScalars({ { 7, 1.0 }, { 9, 2.0 } });
    QVERIFY(writeFile(chunkPath(4), record.bytes()));

    auto chunk = newChunk(4, 0, false);
    QVERIFY(chunk->loadHeader());
    QVERIFY(!chunk->hasSamplesInMemory());
    QCOMPARE(chunk->getMinSampleNumber(), 7u);
    QCOMPARE(chunk->getMaxSampleNumber(), 9u);
    QCOMPARE(chunk->getNumberOfSamples(), 2u);
    // A getter brings the samples in on demand.
    bool exact = false;
    QCOMPARE(chunk->getScalarSample(9, &exact, nullptr, 0, Track::Backward), 2.0);
    QVERIFY(exact);
}

// Each row breaks the file at another point of the reading order: header, scalar map, vector map,
// key/value map, capacity. The good bytes hold three scalars and are cut or rebuilt from their
// header.
void TestTrackChunk::refusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    ChunkRecord record;
    record.chunkNumber = 5;
    record.withScalars({ { 1, 1.0 }, { 2, 2.0 }, { 3, 3.0 } });
    const QByteArray good = record.bytes();
    const QByteArray head = record.header();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut in header") << good.left(40);
    // The cut leaves the count of 4 bytes, one whole sample of 12 and 5 bytes of the second, so it
    // falls inside an entry and not between two.
    QTest::newRow("cut in scalar map") << good.left(head.size() + 4 + 12 + 5);
    // The capacity is the last field and takes 4 bytes, so half of it is left.
    QTest::newRow("cut before capacity") << good.left(good.size() - 2);
    // The count promises 4294967295 samples but the file ends right behind it.
    QTest::newRow("huge scalar count") << ByteBuilder().raw(head).u32(0xFFFFFFFFu).data();
    // One vector claims 2147483647 values and brings one. The fields behind it are well formed, so
    // only the length can give the damage away.
    QTest::newRow("huge vector length")
            << ByteBuilder().raw(head).u32(0).u32(1).i32(1).u32(0x7FFFFFFFu).f64(1).u32(0).i32(9).data();
    // Maps are stored with the largest number first. Here 1 comes before 2 while everything else
    // is valid, so the order alone must cause the refusal.
    QTest::newRow("keys not descending")
            << ByteBuilder().raw(head).u32(2).i32(1).f64(1).i32(2).f64(2).u32(0).u32(0).i32(9).data();
    QTest::newRow("huge key/value count")
            << ByteBuilder().raw(head).u32(0).u32(0).u32(0xFFFFFFFFu).data();
}

void TestTrackChunk::refusesBadFiles()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(chunkPath(5), bytes));
    auto chunk = newChunk(5, 0, false);
    // After a failed load the chunk must hold no partial samples, and range queries must answer
    // with nothing instead of what was read before the damage.
    QVERIFY(!chunk->loadFromDisk());
    QVERIFY(!chunk->hasSamplesInMemory());
    QCOMPARE(chunk->getScalarSamplePairs(0, 10).first.size(), 0);
    // A refused file is left as it was: the chunk does not save over it.
    QVERIFY(!chunk->saveToDisk());
    QCOMPARE(readFile(chunkPath(5)), bytes);
}

// Direction 0 searches backward and 1 forward. An inexact hit must lie nearer than the distance:
// for 15 the sample 10 is 5 away, which distance 10 accepts and 5 does not. Backward from 5 there
// is no earlier sample, so the first one is taken, while forward from 25 finds nothing and gives
// 0.0.
void TestTrackChunk::scalarLookup_data()
{
    QTest::addColumn<uint>("number");
    QTest::addColumn<uint>("distance");
    QTest::addColumn<int>("direction");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<bool>("inexact");
    QTest::addColumn<uint>("found");
    // Samples: 10 -> 1.0, 20 -> 2.0. found 0: not written.
    QTest::newRow("exact") << 20u << 0u << 0 << 2.0 << true << false << 20u;
    QTest::newRow("15 backward") << 15u << 10u << 0 << 1.0 << false << true << 10u;
    QTest::newRow("15 forward") << 15u << 10u << 1 << 2.0 << false << true << 20u;
    QTest::newRow("15 too far") << 15u << 5u << 0 << 0.0 << false << false << 0u;
    QTest::newRow("distance is exclusive") << 15u << 5u << 1 << 0.0 << false << false << 0u;
    QTest::newRow("25 backward") << 25u << 10u << 0 << 2.0 << false << true << 20u;
    QTest::newRow("25 forward") << 25u << 10u << 1 << 0.0 << false << false << 0u;
    QTest::newRow("5 backward takes first") << 5u << 10u << 0 << 1.0 << false << true << 10u;
    QTest::newRow("5 forward") << 5u << 10u << 1 << 1.0 << false << true << 10u;
}

void TestTrackChunk::scalarLookup()
{
    QFETCH(uint, number);
    QFETCH(uint, distance);
    QFETCH(int, direction);
    QFETCH(double, value);
    auto chunk = newChunk();
    chunk->addScalarSample(10, 1.0);
    chunk->addScalarSample(20, 2.0);
    // Both flags start as true, so a row that expects false also proves that the lookup wrote
    // them, even when it found nothing.
    bool exact = true;
    bool inexact = true;
    uint found = 0;
    QCOMPARE(chunk->getScalarSample(number, &exact, &inexact, distance, direction, &found), value);
    QTEST(exact, "exact");
    QTEST(inexact, "inexact");
    QTEST(found, "found");
    // A lookup must not leave the chunk marked as in use, or releaseData would refuse to drop its
    // samples.
    QCOMPARE(chunk->getUsageCount(), 0);
}

// Vector and map lookups differ from the scalar one at the ends: a number behind the last sample
// gives the fallback, where a scalar search backward would still find the last sample.
void TestTrackChunk::vectorAndMapLookup()
{
    auto chunk = newChunk(0, TrackChunk::VectorKind);
    chunk->addVectorSample(10, { 1, 2, 3 });
    chunk->addVectorSample(20, { 4, 5, 6 });
    chunk->addVectorSample(10, { 7, 8 }); // replaces, other length
    const QList<double> fallback { -1 };
    bool exact = false;
    bool inexact = false;
    QCOMPARE(chunk->getVectorSample(10, &exact, &inexact, 0, fallback), (QList<double> { 7, 8 }));
    QVERIFY(exact && !inexact);
    // 15 lies between 10 and 20 and is 5 away from the earlier one, which is below the distance of
    // 10. The result is the replaced vector.
    QCOMPARE(chunk->getVectorSample(15, &exact, &inexact, 10, fallback), (QList<double> { 7, 8 }));
    QVERIFY(!exact && inexact);
    // Vector lookups only search backward, and only below an existing later sample.
    exact = inexact = true;
    QCOMPARE(chunk->getVectorSample(25, &exact, &inexact, 100, fallback), fallback);
    QVERIFY(exact && inexact); // not written
    QCOMPARE(chunk->getVectorSample(15, &exact, &inexact, 3, fallback), fallback);
    QVERIFY(!exact && !inexact);

    auto maps = newChunk(1, TrackChunk::VariantMapKind);
    maps->addVariantMapSample(3, { { "tag", "a" } });
    maps->addVariantMapSample(8, { { "tag", "b" } });
    // Sample 3 is 2 away and 8 is 3 away; the earlier one is taken.
    QCOMPARE(maps->getVariantMapSample(5, &exact, &inexact, 5, {}).value("tag").toString(), QString("a"));
    QCOMPARE(maps->getNumberOfSamples(), 2u);
    QCOMPARE(maps->getVariantMapSamplePairs(4, 9).first, (QList<uint> { 8 }));
}

// Both ends of a range are included: 12 to 14 gives three samples with half their numbers as
// values. A range whose start lies behind its end gives nothing.
void TestTrackChunk::rangePairs()
{
    auto chunk = newChunk();
    for (uint n = 10; n <= 20; ++n)
        chunk->addScalarSample(n, n * 0.5);
    QCOMPARE(chunk->getScalarSamplePairs(0, 100).first.size(), 11);
    const auto middle = chunk->getScalarSamplePairs(12, 14);
    QCOMPARE(middle.first, (QList<uint> { 12, 13, 14 }));
    QCOMPARE(middle.second, (QList<double> { 6.0, 6.5, 7.0 }));
    QCOMPARE(chunk->getScalarSamplePairs(14, 12).first.size(), 0);
}

// releaseData drops the samples only when they are saved and the usage count is 0. The order of
// the steps shows each condition refusing on its own before both are met.
void TestTrackChunk::releaseFollowsUsage()
{
    auto chunk = newChunk(6);
    chunk->addScalarSample(1, 1.0);
    // Unsaved samples are never dropped.
    QVERIFY(!chunk->releaseData());
    QVERIFY(chunk->saveToDisk());
    chunk->incrementUsage();
    QVERIFY(!chunk->releaseData());
    chunk->decrementUsage();
    chunk->decrementUsage(); // never below 0
    QCOMPARE(chunk->getUsageCount(), 0);
    QVERIFY(chunk->releaseData());
    QVERIFY(!chunk->hasSamplesInMemory());
    // The samples are gone from memory, so this lookup has to read them from the file again; null
    // pointers tell it that the flags are not wanted.
    QCOMPARE(chunk->getScalarSample(1, nullptr, nullptr, 0, Track::Backward), 1.0);
    QVERIFY(chunk->hasSamplesInMemory());
}

// Removing from a chunk whose samples were released has to load them first. Otherwise the removal
// would find nothing, or the next save would lose the ten samples that stay.
void TestTrackChunk::removeFromReleasedChunk()
{
    auto chunk = newChunk(7);
    for (uint n = 10; n <= 20; ++n)
        chunk->addScalarSample(n, n);
    QVERIFY(chunk->saveToDisk());
    QVERIFY(chunk->releaseData());

    QVERIFY(chunk->removeSample(15));
    QCOMPARE(chunk->getNumberOfSamples(), 10u);
    QVERIFY(chunk->saveToDisk());
    auto reread = newChunk(7, 0, false);
    QVERIFY(reread->loadFromDisk());
    QCOMPARE(reread->getScalarSamplePairs(0, 100).first,
             (QList<uint> { 10, 11, 12, 13, 14, 16, 17, 18, 19, 20 }));

    // Without its file the removal is refused and nothing else changes.
    QVERIFY(reread->releaseData());
    QVERIFY(QFile::remove(chunkPath(7)));
    // Must be announced before the call that logs it. Qt Test also fails the test if the message
    // never comes, so the error report itself is checked.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("failed to load chunk"));
    QVERIFY(!reread->removeSample(12));
    // The count comes from the metadata, which outlives the released samples and must still say
    // 10.
    QCOMPARE(reread->getNumberOfSamples(), 10u);
    QVERIFY(!QFile::exists(chunkPath(7)));
}

// The ends of a removed range are included, and need not be samples themselves: 11 to 16 takes 12,
// 14 and 16. The kind in front of the name keeps the row names apart, as each case is run for all
// three kinds.
void TestTrackChunk::removeRanges_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("from");
    QTest::addColumn<uint>("to");
    QTest::addColumn<QList<uint>>("left");
    const QList<uint> all { 10, 12, 14, 16, 18 };
    for (int kind : { int(TrackChunk::ScalarKind), int(TrackChunk::VectorKind), int(TrackChunk::VariantMapKind) }) {
        const QByteArray name = QByteArray::number(kind) + ": ";
        QTest::newRow(name + "inner run") << kind << 11u << 16u << QList<uint> { 10, 18 };
        QTest::newRow(name + "one") << kind << 14u << 14u << QList<uint> { 10, 12, 16, 18 };
        QTest::newRow(name + "from the start") << kind << 0u << 12u << QList<uint> { 14, 16, 18 };
        // The end is the largest 32-bit number. Code that steps to the number behind it would wrap
        // round to 0.
        QTest::newRow(name + "to the end") << kind << 17u << 4294967295u << QList<uint> { 10, 12, 14, 16 };
        QTest::newRow(name + "all") << kind << 10u << 18u << QList<uint>();
        QTest::newRow(name + "between samples") << kind << 13u << 13u << all;
        QTest::newRow(name + "inverted") << kind << 16u << 12u << all;
    }
}

// What is left keeps its values: vectors of different lengths stay whole after a run goes.
void TestTrackChunk::removeRanges()
{
    QFETCH(int, kind);
    QFETCH(uint, from);
    QFETCH(uint, to);
    QFETCH(QList<uint>, left);
    // Gives n % 4 + 1 values, so the samples 10, 12, 14, 16 and 18 have 3, 1, 3, 1 and 3 of them.
    // Unequal lengths reveal a removal that counts values wrongly, which equal ones could hide.
    const auto vectorOf = [](uint n) {
        QList<double> values;
        for (uint k = 0; k < n % 4 + 1; ++k)
            values << n + k / 10.0;
        return values;
    };
    auto chunk = newChunk(9, kind);
    for (uint n = 10; n <= 18; n += 2) {
        if (kind == TrackChunk::ScalarKind)
            chunk->addScalarSample(n, n * 0.5);
        else if (kind == TrackChunk::VectorKind)
            chunk->addVectorSample(n, vectorOf(n));
        else
            chunk->addVariantMapSample(n, { { "n", n } });
    }
    // The return value is the number of samples really removed, 0 for a gap or an inverted range.
    QCOMPARE(chunk->removeSamples(from, to), 5 - left.size());
    QCOMPARE(chunk->getNumberOfSamples(), uint(left.size()));
    // Without samples there is no first or last number to compare.
    if (!left.isEmpty()) {
        QCOMPARE(chunk->getMinSampleNumber(), left.first());
        QCOMPARE(chunk->getMaxSampleNumber(), left.last());
    }
    if (kind == TrackChunk::ScalarKind) {
        const auto pairs = chunk->getScalarSamplePairs(0, 100);
        QCOMPARE(pairs.first, left);
        for (int i = 0; i < left.size(); ++i)
            QCOMPARE(pairs.second.at(i), left.at(i) * 0.5);
    } else if (kind == TrackChunk::VectorKind) {
        const auto pairs = chunk->getVectorSamplePairs(0, 100);
        QCOMPARE(pairs.first, left);
        for (int i = 0; i < left.size(); ++i)
            QCOMPARE(pairs.second.at(i), vectorOf(left.at(i)));
        // A vector added after the removal lands behind the others.
        chunk->addVectorSample(30, vectorOf(30));
        QCOMPARE(chunk->getVectorSamplePairs(30, 30).second, QList<QList<double>> { vectorOf(30) });
    } else {
        const auto pairs = chunk->getVariantMapSamplePairs(0, 100);
        QCOMPARE(pairs.first, left);
        for (int i = 0; i < left.size(); ++i)
            QCOMPARE(pairs.second.at(i).value("n").toUInt(), left.at(i));
    }
}

// A chunk that holds only metadata must report success on saving and leave its file alone. Writing
// its empty maps would wipe the stored samples. Both ways into that state are tried: release after
// a save, and a header-only load.
void TestTrackChunk::saveWithoutSamplesKeepsFile()
{
    auto chunk = newChunk(8);
    chunk->addScalarSample(1, 4.0);
    chunk->addScalarSample(2, 5.0);
    QVERIFY(chunk->saveToDisk());
    const QByteArray stored = readFile(chunkPath(8));
    QVERIFY(chunk->releaseData());
    QVERIFY(chunk->saveToDisk());
    QCOMPARE(readFile(chunkPath(8)), stored);

    auto headerOnly = newChunk(8, 0, false);
    QVERIFY(headerOnly->loadHeader());
    QVERIFY(headerOnly->saveToDisk());
    QCOMPARE(readFile(chunkPath(8)), stored);
}

void TestTrackChunk::vectorRoundTrip_data()
{
    QTest::addColumn<uint>("samples");
    QTest::addColumn<bool>("varyingWidths");
    QTest::newRow("1000 vectors of three values") << 1000u << false;
    // Far more than one block of the file is read at a time, with vectors cut by the blocks' ends.
    QTest::newRow("30000 vectors of 0 to 6 values") << 30000u << true;
}

void TestTrackChunk::vectorRoundTrip()
{
    QFETCH(uint, samples);
    QFETCH(bool, varyingWidths);
    // Gives n, -n and 0.5, or n % 7 values for varying widths, which includes empty vectors.
    // Called again after loading, it yields the expected values without keeping them.
    const auto valuesOf = [varyingWidths](uint n) {
        QList<double> values { n * 1.0, -double(n), 0.5 };
        if (varyingWidths) {
            values.clear();
            for (uint k = 0; k < n % 7; ++k)
                values << n + k * 0.125;
        }
        return values;
    };
    auto chunk = newChunk(9, TrackChunk::VectorKind);
    for (uint n = 0; n < samples; ++n)
        chunk->addVectorSample(n * 2, valuesOf(n));
    QVERIFY(chunk->saveToDisk());
    const QByteArray stored = readFile(chunkPath(9));

    auto reread = newChunk(9, TrackChunk::VectorKind, false);
    QVERIFY(reread->loadFromDisk());
    QCOMPARE(reread->getNumberOfSamples(), samples);
    // Looks at both ends and the middle. With varying widths the numbers 0, 1, 15000 and 29999
    // have 0, 1, 6 and 4 values, so a wrong offset into the file would show.
    for (uint n : { 0u, 1u, samples / 2, samples - 1 })
        QCOMPARE(reread->getVectorSample(n * 2, nullptr, nullptr, 0), valuesOf(n));
    if (!varyingWidths)
        QCOMPARE(reread->getMinValue(), -999.0);
    const uint last = samples - 1;
    reread->addVectorSample(last * 2, valuesOf(last)); // same value: same bytes
    QVERIFY(reread->saveToDisk());
    QCOMPARE(readFile(chunkPath(9)), stored);
}

// Runs the private slots under a QCoreApplication, without a display. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTrackChunk)
#include "tst_trackchunk.moc"
