/*
 * Checks tracks against real files: what a track writes, what it takes back when read, and how its
 * chunks are numbered, pinned and released. Many tests write chunk files and a track record by
 * hand, load them through newTrack and loadFromDisk, and then compare counts, samples or whole
 * files. Others fill a track sample by sample and read its files into a second Track object. The
 * tests share the storage folder of m_env; cleanup empties its data part after each of them, so
 * none builds on files of an earlier one. One test needs a second process, the job "fill-track",
 * which it kills while the last chunk is still open.
 */
#include "childjob.h"
#include "chunkrecord.h"
#include "squatjumptrack.h"
#include "storedfiles.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "trackcreator.h"
#include "trackrecord.h"

#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// Has to equal the track's own limit of samples per chunk, since the tests work out from it where
// a chunk ends; createFromId checks that limit as 99968 for a track of id 0.
constexpr uint kFullChunk = 99968;
// Two chunk roll-overs and a chunk half full.
constexpr uint kFilled = 250000;

// A track's components as a hand-built record lists them.
QList<TrackRecordComponent> recordComponents(const QVector<TrackComponentInfo>& components)
{
    QList<TrackRecordComponent> listed;
    for (const TrackComponentInfo& c : components)
        listed.append({ qint8(c.width), c.isSigned, c.scale, c.name, c.unit });
    return listed;
}

// Small stored chunks of track 0x110 of 0x1a/0xbeef: chunk i holds samples first + 0..count-1.
ChunkRecord smallChunk(quint32 number, quint32 first, quint32 count = 11)
{
    // Values are quarters of the sample number, which binary floating point holds exactly. For
    // example smallChunk(3, 100) holds samples 100 to 110 with the values 25.0 to 27.5.
    QMap<quint32, double> samples;
    for (quint32 n = 0; n < count; ++n)
        samples.insert(first + n, double(first + n) / 4);
    ChunkRecord record;
    record.chunkNumber = number;
    record.withScalars(samples);
    return record;
}

// A sawtooth that lets a test work out any sample's value again from its number: it climbs from
// -100 to 149.75 in steps of 0.25 and starts over every 1000 samples. Sample 12345 gives 345 *
// 0.25 - 100 = -13.75. A full chunk is no multiple of 1000 long, so samples of one chunk read at
// the place of another would show.
double sampleValue(uint n)
{
    // Multiplying by 0.25 turns the unsigned remainder into a double before 100 is taken off, so
    // small remainders go negative instead of wrapping round.
    return (n % 1000) * 0.25 - 100;
}

// Child job: fills track 0x110 of 0x1a/0xbeef, says so, and waits to be killed.
int fillTrackAndWait()
{
    std::unique_ptr<Track> track(Track::createFromId(272));
    track->setMeasurementId(0x1a);
    track->setDeviceSerial(0xbeef);
    // Returning ends the process without the word "filled", so the parent's read loop stops and
    // its test fails there rather than running on with a half-made folder.
    if (!track->saveToDisk())
        return 3;
    for (uint n = 0; n < kFilled; ++n)
        track->addScalarSample(n, sampleValue(n));
    // Closed chunks are saved on the pool: the kill comes once they are written.
    track->waitForQueuedSaves();
    // Said only after waitForQueuedSaves: the parent kills on this word, and an earlier one could
    // cut off a chunk still being written.
    std::fputs("filled\n", stdout);
    // Output to a pipe is buffered, and a killed process does not flush it. Without this the
    // parent would wait for a word that stays in the buffer.
    std::fflush(stdout);
    // Not returning keeps the track's destructor from running, so the 50064 samples of the open
    // third chunk (250000 - 2 * 99968) exist in memory only when the kill comes.
    for (;;)
        QThread::sleep(1);
}

}

// Track records, chunk bookkeeping and the request/release protocol, on real files.
class TestTrack : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void createFromId();
    void configIndexScale_data();
    void configIndexScale();
    void filePlaces();
    void saveReloadSaveIsStable();
    void fullChunksLeaveNoEmptyFile();
    void writingContinuesInLastChunk();
    void killAfterRolloversKeepsClosedChunks();
    void unlistedChunkFilesTakenBack();
    void requestPinsAtMostFourAndReleaseMirrors();
    void requestTouchesOnlyOverlappingChunks();
    void currentChunkIsNeverReleased();
    void chunksWithSameFirstSampleAreKept();
    void unreadableChunkBlocksRecordSave_data();
    void unreadableChunkBlocksRecordSave();
    void truncatedRecordIsRefused();
    void olderRecords_data();
    void olderRecords();
    void catalogueOverridesStoredNames();
    void refusedSaves_data();
    void refusedSaves();
    void releaseLockNeverBelowZero();
    void unloadAndClear();
    void streamReadUsesTrackCreator();

private:
    // The defaults belong together with chunkPath and recordPath: 272 is 0x110, the folder and
    // file names those two spell out. A test that uses other ids has to build its paths itself, as
    // filePlaces and olderRecords do.
    static std::unique_ptr<Track> newTrack(uint trackId = 272, quint64 measurementId = 0x1a, quint64 serial = 0xbeef);
    QString dataPath() const { return m_env.storageRoot() + "Data/"; }
    // An empty name gives the chunk folder itself, which is how the tests list it.
    QString chunkPath(const QString& name) const { return dataPath() + "1a/beef/110/" + name; }
    QString recordPath() const { return dataPath() + "1a/beef/1a_beef_110.pwst"; }
    // Every file below the data folder, by path relative to it.
    QMap<QString, QByteArray> storedFiles() const;
    static QMap<uint, double> allSamples(Track& track);

    TestEnv m_env;
};

std::unique_ptr<Track> TestTrack::newTrack(uint trackId, quint64 measurementId, quint64 serial)
{
    std::unique_ptr<Track> track(Track::createFromId(trackId));
    track->setMeasurementId(measurementId);
    track->setDeviceSerial(serial);
    return track;
}

QMap<QString, QByteArray> TestTrack::storedFiles() const
{
    return storedFilesBelow(dataPath());
}

// Merges the samples of all chunks into one map by sample number, so a number held by two chunks
// counts once. Asking a chunk for its samples also brings them in from its file if they are not in
// memory. The list mutex is held for the whole walk.
QMap<uint, double> TestTrack::allSamples(Track& track)
{
    QMap<uint, double> samples;
    QMutexLocker locker(track.getChunkListMutex());
    for (TrackChunk* chunk : track.getTrackChunks()) {
        // The range takes in every 32-bit sample number. The result is two lists of equal order:
        // numbers first, values second.
        const auto pairs = chunk->getScalarSamplePairs(0, 0xFFFFFFFFu);
        for (int i = 0; i < pairs.first.size(); ++i)
            samples.insert(pairs.first.at(i), pairs.second.at(i));
    }
    return samples;
}

void TestTrack::cleanup()
{
    // Qt Test calls this after every test function and data row, also after one that failed and
    // returned early.
    QDir(dataPath()).removeRecursively();
    // The creator set in streamReadUsesTrackCreator refers to a local variable of that test, so it
    // must not outlive it.
    TrackCreator::setCreator(nullptr);
}

void TestTrack::createFromId()
{
    // The caller owns what createFromId returns. For this id the value 400 becomes 0.4 * 0.4 *
    // 9.81 * 0.125 * 100 = 19.62; QCOMPARE allows doubles a small relative difference, so the
    // order of the factors is free.
    std::unique_ptr<Track> jump(Track::createFromId(32772));
    QVERIFY(qobject_cast<SquatJumpTrack*>(jump.get()));
    QCOMPARE(jump->convertSampleValue(0, 400), 400.0 / 1000 * (400.0 / 1000) * 9.81 * 0.125 * 100);

    // An id of 0 still yields a usable plain track, not null, with the name that trackNameForId
    // gives.
    std::unique_ptr<Track> unknown(Track::createFromId(0));
    QVERIFY(!qobject_cast<SquatJumpTrack*>(unknown.get()));
    QCOMPARE(unknown->getTrackName(), Track::trackNameForId(0));
    QCOMPARE(unknown->getMaxNumberOfSamplesPerChunk(), 99968u);
}

void TestTrack::configIndexScale_data()
{
    QTest::addColumn<uint>("trackId");
    QTest::addColumn<int>("config");
    QTest::addColumn<double>("scale"); // 0: unchanged
    // The long decimals are exact powers of two: this one is 1/2048, those of the rows for 336 and
    // 384 are 1/16384 and 1/65536.
    QTest::newRow("acc vector, mode 4") << 275u << 4 << 0.00048828125;
    QTest::newRow("acc, mode 5") << 336u << 5 << 6.103515625e-5;
    QTest::newRow("acc, mode 7") << 272u << 7 << 1.0;
    QTest::newRow("gyr, mode 1") << 289u << 1 << 1 / 32.8;
    QTest::newRow("gyr, mode 6") << 355u << 6 << 1 / 16.4;
    QTest::newRow("gyr, mode 9") << 288u << 9 << 1.0;
    QTest::newRow("madgwick") << 384u << 0 << 1.52587890625e-5;
    QTest::newRow("other id") << 1000u << 2 << 0.0;
}

void TestTrack::configIndexScale()
{
    QFETCH(uint, trackId);
    QFETCH(int, config);
    QFETCH(double, scale);
    auto track = newTrack(trackId);
    // Has to be read before the index is set, as the last row expects the scale to stay what it
    // was.
    const double before = track->getScale();
    track->setConfigIndex(quint8(config));
    QCOMPARE(track->getConfigIndex(), quint8(config));
    // The row's 0 has two meanings: the track keeps its former scale, while any component the
    // track has must carry the scale 0 itself.
    QCOMPARE(track->getScale(), scale == 0.0 ? before : scale);
    for (const TrackComponentInfo& component : track->getComponents())
        QCOMPARE(component.scale, scale);
}

void TestTrack::filePlaces()
{
    // Ids appear in paths as lower-case hex without a prefix: track 275 becomes 113. The record
    // lies beside the folder of its track's chunks, and a chunk's file name is the record's with
    // the chunk number added.
    auto track = newTrack(275, 0x2a, 0x1234);
    QCOMPARE(track->getAbsoluteFileName(), dataPath() + "2a/1234/2a_1234_113.pwst");
    track->addVectorSample(5, { 1, 2, 3 });
    QVERIFY(track->saveToDisk());
    QVERIFY(QFile::exists(dataPath() + "2a/1234/113/2a_1234_113_0.pwtc"));
    QVERIFY(QFile::exists(dataPath() + "2a/1234/2a_1234_113.pwst"));
}

void TestTrack::saveReloadSaveIsStable()
{
    // Makes chunks of 99968, 99968 and 50064 samples.
    constexpr uint kSamples = 250000;
    auto first = newTrack();
    first->setConfigIndex(0); // a scale that the catalogue replaces on reading
    // Sample numbers go up by two, to 499998. That there are still three chunks shows that a chunk
    // is closed by how many samples it holds, not by the span of their numbers, which would give
    // six.
    for (uint n = 0; n < kSamples; ++n)
        first->addScalarSample(n * 2, sampleValue(n));
    QVERIFY(first->saveToDisk());
    const QMap<QString, QByteArray> firstSave = storedFiles();
    QCOMPARE(firstSave.size(), 4); // three chunks and the record
    // The first track is gone before the files are read again, so what follows comes from disk.
    first.reset();

    // Each generation reads the files, loads every chunk, and writes chunks and record again.
    QMap<QString, QByteArray> saves[2];
    // Two generations are needed: the first may change the record, because reading replaces the
    // scale set above, and the second has to change nothing more.
    for (auto& save : saves) {
        auto track = newTrack();
        QVERIFY(track->loadFromDisk());
        QCOMPARE(track->getTrackChunks().size(), 3);
        const QMap<uint, double> samples = allSamples(*track);
        QCOMPARE(samples.size(), int(kSamples));
        QCOMPARE(samples.lastKey(), (kSamples - 1) * 2);
        QCOMPARE(samples.value(2 * 12345), sampleValue(12345));
        // Each chunk is told to save itself, so the byte comparison below covers chunk files
        // written from samples that were read back.
        for (TrackChunk* chunk : track->getTrackChunks())
            QVERIFY(chunk->saveToDisk());
        QVERIFY(track->saveToDisk());
        save = storedFiles();
    }
    // Against the first save only the names are compared, as the record's contents may differ by
    // the scale. Between the two generations everything must be equal.
    QCOMPARE(saves[0].keys(), firstSave.keys());
    QCOMPARE(saves[1], saves[0]);
    // Chunk files come back byte for byte from the first save on.
    for (const QString& name : firstSave.keys()) {
        if (name.endsWith(".pwtc"))
            QCOMPARE(saves[0].value(name), firstSave.value(name));
    }
}

void TestTrack::fullChunksLeaveNoEmptyFile()
{
    auto track = newTrack();
    // Stops exactly on a chunk boundary, at 199936 samples: the second chunk is full and no sample
    // belongs to a third, so no file 2 may appear.
    for (uint n = 0; n < 2 * 99968; ++n)
        track->addScalarSample(n, 1.0);
    QVERIFY(track->saveToDisk());
    QCOMPARE(QDir(chunkPath("")).entryList({ "*.pwtc" }, QDir::Files),
             (QStringList { "1a_beef_110_0.pwtc", "1a_beef_110_1.pwtc" }));
    const QByteArray stored = readFile(chunkPath("1a_beef_110_1.pwtc"));
    track.reset();

    // Read back, the next chunk gets the next free number.
    auto reread = newTrack();
    QVERIFY(reread->loadFromDisk());
    // Chunk 1 is full, so this sample opens chunk 2, and the bytes of file 1 must stay as they
    // were.
    reread->addScalarSample(2 * 99968, 2.0);
    QVERIFY(reread->saveToDisk());
    QVERIFY(QFile::exists(chunkPath("1a_beef_110_2.pwtc")));
    QCOMPARE(readFile(chunkPath("1a_beef_110_1.pwtc")), stored);
    QCOMPARE(reread->getTrackChunks().size(), 3);
}

void TestTrack::writingContinuesInLastChunk()
{
    // Samples 100 to 110, far below a full chunk, so the chunk is reopened and sample 111 goes
    // into the same file as its twelfth.
    QVERIFY(writeFile(chunkPath("1a_beef_110_0.pwtc"), smallChunk(0, 100).bytes()));
    TrackRecord record;
    record.chunkFiles = QStringList { "1a_beef_110_0.pwtc" };
    QVERIFY(writeFile(recordPath(), record.bytes()));

    auto track = newTrack();
    QVERIFY(track->loadFromDisk());
    track->addScalarSample(111, 9.0);
    QVERIFY(track->saveToDisk());
    QCOMPARE(QDir(chunkPath("")).entryList({ "*.pwtc" }, QDir::Files).size(), 1);
    QCOMPARE(allSamples(*track).size(), 12);
    QCOMPARE(allSamples(*track).value(111), 9.0);
}

// A process killed while it fills a track leaves the record naming every chunk it closed; the
// reopened track has all of their samples, and its next samples go to a new chunk file.
void TestTrack::killAfterRolloversKeepsClosedChunks()
{
    std::unique_ptr<QProcess> child = ChildJob::start("fill-track");
    QVERIFY(child);
    QByteArray said;
    // Output may come in pieces, so it is gathered until the word is complete. The loop also ends
    // when the child stops or when nothing arrives for two minutes; the check after it tells these
    // apart from success.
    while (!said.contains("filled") && child->state() == QProcess::Running && child->waitForReadyRead(120000))
        said += child->readAllStandardOutput();
    QVERIFY2(said.contains("filled"), said.constData());
    child->kill();
    QVERIFY(child->waitForFinished(30000));
    // A crash exit shows that the kill ended the child, and not a return of its own.
    QCOMPARE(child->exitStatus(), QProcess::CrashExit);

    const QStringList closed { "1a_beef_110_0.pwtc", "1a_beef_110_1.pwtc" };
    const QByteArray record = readFile(recordPath());
    // The name is searched for in the byte form that ByteBuilder gives a string, the form used for
    // hand-built records.
    for (const QString& name : closed)
        QVERIFY2(record.contains(ByteBuilder().str(name).data()), qPrintable(name));
    // The third chunk was not closed, so it has left no file and its samples are lost.
    QCOMPARE(QDir(chunkPath("")).entryList({ "*.pwtc" }, QDir::Files), closed);
    const QByteArray chunk0 = readFile(chunkPath(closed.at(0)));
    const QByteArray chunk1 = readFile(chunkPath(closed.at(1)));

    auto track = newTrack();
    QVERIFY(track->loadFromDisk());
    QCOMPARE(track->getNumberOfSamples(), 2 * kFullChunk);
    const QMap<uint, double> samples = allSamples(*track);
    QCOMPARE(samples.size(), int(2 * kFullChunk));
    // The step 997 shares no factor with 1000, so the 201 samples looked at fall on different
    // places of the sawtooth. The default -1e9 lies outside its range; a plain 0 would pass for a
    // lost sample whose value is 0, such as sample 400.
    for (uint n = 0; n < 2 * kFullChunk; n += 997)
        QCOMPARE(samples.value(n, -1e9), sampleValue(n));
    // Numbers go on from 250000, which leaves a gap where the lost samples were. The later count,
    // 199946, is therefore of samples and not of the span.
    for (uint n = kFilled; n < kFilled + 10; ++n)
        track->addScalarSample(n, 1.0);
    QVERIFY(track->saveToDisk());
    QCOMPARE(readFile(chunkPath(closed.at(0))), chunk0);
    QCOMPARE(readFile(chunkPath(closed.at(1))), chunk1);
    QVERIFY(QFile::exists(chunkPath("1a_beef_110_2.pwtc")));
    track.reset();
    auto reopened = newTrack();
    QVERIFY(reopened->loadFromDisk());
    QCOMPARE(reopened->getNumberOfSamples(), 2 * kFullChunk + 10);
}

// Chunk files of the track that its record does not name (a crash before the record was written
// again): one that reads is taken back, one that does not is left alone; no new chunk takes
// either's name.
void TestTrack::unlistedChunkFilesTakenBack()
{
    // Three files, numbered 0, 3 and 5, of which the record names the first only.
    const ChunkRecord listed = smallChunk(0, 0);
    const ChunkRecord unlisted = smallChunk(3, 100);
    const QByteArray garbage("not a chunk");
    QVERIFY(writeFile(chunkPath(listed.fileName()), listed.bytes()));
    QVERIFY(writeFile(chunkPath(unlisted.fileName()), unlisted.bytes()));
    QVERIFY(writeFile(chunkPath("1a_beef_110_5.pwtc"), garbage));
    TrackRecord record;
    record.chunkFiles = QStringList { listed.fileName() };
    QVERIFY(writeFile(recordPath(), record.bytes()));

    auto track = newTrack();
    // Expected messages have to be announced before the call that logs them, and the test fails if
    // one does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("taken back into it: 1a_beef_110_3.pwtc"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left as it is: 1a_beef_110_5.pwtc"));
    QVERIFY(track->loadFromDisk());
    QCOMPARE(track->getTrackChunks().size(), 2);
    QCOMPARE(allSamples(*track).size(), 22);
    // A full chunk's worth on top of the 11 samples of the reopened last chunk cannot fit into it,
    // so a new chunk must be opened. It gets number 6: the unreadable file 5 counts as taken.
    for (uint n = 0; n < kFullChunk; ++n)
        track->addScalarSample(1000 + n, 2.0);
    QVERIFY(track->saveToDisk());
    QCOMPARE(readFile(chunkPath("1a_beef_110_5.pwtc")), garbage);
    QVERIFY(QFile::exists(chunkPath("1a_beef_110_6.pwtc")));
    const QByteArray saved = readFile(recordPath());
    QVERIFY(saved.contains(ByteBuilder().str(unlisted.fileName()).data()));
    QVERIFY(!saved.contains(ByteBuilder().str("1a_beef_110_5.pwtc").data()));
    // 22 samples taken back plus 99968 new ones; the unreadable file adds nothing.
    QCOMPARE(track->getNumberOfSamples(), 22 + kFullChunk);
}

void TestTrack::requestPinsAtMostFourAndReleaseMirrors()
{
    TrackRecord record;
    for (quint32 i = 0; i < 6; ++i) {
        // Chunk i holds samples i * 1000 to i * 1000 + 10, so a range picks chunks by the
        // thousand.
        const ChunkRecord chunk = smallChunk(i, i * 1000);
        QVERIFY(writeFile(chunkPath(chunk.fileName()), chunk.bytes()));
        record.chunkFiles << chunk.fileName();
    }
    QVERIFY(writeFile(recordPath(), record.bytes()));
    auto track = newTrack();
    QVERIFY(track->loadFromDisk());
    const QList<TrackChunk*> chunks = track->getTrackChunks();
    QCOMPARE(chunks.size(), 6);
    // Loading a track reads where its chunks begin and leaves their samples on disk until they are
    // asked for.
    QCOMPARE(track->getLoadedChunkCount(), 0);

    QTest::ignoreMessage(QtCriticalMsg, "Data request wanted to load too many track chunks at once.");
    // Overlaps all six chunks; the first four are loaded and pinned, the other two are left out
    // with a message.
    track->requestData(0, 100000);
    QCOMPARE(track->getLoadedChunkCount(), 4);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(chunks.at(i)->getUsageCount(), i < 4 ? 1 : 0);

    // Someone else's pin on the fifth chunk survives the release of the first request.
    track->requestData(4000, 4005);
    // The range covers chunk 4 as well, yet its pin belongs to the other request. A release by
    // range alone would take it away, so the track has to drop just what the request of the same
    // range pinned.
    track->releaseData(0, 100000);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(chunks.at(i)->getUsageCount(), i == 4 ? 1 : 0);
    track->releaseData(0, 100000); // nothing left to release
    track->releaseData(4000, 4005);
    for (TrackChunk* chunk : chunks)
        QCOMPARE(chunk->getUsageCount(), 0);
}

void TestTrack::requestTouchesOnlyOverlappingChunks()
{
    TrackRecord record;
    // Chunks hold samples 0 to 10, 1000 to 1010 and 2000 to 2010, with wide gaps between them.
    for (quint32 i = 0; i < 3; ++i) {
        const ChunkRecord chunk = smallChunk(i, i * 1000);
        QVERIFY(writeFile(chunkPath(chunk.fileName()), chunk.bytes()));
        record.chunkFiles << chunk.fileName();
    }
    QVERIFY(writeFile(recordPath(), record.bytes()));
    auto track = newTrack();
    QVERIFY(track->loadFromDisk());
    const QList<TrackChunk*> chunks = track->getTrackChunks();

    track->requestData(0, 5); // ends inside the first chunk
    QCOMPARE(chunks.at(0)->getUsageCount(), 1);
    QCOMPARE(chunks.at(1)->getUsageCount() + chunks.at(2)->getUsageCount(), 0);
    track->releaseData(0, 5);
    track->requestData(20, 900); // between the first and the second chunk
    for (TrackChunk* chunk : chunks)
        QCOMPARE(chunk->getUsageCount(), 0);
    // The first chunk is still in memory although its pin is gone: releaseData gives up the pin,
    // not the samples. The request into the gap loaded nothing.
    QCOMPARE(track->getLoadedChunkCount(), 1);
}

void TestTrack::currentChunkIsNeverReleased()
{
    auto track = newTrack();
    track->addScalarSample(1, 1.0);
    QVERIFY(track->saveToDisk());
    TrackChunk* current = track->getTrackChunks().value(0);
    QVERIFY(track->isCurrentChunk(current));
    // Being saved is not enough: while the chunk is open the next sample would go into it, so its
    // samples have to stay in memory.
    QVERIFY(!track->releaseChunk(current));
    QVERIFY(current->hasSamplesInMemory());
    // Closing it hands it over to the registry like any other chunk.
    QVERIFY(track->saveAndReleaseAll());
    QVERIFY(!track->isCurrentChunk(current));
    // The same pointer is still good after closing; the chunk stays in the track's list and only
    // its samples leave memory.
    QVERIFY(track->releaseChunk(current));
    QCOMPARE(track->getLoadedChunkCount(), 0);
}

void TestTrack::chunksWithSameFirstSampleAreKept()
{
    TrackRecord record;
    for (quint32 i = 0; i < 2; ++i) {
        // Samples 500 to 504 and 500 to 505. A list keyed by first sample would let one chunk push
        // the other out.
        const ChunkRecord chunk = smallChunk(i, 500, 5 + i);
        QVERIFY(writeFile(chunkPath(chunk.fileName()), chunk.bytes()));
        record.chunkFiles << chunk.fileName();
    }
    QVERIFY(writeFile(recordPath(), record.bytes()));
    auto track = newTrack();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("two trackchunks begin at sample 500"));
    QVERIFY(track->loadFromDisk());
    QCOMPARE(track->getTrackChunks().size(), 2);
    QVERIFY(track->saveToDisk());
    // A record that had lost one of the two names would be shorter.
    QCOMPARE(readFile(recordPath()).size(), record.bytes().size());
}

void TestTrack::unreadableChunkBlocksRecordSave_data()
{
    QTest::addColumn<QString>("badName");
    QTest::addColumn<QByteArray>("badBytes"); // written as chunk 1 unless empty
    // The number expected for the next chunk. A recorded name of this track counts even if its
    // file is missing or bad, so after 0 and 1 comes 2; names that are not this track's chunks do
    // not count, so 1 is still free.
    QTest::addColumn<QString>("newChunk");
    const QByteArray good = smallChunk(1, 2000).bytes();
    QTest::newRow("truncated chunk") << "1a_beef_110_1.pwtc" << good.left(30) << "1a_beef_110_2.pwtc";
    QTest::newRow("missing chunk") << "1a_beef_110_1.pwtc" << QByteArray() << "1a_beef_110_2.pwtc";
    // Readable, but its serial does not match the folder and name it is stored under.
    ChunkRecord other = smallChunk(1, 2000);
    other.deviceSerial = 0xdead;
    QTest::newRow("chunk of other ids") << "1a_beef_110_1.pwtc" << other.bytes() << "1a_beef_110_2.pwtc";
    QTest::newRow("path outside") << "../../../../outside.pwtc" << QByteArray() << "1a_beef_110_1.pwtc";
    QTest::newRow("absolute path") << "/etc/passwd.pwtc" << QByteArray() << "1a_beef_110_1.pwtc";
    QTest::newRow("other track's name") << "1a_beef_111_7.pwtc" << QByteArray() << "1a_beef_110_1.pwtc";
}

void TestTrack::unreadableChunkBlocksRecordSave()
{
    QFETCH(QString, badName);
    QFETCH(QByteArray, badBytes);
    QFETCH(QString, newChunk);
    QVERIFY(writeFile(chunkPath("1a_beef_110_0.pwtc"), smallChunk(0, 100).bytes()));
    // Rows without bytes leave the file out, so the record names something that is not there.
    if (!badBytes.isEmpty())
        QVERIFY(writeFile(chunkPath("1a_beef_110_1.pwtc"), badBytes));
    TrackRecord record;
    record.chunkFiles = QStringList { "1a_beef_110_0.pwtc", badName };
    QVERIFY(writeFile(recordPath(), record.bytes()));
    const QMap<QString, QByteArray> before = storedFiles();

    auto track = newTrack();
    QVERIFY(track->loadFromDisk());
    QCOMPARE(track->getUnreadableChunkFiles(), QStringList { badName });
    // The chunk that did load is usable.
    QCOMPARE(track->getTrackChunks().size(), 1);
    QCOMPARE(allSamples(*track).size(), 11);
    // A new chunk (after closing the reopened last one) takes a number after every stored one.
    track->startNewChunk();
    track->startNewChunk();
    track->addScalarSample(5000, 1.0);
    // The record that names the unreadable file is never rewritten without it.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Track record not saved"));
    // The save fails as a whole, yet the new chunk's own file is written, so its samples are not
    // lost with the refused record.
    QVERIFY(!track->saveToDisk());
    QMap<QString, QByteArray> after = storedFiles();
    // Taking out the one expected new file leaves the state from before, byte for byte, record
    // included.
    QCOMPARE(after.remove("1a/beef/110/" + newChunk), 1);
    QCOMPARE(after, before);
}

void TestTrack::truncatedRecordIsRefused()
{
    QVERIFY(writeFile(chunkPath("1a_beef_110_0.pwtc"), smallChunk(0, 100).bytes()));
    TrackRecord record;
    record.chunkFiles = QStringList { "1a_beef_110_0.pwtc" };
    const QByteArray bytes = record.bytes();
    // The last cut takes off a single byte: even a nearly whole record is refused, and nothing of
    // it stays in the track or is written back.
    for (int cut : { 10, 40, bytes.size() - 1 }) {
        QVERIFY(writeFile(recordPath(), bytes.left(cut)));
        const QMap<QString, QByteArray> before = storedFiles();
        auto track = newTrack();
        QVERIFY(!track->loadFromDisk());
        QCOMPARE(track->getTrackChunks().size(), 0);
        QCOMPARE(storedFiles(), before);
    }
}

void TestTrack::olderRecords_data()
{
    // The version decides which fields the hand-built record contains. Where components are
    // missing, the count expected is the catalogue's 3 and not the 2 set below.
    QTest::addColumn<qint64>("version");
    QTest::addColumn<int>("components");
    QTest::newRow("ids missing, chunks scanned") << qint64(20170320) << 2;
    QTest::newRow("components missing") << qint64(20160101) << 3; // the catalogue's
    QTest::newRow("unit of components missing") << qint64(20160613) << 2;
}

void TestTrack::olderRecords()
{
    QFETCH(qint64, version);
    QFETCH(int, components);
    for (quint32 i = 0; i < 2; ++i) {
        ChunkRecord chunk = smallChunk(i, i * 100);
        // Set before fileName() is asked for, because the name is made from the ids and has to end
        // up with 113.
        chunk.trackId = 275;
        QVERIFY(writeFile(dataPath() + "1a/beef/113/" + chunk.fileName(), chunk.bytes()));
    }
    TrackRecord record;
    record.version = version;
    record.trackId = 275;
    record.sampleKind = 0;
    record.components = { { 2, true, 0.5, "A", "u" }, { 2, true, 0.5, "B", "u" } };
    QVERIFY(writeFile(dataPath() + "1a/beef/1a_beef_113.pwst", record.bytes()));

    auto track = newTrack(275); // ids come from the track list before reading
    QVERIFY(track->loadFromDisk());
    QCOMPARE(track->getMeasurementId(), quint64(0x1a));
    QCOMPARE(track->getDeviceSerial(), quint64(0xbeef));
    QCOMPARE(track->getTrackChunks().size(), 2);
    QCOMPARE(track->getComponents().size(), components);
    // Rewritten at once in today's layout, listing the chunks it found.
    TrackRecord today = record;
    // The expected record starts from the old one and takes from the loaded track the fields that
    // reading may replace. Comparing all bytes then also covers the fields that must come through
    // unchanged.
    today.version = 20190107;
    today.components = recordComponents(track->getComponents());
    today.scale = track->getScale();
    today.unit = track->getUnit();
    today.displayName = track->getTrackName();
    today.shortName = track->getShortName();
    today.chunkFiles = QStringList { "1a_beef_113_0.pwtc", "1a_beef_113_1.pwtc" };
    QCOMPARE(readFile(dataPath() + "1a/beef/1a_beef_113.pwst"), today.bytes());
}

void TestTrack::catalogueOverridesStoredNames()
{
    QVERIFY(writeFile(chunkPath("1a_beef_110_0.pwtc"), smallChunk(0, 100).bytes()));
    TrackRecord record;
    record.sampleKind = 1;
    // Scale, unit and both names differ from the catalogue's and must lose to it; the sample kind
    // and the components must win over it.
    record.scale = 9.0;
    record.unit = "zz";
    record.displayName = "x";
    record.shortName = "y";
    const QVector<TrackComponentInfo> components { TrackComponentInfo(4, false, 2.0, "C", "m") };
    record.components = recordComponents(components);
    record.chunkFiles = QStringList { "1a_beef_110_0.pwtc" };
    QVERIFY(writeFile(recordPath(), record.bytes()));
    auto track = newTrack();
    QVERIFY(track->loadFromDisk());
    const TrackTypeInfo catalogue = Track::getTypeInfo(272);
    QCOMPARE(track->getScale(), catalogue.scale);
    QCOMPARE(track->getUnit(), catalogue.unit);
    QCOMPARE(track->getTrackName(), catalogue.displayName);
    QCOMPARE(track->getShortName(), catalogue.shortName);
    QCOMPARE(track->getSampleType(), 1);
    QCOMPARE(track->getComponents(), components);
}

void TestTrack::refusedSaves_data()
{
    QTest::addColumn<quint64>("measurementId");
    QTest::addColumn<quint64>("serial");
    QTest::addColumn<uint>("trackId");
    QTest::addColumn<QString>("message");
    // With every id zero the serial's message is the one expected, which fixes that the serial is
    // checked first.
    QTest::newRow("all zero") << quint64(0) << quint64(0) << 0u << "Track with DeviceSerial 0 was tried to be stored, aborting! ";
    QTest::newRow("no measurement") << quint64(0) << quint64(5) << 272u << "Track with measurementId 0 was tried to be stored, aborting! ";
    QTest::newRow("no track id") << quint64(5) << quint64(5) << 0u << "Track with trackId 0 was tried to be stored, aborting! ";
}

void TestTrack::refusedSaves()
{
    QFETCH(quint64, measurementId);
    QFETCH(quint64, serial);
    QFETCH(uint, trackId);
    QFETCH(QString, message);
    auto track = newTrack(trackId, measurementId, serial);
    // Gives the track something to write, so the empty folder below comes from the refusal.
    track->addScalarSample(1, 1.0);
    QTest::ignoreMessage(QtCriticalMsg, message.toUtf8().constData());
    QVERIFY(!track->saveToDisk());
    QVERIFY(storedFiles().isEmpty());
}

void TestTrack::releaseLockNeverBelowZero()
{
    auto track = newTrack();
    // One unlock too many: the count is unsigned, and going below zero would wrap it to a huge
    // number of locks.
    track->unlockChunkRelease();
    QCOMPARE(track->getChunkReleaseLockCount(), 0u);
    track->lockChunkRelease();
    // Two locks and one unlock leave 1, so the lock is counted and nested holders do not cancel
    // each other.
    track->lockChunkRelease();
    track->unlockChunkRelease();
    QCOMPARE(track->getChunkReleaseLockCount(), 1u);
}

void TestTrack::unloadAndClear()
{
    auto track = newTrack();
    for (uint n = 0; n < 100; ++n)
        track->addScalarSample(n, n);
    QVERIFY(track->saveToDisk());
    track->addScalarSample(100, 100); // not saved yet: unloading must not lose it
    track->unloadData();
    QCOMPARE(track->getTrackChunks().size(), 0);
    QVERIFY(track->loadFromDisk());
    QCOMPARE(allSamples(*track).size(), 101);

    // Removes the samples from memory and the chunk folder from disk, but not the track's count of
    // chunk numbers.
    track->clearSamples();
    QCOMPARE(track->getTrackChunks().size(), 0);
    QVERIFY(!QDir(chunkPath("")).exists());
    track->addScalarSample(7, 7);
    QVERIFY(track->saveToDisk());
    // Numbering goes on after a clear.
    QVERIFY(QFile::exists(chunkPath("1a_beef_110_1.pwtc")));
}

void TestTrack::streamReadUsesTrackCreator()
{
    auto source = newTrack();
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << *source;
    }
    int created = 0;
    // Counts how often reading asks for a track; the id passed on comes from the stream.
    TrackCreator::setCreator([&created](uint id) {
        ++created;
        return Track::createFromId(id);
    });
    QDataStream in(bytes);
    Track* read = nullptr;
    in >> read;
    // Reading hands the new track to the caller. It is owned before the checks, since a failing
    // one returns from the test at once.
    std::unique_ptr<Track> owned(read);
    QCOMPARE(created, 1);
    QVERIFY(read);
    QCOMPARE(read->getTrackId(), quint16(272));
    QCOMPARE(read->getMeasurementId(), quint64(0x1a));
}

// The job name has to match the one killAfterRolloversKeepsClosedChunks starts. The parentheses
// round the map keep the preprocessor from splitting it into several macro arguments at its
// commas.
VN_TEST_MAIN_WITH_JOBS(TestTrack, (QMap<QString, ChildJob::Job> { { "fill-track", fillTrackAndWait } }))
#include "tst_track.moc"
