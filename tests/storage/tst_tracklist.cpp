#include "notificationhub.h"
#include "poolstall.h"
#include "storedfiles.h"
#include "storedtracks.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "tracklist.h"
#include "trackrecord.h"

#include <QtTest>

#include <QPointer>
#include <QThread>

#include <chrono>
#include <memory>
#include <thread>

namespace {

void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}

// Track lists: adding and replacing tracks, the stored record in its three layouts, refused input.
class TestTrackList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void addOrderAndReplacement();
    void getTrackCreatesAndSaves();
    void storedRecordBytes();
    void saveReloadIsByteForByte();
    void storedLayouts_data();
    void storedLayouts();
    void embeddedTracksReadAtMetadataLevel();
    void unreadableTrackRecordKept_data();
    void unreadableTrackRecordKept();
    void unreadListNeverSaved();
    void firstSavesFromTwoThreads();
    void unloadWithSaveQueuedKeepsRecord();
    void trackMadeElsewhereJoinsTheListsThread_data();
    void trackMadeElsewhereJoinsTheListsThread();
    void badTrackEntries_data();
    void badTrackEntries();
    void refusedRecords_data();
    void refusedRecords();

private:
    QString dataPath() const { return m_env.storageRoot() + "Data/"; }
    StoredTracks stored() const { return StoredTracks { dataPath() }; }
    QString listPath() const { return stored().listPath(); }
    QString trackPath(uint id) const { return stored().trackPath(id); }
    void writeChunks() { QVERIFY(stored().writeChunks()); }
    QMap<QString, QByteArray> storedFiles() const;
    // Every sample of every track, as "track id hex/sample number" -> value.
    static QMap<QString, double> allSamples(TrackList& list);
    static void dispose(TrackList* list);

    TestEnv m_env;
};

void TestTrackList::cleanup()
{
    processDeferredDeletes();
    QDir(dataPath()).removeRecursively();
}

QMap<QString, QByteArray> TestTrackList::storedFiles() const
{
    return storedFilesBelow(dataPath());
}

QMap<QString, double> TestTrackList::allSamples(TrackList& list)
{
    QMap<QString, double> samples;
    for (Track* track : list.getTracks()) {
        track->requestData(0, 0xFFFFFFFFu);
        {
            QMutexLocker locker(track->getChunkListMutex());
            for (TrackChunk* chunk : track->getLoadedTrackChunks()) {
                const auto pairs = chunk->getScalarSamplePairs(0, 0xFFFFFFFFu);
                for (int i = 0; i < pairs.first.size(); ++i)
                    samples.insert(QString::number(track->getTrackId(), 16) + "/" + QString::number(pairs.first.at(i)),
                                   pairs.second.at(i));
            }
        }
        track->releaseData(0, 0xFFFFFFFFu);
    }
    return samples;
}

void TestTrackList::dispose(TrackList* list)
{
    list->deleteAllTracks();
    delete list;
    processDeferredDeletes();
}

void TestTrackList::addOrderAndReplacement()
{
    TrackList list(0xbeef, 0x1a);
    QSignalSpy changed(&list, &TrackList::trackListChanged);
    Track* three = list.AddTrack(Track::createFromId(3), false);
    list.AddTrack(Track::createFromId(1), false);
    list.AddTrack(Track::createFromId(2), false);
    QCOMPARE(list.getTrackIds(), (QList<quint16> { 3, 1, 2 }));
    QList<quint16> ascending;
    for (Track* track : list.getTracks())
        ascending << track->getTrackId();
    QCOMPARE(ascending, (QList<quint16> { 1, 2, 3 }));
    QCOMPARE(list.getTrackByIndex(0), three);
    QCOMPARE(three->getMeasurementId(), quint64(0x1a));
    QCOMPARE(three->getDeviceSerial(), quint64(0xbeef));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.first().first().toULongLong(), 0xbeefull);

    // Another track under id 1 replaces the old one, which stays valid until its thread deletes it.
    QPointer<Track> oldOne = list.getTrack(1);
    Track* newOne = list.AddTrack(Track::createFromId(1), false);
    QCOMPARE(list.getTrackIds(), (QList<quint16> { 3, 2, 1 }));
    QCOMPARE(list.getTrack(1), newOne);
    QVERIFY(oldOne);
    processDeferredDeletes();
    QVERIFY(!oldOne);

    // The same object again keeps one entry.
    QTest::ignoreMessage(QtDebugMsg, " adding a track that already exists in Tracklist");
    list.AddTrack(newOne, false);
    QCOMPARE(list.getNumberOfTracks(), quint16(3));
    QCOMPARE(list.getTrackIds(), (QList<quint16> { 3, 2, 1 }));

    // Lookups that find nothing.
    QVERIFY(!list.getTrack(0x999));
    QVERIFY(!list.hasTrack(0x999));
    QVERIFY(!list.getTrackByIndex(7));
    list.deleteAllTracks();
    QCOMPARE(list.getNumberOfTracks(), quint16(0));
    QVERIFY(list.getTrackIds().isEmpty());
}

void TestTrackList::getTrackCreatesAndSaves()
{
    TrackList list(0xbeef, 0x1a);
    Track* track = list.getTrack(272, true);
    QVERIFY(track);
    QCOMPARE(list.getTrack(272, true), track);
    // Both records are written on the pool.
    track->waitForQueuedSaves();
    list.waitForQueuedSaves();
    QVERIFY(QFile::exists(trackPath(272)));
    QVERIFY(QFile::exists(listPath()));

    // Also an existing track takes the stream parameters.
    QCOMPARE(list.AddTrack(ushort(272), ushort(4), uchar(4), uchar(2)), track);
    QCOMPARE(track->getTrackWidth(), quint8(4));
    QCOMPARE(track->getDownSampling(), quint16(4));
    QCOMPARE(track->getConfigIndex(), quint8(2));
    QCOMPARE(track->getScale(), 1.0 / 2048);
    Track* created = list.AddTrack(ushort(273), ushort(1), uchar(2), uchar(0));
    QVERIFY(created && created != track);
    // A scalar track whose values the decoder cannot read holds its place and its width, for the
    // layout of the records that carry it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Track 274 takes no samples: its sample width 6"));
    Track* undecodable = list.AddTrack(ushort(274), ushort(1), uchar(6), uchar(0));
    QVERIFY(undecodable);
    QCOMPARE(undecodable->getTrackWidth(), quint8(6));
    QCOMPARE(list.getTrackIds(), (QList<quint16> { 272, 273, 274 }));
    list.deleteAllTracks();
}

void TestTrackList::storedRecordBytes()
{
    TrackList list(48879, 26);
    QCOMPARE(list.getAbsoluteFileName(), listPath());
    list.AddTrack(Track::createFromId(275), false);
    list.AddTrack(Track::createFromId(272), false);
    QVERIFY(list.saveToDisk());
    TrackListRecord expected;
    expected.trackFiles = { { 0x110, "1a_beef_110.pwst" }, { 0x113, "1a_beef_113.pwst" } };
    QCOMPARE(readFile(listPath()), expected.bytes());
    list.deleteAllTracks();
}

void TestTrackList::saveReloadIsByteForByte()
{
    auto* list = new TrackList(0xbeef, 0x1a);
    Track* scalar = list->getTrack(272, true);
    Track* vector = list->getTrack(275, true);
    for (uint n = 0; n < 2000; ++n) {
        scalar->addScalarSample(n * 3, n * 0.25 - 100);
        vector->addVectorSample(n, { double(n), -double(n), n * 0.5 });
    }
    QVERIFY(list->saveAllTracksToDisk());
    QVERIFY(list->saveToDisk());
    const QMap<QString, QByteArray> before = storedFiles();
    const QMap<QString, double> samples = allSamples(*list);
    QCOMPARE(samples.size(), 2000);
    const int vectorChunks = vector->getTrackChunks().size();
    dispose(list);

    list = new TrackList(0xbeef, 0x1a);
    QVERIFY(list->loadFromDisk());
    QCOMPARE(list->getTrackIds(), (QList<quint16> { 272, 275 }));
    QCOMPARE(allSamples(*list), samples);
    QCOMPARE(list->getTrack(275)->getTrackChunks().size(), vectorChunks);
    QVERIFY(list->saveToDisk());
    QVERIFY(list->saveAllTracksToDisk());
    QCOMPARE(storedFiles(), before);
    dispose(list);
}

void TestTrackList::storedLayouts_data()
{
    QTest::addColumn<qint64>("version");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("tracks embedded") << qint64(20170101) << true;
    QTest::newRow("tracks in folder") << qint64(20170401) << true;
    QTest::newRow("tracks named") << qint64(20190107) << false;
}

// Every layout keeps every sample over the first open and a restart; older ones are written again
// in the current layout, with their tracks in files of their own.
void TestTrackList::storedLayouts()
{
    QFETCH(qint64, version);
    QFETCH(bool, rewritten);
    TrackListRecord record;
    QVERIFY(stored().write(version, &record));
    const QMap<QString, double> expected = StoredTracks::expected();

    // First open as a folder scan reads it (a new list, announced once it is written again).
    TrackList scanner(0, 0x1a);
    QSignalSpy announced(&scanner, &TrackList::loadedTrackListFromDisk);
    scanner.scanFolder();
    QCOMPARE(announced.count(), 1);
    auto* first = announced.first().first().value<TrackList*>();
    QCOMPARE(first->getDeviceSerial(), quint64(0xbeef));
    QCOMPARE(allSamples(*first), expected);

    TrackListRecord current;
    current.trackFiles = { { 0x110, "1a_beef_110.pwst" }, { 0x111, "1a_beef_111.pwst" } };
    QCOMPARE(readFile(listPath()), rewritten ? current.bytes() : record.bytes());
    for (uint id : { 0x110u, 0x111u })
        QCOMPARE(readFile(trackPath(id)).left(8), ByteBuilder().i64(20190107).data());
    dispose(first);

    // Restart.
    std::unique_ptr<TrackList> second(new TrackList(0xbeef, 0x1a));
    QVERIFY(second->loadFromDisk());
    QCOMPARE(second->getTrackIds(), (QList<quint16> { 0x110, 0x111 }));
    QCOMPARE(allSamples(*second), expected);
    QCOMPARE(readFile(listPath()), rewritten ? current.bytes() : record.bytes());
    second->deleteAllTracks();
}

// A metadata read (as the opening of a measurement's data does) takes the embedded tracks out too,
// so the list handed on holds them and is written again with them.
void TestTrackList::embeddedTracksReadAtMetadataLevel()
{
    TrackListRecord record;
    QVERIFY(stored().write(20170101, &record));
    TrackList list(0xbeef, 0x1a);
    list.setLoadLevel(0);
    QVERIFY(list.load(listPath(), true));
    QCOMPARE(list.getTrackIds(), (QList<quint16> { 0x111, 0x110 }));
    QCOMPARE(allSamples(list), StoredTracks::expected());
    TrackListRecord current;
    current.trackFiles = { { 0x110, "1a_beef_110.pwst" }, { 0x111, "1a_beef_111.pwst" } };
    QCOMPARE(readFile(listPath()), current.bytes());
    QVERIFY(list.saveToDisk());
    list.deleteAllTracks();
    processDeferredDeletes();

    TrackList again(0xbeef, 0x1a);
    QVERIFY(again.loadFromDisk());
    QCOMPARE(allSamples(again), StoredTracks::expected());
    again.deleteAllTracks();
}

void TestTrackList::unreadableTrackRecordKept_data()
{
    QTest::addColumn<bool>("directory");
    QTest::newRow("directory in its place") << true;
    QTest::newRow("record cut short") << false;
}

// A track whose record is there but cannot be read is listed, takes no samples and is never
// written over; the screens are told. Once its record reads again, it saves as any other.
void TestTrackList::unreadableTrackRecordKept()
{
    QFETCH(bool, directory);
    QVERIFY(stored().write(20190107));
    const QByteArray good = readFile(trackPath(0x111));
    const QByteArray cut = good.left(good.size() - 3);
    if (directory) {
        QVERIFY(QFile::remove(trackPath(0x111)));
        QVERIFY(QDir().mkpath(trackPath(0x111)));
    } else {
        QVERIFY(writeFile(trackPath(0x111), cut));
    }
    QSignalSpy notices(NotificationHub::instance(), &NotificationHub::error);
    TrackList list(0xbeef, 0x1a);
    QVERIFY(list.loadFromDisk());
    QCOMPARE(list.getTrackIds(), (QList<quint16> { 0x110, 0x111 }));
    Track* broken = list.getTrack(0x111);
    QVERIFY(broken->isRecordUnreadable());
    QCOMPARE(notices.count(), 1);
    QVERIFY(notices.first().first().toString().contains("1a_beef_111.pwst"));

    broken->addScalarSample(50, 1.0);
    QCOMPARE(broken->getNumberOfSamples(), 0u);
    QVERIFY(!list.saveAllTracksToDisk());
    QVERIFY(!broken->saveToDisk());
    QVERIFY(list.saveToDisk());
    // The list still names it; its record and chunk are as they were.
    QVERIFY(readFile(listPath()).contains(ByteBuilder().str("1a_beef_111.pwst").data()));
    QCOMPARE(QFileInfo(trackPath(0x111)).isDir(), directory);
    if (!directory)
        QCOMPARE(readFile(trackPath(0x111)), cut);
    QCOMPARE(allSamples(list).size(), 5);

    if (!directory) {
        QVERIFY(writeFile(trackPath(0x111), good));
        QVERIFY(broken->saveToDisk());
        QVERIFY(!broken->isRecordUnreadable());
        broken->addScalarSample(50, 1.0);
        QCOMPARE(broken->getNumberOfSamples(), 4u);
    }
    list.deleteAllTracks();
}

// A list whose stored record it never read (it could not be read) is never saved over it.
void TestTrackList::unreadListNeverSaved()
{
    const QByteArray cut = ByteBuilder().i64(20190107).i64(0xbeef).i64(0x1a).u32(3).data();
    QVERIFY(writeFile(listPath(), cut));
    TrackList list(0xbeef, 0x1a);
    QSignalSpy notices(NotificationHub::instance(), &NotificationHub::error);
    QVERIFY(!list.readStoredRecord());
    QCOMPARE(notices.count(), 1);
    QVERIFY(list.getTrack(0x110, true));
    QVERIFY(!list.saveToDisk());
    QCOMPARE(readFile(listPath()), cut);
    list.deleteAllTracks();
}

// A new list saved by two threads at once, the second starting while the first may be writing: the
// file the first made is this list's own, so both saves succeed.
void TestTrackList::firstSavesFromTwoThreads()
{
    for (int round = 0; round < 100; ++round) {
        const quint64 measurementId = 0x100 + quint64(round);
        TrackList list(0xbeef, measurementId);
        QVERIFY(list.getTrack(0x110, true));
        bool first = false;
        bool second = false;
        std::thread a([&] { first = list.saveToDisk(); });
        std::thread b([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 40)));
            second = list.saveToDisk();
        });
        a.join();
        b.join();
        QVERIFY2(first && second, qPrintable(QString("round %1").arg(round)));
        list.deleteAllTracks();
    }
}

// A list lets go of its tracks while a save of it waits for a pool thread: the save queued before
// writes the list as it was, one asked for afterwards is refused, and the record keeps naming them.
void TestTrackList::unloadWithSaveQueuedKeepsRecord()
{
    TrackList list(0xbeef, 0x1a);
    for (quint16 id : { 0x110, 0x111 }) {
        Track* track = list.getTrack(id, true);
        QVERIFY(track);
        track->waitForQueuedSaves();
    }
    list.waitForQueuedSaves();
    const QByteArray stored = readFile(listPath());
    QVERIFY(stored.contains(ByteBuilder().str("1a_beef_111.pwst").data()));

    int before = -1;
    int after = -1;
    {
        PoolStall stall(500);
        list.saveInBackground([&](bool ok) { before = ok; });
        list.deleteAllTracks();
        stall.release();
        list.waitForQueuedSaves();
    }
    QCOMPARE(before, 1);
    QCOMPARE(readFile(listPath()), stored);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Tracklist not saved"));
    list.saveInBackground([&](bool ok) { after = ok; });
    list.waitForQueuedSaves();
    QCOMPARE(after, 0);
    QCOMPARE(readFile(listPath()), stored);
}

void TestTrackList::badTrackEntries_data()
{
    QTest::addColumn<qint64>("badId");
    QTest::addColumn<QString>("badName");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("tracks");
    QTest::newRow("missing file") << qint64(0x112) << "1a_beef_112.pwst" << "could not be read: 1a_beef_112.pwst" << 3;
    QTest::newRow("path out of folder") << qint64(0x112) << "../../../escape.pwst" << "no valid track file: ../../../escape.pwst" << 3;
    QTest::newRow("absolute path") << qint64(0x112) << "/etc/passwd.pwst" << "no valid track file: /etc/passwd.pwst" << 3;
    QTest::newRow("id out of range") << qint64(0x10000) << "1a_beef_10000.pwst" << "id out of range" << 2;
}

// A list naming a track it cannot read logs that entry and loads the rest.
void TestTrackList::badTrackEntries()
{
    QFETCH(qint64, badId);
    QFETCH(QString, badName);
    QFETCH(QString, logged);
    QFETCH(int, tracks);
    writeChunks();
    TrackRecord t110;
    t110.chunkFiles = QStringList { "1a_beef_110_0.pwtc", "1a_beef_110_1.pwtc" };
    TrackRecord t111;
    t111.trackId = 0x111;
    t111.chunkFiles = QStringList { "1a_beef_111_0.pwtc" };
    QVERIFY(writeFile(trackPath(0x110), t110.bytes()));
    QVERIFY(writeFile(trackPath(0x111), t111.bytes()));
    TrackListRecord record;
    record.trackFiles = { { 0x110, t110.fileName() }, { 0x111, t111.fileName() }, { badId, badName } };
    QVERIFY(writeFile(listPath(), record.bytes()));

    TrackList list(0xbeef, 0x1a);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(logged)));
    QVERIFY(list.loadFromDisk());
    QCOMPARE(int(list.getNumberOfTracks()), tracks);
    QCOMPARE(allSamples(list).size(), 8);
    list.deleteAllTracks();
}

void TestTrackList::refusedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    QTest::newRow("serial 0: empty list")
            << ByteBuilder().i64(20190107).i64(0).i64(0x1a).u32(0).data() << true;
    QTest::newRow("cut in the header") << ByteBuilder().i64(20190107).i64(0xbeef).data() << false;
    QTest::newRow("count beyond the bytes")
            << ByteBuilder().i64(20190107).i64(0xbeef).i64(0x1a).u32(1000000).data() << false;
    QTest::newRow("name cut short")
            << ByteBuilder().i64(20190107).i64(0xbeef).i64(0x1a).u32(1).i64(0x110).u32(200).data() << false;
    TrackRecord embedded;
    embedded.version = 20170101;
    QTest::newRow("embedded track cut short")
            << ByteBuilder().i64(20170101).i64(0xbeef).i64(0x1a).u32(1).u16(0x110).raw(embedded.bytes().left(50)).data()
            << false;
    QTest::newRow("embedded order cut short")
            << ByteBuilder().i64(20170101).i64(0xbeef).i64(0x1a).u32(1).u16(0x110).raw(embedded.bytes()).u32(5).data()
            << false;
}

void TestTrackList::refusedRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    QVERIFY(writeFile(listPath(), bytes));
    TrackList list(0xbeef, 0x1a);
    if (!loads)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to load data file"));
    QCOMPARE(list.loadFromDisk(), loads);
    QCOMPARE(list.getNumberOfTracks(), quint16(0));
    // A refused record is never replaced.
    QCOMPARE(readFile(listPath()), bytes);
}

// A track made on a thread without an event loop lives in its list's thread once it is in the
// list, so that its deferred deletion is delivered.
void TestTrackList::trackMadeElsewhereJoinsTheListsThread_data()
{
    QTest::addColumn<bool>("madeByTheList");
    QTest::newRow("added") << false;
    QTest::newRow("made by the list") << true;
}

void TestTrackList::trackMadeElsewhereJoinsTheListsThread()
{
    QFETCH(bool, madeByTheList);
    TrackList list(0xbeef, 0x1b);
    QPointer<Track> track;
    // A thread of its own, as a pool thread, runs no event loop (a pool task waited for could run
    // on the waiting thread).
    std::unique_ptr<QThread> worker(QThread::create([&] {
        track = madeByTheList ? list.getTrack(3, true) : list.AddTrack(Track::createFromId(3), false);
    }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QVERIFY(track);
    QCOMPARE(track->thread(), list.thread());
    list.deleteAllTracks();
    processDeferredDeletes();
    QVERIFY(!track);
}

QTEST_GUILESS_MAIN(TestTrackList)
#include "tst_tracklist.moc"
