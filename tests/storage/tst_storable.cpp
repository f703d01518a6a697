/*
 * Tests how Storable saves, loads, scans, erases and stages objects for cloud sync, with
 * ProbeRecord as a small but complete record type. Files are made either by saveToDisk or byte by
 * byte with ByteBuilder, and the tests compare the bytes, return values, signals and files that
 * result. init() empties the probe and cloud folders and selects session 0 before each test; tests
 * that fill the Data folder remove it themselves. The full-disk test runs its staging in a child
 * job, found by name through the main macro at the end, so the file-size limit does not bind the
 * test process.
 */
#include "bytebuilder.h"
#include "childjob.h"
#include "helper.h"
#include "notificationhub.h"
#include "poolwait.h"
#include "storable.h"
#include "streamcheck.h"
#include "testenv.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <quazip.h>

// A small stored type: version, id, label, attributes, a payload and a list of numbers.
class ProbeRecord : public Storable
{
    Q_OBJECT
public:
    explicit ProbeRecord(QObject* parent = nullptr)
        : Storable(parent)
    {
    }

    QString getLabel() const override { return label; }
    // The id in hexadecimal names the file unless a test sets a name: 0x1a gives "1a", and with
    // the suffix "1a.pwt".
    QString generateFileName() const override
    {
        return fileName.isEmpty() ? QString::number(getId(), 16) : fileName;
    }
    quint8 getState() const override { return state; }
    // Without a base path the result is empty. Returning the bare folder name instead would point
    // to a folder below the working directory.
    QString storagePath() const override
    {
        const QString base = Helper::instance().getBasePath();
        return base.isEmpty() ? QString() : base + folder;
    }
    QString getTypeName() const override { return QStringLiteral("Probe"); }
    QString getSuffix() const override { return QStringLiteral("pwt"); }
    QString getSubFolder() const override { return subFolder; }

    // Fills this object when inPlace is set, otherwise a new one, and leaves the outcome to
    // completeRead. The signal is emitted by the object that reads and carries the object that was
    // filled, so a scanner can announce many records.
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override
    {
        ProbeRecord* target = inPlace ? this : new ProbeRecord();
        // A new object does not know the reader's load level or folder, so both are handed over
        // before anything is read.
        target->setLoadLevel(getLoadLevel());
        target->folder = folder;
        qint64 version = 0;
        quint64 id = 0;
        stream >> version >> id;
        // A header cut short has already failed the stream; a complete one with another version is
        // made to fail in the same way, so later steps have one error state to look at.
        if (stream.status() == QDataStream::Ok && version != Helper::getStorageVersion())
            StreamCheck::fail(stream);
        target->setId(id);
        // The fields carry no tags, so this order must match writeToStream exactly. The chain
        // stops at the first field that cannot be read.
        StreamCheck::readString(stream, target->label) && StreamCheck::readVariantMap(stream, target->m_attributes)
            && StreamCheck::readBytes(stream, target->payload) && StreamCheck::readValues(stream, target->values);
        return completeRead(stream, target, inPlace, loaded, [&] { emit loadedProbeFromDisk(target); });
    }

    // The order of the fields is the file format, and a change here needs the same change in
    // readFromStream and in the hand-built records of the tests.
    void writeToStream(QDataStream& stream) override
    {
        ++writes;
        stream << Helper::getStorageVersion() << getId() << label << m_attributes << payload << values;
        // Set after the data has gone out, so the caller sees a write that looks complete until it
        // checks the stream's status.
        if (failWrite)
            stream.setStatus(QDataStream::WriteFailed);
    }

    void setProbeId(quint64 id) { setId(id); }
    void setChangeTime(const QDateTime& time) { m_localChangeTime = time; }
    void enableDeferredSave() { setDeferredSave(true); }

    QString label;
    QByteArray payload;
    QList<quint32> values;
    QString folder = QStringLiteral("Probes");
    QString fileName;
    QString subFolder;
    quint8 state = 0;
    bool failWrite = false;
    // Counts calls of writeToStream, which tells a postponed or refused save from one that reached
    // the stream.
    int writes = 0;

Q_SIGNALS:
    void loadedProbeFromDisk(ProbeRecord* probe);
};

namespace {

// A probe staged from the data folder, with an archive far beyond kStagingLimit.
constexpr quint64 kStagedId = 0x4d;
// 65536 bytes, against the 262144 bytes of noise that the full-disk test puts into the data
// folder.
constexpr quint64 kStagingLimit = 64 * 1024;

// The test and its child job both call this, so that two processes work on the same paths:
// Data/4d.pwt for the record and Data/4d for its folder.
void setUpStagedProbe(ProbeRecord& probe)
{
    probe.setProbeId(kStagedId);
    probe.folder = "Data";
    probe.subFolder = "Data/";
    probe.label = "staged";
}

// Child job: stages the probe while no file may grow beyond kStagingLimit (a disk that is full).
int stageUnderFileSizeLimit()
{
    ProbeRecord probe;
    setUpStagedProbe(probe);
    // The limit comes before staging but after the setup; 3 keeps a limit that could not be set
    // apart from a staging result.
    if (!ChildJob::limitFileSize(kStagingLimit))
        return 3;
    // Success is the bad outcome here: 0 means that staging failed as it should, 1 that it claimed
    // to work.
    return probe.stageForCloudSync() ? 1 : 0;
}

}

// Qt Test runs init() before each test and again before each data row, so every row starts with
// empty probe and cloud folders.
class TestStorable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void savedBytesMatchRecordLayout();
    void failedWriteKeepsPreviousFile();
    void persistentChangeSavesAtOnce();
    void deferredSaveWritesOnceAfterBurst();
    void corruptRecordIsRefused_data();
    void corruptRecordIsRefused();
    void loadedStateFollowsLevel();
    void scanReadsExactSuffixOldestFirst();
    void scanOfMissingFolderStillFinishes();
    void withoutSessionNothingIsWritten();
    void fileNameCannotLeaveStorageRoot();
    void eraseRemovesDataFile();
    void metadataJsonAndCloudNames();
    void stagingArchivesFolderAndFile();
    void stagingWithoutDataFolderWritesJson();
    void stagingOnFullDiskFails_data();
    void stagingOnFullDiskFails();
    void missingStorageRootIsRefused();
    void bareFileNames_data();
    void bareFileNames();

private:
    // Has no slash at its end, unlike storageRoot(), so callers add their own.
    QString probeDir() const { return m_env.storageRoot() + "Probes"; }
    static QByteArray readAll(const QString& path);
    void writeFile(const QString& path, const QByteArray& bytes, int ageSeconds = 0);
    static QByteArray recordBytes(quint64 id, const QString& label);

    TestEnv m_env;
};

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray TestStorable::readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes missing folders and dates the file ageSeconds back, which lets a test fix the order of a
// scan without waiting. A failed QVERIFY leaves this helper but not the calling test, which is
// still marked as failed.
void TestStorable::writeFile(const QString& path, const QByteArray& bytes, int ageSeconds)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // The time is set through a second handle after the data is closed, because a later write
    // would move it to now again. ReadWrite keeps the contents.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

// A minimal valid record: no attributes, no payload, no values.
QByteArray TestStorable::recordBytes(quint64 id, const QString& label)
{
    // 20190107 must equal Helper::getStorageVersion(), or the record is refused as having the
    // wrong version.
    return ByteBuilder().i64(20190107).u64(id).str(label).u32(0).bytes(QByteArray()).u32(0).data();
}

void TestStorable::init()
{
    QDir(probeDir()).removeRecursively();
    QDir(m_env.storageRoot() + "CloudSync").removeRecursively();
    // Some tests select another session, and a failed check returns before any restoring line at
    // their end.
    Helper::instance().setSetting("selectedSession", 0);
}

// Compares with bytes built by hand, because a round trip alone would still pass if writer and
// reader changed together.
void TestStorable::savedBytesMatchRecordLayout()
{
    ProbeRecord probe;
    probe.setProbeId(0x1a);
    probe.label = "Kit A";
    probe.setAttribute("b", QString("x"));
    probe.setAttribute("a", 7);
    probe.payload = QByteArray("\x01\x02", 2);
    probe.values = { 5, 0xFFFFFFFFu };
    QVERIFY(probe.saveToDisk());
    QVERIFY(probe.getLocalChangeTime().isValid());

    const QByteArray expected = ByteBuilder()
                                    .i64(20190107)
                                    .u64(0x1a)
                                    .str("Kit A")
                                    // A map is streamed from its last key to its first.
                                    .u32(2)
                                    .str("b").variant(ByteBuilder::VarString).str("x")
                                    .str("a").variant(ByteBuilder::VarInt).i32(7)
                                    .bytes(QByteArray("\x01\x02", 2))
                                    .u32(2).u32(5).u32(0xFFFFFFFFu)
                                    .data();
    QCOMPARE(probe.getAbsoluteFileName(), probeDir() + "/1a.pwt");
    QCOMPARE(readAll(probe.getAbsoluteFileName()).toHex(), expected.toHex());

    ProbeRecord back;
    // The path is derived from the id, so the id has to be set before loading.
    back.setProbeId(0x1a);
    QVERIFY(back.loadFromDisk());
    QVERIFY(back.isLoaded());
    QCOMPARE(back.label, probe.label);
    QCOMPARE(back.getAttributes(), probe.getAttributes());
    QCOMPARE(back.payload, probe.payload);
    QCOMPARE(back.values, probe.values);
}

void TestStorable::failedWriteKeepsPreviousFile()
{
    ProbeRecord probe;
    probe.setProbeId(2);
    probe.label = "good";
    QVERIFY(probe.saveToDisk());
    const QByteArray good = readAll(probe.getAbsoluteFileName());

    // The file name depends on the id and not on the label, so this save aims at the same file as
    // the good one.
    probe.label = "broken";
    probe.failWrite = true;
    QVERIFY(!probe.saveToDisk());
    QCOMPARE(readAll(probe.getAbsoluteFileName()), good);
    // No temporary copy is left behind.
    QCOMPARE(QDir(probeDir()).entryList(QDir::Files), QStringList { "2.pwt" });
}

void TestStorable::persistentChangeSavesAtOnce()
{
    ProbeRecord probe;
    probe.setProbeId(3);
    // No event loop runs between the signal and the checks, so the save has to happen inside the
    // emit.
    emit probe.persistentChanged(&probe);
    QCOMPARE(probe.writes, 1);
    QVERIFY(QFile::exists(probe.getAbsoluteFileName()));
}

void TestStorable::deferredSaveWritesOnceAfterBurst()
{
    ProbeRecord probe;
    probe.setProbeId(4);
    probe.enableDeferredSave();
    // A deferred save reports success before anything is written, hence the count of 0 after three
    // calls.
    QVERIFY(probe.saveToDisk());
    QVERIFY(probe.saveToDisk());
    QVERIFY(probe.saveToDisk());
    QCOMPARE(probe.writes, 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probe.getAbsoluteFileName()), 5000);
    // The file is there already; the extra wait gives a second, unwanted write time to show up.
    QTest::qWait(1200);
    QCOMPARE(probe.writes, 1);
}

void TestStorable::corruptRecordIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = ByteBuilder()
                                .i64(20190107).u64(9).str("ok").u32(1)
                                .str("k").variant(ByteBuilder::VarString).str("v")
                                .bytes("abc").u32(1).u32(42)
                                .data();
    QTest::newRow("empty") << QByteArray();
    // Ends inside the version, which takes 8 bytes.
    QTest::newRow("truncated in header") << good.left(5);
    // 8 bytes of version, 8 of id and 4 of label length make 20, so the length is there but its
    // text is not.
    QTest::newRow("truncated in label") << good.left(20);
    QTest::newRow("truncated in list") << good.left(good.size() - 2);
    // mid(8) drops the old version and keeps the rest, so the version is the one thing wrong.
    QTest::newRow("wrong version") << ByteBuilder().i64(20190108).raw(good.mid(8)).data();
    const ByteBuilder head = ByteBuilder().i64(20190107).u64(9);
    // The length is even and so well formed; a reader that believed it would set aside about 2 GiB
    // for the 4 bytes that follow.
    QTest::newRow("huge label length") << ByteBuilder(head).u32(0x7FFFFFFEu).raw("abcd").data();
    // The length counts bytes of UTF-16 text, two for each unit, so 3 is invalid even though 3
    // bytes follow.
    QTest::newRow("odd label length") << ByteBuilder(head).u32(3).raw("abc").data();
    QTest::newRow("huge attribute count") << ByteBuilder(head).str("x").u32(0xFFFFFFFFu).data();
    // Not 0xFFFFFFFF, because QDataStream uses that value for a null byte array, which is valid.
    QTest::newRow("huge payload length") << ByteBuilder(head).str("x").u32(0).u32(0xFFFFFFF0u).data();
    QTest::newRow("huge value count")
        << ByteBuilder(head).str("x").u32(0).bytes("").u32(0xFFFFFFFFu).u32(1).data();
    QTest::newRow("huge nested list")
        << ByteBuilder(head).str("x").u32(1).str("k").variant(ByteBuilder::VarList).u32(0x40000000u).data();
    QTest::newRow("huge string list")
        << ByteBuilder(head).str("x").u32(1).str("k").variant(ByteBuilder::VarStringList).u32(0x20000000u).data();
    QTest::newRow("unsupported variant type")
        << ByteBuilder(head).str("x").u32(1).str("k").variant(1024).bytes("Foo").data();
    ByteBuilder deep(head);
    deep.str("x").u32(1).str("k");
    // Forty lists, each holding the next. Every count is a believable 1, so the depth is what must
    // be refused, and the zero bytes after them keep the record from simply ending there.
    for (int i = 0; i < 40; ++i)
        deep.variant(ByteBuilder::VarList).u32(1);
    QTest::newRow("nesting too deep") << deep.raw(QByteArray(64, '\0')).data();
}

void TestStorable::corruptRecordIsRefused()
{
    QFETCH(QByteArray, bytes);
    const QString path = probeDir() + "/9.pwt";
    writeFile(path, bytes);
    // Refusing a record must leave the bad file and the files beside it as they were.
    const QString neighbour = probeDir() + "/other.bin";
    writeFile(neighbour, "keep");

    ProbeRecord scanner;
    QSignalSpy loaded(&scanner, &ProbeRecord::loadedProbeFromDisk);
    QVERIFY(!scanner.load(path, false));
    QCOMPARE(loaded.count(), 0);

    // The first load went through a new object; this one reads into the object itself, and id 9
    // leads to the same 9.pwt.
    ProbeRecord inPlace;
    inPlace.setProbeId(9);
    QVERIFY(!inPlace.loadFromDisk());
    QVERIFY(!inPlace.isLoaded());
    QCOMPARE(readAll(path), bytes);
    QCOMPARE(readAll(neighbour), QByteArray("keep"));
}

void TestStorable::loadedStateFollowsLevel()
{
    writeFile(probeDir() + "/5.pwt", recordBytes(5, "five"));
    ProbeRecord probe;
    probe.setProbeId(5);
    probe.setLoadLevel(0);
    QVERIFY(!probe.isLoaded());
    QVERIFY(probe.load(probe.getAbsoluteFileName(), true));
    QVERIFY(probe.isLoaded());
    // The record was read at level 0, which does not satisfy level 1, so the next load has to read
    // the file again.
    probe.setLoadLevel(1);
    QVERIFY(!probe.isLoaded());
    QVERIFY(probe.loadFromDisk());
    QVERIFY(probe.isLoaded());

    // Loaded at its level: the file is not read again, even when it is gone.
    QVERIFY(QFile::remove(probe.getAbsoluteFileName()));
    QVERIFY(probe.loadFromDisk());
    probe.setLoadLevel(7);
    QVERIFY(!probe.isLoaded());
}

void TestStorable::scanReadsExactSuffixOldestFirst()
{
    // The ages decide the order: d at 20 seconds comes before a at 10. The files b and c are older
    // still and would lead the list if the suffix were matched loosely; e is broken and f.pwt is a
    // folder.
    writeFile(probeDir() + "/a.pwt", recordBytes(0xa, "a"), 10);
    writeFile(probeDir() + "/b.PWT", recordBytes(0xb, "b"), 30);
    writeFile(probeDir() + "/c.txt", recordBytes(0xc, "c"), 40);
    writeFile(probeDir() + "/d.pwt", recordBytes(0xd, "d"), 20);
    writeFile(probeDir() + "/e.pwt", QByteArray("broken"), 25);
    QVERIFY(QDir(probeDir()).mkpath("f.pwt"));

    // Made with new because startScan(true) lets the scanner delete itself when it is done, which
    // the destroyed spy confirms.
    auto* scanner = new ProbeRecord();
    scanner->setLoadLevel(0);
    QStringList labels;
    QList<ProbeRecord*> objects;
    // With this object as context the lambda runs in the test's thread even if the signal comes
    // from a worker, so the lists need no lock.
    connect(scanner, &ProbeRecord::loadedProbeFromDisk, this, [&](ProbeRecord* p) {
        labels << p->label;
        objects << p;
    });
    int finished = 0;
    connect(scanner, &Storable::scanFinished, this, [&] { ++finished; });
    QSignalSpy destroyed(scanner, &QObject::destroyed);
    scanner->startScan(true);
    QTRY_COMPARE(finished, 1);
    QCOMPARE(labels, (QStringList { "d", "a" }));
    // The loaded objects belong to the receiver, who deletes them, and they must already live in
    // the receiver's thread.
    for (ProbeRecord* p : qAsConst(objects)) {
        QCOMPARE(p->thread(), QThread::currentThread());
        QCOMPARE(p->getLoadLevel(), 0);
        QVERIFY(p->isLoaded());
        delete p;
    }
    QTRY_COMPARE(destroyed.count(), 1);
    waitForPools();
}

void TestStorable::scanOfMissingFolderStillFinishes()
{
    ProbeRecord scanner;
    scanner.folder = "Nowhere";
    int loaded = 0;
    int finished = 0;
    connect(&scanner, &ProbeRecord::loadedProbeFromDisk, this, [&] { ++loaded; });
    connect(&scanner, &Storable::scanFinished, this, [&] { ++finished; });
    // The scanner is on the stack, so it must not delete itself, and false is passed.
    scanner.startScan(false);
    QTRY_COMPARE(finished, 1);
    QCOMPARE(loaded, 0);
    waitForPools();
}

void TestStorable::withoutSessionNothingIsWritten()
{
    writeFile(probeDir() + "/7.pwt", recordBytes(7, "seven"));
    // Session 5 has no storage root, which gives an empty base path.
    Helper::instance().setSetting("selectedSession", 5);
    QCOMPARE(Helper::instance().getBasePath(), QString());

    ProbeRecord probe;
    probe.setProbeId(7);
    // The path falls back to the root of the file system, so saving, erasing and staging must
    // refuse instead of using it.
    QCOMPARE(probe.getAbsoluteFileName(), QString("/7.pwt"));
    QVERIFY(!probe.saveToDisk());
    // The refusal comes before the record is streamed at all.
    QCOMPARE(probe.writes, 0);
    QVERIFY(!QFile::exists("/7.pwt"));
    QVERIFY(!probe.eraseFromDisk());
    QVERIFY(!probe.stageForCloudSync());

    QSignalSpy loaded(&probe, &ProbeRecord::loadedProbeFromDisk);
    QSignalSpy finished(&probe, &Storable::scanFinished);
    // Called directly, without startScan, so the end is announced before the call returns.
    probe.scanFolder();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(loaded.count(), 0);

    Helper::instance().setSetting("selectedSession", 0);
    QVERIFY(QFile::exists(probeDir() + "/7.pwt"));
}

void TestStorable::fileNameCannotLeaveStorageRoot()
{
    ProbeRecord probe;
    // From the Probes folder the first step up reaches the storage root and the second leaves it,
    // so the file would land beside the root.
    probe.fileName = "../../escaped";
    QVERIFY(!probe.saveToDisk());
    QVERIFY(!QFile::exists(QFileInfo(probe.getAbsoluteFileName()).absoluteFilePath()));
    QVERIFY(!probe.eraseFromDisk());
}

void TestStorable::eraseRemovesDataFile()
{
    ProbeRecord probe;
    probe.setProbeId(8);
    QVERIFY(probe.saveToDisk());
    QVERIFY(probe.eraseFromDisk());
    QVERIFY(!QFile::exists(probe.getAbsoluteFileName()));
    QVERIFY(!probe.eraseFromDisk());
}

void TestStorable::metadataJsonAndCloudNames()
{
    ProbeRecord probe;
    probe.setProbeId(255);
    probe.state = 2;
    probe.label = "Probe 255";
    // One minute and 40 seconds after the epoch in UTC, which the JSON gives as "100". Numbers are
    // stored there as strings.
    probe.setChangeTime(QDateTime(QDate(1970, 1, 1), QTime(0, 1, 40), Qt::UTC));
    const QJsonObject json = probe.toJson();
    QCOMPARE(json.value("Id").toString(), QString("ff"));
    QCOMPARE(json.value("LocalChangeTime").toString(), QString("100"));
    QCOMPARE(json.value("Label").toString(), QString("Probe 255"));
    QCOMPARE(json.value("State").toString(), QString("2"));

    probe.setProbeId(0x1a);
    // The subfolder is put straight before the file name, so it brings its own slash.
    probe.subFolder = "Data/";
    const auto out = probe.getCloudSyncOutFileNames();
    QCOMPARE(out.first, m_env.storageRoot() + "CloudSync/Outgoing/Data/1a.json");
    QCOMPARE(out.second, m_env.storageRoot() + "CloudSync/Outgoing/Data/1a.zip");
    const auto in = probe.getCloudSyncInFileNames();
    QCOMPARE(in.first, m_env.storageRoot() + "CloudSync/Incoming/Data/1a.json");
    QCOMPARE(in.second, m_env.storageRoot() + "CloudSync/Incoming/Data/1a.zip");
}

void TestStorable::stagingArchivesFolderAndFile()
{
    ProbeRecord probe;
    probe.setProbeId(0x2b);
    probe.folder = "Data";
    probe.subFolder = "Data/";
    probe.label = "staged";
    QVERIFY(probe.saveToDisk());
    // The record 2b.pwt and the folder 2b stand side by side, and the archive keeps both under
    // these relative names.
    const QString dataDir = m_env.storageRoot() + "Data/2b";
    writeFile(dataDir + "/one.pwst", "1");
    writeFile(dataDir + "/sub/two.pwtc", "22");
    // A link that leads out of the data folder must not pull its target into the archive; the
    // entries below have no trace of it.
    QVERIFY(QFile::link(m_env.home(), dataDir + "/outside"));

    QVERIFY(probe.stageForCloudSync());
    const auto names = probe.getCloudSyncOutFileNames();
    QuaZip zip(names.second);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QStringList entries = zip.getFileNameList();
    entries.sort();
    QCOMPARE(entries, (QStringList { "2b.pwt", "2b/one.pwst", "2b/sub/two.pwtc" }));
    zip.close();

    const QJsonObject json = QJsonDocument::fromJson(readAll(names.first)).object();
    QCOMPARE(json.value("Id").toString(), QString("2b"));
    QCOMPARE(json.value("Label").toString(), QString("staged"));
    QDir(m_env.storageRoot() + "Data").removeRecursively();
}

void TestStorable::stagingWithoutDataFolderWritesJson()
{
    ProbeRecord probe;
    probe.setProbeId(0x3c);
    probe.subFolder = "Data/";
    // Neither a data folder nor a saved record exists for this id, yet staging succeeds and writes
    // the metadata.
    QVERIFY(probe.stageForCloudSync());
    QVERIFY(QFile::exists(probe.getCloudSyncOutFileNames().first));
}

void TestStorable::stagingOnFullDiskFails_data()
{
    QTest::addColumn<bool>("stagedBefore");
    QTest::newRow("nothing staged before") << false;
    QTest::newRow("staged before") << true;
}

// A write that fails part way (the file-size limit stands for a full disk) makes staging return
// false and leaves neither a cut archive nor its metadata; an earlier staged pair stays whole.
void TestStorable::stagingOnFullDiskFails()
{
    QFETCH(bool, stagedBefore);
    ProbeRecord probe;
    setUpStagedProbe(probe);
    QVERIFY(probe.saveToDisk());
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    // Random data hardly compresses, so the archive is sure to pass the limit. The fixed seed
    // gives the same 65536 words in every run.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    writeFile(m_env.storageRoot() + "Data/4d/samples.pwtc", noise);
    const QString outgoing = m_env.storageRoot() + "CloudSync/Outgoing/Data";
    // Stays empty when nothing was staged before, and then the folder must be empty afterwards
    // too.
    QMap<QString, QByteArray> before;
    if (stagedBefore) {
        QVERIFY(probe.stageForCloudSync());
        for (const QString& name : QDir(outgoing).entryList(QDir::Files))
            before.insert(name, readAll(outgoing + "/" + name));
        QCOMPARE(before.size(), 2);
    }

    QCOMPARE(ChildJob::run("stage-under-limit"), 0);
    QMap<QString, QByteArray> after;
    // Hidden files are listed as well, so a temporary file left under a dotted name would be
    // noticed.
    for (const QString& name : QDir(outgoing).entryList(QDir::Files | QDir::Hidden))
        after.insert(name, readAll(outgoing + "/" + name));
    QCOMPARE(after, before);
    QDir(m_env.storageRoot() + "Data").removeRecursively();
}

// A session root that is not there (a drive not mounted) is never made anew: saves are refused,
// the screens are told once, and nothing appears below its parent. Once it is there, saves work.
void TestStorable::missingStorageRootIsRefused()
{
    // The parent exists and the two folders below it do not, as with a drive that is not mounted.
    const QString parent = m_env.home() + "/media";
    QVERIFY(QDir().mkpath(parent));
    const QString root = parent + "/drive/Storage/";
    Helper& helper = Helper::instance();
    // Kept so that the last line can put the session list back; init() resets the selection but
    // not the list.
    const QVariant sessions = helper.getSetting("sessions");
    helper.setSetting("sessions", QStringList { QUrl::fromLocalFile(m_env.storageRoot()).toString(),
                                                QUrl::fromLocalFile(root).toString() });
    helper.setSetting("selectedSession", 1);
    QSignalSpy notices(NotificationHub::instance(), &NotificationHub::error);

    ProbeRecord probe;
    probe.setProbeId(0x5e);
    QVERIFY(!probe.saveToDisk());
    QVERIFY(!probe.saveToDisk());
    QVERIFY(!probe.stageForCloudSync());
    QVERIFY(!helper.AssureDirectoryExists(root + "Data/"));
    // Four refused attempts, one notice.
    QCOMPARE(notices.count(), 1);
    QVERIFY(notices.first().first().toString().contains(QDir::cleanPath(root)));
    QVERIFY(QDir(parent).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Stands for the drive coming back. The same probe then saves, so the earlier refusal is not
    // remembered.
    QVERIFY(QDir().mkpath(root));
    QVERIFY(probe.saveToDisk());
    QVERIFY(QFile::exists(root + "Probes/5e.pwt"));
    helper.setSetting("sessions", sessions);
}

void TestStorable::bareFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bare");
    QTest::newRow("plain") << "1a_beef_110_0.pwtc" << true;
    QTest::newRow("other suffix") << "1a.pwt" << false;
    QTest::newRow("suffix case") << "1a.PWTC" << false;
    // There has to be a name in front of the suffix.
    QTest::newRow("suffix only") << ".pwtc" << false;
    QTest::newRow("folder") << "x/1a.pwtc" << false;
    QTest::newRow("parent") << "../1a.pwtc" << false;
    QTest::newRow("absolute") << "/etc/1a.pwtc" << false;
    // Backslashes and drive letters are refused on every platform, also where they are ordinary
    // characters in a file name.
    QTest::newRow("backslash") << "..\\1a.pwtc" << false;
    QTest::newRow("drive") << "C:1a.pwtc" << false;
    QTest::newRow("empty") << "" << false;
}

void TestStorable::bareFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, bare);
    QCOMPARE(StreamCheck::isBareFileName(name, "pwtc"), bare);
}

// The job name must match the one given to ChildJob::run. The outer parentheses keep the commas of
// the map from splitting the macro's arguments.
VN_TEST_MAIN_WITH_JOBS(TestStorable,
                       (QMap<QString, ChildJob::Job> { { "stage-under-limit", stageUnderFileSizeLimit } }))
#include "tst_storable.moc"
