/*
 * Checks how a track turns device bytes into samples and how it looks them up, lists, removes and
 * repairs them, both in memory and in the files it leaves behind. Read tests write chunk files and
 * a track record by hand, then load them through a Track, so the stored layout is exercised along
 * with the lookup. Write tests go the other way: they change a track and then open a second Track
 * on the same files, or compare the raw files, to see what reached the disk. The tests share one
 * storage folder, which is emptied after each of them, and they use track 0x110 (272) for scalars
 * and mostly 275 for vectors.
 */
#include "chunkrecord.h"
#include "scaledvalue.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "tracktypeinfo.h"

#include <QtTest>

#include <memory>

namespace {

// Stored chunk `number` of track 0x110 of 0x1a/0xbeef holding samples first..last, value n / 4.
ChunkRecord rangeChunk(quint32 number, quint32 first, quint32 last)
{
    // Quarters are exact in binary, so a sample's expected value follows from its number alone:
    // 105 gives 26.25. The loop includes `last`, so `last` must stay below the largest quint32 or
    // the counter would wrap and never end.
    QMap<quint32, double> samples;
    for (quint32 n = first; n <= last; ++n)
        samples.insert(n, double(n) / 4);
    ChunkRecord record;
    record.chunkNumber = number;
    record.withScalars(samples);
    return record;
}

// Track record (current layout) of scalar track 0x110 listing the given chunk files.
QByteArray trackRecord(const QStringList& chunkFiles)
{
    // The fields must be appended in exactly this order, as the record is read back by position.
    // The number 272 is 0x110, the id that also appears in the file names.
    ByteBuilder b;
    b.i64(20190107).i8(0).i32(272).i16(0).boolean(true).i8(2).i8(0).f64(1.0).str("g").str("Acc. X").str("AccX");
    // The chunk count and the names come last. removingLastSampleOfChunkErasesIt depends on that
    // when it compares only the end of the record.
    b.u32(0).i64(0x1a).i64(0xbeef).u32(quint32(chunkFiles.size()));
    for (const QString& name : chunkFiles)
        b.str(name);
    return b.data();
}

}

// Decoding device bytes into samples, and reading, removing and repairing samples through a track.
class TestTrackSamples : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void decodeTable_data();
    void decodeTable();
    void everyCatalogueWidthDecodes();
    void parseIntoTrack();
    void batchesStoreWhatOneByOneStores();
    void undecodableWidthIsRefused();
    void singleSampleLookups_data();
    void singleSampleLookups();
    void vectorLookupBeyondTrackGivesDefault();
    void rangesCountsAndExtremes();
    void spansGiveWhatPairsGive_data();
    void spansGiveWhatPairsGive();
    void vectorSpansGiveWhatPairsGive();
    void removeLoadsChunkAndKeepsTheRest();
    void removingLastSampleOfChunkErasesIt();
    void runRemovalWritesEachChunkOnce_data();
    void runRemovalWritesEachChunkOnce();
    void sanitizeRemovesOnlyOverlap();

private:
    // The trailing slash matters: the other paths are appended directly, and takeStoredFiles cuts
    // off exactly this many characters to get relative names.
    QString dataPath() const { return m_env.storageRoot() + "Data/"; }
    // Chunks lie in a folder of their track, while the record lies one level up beside that
    // folder. All ids in the paths are hexadecimal and must match those set in newTrack.
    QString chunkPath(const QString& name) const { return dataPath() + "1a/beef/110/" + name; }
    QString recordPath() const { return dataPath() + "1a/beef/1a_beef_110.pwst"; }
    // Writes the chunks and the record listing them, and reads the track back (chunk headers only).
    std::unique_ptr<Track> storedTrack(const QList<ChunkRecord>& chunks);
    static std::unique_ptr<Track> newTrack(uint trackId);
    // Every file under the data folder by its path in there, then the folder is emptied.
    QMap<QString, QByteArray> takeStoredFiles();

    // Supplies the storage root that the paths above are built from, so it has to live as long as
    // the tests run.
    TestEnv m_env;
};

// Gives a track the same measurement id and serial as the hand-written files. A second track made
// this way therefore finds what an earlier one stored. The caller owns the result.
std::unique_ptr<Track> TestTrackSamples::newTrack(uint trackId)
{
    std::unique_ptr<Track> track(Track::createFromId(trackId));
    track->setMeasurementId(0x1a);
    track->setDeviceSerial(0xbeef);
    return track;
}

// Lists the chunks in the record in the order given. The result is null when the record does not
// load, so callers check it before use. Sample values stay on disk until something asks for them.
std::unique_ptr<Track> TestTrackSamples::storedTrack(const QList<ChunkRecord>& chunks)
{
    QStringList names;
    for (const ChunkRecord& chunk : chunks) {
        writeFile(chunkPath(chunk.fileName()), chunk.bytes());
        names << chunk.fileName();
    }
    writeFile(recordPath(), trackRecord(names));
    auto track = newTrack(272);
    if (!track->loadFromDisk())
        return nullptr;
    return track;
}

// Keys are relative to the data folder, so two runs can be compared entry by entry. Emptying the
// folder afterwards lets the next run start without files of the previous one.
QMap<QString, QByteArray> TestTrackSamples::takeStoredFiles()
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dataPath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path.mid(dataPath().size()), file.readAll());
    }
    QDir(dataPath()).removeRecursively();
    return files;
}

// Qt Test calls this after each test function and each data row, also after a failed one, so no
// row sees files left by another. sanitizeRemovesOnlyOverlap also calls it halfway through.
void TestTrackSamples::cleanup()
{
    QDir(dataPath()).removeRecursively();
}

void TestTrackSamples::decodeTable_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("advance");
    // Bytes are read with the highest first and scaled after the sign is applied: FF FE is -2 as a
    // signed number, times 0.5 gives -1.0. Unsigned, the same bytes give 65534. The lengths are
    // passed explicitly because a plain string literal would end at its first zero byte.
    QTest::newRow("2 signed, scale 0.5") << 2 << true << 0.5 << QByteArray("\xFF\xFE", 2) << true << -1.0 << 2;
    QTest::newRow("2 unsigned") << 2 << false << 1.0 << QByteArray("\xFF\xFE", 2) << true << 65534.0 << 2;
    QTest::newRow("2, one byte left") << 2 << true << 0.5 << QByteArray("\xFF", 1) << false << 0.0 << 0;
    QTest::newRow("1 signed") << 1 << true << 1.0 << QByteArray("\x80", 1) << true << -128.0 << 1;
    QTest::newRow("3 signed") << 3 << true << 1.0 << QByteArray("\xFF\xFF\xFE", 3) << true << -2.0 << 3;
    QTest::newRow("3 signed positive") << 3 << true << 1.0 << QByteArray("\x7F\xFF\xFF", 3) << true << 8388607.0 << 3;
    QTest::newRow("3 unsigned") << 3 << false << 1.0 << QByteArray("\xFF\xFF\xFE", 3) << true << 16777214.0 << 3;
    QTest::newRow("3, two bytes left") << 3 << true << 1.0 << QByteArray("\xFF\xFF", 2) << false << 0.0 << 0;
    QTest::newRow("4 signed") << 4 << true << 2.0 << QByteArray("\xFF\xFF\xFF\xFF", 4) << true << -2.0 << 4;
    // The top bit is set here and isSigned is true, yet the value stays positive: 0x8000000001 is
    // 2^39 + 1 = 549755813889.
    QTest::newRow("5 never sign-extended") << 5 << true << 1.0 << QByteArray("\x80\x00\x00\x00\x01", 5) << true
                                          << 549755813889.0 << 5;
    QTest::newRow("8 signed") << 8 << true << 1.0 << QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFD", 8) << true
                             << -3.0 << 8;
    // Six bytes are present for width 6, so the refusal comes from the width and not from short
    // input. A refused read gives 0.0 and does not advance.
    QTest::newRow("6 unsupported") << 6 << true << 1.0 << QByteArray(6, '\x01') << false << 0.0 << 0;
    QTest::newRow("0 unsupported") << 0 << true << 1.0 << QByteArray(2, '\x01') << false << 0.0 << 0;
}

void TestTrackSamples::decodeTable()
{
    QFETCH(int, width);
    QFETCH(bool, isSigned);
    QFETCH(double, scale);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QFETCH(int, advance);
    // The value sits after one byte of something else.
    const QByteArray buffer = QByteArray(1, '\x55') + bytes;
    // Starting at 1 shows that the read honours the offset and moves it relative to where it was:
    // width 3 ends at 4, and a refused read stays at 1.
    quint64 offset = 1;
    // Starts as the opposite of the expected result, so a read that never sets the flag fails the
    // comparison.
    bool read = !ok;
    QCOMPARE(readScaledValue(width, isSigned, scale, buffer, offset, &read), value);
    QCOMPARE(read, ok);
    QCOMPARE(offset, quint64(1 + advance));
}

void TestTrackSamples::everyCatalogueWidthDecodes()
{
    // The counter is wider than 16 bits on purpose, since a 16-bit one would wrap from 0xFFFF to 0
    // and loop forever. Ids without components pass with nothing to check.
    for (uint id = 0; id <= 0xFFFF; ++id) {
        const TrackTypeInfo info = trackTypeInfo(id);
        for (const TrackComponentInfo& component : info.components)
            QVERIFY2(isReadableWidth(component.width),
                     qPrintable(QString("track %1 component %2 width %3").arg(id).arg(component.name).arg(component.width)));
    }
}

void TestTrackSamples::parseIntoTrack()
{
    auto scalar = newTrack(272);
    scalar->setConfigIndex(7); // scale 1.0
    QVERIFY(scalar->setTrackWidth(2));
    // Two whole samples and one stray byte: FF FE is -2, 00 03 is 3, and 01 is too short for width
    // 2. The shared offset moves from 0 to 2 to 4 and then stays there.
    const QByteArray record("\xFF\xFE\x00\x03\x01", 5);
    quint64 offset = 0;
    scalar->parseAndStoreSample(10, record, offset);
    scalar->parseAndStoreSample(11, record, offset);
    QCOMPARE(offset, quint64(4));
    scalar->parseAndStoreSample(12, record, offset); // one byte left: nothing stored
    QCOMPARE(offset, quint64(4));
    const auto pairs = scalar->getScalarSamplePairs();
    QCOMPARE(pairs.first, (QList<uint> { 10, 11 }));
    QCOMPARE(pairs.second, (QList<double> { -2.0, 3.0 }));

    // Quaternion tracks: the sensor sends z, y, x, w; stored normalised as (w, x, -y, -z).
    auto quaternion = newTrack(TrackIds::MPU9250_FUS_Q_DMP);
    const QVector<TrackComponentInfo> components = quaternion->getComponents();
    QCOMPARE(components.size(), 4);
    QByteArray bytes;
    // Only the last component sent, w, is non-zero. Its length of 2 is divided out by the
    // normalising, which leaves w = 1.0.
    const int raw[4] = { 0, 0, 0, 2 };
    for (int i = 0; i < 4; ++i) {
        const int width = components.at(i).width;
        // Writes each component with its highest byte first at the width the track declares. Bytes
        // above the fourth are set to zero, because shifting a 32-bit int by 32 bits or more is
        // undefined.
        for (int b = width - 1; b >= 0; --b)
            bytes.append(char(b < 4 ? (raw[i] >> (8 * b)) & 0xFF : 0));
    }
    offset = 0;
    quaternion->parseAndStoreSample(5, bytes, offset);
    QCOMPARE(offset, quint64(bytes.size()));
    // The default of { 9.0 } cannot be mistaken for a stored quaternion, so a missing sample would
    // show. As -0.0 equals 0.0, the comparison below does not check the signs of the zero
    // components.
    const QList<double> q = quaternion->getVectorSample(5, nullptr, nullptr, 1, { 9.0 });
    QCOMPARE(q, (QList<double> { 1.0, 0.0, -0.0, -0.0 }));
}

// Stores the same input twice, once sample by sample and once in batches, and requires the
// resulting files to be identical byte for byte. This covers chunk splitting, late samples and
// repeated numbers without spelling out the expected files.
void TestTrackSamples::batchesStoreWhatOneByOneStores()
{
    // Ascending numbers across a chunk boundary, then late and repeated ones, and a record cut short.
    const quint32 capacity = quint32(newTrack(272)->getMaxNumberOfSamplesPerChunk());
    QVector<quint32> numbers;
    for (quint32 n = 0; n < capacity + 100; ++n)
        numbers << 2 * n;
    // The first two are odd and therefore new, but arrive late. The last two are even numbers
    // already in the run, since 2 * capacity + 10 is entry capacity + 5, so they repeat stored
    // samples.
    numbers << 2 * capacity + 1 << 1 << 2 * capacity + 10 << 2 * (capacity + 99);
    QByteArray records;
    QVector<quint64> offsets;
    for (int i = 0; i < numbers.size(); ++i) {
        offsets << quint64(records.size());
        // The high byte follows the position and the low byte the number. A repeated number thus
        // arrives with a different value than the first time, and the files reveal which of the
        // two was kept.
        records.append(char(i % 251)).append(char(numbers.at(i) % 256));
    }
    // Points at the very last byte, so a sample of width 2 read from here has only one byte left
    // and must not be stored.
    offsets << quint64(records.size() - 1);
    const quint32 cutShort = 2 * capacity + 3;

    // Builds new tracks on each call, so nothing carries over in memory. A failed check inside
    // returns from this lambda only and the test function goes on, though the test is still
    // reported as failed.
    const auto store = [&](bool batches) {
        auto scalar = newTrack(272);
        scalar->setConfigIndex(7);
        QVERIFY(scalar->setTrackWidth(2));
        auto vector = newTrack(275);
        const int components = vector->getNumberOfComponents();
        QVector<quint32> all = numbers;
        // Only the scalar track is given the cut-short number, because vectors are added as values
        // and not decoded from `records`.
        all << cutShort;
        QVector<double> values;
        for (int i = 0; i < numbers.size(); ++i)
            for (int k = 0; k < components; ++k)
                values << double(i) * 0.5 - k;
        if (batches) {
            // Uneven batches, so that one of them reaches over the chunk boundary.
            for (int from = 0; from < all.size(); from += 1000) {
                // The last batch is shorter. Without the limit it would read past the end of both
                // arrays.
                const int count = qMin(1000, all.size() - from);
                scalar->parseAndStoreSamples(all.constData() + from, offsets.constData() + from, count, records);
            }
            // `values` holds `components` entries per sample, so the second call skips 7 numbers
            // but 7 * components values. The two calls together cover the array without a gap or
            // an overlap.
            vector->addVectorSamples(numbers.constData(), values.constData(), components, 7);
            vector->addVectorSamples(numbers.constData() + 7, values.constData() + 7 * components, components,
                                     numbers.size() - 7);
        } else {
            for (int i = 0; i < all.size(); ++i) {
                // A copy, because parsing advances the offset it is given and `offsets` is needed
                // unchanged by the second run.
                quint64 offset = offsets.at(i);
                scalar->parseAndStoreSample(all.at(i), records, offset);
            }
            for (int i = 0; i < numbers.size(); ++i)
                vector->addVectorSample(numbers.at(i), values.mid(i * components, components).toList());
        }
        // The cut-short sample is not counted either: `numbers` does not contain it, so storing it
        // would make this one too many.
        QCOMPARE(scalar->getNumberOfSamples(), uint(numbers.size() - 2)); // two numbers came twice
        QCOMPARE(vector->getNumberOfSamples(), uint(numbers.size() - 2));
        // Brings the chunks and the record to disk, where takeStoredFiles picks them up after this
        // returns.
        QVERIFY(scalar->saveAndReleaseAll());
        QVERIFY(vector->saveAndReleaseAll());
    };
    store(false);
    const QMap<QString, QByteArray> oneByOne = takeStoredFiles();
    store(true);
    const QMap<QString, QByteArray> batched = takeStoredFiles();
    // Comparing the names first catches a file that only one of the runs made. The minimum of 6
    // then keeps two empty results from passing as equal.
    QCOMPARE(batched.keys(), oneByOne.keys());
    QVERIFY(oneByOne.size() >= 6); // two chunks and a record per track
    for (auto it = oneByOne.cbegin(); it != oneByOne.cend(); ++it)
        QVERIFY2(batched.value(it.key()) == it.value(), qPrintable(it.key()));
}

void TestTrackSamples::undecodableWidthIsRefused()
{
    auto track = newTrack(272);
    QVERIFY(track->setTrackWidth(2));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refuses sample width 6"));
    // A refused width leaves the previous one in force, and the track still accepts a readable
    // width afterwards.
    QVERIFY(!track->setTrackWidth(6));
    QCOMPARE(track->getTrackWidth(), quint8(2));
    QVERIFY(track->setTrackWidth(3));
    // A vector track decodes by its components: its own width is not used.
    auto vector = newTrack(275);
    QVERIFY(vector->setTrackWidth(6));
}

void TestTrackSamples::singleSampleLookups_data()
{
    QTest::addColumn<uint>("sample");
    QTest::addColumn<uint>("distance");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<bool>("inexact");
    QTest::addColumn<uint>("found");
    QTest::addColumn<double>("value");
    // Chunks hold 100..110 and 200..210, value n / 4.
    QTest::newRow("exact") << 105u << 1u << 0 << true << false << 105u << 26.25;
    // From 150 the nearest earlier sample is 110, 40 away. It is found with a distance of 100 but
    // not with 40, so the distance itself is already too far.
    QTest::newRow("gap, backward") << 150u << 100u << 0 << false << true << 110u << 27.5;
    QTest::newRow("gap, backward, too far") << 150u << 40u << 0 << false << false << 0u << 0.0;
    QTest::newRow("beyond the last, backward") << 300u << 100u << 0 << false << true << 210u << 52.5;
    QTest::newRow("beyond the last, forward") << 300u << 100u << 1 << false << false << 0u << 0.0;
    // Sample 100 is only 50 away and the limit is 100, yet nothing is found: a request below the
    // track's first sample is not matched to it.
    QTest::newRow("before the first") << 50u << 100u << 1 << false << false << 0u << 0.0;
    QTest::newRow("second chunk exact") << 200u << 1u << 1 << true << false << 200u << 50.0;
}

void TestTrackSamples::singleSampleLookups()
{
    QFETCH(uint, sample);
    QFETCH(uint, distance);
    QFETCH(int, direction);
    QFETCH(bool, exact);
    QFETCH(bool, inexact);
    QFETCH(uint, found);
    QFETCH(double, value);
    auto track = storedTrack({ rangeChunk(0, 100, 110), rangeChunk(1, 200, 210) });
    QVERIFY(track);
    bool isExact = !exact;
    // Both flags start as the opposite of what is expected, so the lookup has to write them
    // whether or not it finds something.
    bool isInexact = !inexact;
    uint foundNumber = 0;
    QCOMPARE(track->getScalarSample(sample, &isExact, &isInexact, distance, Track::SearchDirection(direction),
                                    &foundNumber),
             value);
    QCOMPARE(isExact, exact);
    QCOMPARE(isInexact, inexact);
    QCOMPARE(foundNumber, found);
    // Nothing stays pinned, so the registry may release every chunk again.
    for (TrackChunk* chunk : track->getTrackChunks())
        QCOMPARE(chunk->getUsageCount(), 0);
}

void TestTrackSamples::vectorLookupBeyondTrackGivesDefault()
{
    auto track = newTrack(275);
    track->addVectorSample(10, { 1.0, 2.0, 3.0 });
    bool exact = true;
    QCOMPARE(track->getVectorSample(10, &exact, nullptr, 1), (QList<double> { 1.0, 2.0, 3.0 }));
    QVERIFY(exact);
    // Sample 10 is well within the distance of 100 from both 20 and 5, but both numbers lie
    // outside the track's range and get the default passed in.
    QCOMPARE(track->getVectorSample(20, nullptr, nullptr, 100, { 9.0 }), QList<double> { 9.0 });
    QCOMPARE(track->getVectorSample(5, nullptr, nullptr, 100, { 9.0 }), QList<double> { 9.0 });
    // Setting one component of a stored sample leaves its others alone. For the new number 11 the
    // components not given are filled with 0.0, so component 2 alone gives { 0, 0, 4 }.
    track->addVectorSampleComponent(10, 1, 7.0);
    track->addVectorSampleComponent(11, 2, 4.0);
    QCOMPARE(track->getVectorSample(10), (QList<double> { 1.0, 7.0, 3.0 }));
    QCOMPARE(track->getVectorSample(11), (QList<double> { 0.0, 0.0, 4.0 }));
}

void TestTrackSamples::rangesCountsAndExtremes()
{
    auto track = storedTrack({ rangeChunk(0, 100, 110), rangeChunk(1, 200, 210) });
    QVERIFY(track);
    QCOMPARE(track->getNumberOfSamples(), 22u);
    QCOMPARE(track->getMinSampleNumber(), 100u);
    QCOMPARE(track->getMaxSampleNumber(), 210u);

    // Both ends of the range are included and the gap between the chunks adds nothing. The first
    // value is 108 / 4 = 27.0.
    const auto pairs = track->getScalarSamplePairs(108, 202);
    QCOMPARE(pairs.first, (QList<uint> { 108, 109, 110, 200, 201, 202 }));
    QCOMPARE(pairs.second.first(), 27.0);
    QVERIFY(track->getScalarSamplePairs(10, 5).first.isEmpty());
    QVERIFY(track->getScalarSamplePairs(120, 190).first.isEmpty());
    QVERIFY(track->getScalarSamplePairs(211, 400).first.isEmpty());
    QCOMPARE(track->getSampleNumbers(209, 1000), (QList<quint32> { 209, 210 }));

    // The extremes lie at the ends of the range because values rise with the number: 105 / 4 =
    // 26.25 and 205 / 4 = 51.25.
    bool found = false;
    QCOMPARE(track->getMinSampleValue(105, 205, &found), 26.25);
    QVERIFY(found);
    QCOMPARE(track->getMaxSampleValue(105, 205, &found), 51.25);
    QVERIFY(found);
    // "Nothing there" is told apart from a real 0.0.
    QCOMPARE(track->getMaxSampleValue(120, 190, &found), 0.0);
    QVERIFY(!found);
    QCOMPARE(track->getMinSampleValue(7, 3, &found), 0.0);
    QVERIFY(!found);
    for (TrackChunk* chunk : track->getTrackChunks())
        QCOMPARE(chunk->getUsageCount(), 0);
}

void TestTrackSamples::spansGiveWhatPairsGive_data()
{
    QTest::addColumn<uint>("from");
    QTest::addColumn<uint>("to");
    QTest::newRow("everything") << 0u << 0xFFFFFFFFu;
    // Numbers 107 to 110 are in both chunks, so this range gives 4 samples from chunk 0 and 6 from
    // chunk 1, ten in all.
    QTest::newRow("across the overlap") << 107u << 112u;
    QTest::newRow("across a gap") << 118u << 203u;
    // Neither this range nor the inverted one holds a sample, so the visitor must not be called:
    // an empty span would fail the check on its count.
    QTest::newRow("inside the gap") << 121u << 199u;
    QTest::newRow("one sample") << 210u << 210u;
    QTest::newRow("inverted") << 205u << 104u;
}

void TestTrackSamples::spansGiveWhatPairsGive()
{
    QFETCH(uint, from);
    QFETCH(uint, to);
    // Chunk 1 overlaps chunk 0 (105..110): the pairs list both chunks' samples, in key order.
    auto track = storedTrack({ rangeChunk(0, 100, 110), rangeChunk(1, 105, 120), rangeChunk(2, 200, 210) });
    QVERIFY(track);
    QList<uint> numbers;
    QList<double> values;
    int spans = 0;
    track->visitScalarSamples(from, to, [&](const ChunkSamples::ScalarSpan& span) {
        QVERIFY(span.count > 0);
        ++spans;
        for (int i = 0; i < span.count; ++i) {
            numbers << span.numbers[i];
            values << span.values[i];
        }
    });
    const auto pairs = track->getScalarSamplePairs(from, to);
    QCOMPARE(numbers, pairs.first);
    QCOMPARE(values, pairs.second);
    // There are three chunks and each may hand over at most one span, so a visit that split a
    // chunk into pieces would fail here.
    QVERIFY(spans <= 3);
    for (TrackChunk* chunk : track->getTrackChunks())
        QCOMPARE(chunk->getUsageCount(), 0);
}

void TestTrackSamples::vectorSpansGiveWhatPairsGive()
{
    auto track = newTrack(320);
    // Checked first, as the rest of the test only means something if this track id holds vectors.
    QCOMPARE(track->getSampleType(), int(TrackTypeInfo::VectorSamples));
    // Vectors of different lengths: a missing component reads as 0.0, as QList::value gives it.
    track->addVectorSample(4, { 1.0, 2.0, 3.0, 4.0 });
    track->addVectorSample(9, { 5.0, 6.0 });
    track->addVectorSample(12, { 7.0, 8.0, 9.0, 10.0 });
    QList<uint> numbers;
    QList<QList<double>> vectors;
    // The range leaves out sample 4, so index 0 is sample 9 with two components and index 1 is
    // sample 12 with four.
    track->visitVectorSamples(5, 20, [&](const ChunkSamples::VectorSpan& span) {
        for (int i = 0; i < span.count; ++i) {
            numbers << span.numbers[i];
            QList<double> v;
            for (int c = 0; c < span.width(i); ++c)
                v << span.component(i, c);
            vectors << v;
            // Component 3 is missing from the shorter vector and reads as 0.0, while the longer
            // one gives 10.0. An index below zero also reads as 0.0 instead of reaching outside
            // the data.
            QCOMPARE(span.component(i, 3), i == 0 ? 0.0 : 10.0);
            QCOMPARE(span.component(i, -1), 0.0);
        }
    });
    const auto pairs = track->getVectorSamplePairs(5, 20);
    QCOMPARE(numbers, pairs.first);
    QCOMPARE(vectors, pairs.second);
}

void TestTrackSamples::removeLoadsChunkAndKeepsTheRest()
{
    auto track = storedTrack({ rangeChunk(0, 100, 110), rangeChunk(1, 200, 210) });
    QVERIFY(track);
    // Both chunks are known by their headers only.
    for (TrackChunk* chunk : track->getTrackChunks())
        QVERIFY(!chunk->hasSamplesInMemory());
    // The chunk's samples have to be read from its file before one is taken out. Otherwise the
    // chunk would be written back without the samples it still holds on disk.
    track->removeSample(100);
    track->removeSample(105);
    track->removeSample(150); // not stored: nothing happens
    QCOMPARE(track->getNumberOfSamples(), 20u);
    QCOMPARE(track->getMinSampleNumber(), 101u);

    // No save is called in this test, so what a second track reads shows that removing a sample
    // also updates the stored files.
    auto reread = newTrack(272);
    QVERIFY(reread->loadFromDisk());
    QList<uint> expected;
    for (uint n = 101; n <= 110; ++n) {
        if (n != 105)
            expected << n;
    }
    for (uint n = 200; n <= 210; ++n)
        expected << n;
    QCOMPARE(reread->getScalarSamplePairs().first, expected);
    QCOMPARE(reread->getScalarSample(101), 25.25);
}

void TestTrackSamples::removingLastSampleOfChunkErasesIt()
{
    auto track = storedTrack({ rangeChunk(0, 100, 110), rangeChunk(1, 200, 201) });
    QVERIFY(track);
    // The name comes from a chunk built with the same arguments as the stored one, so both must be
    // changed together.
    const QString second = chunkPath(rangeChunk(1, 200, 201).fileName());
    QVERIFY(QFile::exists(second));
    // The range reaches past the last sample, 201, and takes the whole chunk. An emptied chunk is
    // dropped from the track and its file is deleted.
    track->removeSamples(200, 300);
    QVERIFY(!QFile::exists(second));
    QCOMPARE(track->getTrackChunks().size(), 1);
    // The record lists only the chunk that is left.
    QVERIFY(readFile(recordPath()).endsWith(ByteBuilder().u32(1).str(rangeChunk(0, 100, 110).fileName()).data()));
    track->removeSamples(5, 3); // inverted: nothing
    QCOMPARE(track->getNumberOfSamples(), 11u);
}

void TestTrackSamples::runRemovalWritesEachChunkOnce_data()
{
    QTest::addColumn<uint>("from");
    QTest::addColumn<uint>("to");
    QTest::addColumn<QList<uint>>("left");
    QTest::addColumn<int>("chunkWrites");
    QTest::addColumn<int>("recordWrites");
    const auto numbers = [](uint first, uint last) {
        QList<uint> list;
        for (uint n = first; n <= last; ++n)
            list << n;
        return list;
    };
    // Both chunks keep some samples, so each is written once. The record is not written because
    // its list of chunks stays the same.
    QTest::newRow("across both chunks") << 105u << 203u << numbers(100, 104) + numbers(204, 210) << 2 << 0;
    // The second chunk is emptied, so it is erased and not written, which leaves one chunk write.
    // The record now lists one chunk less and is written once.
    QTest::newRow("the second chunk emptied") << 105u << 300u << numbers(100, 104) << 1 << 1;
    QTest::newRow("within the second chunk") << 202u << 208u << numbers(100, 110) + QList<uint> { 200, 201, 209, 210 }
                                             << 1 << 0;
    QTest::newRow("between the chunks") << 120u << 190u << numbers(100, 110) + numbers(200, 210) << 0 << 0;
}

// However many samples a run holds, each chunk it reaches is written once.
void TestTrackSamples::runRemovalWritesEachChunkOnce()
{
    QFETCH(uint, from);
    QFETCH(uint, to);
    QFETCH(QList<uint>, left);
    QFETCH(int, chunkWrites);
    QFETCH(int, recordWrites);
    auto track = storedTrack({ rangeChunk(0, 100, 110), rangeChunk(1, 200, 210) });
    QVERIFY(track);
    int chunks = 0;
    int records = 0;
    // Set after the track has been loaded, so only writes caused by the removal are counted. The
    // observer is told the object being written, and its class decides which counter goes up.
    Storable::setWriteObserver([&](const Storable* object) {
        chunks += qobject_cast<const TrackChunk*>(object) ? 1 : 0;
        records += qobject_cast<const Track*>(object) ? 1 : 0;
    });
    track->removeSamples(from, to);
    // The observer holds references to local counters and must be taken off before this function
    // returns. A failed comparison below returns at once, so this has to come before them.
    Storable::setWriteObserver(nullptr);
    QCOMPARE(chunks, chunkWrites);
    QCOMPARE(records, recordWrites);

    auto reread = newTrack(272);
    QVERIFY(reread->loadFromDisk());
    const auto pairs = reread->getScalarSamplePairs();
    // Comparing the numbers first, sizes included, makes the index used in the loop below valid
    // for both lists.
    QCOMPARE(pairs.first, left);
    for (int i = 0; i < left.size(); ++i)
        QCOMPARE(pairs.second.at(i), left.at(i) / 4.0);
}

void TestTrackSamples::sanitizeRemovesOnlyOverlap()
{
    // Chunk 0 runs past chunk 1's first sample (106..110); chunk 2 starts on chunk 1's last sample.
    auto track = storedTrack({ rangeChunk(0, 100, 110), rangeChunk(1, 105, 120), rangeChunk(2, 120, 125) });
    QVERIFY(track);
    // Chunk 0 loses 106 to 110 and keeps 105, the number chunk 1 starts with. Sharing a single
    // boundary sample is not treated as overlap, so chunks 1 and 2 both keep 120.
    track->sanitizeSamples();
    auto reread = newTrack(272);
    QVERIFY(reread->loadFromDisk());
    const QList<TrackChunk*> chunks = reread->getTrackChunks();
    QCOMPARE(chunks.size(), 3);
    QCOMPARE(chunks.at(0)->getMinSampleNumber(), 100u);
    QCOMPARE(chunks.at(0)->getMaxSampleNumber(), 105u);
    QCOMPARE(chunks.at(1)->getMinSampleNumber(), 105u);
    QCOMPARE(chunks.at(1)->getMaxSampleNumber(), 120u);
    QCOMPARE(chunks.at(2)->getNumberOfSamples(), 6u);
    // The sum counts 105 and 120 twice, since each is stored in two chunks: 100..105, 105..120 and
    // 120..125 make 28 samples.
    QCOMPARE(reread->getNumberOfSamples(), 6u + 16u + 6u);

    // Two chunks starting at the same sample: nothing can be repaired, and the repair still ends.
    cleanup();
    // Chunk 0 holds just sample 300 and chunk 1 holds 300 to 302, so all 1 + 3 samples must still
    // be there after the repair.
    auto same = storedTrack({ rangeChunk(0, 300, 300), rangeChunk(1, 300, 302) });
    QVERIFY(same);
    same->sanitizeSamples();
    QCOMPARE(same->getNumberOfSamples(), 4u);
}

// Runs the tests with a core application and no GUI. The test class is declared in this source
// file, so the generated .moc has to be included after it.
QTEST_GUILESS_MAIN(TestTrackSamples)
#include "tst_tracksamples.moc"
