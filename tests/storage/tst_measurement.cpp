#include "chunkrecord.h"
#include "helper.h"
#include "logcapture.h"
#include "measurement.h"
#include "measurementrecord.h"
#include "objectreplacement.h"
#include "poolstall.h"
#include "storedfiles.h"
#include "objectreplacementseam.h"
#include "storeduses.h"
#include "storedusesseam.h"
#include "storedtracks.h"
#include "streamcheck.h"
#include "testenv.h"
#include "track.h"
#include "trackcreator.h"
#include "tracklist.h"
#include "tracklistcreator.h"
#include "trackrecord.h"
#include "videomapping.h"
#include "workpool.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr quint64 kId = 0x1a2b;
constexpr quint16 kAnnotationTrack = 2049;

void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A track list made on a pool thread, handed to home as the factory hands it to its own thread.
TrackList* listIn(QThread* home, quint64 serial, quint64 measurementId)
{
    auto* list = new TrackList(serial, measurementId);
    if (list->thread() != home)
        list->moveToThread(home);
    return list;
}

// Reads one record in place; the stream must end exactly after it.
bool readRecord(const QByteArray& bytes, Measurement& m, bool* atEnd = nullptr)
{
    QDataStream stream(bytes);
    StreamCheck::prepare(stream);
    stream >> m;
    if (atEnd)
        *atEnd = stream.atEnd();
    return stream.status() == QDataStream::Ok;
}

QByteArray writeRecord(const Measurement& m)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    StreamCheck::prepare(stream);
    stream << m;
    return bytes;
}

// A record with a value in every field, so that each gate shows in what is read.
MeasurementRecord fullRecord(qint64 version)
{
    MeasurementRecord r;
    r.version = version;
    r.startAddresses = { { 0xbeef, 0x100 }, { 0xcafe, 0x200 } };
    r.stopAddresses = { { 0xbeef, 0x1ff } };
    r.uploadAddresses = { { 0xbeef, 0x180 } };
    r.attributes = { { "0", "7" }, { "name", "x" } };
    r.devices = { 0xbeef, 0xcafe };
    r.uploadedDevices = { 0xbeef };
    r.kitIds = { 0x77 };
    r.btIdentifications = QStringList { "BT-1", "BT-2" };
    r.measurementType = 3;
    r.videoMappings = { { kId, QUrl::fromLocalFile("/videos/a.mp4"), 1500 } };
    r.status = 2;
    return r;
}

}

// Measurements: the stored record and its version gates, devices, track lists, sample queries,
// annotations, the data load on the thread pool, video mappings and erasing.
class TestMeasurement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void recordGates_data();
    void recordGates();
    void byteExactRoundTripWithVideoMappings();
    void savedAsIdInDataFolder();
    void refusedRecords_data();
    void refusedRecords();
    void scanSkipsBadRecords();
    void samplingRateRule_data();
    void samplingRateRule();
    void tracksCountAtTheirRate_data();
    void tracksCountAtTheirRate();
    void textsAndSetters();
    void copyCarriesStoredFields();
    void devices();
    void trackListsOnDemand();
    void sampleQueries();
    void sampleTimes();
    void annotationDeleteAfterReopenKeepsOthers();
    void storedTracksSurviveAnnotationsAndSaves_data();
    void storedTracksSurviveAnnotationsAndSaves();
    void loadSignalAfterEveryTrackList();
    void dataLoadKeepsListsInUse();
    void releasedDuringParallelLoadGoesAfterIt();
    void goesWithItsTrackLists();
    void savedOnPoolWhileChanged();
    void videoMappings();
    void activePlotters();
    void clearDataForDevice();
    void redownloadCleanUpEndsWhole();
    void setAsideTakenOnce_data();
    void setAsideTakenOnce();
    void listReadBeforeASetAsideIsNotTaken();
    void saveThroughAnObjectReadBeforeAReplacementIsRefused();
    void earlierLayoutAsideComesBack_data();
    void earlierLayoutAsideComesBack();
    void eraseRemovesFolderThenRecord();
    void eraseKeepsRecordWhenFolderStays();
    void eraseWithSavesQueuedLeavesNothing();

private:
    QString dataPath() const { return m_env.storageRoot() + "Data/"; }
    QString folder() const { return dataPath() + "1a2b/"; }
    void writeTrackListFixture(quint64 serial);
    // The data of sensor 0xb stored, set aside for a new download, and the new download's files
    // written: what was stored before, and the new download's files without the set-aside's.
    void startNewDownload(Measurement& m, QMap<QString, QByteArray>* old, QMap<QString, QByteArray>* fresh);
    static void dispose(Measurement& m);

    TestEnv m_env;
};

void TestMeasurement::initTestCase()
{
    // Objects made on pool threads are handed to this thread, as the factory hands them to its own.
    QThread* home = QThread::currentThread();
    TrackListCreator::setCreator(
            [home](quint64 serial, quint64 measurementId) { return listIn(home, serial, measurementId); });
    TrackCreator::setCreator([home](uint id) {
        Track* track = Track::createFromId(id);
        if (track->thread() != home)
            track->moveToThread(home);
        return track;
    });
}

void TestMeasurement::cleanup()
{
    processDeferredDeletes();
    QDir(dataPath()).removeRecursively();
}

void TestMeasurement::dispose(Measurement& m)
{
    // A load on the pool lets go of the measurement just after its end is announced.
    QTRY_COMPARE_WITH_TIMEOUT(m.useCount(), 0, 30000);
    m.unloadAllData();
    processDeferredDeletes();
}

void TestMeasurement::writeTrackListFixture(quint64 serial)
{
    TrackRecord track;
    track.measurementId = kId;
    track.deviceSerial = serial;
    ChunkRecord chunk;
    chunk.measurementId = kId;
    chunk.deviceSerial = serial;
    chunk.withScalars({ { 10, 1.0 }, { 11, 2.0 } });
    track.chunkFiles = QStringList { chunk.fileName() };
    TrackListRecord list;
    list.measurementId = kId;
    list.deviceSerial = serial;
    list.trackFiles = { { track.trackId, track.fileName() } };
    const QString serialFolder = folder() + QString::number(serial, 16) + "/";
    QVERIFY(writeFile(folder() + list.fileName(), list.bytes()));
    QVERIFY(writeFile(serialFolder + track.fileName(), track.bytes()));
    QVERIFY(writeFile(serialFolder + "110/" + chunk.fileName(), chunk.bytes()));
}

void TestMeasurement::startNewDownload(Measurement& m, QMap<QString, QByteArray>* old,
                                       QMap<QString, QByteArray>* fresh)
{
    QDir(dataPath()).removeRecursively();
    writeTrackListFixture(0xb);
    *old = storedFilesBelow(folder());
    m.addDevice(0xb);
    m.setDeviceUploaded(0xb);
    QVERIFY(m.setAsideDataForDevice(0xb));
    QVERIFY(writeFile(folder() + "b/110/new.bin", "new download"));
    QVERIFY(writeFile(folder() + "1a2b_b.pwt", "new list"));
    *fresh = storedFilesBelow(folder());
    for (const QString& path : fresh->keys()) {
        if (path.contains(".aside") || path.contains(".replacing"))
            fresh->remove(path);
    }
}

void TestMeasurement::recordGates_data()
{
    QTest::addColumn<qint64>("version");
    // Fields read beyond the ones every version has.
    QTest::addColumn<QStringList>("read");
    const QStringList labelAttrs { "label", "attributes" };
    QTest::newRow("20140409: strict gate, no label or attributes") << qint64(20140409) << QStringList();
    QTest::newRow("20140410") << qint64(20140410) << labelAttrs;
    QTest::newRow("20160623") << qint64(20160623) << labelAttrs;
    QTest::newRow("20160624") << qint64(20160624) << labelAttrs + QStringList { "devices" };
    QTest::newRow("20160706: strict gate, identifications without stop time")
            << qint64(20160706) << labelAttrs + QStringList { "devices", "bt" };
    QTest::newRow("20160707") << qint64(20160707) << labelAttrs + QStringList { "devices", "bt", "stop" };
    const QStringList since1104 = labelAttrs + QStringList { "devices", "bt", "stop", "type" };
    QTest::newRow("20161104") << qint64(20161104) << since1104;
    QTest::newRow("20170201: kit ids without uploaded devices") << qint64(20170201) << since1104 + QStringList { "kits" };
    QTest::newRow("20170706") << qint64(20170706) << since1104 + QStringList { "kits", "uploaded" };
    QTest::newRow("20170826") << qint64(20170826) << since1104 + QStringList { "kits", "uploaded", "videos" };
    QTest::newRow("20171220") << qint64(20171220)
                              << since1104 + QStringList { "kits", "uploaded", "videos", "changed" };
    QTest::newRow("20180606") << qint64(20180606)
                              << since1104 + QStringList { "kits", "uploaded", "videos", "changed", "status" };
}

void TestMeasurement::recordGates()
{
    QFETCH(qint64, version);
    QFETCH(QStringList, read);
    const MeasurementRecord r = fullRecord(version);
    Measurement m;
    bool atEnd = false;
    QVERIFY(readRecord(r.bytes(), m, &atEnd));
    QVERIFY2(atEnd, "the stream stays aligned with the fields of the version");

    // Always present.
    QCOMPARE(m.getFileVersion(), version);
    QCOMPARE(m.getId(), kId);
    QCOMPARE(m.getDeviceStartAddress(0xcafe), quint32(0x200));
    QCOMPARE(m.getDeviceStopAddress(0xbeef), quint32(0x1ff));
    QCOMPARE(m.getDeviceStopAddress(0xcafe), quint32(0));
    QCOMPARE(m.getAppName(), QString("App"));
    QCOMPARE(m.getSetupName(), QString("Setup"));
    QCOMPARE(m.getUserName(), QString("Ada"));
    QCOMPARE(m.getStartTime(), r.startTime);
    QCOMPARE(m.getSamplingRate(), quint16(read.contains("type") ? 100 : 100));

    // Gated: the value of the record, or the value the object had before.
    QCOMPARE(m.getLabel(), read.contains("label") ? r.label : QString());
    QCOMPARE(m.getAttribute("name"), read.contains("attributes") ? QVariant("x") : QVariant());
    QCOMPARE(m.getStopTime(), read.contains("stop") ? r.stopTime : QDateTime());
    QCOMPARE(m.getDeviceSerials(), read.contains("devices") ? (QList<quint64> { 0xbeef, 0xcafe }) : QList<quint64>());
    QCOMPARE(m.isDeviceUploaded(0xbeef), read.contains("uploaded"));
    QCOMPARE(m.getKitIds(), read.contains("kits") ? QList<quint64> { 0x77 } : QList<quint64>());
    QCOMPARE(m.getNumberOfKits(), read.contains("kits") ? 1 : 0);
    QCOMPARE(m.getBtIdentificationsString(), read.contains("bt") ? QString("BT-1;BT-2") : QString());
    QCOMPARE(m.getMeasurementType(), read.contains("type") ? 3 : 0);
    QCOMPARE(m.getVideoMappingCount(), read.contains("videos") ? 1 : 0);
    QCOMPARE(m.getLocalChangeTime(), read.contains("changed") ? r.localChangeTime : QDateTime());
    QCOMPARE(m.getStatus(), quint8(read.contains("status") ? 2 : 0));
}

void TestMeasurement::byteExactRoundTripWithVideoMappings()
{
    MeasurementRecord r = fullRecord(20190107);
    r.videoMappings = { { kId, QUrl::fromLocalFile("/videos/first take.mp4"), -40 },
                        { kId, QUrl::fromLocalFile("/videos/second.mp4"), 2500 } };
    r.kitIds = { 0x3, 0x77, 0x1000 };
    QVERIFY(writeFile(dataPath() + r.fileName(), r.bytes()));

    Measurement m(nullptr, kId);
    QVERIFY(m.loadFromDisk());
    QCOMPARE(writeRecord(m), r.bytes());
    QCOMPARE(m.getVideoMappingCount(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* mapping = qobject_cast<VideoMapping*>(m.getVideoMapping(i));
        QVERIFY(mapping);
        QCOMPARE(mapping->getVideoUrl(), r.videoMappings.at(i).url);
        QCOMPARE(mapping->getOffset(), r.videoMappings.at(i).offset);
        QCOMPARE(mapping->getMeasurementId(), kId);
    }
    QCOMPARE(qobject_cast<VideoMapping*>(m.getVideoMapping(0))->getVideoFileName(), QString("first take.mp4"));

    // A later offset change on a mapping read back saves the measurement.
    qobject_cast<VideoMapping*>(m.getVideoMapping(1))->setOffset(250);
    Measurement reread(nullptr, kId);
    QVERIFY(reread.loadFromDisk());
    QCOMPARE(qobject_cast<VideoMapping*>(reread.getVideoMapping(1))->getOffset(), 250);
    QCOMPARE(qobject_cast<VideoMapping*>(reread.getVideoMapping(0))->getOffset(), -40);
}

void TestMeasurement::savedAsIdInDataFolder()
{
    Measurement m(nullptr, kId);
    QCOMPARE(m.generateFileName(), QString("1a2b"));
    QCOMPARE(m.getSuffix(), QString("pwm"));
    QCOMPARE(m.getSubFolder(), QString("Data/"));
    m.setLabel("Saved");
    QVERIFY(QFile::exists(dataPath() + "1a2b.pwm"));
    QCOMPARE(m.dataFolder(), dataPath() + "1a2b");

    Measurement reread(nullptr, kId);
    QVERIFY(reread.loadFromDisk());
    QCOMPARE(reread.getLabelText(), QString("Saved"));
    QCOMPARE(reread.getFileVersion(), qint64(20190107));
}

void TestMeasurement::refusedRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray full = fullRecord(20190107).bytes();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("version only") << full.left(8);
    QTest::newRow("cut in the texts") << full.left(70);
    QTest::newRow("cut before the status") << full.left(full.size() - 1);
    // A time zone nobody knows could not even be written back.
    MeasurementRecord zoned = fullRecord(20190107);
    zoned.startZone = "Nowhere/Atlantis";
    QTest::newRow("unknown time zone") << zoned.bytes();

    // Impossible counts: far more members than bytes left. Without attributes, sets, lists and
    // mappings the record ends in the attribute count, six counts (devices, uploaded, kits, identifications, type, mappings), the
    // change time and the status.
    MeasurementRecord bare = fullRecord(20190107);
    bare.devices.clear();
    bare.uploadedDevices.clear();
    bare.kitIds.clear();
    bare.btIdentifications.clear();
    bare.videoMappings.clear();
    bare.attributes.clear();
    const QByteArray head = bare.bytes();
    const int devicesAt = head.size() - (6 * 4 + 13 + 1);
    const auto withCount = [&head](int at, const char* hex) {
        QByteArray bytes = head;
        return bytes.replace(at, 4, QByteArray::fromHex(hex));
    };
    QTest::newRow("device count beyond the bytes") << withCount(devicesAt, "7fffffff");
    QTest::newRow("negative identification count") << withCount(devicesAt + 12, "ffffff00");
    QTest::newRow("video mapping count beyond the bytes") << withCount(devicesAt + 20, "00100000");
    QTest::newRow("attribute count beyond the bytes") << withCount(devicesAt - 4, "00010000");
}

void TestMeasurement::refusedRecords()
{
    QFETCH(QByteArray, bytes);
    Measurement m(nullptr, kId);
    m.setLabel("before");
    QVERIFY(writeFile(dataPath() + "1a2b.pwm", bytes));
    QSignalSpy announced(&m, &Measurement::loadedMeasurementFromDisk);
    QVERIFY(!m.loadFromDisk());
    QCOMPARE(announced.count(), 0);
    // Nothing of a refused record is taken over.
    QCOMPARE(m.getLabel(), QString("before"));
    QCOMPARE(m.getVideoMappingCount(), 0);
}

void TestMeasurement::scanSkipsBadRecords()
{
    MeasurementRecord good = fullRecord(20190107);
    MeasurementRecord other = fullRecord(20160707);
    other.id = 0x4;
    QVERIFY(writeFile(dataPath() + good.fileName(), good.bytes()));
    QVERIFY(writeFile(dataPath() + other.fileName(), other.bytes()));
    QVERIFY(writeFile(dataPath() + "2.pwm", good.bytes().left(40)));
    QByteArray impossible = good.bytes();
    impossible.replace(16, 4, QByteArray::fromHex("7fffffff"));
    QVERIFY(writeFile(dataPath() + "3.pwm", impossible));

    Measurement scanner;
    QSignalSpy announced(&scanner, &Measurement::loadedMeasurementFromDisk);
    scanner.scanFolder();
    QList<quint64> ids;
    for (const QList<QVariant>& args : qAsConst(announced)) {
        auto* loaded = args.first().value<Measurement*>();
        ids << loaded->getId();
        delete loaded;
    }
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<quint64> { 0x4, kId }));
}

void TestMeasurement::samplingRateRule_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("rate");
    QTest::newRow("SOLKA ignores the stored rate") << 1 << 100 << 64;
    QTest::newRow("BRANDEL without a stored rate counts at 20 Hz") << 2 << 0 << 20;
    QTest::newRow("BRANDEL recorded at 100 Hz counts at it") << 2 << 100 << 100;
    QTest::newRow("ORVIK takes the stored rate") << 0 << 100 << 100;
    QTest::newRow("no stored rate gives 1") << 0 << 0 << 1;
    QTest::newRow("TALO without rate gives 1") << 3 << 0 << 1;
}

void TestMeasurement::samplingRateRule()
{
    QFETCH(int, type);
    QFETCH(int, stored);
    QFETCH(int, rate);
    Measurement m;
    m.setMeasurementType(type);
    m.setSamplingRate(quint16(stored));
    if (rate == 1)
        QTest::ignoreMessage(QtDebugMsg, "ERROR: returning sampling rate of 1 !!!");
    QCOMPARE(int(m.getSamplingRate()), rate);
    // The rate the sensors recorded at is the stored one whatever the type; 0 while unknown.
    QCOMPARE(m.property("RecordedRate").toInt(), stored);
}

void TestMeasurement::tracksCountAtTheirRate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("trackId");
    QTest::addColumn<int>("downSampling");
    QTest::addColumn<int>("clock");
    QTest::addColumn<int>("recorded");
    // Sample numbers count at the stored base rate; a down-sampled track takes every n-th of them.
    QTest::newRow("BRANDEL accelerometer at 100 Hz") << 2 << 100 << 272 << 1 << 100 << 100;
    QTest::newRow("BRANDEL positioning keeps 20 Hz") << 2 << 100 << 1320 << 1 << 20 << 20;
    QTest::newRow("BRANDEL speed from positions") << 2 << 100 << 1331 << 0 << 20 << 20;
    QTest::newRow("ORVIK 10 Hz, counted at 20 Hz") << 0 << 20 << 272 << 2 << 20 << 10;
    QTest::newRow("ORVIK 200 Hz") << 0 << 200 << 272 << 0 << 200 << 200;
    QTest::newRow("user tags say nothing of the rate") << 0 << 50 << 2049 << 5 << 50 << 50;
}

void TestMeasurement::tracksCountAtTheirRate()
{
    QFETCH(int, type);
    QFETCH(int, stored);
    QFETCH(int, trackId);
    QFETCH(int, downSampling);
    QFETCH(int, clock);
    QFETCH(int, recorded);
    Measurement m(nullptr, kId);
    m.setMeasurementType(type);
    m.setSamplingRate(quint16(stored));
    const QDateTime start(QDate(2026, 12, 15), QTime(15, 0), Qt::UTC);
    m.setStartTime(start);
    m.addDevice(0xbeef);
    TrackList* list = m.getDeviceTrackList(0xbeef);
    QVERIFY(list);
    Track* track = list->AddTrack(quint16(trackId), quint16(downSampling), 2, 0);
    QVERIFY(track);
    QCOMPARE(int(m.getSampleClockRate(quint16(trackId))), clock);
    QCOMPARE(int(m.getTrackRate(track)), clock / qMax(1, downSampling));
    // The rate the page and the files give: that of the recorded tracks, else the stored one.
    QCOMPARE(m.property("RecordedRate").toInt(), recorded);
    // Sample 67 s into the recording lies 67 s after its start (BRANDEL's was five times later).
    QCOMPARE(m.getSampleDateTime(67 * stored), start.addSecs(67));
    dispose(m);
}

void TestMeasurement::textsAndSetters()
{
    Measurement m(nullptr, kId);
    QCOMPARE(m.getLabelText(), QString("-"));
    QCOMPARE(m.property("LabelText").toString(), QString("-"));
    QCOMPARE(m.getUserName(), QString("Default"));
    QCOMPARE(m.getMeasurementIdString(), QString("1a2b"));
    QCOMPARE(m.property("id").toULongLong(), kId);

    QSignalSpy label(&m, &Measurement::labelChanged);
    QSignalSpy saved(&m, &Storable::persistentChanged);
    QSignalSpy rate(&m, &Measurement::samplingRateChanged);
    m.setLabel("Run");
    m.setLabel("Run");
    m.setSamplingRate(50);
    m.setSamplingRate(50);
    const QDateTime start(QDate(2024, 5, 6), QTime(7, 0), Qt::UTC);
    m.setStartTime(start);
    m.setStartTime(start);
    QCOMPARE(label.count(), 1);
    QCOMPARE(label.first().first().toString(), QString("Run"));
    QCOMPARE(rate.count(), 1);
    QCOMPARE(saved.count(), 3);
    QCOMPARE(m.getLabelText(), QString("Run"));

    m.appendBtIdentification("a");
    m.appendBtIdentification("b");
    QCOMPARE(m.getBtIdentificationsString(), QString("a;b"));
    m.setDeviceUploadAddress(5, 9);
    m.setDeviceStartAddress(5, 1);
    m.setDeviceStartAddress(5, 2);
    QCOMPARE(m.getDeviceStartAddress(5), quint32(2));
    QCOMPARE(m.getDeviceStartAddress(6), quint32(0));
    QCOMPARE(saved.count(), 3);
}

void TestMeasurement::copyCarriesStoredFields()
{
    Measurement m(nullptr, kId);
    QVERIFY(readRecord(fullRecord(20190107).bytes(), m));
    const Measurement copy(m);
    QCOMPARE(copy.getId(), kId);
    QCOMPARE(copy.getLabel(), m.getLabel());
    QCOMPARE(copy.getStopTime(), m.getStopTime());
    QCOMPARE(copy.getDeviceSerials(), m.getDeviceSerials());
    QCOMPARE(copy.getKitIds(), m.getKitIds());
    QCOMPARE(copy.getAttribute("name"), QVariant("x"));
    QCOMPARE(copy.getMeasurementType(), 3);
    QCOMPARE(copy.getDeviceStartAddress(0xbeef), quint32(0x100));
    // Not carried: status and video mappings.
    QCOMPARE(copy.getStatus(), quint8(0));
    QCOMPARE(copy.getVideoMappingCount(), 0);
}

void TestMeasurement::devices()
{
    Measurement m(nullptr, kId);
    QSignalSpy saved(&m, &Storable::persistentChanged);
    QSignalSpy uploaded(&m, &Measurement::deviceUploaded);
    m.addDevice(0xcafe);
    m.addDevice(0xbeef);
    m.addDevice(0xbeef);
    QCOMPARE(saved.count(), 3);
    QCOMPARE(m.getDeviceSerials(), (QList<quint64> { 0xbeef, 0xcafe }));
    QCOMPARE(m.getDeviceSerialsStringInMeasurement(), (QStringList { "beef", "cafe" }));
    Helper::setDeviceInfo(0xcafe, "Left foot", QString());
    QCOMPARE(m.getDeviceLabelsStringInMeasurement(), (QStringList { "beef", "Left foot" }));
    Helper::removeDeviceInfo(0xcafe);

    m.setDeviceUploaded(0xbeef);
    m.setDeviceUploaded(0xbeef);
    m.setDeviceUploaded(0xcafe);
    QCOMPARE(uploaded.count(), 2);
    QCOMPARE(uploaded.first().first().toULongLong(), 0xbeefull);

    // Only the uploaded serial whose track-list file exists stays uploaded.
    QVERIFY(writeFile(folder() + "1a2b_beef.pwt", QByteArray("x")));
    m.checkTrackListFilesExist();
    QVERIFY(m.isDeviceUploaded(0xbeef));
    QVERIFY(!m.isDeviceUploaded(0xcafe));
    QCOMPARE(m.getDeviceSerials(), (QList<quint64> { 0xbeef, 0xcafe }));
}

void TestMeasurement::trackListsOnDemand()
{
    Measurement m(nullptr, kId);
    QSignalSpy ids(&m, &Measurement::trackIDsChanged);
    QVERIFY(!m.hasDeviceTrack("", 272));
    QVERIFY(!m.hasDeviceTrack("not hex", 272));
    QVERIFY(m.getTrackListSerials().isEmpty());
    QVERIFY(!m.getDeviceTrackList(0));
    QVERIFY(!m.findDeviceTrackList(0xff));
    QVERIFY(!m.hasDeviceTrack("ff", 272));
    QCOMPARE(m.getTrackListSerials(), QList<quint64> { 0xff });
    QCOMPARE(ids.count(), 1);
    QVERIFY(m.findDeviceTrackList(0xff));
    QVERIFY(m.hasDeviceTracks("ff", {}));
    QCOMPARE(m.getMinSample(), 0xFFFFFFFFu);
    QCOMPARE(m.getMaxSample(), 0u);
    QCOMPARE(m.property("MinSample").toUInt(), 0xFFFFFFFFu);
    QCOMPARE(m.getTrackIDsForDevice("0"), QStringList());
    QCOMPARE(m.getNumberOfSamplesQML("ff", 272), 0u);
    QCOMPARE(m.getScalarSampleQML("ff", 272), 0.0);
    QVERIFY(m.getVectorSampleQML("ff", 275).isEmpty());
    dispose(m);
    QVERIFY(m.getTrackListSerials().isEmpty());
}

void TestMeasurement::sampleQueries()
{
    Measurement m(nullptr, kId);
    m.addDevice(0xbeef);
    m.addDevice(0xcafe);
    Track* scalar = m.addNewTrack(0xbeef, 272, 0);
    Track* vector = m.addNewTrack(0xbeef, 275, 0);
    Track* other = m.addNewTrack(0xcafe, 273, 0);
    QVERIFY(scalar && vector && other);
    for (uint n = 10; n <= 20; ++n) {
        scalar->addScalarSample(n, n * 0.5);
        vector->addVectorSample(n, { double(n), -double(n), 0.0 });
    }
    other->addScalarSample(5, -3.0);
    other->addScalarSample(30, -5.0);

    QCOMPARE(m.getTrackIDsForDevice("beef"), (QStringList { "272", "275" }));
    QCOMPARE(m.getTrackIDsForMeasurement(), (QStringList { "272", "275", "273" }));
    QVERIFY(m.hasDeviceTracks("beef", { 272, 275 }));
    QVERIFY(!m.hasDeviceTracks("beef", { 272, 273 }));

    QCOMPARE(m.getMaxSample(), 30u);
    QCOMPARE(m.getMinSample(), 5u);
    QCOMPARE(m.getMaxSample(272), 20u);
    QCOMPARE(m.getMinSample(272), 10u);
    QCOMPARE(m.getNumberOfSamplesQML("beef", 272), 11u);

    // Without a sample number the scalar query answers the last sample.
    QCOMPARE(m.getScalarSampleQML("beef", 272), 10.0);
    QCOMPARE(m.getScalarSampleQML("beef", 272, 12), 6.0);
    QCOMPARE(m.getVectorSampleQML("beef", 275, 12), (QList<double> { 12.0, -12.0, 0.0 }));

    QVariantMap max = m.getMaxSampleValue("beef", 272, 10, 14);
    QCOMPARE(max.value("found").toBool(), true);
    QCOMPARE(max.value("value").toDouble(), 7.0);
    QVariantMap min = m.getMinSampleValue("cafe", 273, 0, 100);
    QCOMPARE(min.value("found").toBool(), true);
    QCOMPARE(min.value("value").toDouble(), -5.0);

    // An empty range, a missing track and an unknown device are "not found", with the value 0.
    const QVariantMap notFound { { "value", 0 }, { "found", false } };
    QCOMPARE(m.getMaxSampleValue("beef", 272, 100, 200), notFound);
    QCOMPARE(m.getMinSampleValue("beef", 272, 100, 200), notFound);
    QCOMPARE(m.getMaxSampleValue("beef", 273, 0, 100), notFound);
    QCOMPARE(m.getMinSampleValue("", 272, 0, 100), notFound);
    QCOMPARE(m.getMaxSampleValue("beef", 272, 100, 200).value("value").type(), QVariant::Int);
    dispose(m);
}

void TestMeasurement::sampleTimes()
{
    Measurement m(nullptr, kId);
    m.setMeasurementType(1);
    const QDateTime start(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    m.setStartTime(start);
    QCOMPARE(m.getSampleDateTime(640), start.addSecs(10));
    QCOMPARE(m.getSampleDateTime(640, true).toMSecsSinceEpoch(), qint64(10000));

    // First day: from the start; the next day whole; the last day up to the stop.
    m.setStopTime(QDateTime(QDate(2024, 3, 3), QTime(6, 0), Qt::UTC));
    const QList<quint32> first = m.getDayStartSampleNumbers(start);
    QCOMPARE(first.value(0), 0u);
    QCOMPARE(first.value(1), quint32(start.secsTo(QDateTime(QDate(2024, 3, 2), QTime(0, 0, 1), Qt::UTC)) * 64));
    const QList<quint32> last = m.getDayStartSampleNumbers(QDateTime(QDate(2024, 3, 3), QTime(9, 0), Qt::UTC));
    QCOMPARE(last.value(1), quint32(start.secsTo(m.getStopTime()) * 64));
}

void TestMeasurement::annotationDeleteAfterReopenKeepsOthers()
{
    {
        Measurement m(nullptr, kId);
        m.addDevice(0xbeef);
        for (uint n : { 100u, 200u, 300u })
            m.insertUserAnnotationQml("beef", kAnnotationTrack, n, { { "text", QString("note %1").arg(n) } });
        dispose(m);
    }
    {
        Measurement reopened(nullptr, kId);
        QVERIFY(reopened.loadFromDisk());
        reopened.loadMeasurementDataFromDisk();
        const QVariantList all = reopened.getAnnotationsQml("beef", kAnnotationTrack);
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.at(1).toMap().value("sampleNumber").toUInt(), 200u);
        QCOMPARE(all.at(1).toMap().value("text").toString(), QString("note 200"));
        reopened.deleteUserAnnotationQml("beef", kAnnotationTrack, 200);
        QCOMPARE(reopened.getAnnotationsQml("beef", kAnnotationTrack).size(), 2);
        dispose(reopened);
    }
    Measurement again(nullptr, kId);
    QVERIFY(again.loadFromDisk());
    again.loadMeasurementDataFromDisk();
    QList<uint> numbers;
    for (const QVariant& a : again.getAnnotationsQml("beef", kAnnotationTrack, 0, 1000))
        numbers << a.toMap().value("sampleNumber").toUInt();
    QCOMPARE(numbers, (QList<uint> { 100, 300 }));
    QCOMPARE(again.getAnnotationsQml("beef", kAnnotationTrack, 250, 400).size(), 1);
    again.deleteAllUserAnnotations("beef", kAnnotationTrack);
    QVERIFY(again.getAnnotationsQml("beef", kAnnotationTrack).isEmpty());
    QVERIFY(again.getAnnotationsQml("0", kAnnotationTrack).isEmpty());
    dispose(again);
}

void TestMeasurement::storedTracksSurviveAnnotationsAndSaves_data()
{
    QTest::addColumn<qint64>("version");
    QTest::addColumn<bool>("openData");
    QTest::newRow("tracks embedded, data open") << qint64(20170101) << true;
    QTest::newRow("tracks embedded, data not open") << qint64(20170101) << false;
    QTest::newRow("tracks in folder, data open") << qint64(20170401) << true;
    QTest::newRow("current, data not open") << qint64(20190107) << false;
}

// Whatever the layout of a measurement's stored track list, and whether its data was opened or
// not, annotation queries, inserts and saves keep every stored track, sample and annotation.
void TestMeasurement::storedTracksSurviveAnnotationsAndSaves()
{
    QFETCH(qint64, version);
    QFETCH(bool, openData);
    const StoredTracks stored { dataPath(), kId, 0xbeef };
    QVERIFY(stored.write(version));
    const auto samplesOf = [](Measurement& m) {
        QMap<QString, double> samples;
        for (quint16 id : { quint16(0x110), quint16(0x111) }) {
            Track* track = m.getTrack(0xbeef, id);
            if (!track)
                continue;
            track->requestData(0, 0xFFFFFFFFu);
            const auto pairs = track->getScalarSamplePairs();
            track->releaseData(0, 0xFFFFFFFFu);
            for (int i = 0; i < pairs.first.size(); ++i)
                samples.insert(QString::number(id, 16) + "/" + QString::number(pairs.first.at(i)), pairs.second.at(i));
        }
        return samples;
    };
    {
        Measurement m(nullptr, kId);
        m.addDevice(0xbeef);
        if (openData)
            m.loadMeasurementDataFromDisk();
        QVERIFY(m.getAnnotationsQml("beef", kAnnotationTrack).isEmpty());
        m.insertUserAnnotationQml("beef", kAnnotationTrack, 42, { { "text", "kept" } });
        QCOMPARE(samplesOf(m), StoredTracks::expected());
        m.saveAllTrackLists();
        dispose(m);
    }
    for (bool reopenData : { true, false }) {
        Measurement reopened(nullptr, kId);
        QVERIFY(reopened.loadFromDisk());
        if (reopenData)
            reopened.loadMeasurementDataFromDisk();
        QCOMPARE(reopened.getTrackIDsForDevice("beef").size(), 3);
        QCOMPARE(samplesOf(reopened), StoredTracks::expected());
        const QVariantList annotations = reopened.getAnnotationsQml("beef", kAnnotationTrack);
        QCOMPARE(annotations.size(), 1);
        QCOMPARE(annotations.first().toMap().value("text").toString(), QString("kept"));
        dispose(reopened);
    }
}

void TestMeasurement::loadSignalAfterEveryTrackList()
{
    for (quint64 serial : { 0xaull, 0xbull, 0xcull })
        writeTrackListFixture(serial);
    Measurement m(nullptr, kId);
    QSignalSpy ids(&m, &Measurement::trackIDsChanged);
    QList<int> listsAtSignal;
    connect(&m, &Measurement::loadedMeasurementDataFromDisk, this,
            [&] { listsAtSignal << m.getTrackListSerials().size(); });
    m.parallelLoadMeasurementDataFromDisk();
    QTRY_COMPARE_WITH_TIMEOUT(listsAtSignal.size(), 1, 30000);
    QCOMPARE(listsAtSignal.first(), 3);
    QVERIFY(m.isDataLoaded());
    QCOMPARE(ids.count(), 3);
    QCOMPARE(m.getMaxSample(272), 11u);
    QCOMPARE(m.getScalarSampleQML("b", 272, 10), 1.0);

    // Loaded already: only the signal.
    m.loadMeasurementDataFromDisk();
    QCOMPARE(listsAtSignal, (QList<int> { 3, 3 }));
    QCOMPARE(ids.count(), 3);

    // After an unload the next load reads the folder again.
    m.unloadAllData();
    QVERIFY(!m.isDataLoaded());
    QVERIFY(m.getTrackListSerials().isEmpty());
    m.parallelLoadMeasurementDataFromDisk();
    QTRY_COMPARE_WITH_TIMEOUT(listsAtSignal.size(), 3, 30000);
    QCOMPARE(listsAtSignal.last(), 3);
    dispose(m);
}

// The data are loaded while a sensor's list made on demand holds samples not saved yet: the list in
// use stays, so the samples written to it are the ones saved.
void TestMeasurement::dataLoadKeepsListsInUse()
{
    Measurement m(nullptr, kId);
    TrackList* list = m.getDeviceTrackList(0xb);
    Track* track = list->getTrack(0x110, true);
    QVERIFY(track);
    track->waitForQueuedSaves();
    list->waitForQueuedSaves();
    for (uint n = 0; n < 100; ++n)
        track->addScalarSample(n, n * 0.5);
    m.loadMeasurementDataFromDisk();
    QCOMPARE(m.findDeviceTrackList(0xb), list);
    m.saveAllTrackLists();
    dispose(m);

    Measurement stored(nullptr, kId);
    stored.loadMeasurementDataFromDisk();
    TrackList* read = stored.findDeviceTrackList(0xb);
    QVERIFY(read);
    QVERIFY(read->getTrack(0x110));
    QCOMPARE(read->getTrack(0x110)->getNumberOfSamples(), 100u);
    dispose(stored);
}

// A measurement that goes takes its sensors' track lists and their tracks along; samples not saved
// yet are written first.
void TestMeasurement::goesWithItsTrackLists()
{
    auto* m = new Measurement(nullptr, kId);
    QPointer<TrackList> list = m->getDeviceTrackList(0xb);
    QPointer<Track> track = list->getTrack(0x110, true);
    QPointer<TrackList> other = m->getDeviceTrackList(0xc);
    QVERIFY(track && other);
    for (uint n = 0; n < 100; ++n)
        track->addScalarSample(n, n * 0.5);
    delete m;
    processDeferredDeletes();
    QVERIFY(!list);
    QVERIFY(!track);
    QVERIFY(!other);

    Measurement stored(nullptr, kId);
    stored.loadMeasurementDataFromDisk();
    TrackList* read = stored.findDeviceTrackList(0xb);
    QVERIFY(read && read->getTrack(0x110));
    QCOMPARE(read->getTrack(0x110)->getNumberOfSamples(), 100u);
    dispose(stored);
}

// The record is saved on a pool thread, as a live recording's periodic save does, while this thread
// goes on changing the measurement: every save writes a whole record, none one that is changing.
// The record is saved on another thread, as a recording's periodic save runs on the pool, while this
// thread goes on changing the measurement: no save reads fields that are being changed.
void TestMeasurement::savedOnPoolWhileChanged()
{
    for (int round = 0; round < 6; ++round) {
        Measurement m(nullptr, kId);
        m.addVideoMapping(QUrl::fromLocalFile("/v/take.mp4"));
        auto* mapping = qobject_cast<VideoMapping*>(m.getVideoMapping(0));
        std::atomic<bool> stop { false };
        std::atomic<int> failed { 0 };
        std::thread saver([&] {
            while (!stop) {
                if (!m.saveToDiskImmediate())
                    ++failed;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        QElapsedTimer timer;
        timer.start();
        for (quint32 i = 0; i < 200000 && timer.elapsed() < 200; ++i) {
            m.setDeviceStartAddress(i, i);
            m.appendBtIdentification(QString::number(i % 7));
            // The screens move a video's offset while the recording saves.
            if (i % 64 == 0)
                mapping->setOffset(int(i));
        }
        stop = true;
        saver.join();
        QCOMPARE(failed.load(), 0);
        Measurement stored(nullptr, kId);
        QVERIFY(stored.loadFromDisk());
    }
}

void TestMeasurement::videoMappings()
{
    Measurement m(nullptr, kId);
    QSignalSpy saved(&m, &Storable::persistentChanged);
    QSignalSpy changed(&m, &Measurement::videoMappingsChanged);
    m.addVideoMapping(QUrl::fromLocalFile("/v/one.mp4"));
    m.addVideoMapping(QUrl::fromLocalFile("/v/two.mp4"));
    QCOMPARE(saved.count(), 2);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m.getVideoMappings().value<QList<QObject*>>().size(), 2);
    QVERIFY(!m.getVideoMapping(2));
    QVERIFY(!m.getVideoMapping(-1));

    // Out of range: nothing removed, both signals all the same.
    m.deleteVideoMapping(5);
    QCOMPARE(m.getVideoMappingCount(), 2);
    QCOMPARE(saved.count(), 3);
    QCOMPARE(changed.count(), 3);
    m.deleteVideoMapping(0);
    QCOMPARE(m.getVideoMappingCount(), 1);
    QCOMPARE(qobject_cast<VideoMapping*>(m.getVideoMapping(0))->getVideoFileName(), QString("two.mp4"));

    // An offset change saves, and only announces the save.
    auto* mapping = qobject_cast<VideoMapping*>(m.getVideoMapping(0));
    QSignalSpy offset(mapping, &VideoMapping::offsetChanged);
    QSignalSpy persist(mapping, &VideoMapping::persistenChanged);
    mapping->setOffset(40);
    mapping->setOffset(40);
    QCOMPARE(offset.count(), 0);
    QCOMPARE(persist.count(), 2);
    Measurement reread(nullptr, kId);
    QVERIFY(reread.loadFromDisk());
    QCOMPARE(qobject_cast<VideoMapping*>(reread.getVideoMapping(0))->getOffset(), 40);
}

void TestMeasurement::activePlotters()
{
    Measurement m(nullptr, kId);
    QVERIFY(m.getActivePlottersQml("beef").isEmpty());
    QSignalSpy saved(&m, &Storable::persistentChanged);
    m.setActivePlottersQml("beef", { { "plot", 1 } });
    m.setActivePlottersQml("cafe", { { "plot", 2 } });
    QCOMPARE(saved.count(), 2);
    QCOMPARE(m.getActivePlottersQml("beef"), (QVariantMap { { "plot", 1 } }));
    Measurement reread(nullptr, kId);
    QVERIFY(reread.loadFromDisk());
    QCOMPARE(reread.getActivePlottersQml("cafe"), (QVariantMap { { "plot", 2 } }));
    QVERIFY(reread.getActivePlottersQml("dead").isEmpty());
}

void TestMeasurement::clearDataForDevice()
{
    writeTrackListFixture(0xb);
    Measurement m(nullptr, kId);
    m.setDeviceUploaded(0xb);
    m.loadMeasurementDataFromDisk();
    QVERIFY(m.findDeviceTrackList(0xb));
    QSignalSpy saved(&m, &Storable::persistentChanged);
    m.clearDataForDevice(0xb);
    QCOMPARE(saved.count(), 1);
    QVERIFY(!m.isDeviceUploaded(0xb));
    QVERIFY(!m.findDeviceTrackList(0xb));
    QVERIFY(!QDir(folder() + "b").exists());
    dispose(m);
}

void TestMeasurement::redownloadCleanUpEndsWhole()
{
    // The clean-up after a finished new download stops after any of its file steps; the next start
    // finds the new download, or (stopped before its first step) the old data, whole and marked.
    for (int steps = 0; steps < 20; ++steps) {
        Measurement m(nullptr, kId);
        QMap<QString, QByteArray> old;
        QMap<QString, QByteArray> fresh;
        startNewDownload(m, &old, &fresh);
        if (QTest::currentTestFailed())
            return;
        m.setDeviceUploaded(0xb);
        ObjectReplacementSeam::setStopAfterSteps(steps);
        m.dropSetAsideData(0xb);
        ObjectReplacementSeam::setStopAfterSteps(-1);

        // The next start: nothing of this process runs any more.
        StoredUsesSeam::forgetRunning();
        Measurement next(nullptr, kId);
        next.addDevice(0xb);
        next.restoreLeftAsideData();
        const QMap<QString, QByteArray> after = storedFilesBelow(folder());
        QVERIFY2(after == fresh || (steps == 0 && after == old), qPrintable(QString::number(steps)));
        if (after == old)
            QVERIFY(next.isDeviceUploaded(0xb));
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({ "1a2b_b.pwt", "b" }));
        dispose(m);
        dispose(next);
    }
}

void TestMeasurement::setAsideTakenOnce_data()
{
    QTest::addColumn<bool>("firstRestores");
    QTest::addColumn<bool>("secondRestores");
    QTest::newRow("two restores") << true << true;
    QTest::newRow("two drops") << false << false;
    QTest::newRow("a restore and a drop") << true << false;
}

void TestMeasurement::setAsideTakenOnce()
{
    // A download's end and its cancel come for the same set-aside on two threads at once: one of
    // them puts the old files back or drops them, once, and the other finds nothing left to take.
    QFETCH(bool, firstRestores);
    QFETCH(bool, secondRestores);
    const QString key = StoredUses::keyOf(kId);
    LogCapture log;
    for (int round = 0; round < 25; ++round) {
        Measurement m(nullptr, kId);
        QMap<QString, QByteArray> old;
        QMap<QString, QByteArray> fresh;
        startNewDownload(m, &old, &fresh);
        if (QTest::currentTestFailed())
            return;

        std::atomic<int> ready { 0 };
        std::atomic<int> restored { 0 };
        const auto take = [&](bool restore) {
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            if (restore)
                restored += m.restoreDataForDevice(0xb) ? 1 : 0;
            else
                m.dropSetAsideData(0xb);
        };
        std::thread first(take, firstRestores);
        std::thread second(take, secondRestores);
        first.join();
        second.join();
        QCoreApplication::sendPostedEvents();

        const QMap<QString, QByteArray> after = storedFilesBelow(folder());
        const QString at = QStringLiteral("round %1").arg(round);
        QVERIFY2(restored <= 1, qPrintable(at));
        if (firstRestores && secondRestores)
            QVERIFY2(restored == 1, qPrintable(at));
        if (restored == 1) {
            QVERIFY2(after == old, qPrintable(at));
            QVERIFY(m.isDeviceUploaded(0xb));
        } else {
            // The new files stay as they were, only the old ones are gone.
            QVERIFY2(after == fresh, qPrintable(at));
        }
        QVERIFY2(!StoredUses::isAside(key, 0xb) && !StoredUses::anyAside(key), qPrintable(at));
        QCOMPARE(StoredUses::held(key, StoredUses::Kind::SetAside), 0);
        QVERIFY(!StoredUses::markerRunning(folder() + "b" + ObjectReplacement::markerSuffix()));
        dispose(m);
    }
    QCOMPARE(log.count("could not be put back"), 0);
    QCOMPARE(log.count("could not be removed"), 0);
}

void TestMeasurement::listReadBeforeASetAsideIsNotTaken()
{
    // A processing or an export opens the data on the pool while a new download of a sensor sets
    // its data aside: the list read before comes in after the set-aside and must not be the one the
    // download fills (it names the old chunks, which are aside now).
    writeTrackListFixture(0xb);
    Measurement m(nullptr, kId);
    m.addDevice(0xb);
    m.setDeviceUploaded(0xb);
    QtConcurrent::run(WorkPool::instance(), [&m] { m.loadMeasurementDataFromDisk(); }).waitForFinished();
    QVERIFY(m.setAsideDataForDevice(0xb));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!m.findDeviceTrackList(0xb));
    TrackList* filled = m.getDeviceTrackList(0xb);
    QVERIFY(filled);
    QVERIFY(filled->getTracks().isEmpty());

    // Put back, the old data are read again whole.
    QVERIFY(m.restoreDataForDevice(0xb));
    QCoreApplication::sendPostedEvents();
    TrackList* back = m.findOrReadDeviceTrackList(0xb);
    QVERIFY(back && back->getTrack(0x110));
    dispose(m);
}

void TestMeasurement::saveThroughAnObjectReadBeforeAReplacementIsRefused()
{
    // A store copy replaced the record while an object read before stays in use (a processing, a
    // rename): its save would write the old state over the copy's, so it is refused.
    Measurement writer(nullptr, kId);
    writer.setLabel("from the store");
    QVERIFY(writer.saveToDiskImmediate());
    const QString record = writer.getAbsoluteFileName();
    const QString name = QFileInfo(record).fileName();
    const QString staged = dataPath() + "../staged-copy";
    QDir(staged).removeRecursively();
    QVERIFY(QDir().mkpath(staged) && QFile::copy(record, staged + "/" + name));
    writer.setLabel("local");
    QVERIFY(writer.saveToDiskImmediate());

    Measurement before(nullptr, kId);
    QVERIFY(before.loadFromDisk());
    QCOMPARE(before.getLabel(), QStringLiteral("local"));
    ObjectReplacement copy(QFileInfo(record).absolutePath(), { "1a2b", name });
    copy.claimUnder(StoredUses::keyOf(kId));
    QCOMPARE(copy.replaceFrom(staged), ObjectReplacement::Outcome::Done);
    QVERIFY(before.isStale());

    before.setLabel("renamed");
    QVERIFY(!before.saveToDiskImmediate());
    QVERIFY(!writer.saveToDiskImmediate());
    Measurement after(nullptr, kId);
    QVERIFY(after.loadFromDisk());
    QCOMPARE(after.getLabel(), QStringLiteral("from the store"));
    // Read again from the new set, it saves.
    QVERIFY(!after.isStale());
    after.setLabel("renamed");
    QVERIFY(after.saveToDiskImmediate());
    QDir(staged).removeRecursively();
    dispose(before);
    dispose(writer);
    dispose(after);
}

void TestMeasurement::earlierLayoutAsideComesBack_data()
{
    QTest::addColumn<QString>("newSet");
    QTest::addColumn<QString>("then");
    for (const char* then : { "open", "cancelled download" }) {
        QTest::addRow("%s, nothing new", then) << "none" << QString(then);
        // The earlier layout wrote the list with the header page: a download cut off after it.
        QTest::addRow("%s, new list, old folder still aside", then) << "cut off" << QString(then);
        // Its drop of a finished set-aside removed the folder's aside entry first.
        QTest::addRow("%s, new list, drop under way", then) << "dropping" << QString(then);
    }
}

void TestMeasurement::earlierLayoutAsideComesBack()
{
    // The earlier layout set a sensor's entries aside as "<serial>.aside" and "<list>.pwt.aside"
    // without a marker. The old ones come back unless that layout was dropping them after a
    // finished download; a new set that may be whole or cut off stays beside them.
    QFETCH(QString, newSet);
    QFETCH(QString, then);
    writeTrackListFixture(0xb);
    const QMap<QString, QByteArray> old = storedFilesBelow(folder());
    QVERIFY(QDir().rename(folder() + "b", folder() + "b.aside"));
    QVERIFY(QDir().rename(folder() + "1a2b_b.pwt", folder() + "1a2b_b.pwt.aside"));
    QVERIFY(writeFile(folder() + "b/110/partial.bin", "half a new download"));
    if (newSet != "none")
        QVERIFY(writeFile(folder() + "1a2b_b.pwt", "new list"));
    if (newSet == "dropping")
        QVERIFY(QDir(folder() + "b.aside").removeRecursively());
    const QMap<QString, QByteArray> whole = storedFilesBelow(folder());

    Measurement m(nullptr, kId);
    m.addDevice(0xb);
    m.setDeviceUploaded(0xb);
    if (then == "open") {
        m.restoreLeftAsideData();
    } else {
        QVERIFY(m.setAsideDataForDevice(0xb));
        QVERIFY(writeFile(folder() + "b/110/cancelled.bin", "cancelled"));
        QVERIFY(m.restoreDataForDevice(0xb));
    }
    QMap<QString, QByteArray> expected = newSet == "dropping" ? whole : old;
    for (const QString& path : expected.keys()) {
        if (path.contains(".aside"))
            expected.remove(path);
    }
    QStringList entries { "1a2b_b.pwt", "b" };
    if (newSet == "cut off") {
        expected.insert("b.unfinished/110/partial.bin", "half a new download");
        expected.insert("1a2b_b.pwt.unfinished", "new list");
        entries = QStringList { "1a2b_b.pwt", "1a2b_b.pwt.unfinished", "b", "b.unfinished" };
    }
    QCOMPARE(storedFilesBelow(folder()), expected);
    QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
    dispose(m);
}

void TestMeasurement::eraseRemovesFolderThenRecord()
{
    writeTrackListFixture(0xb);
    Measurement m(nullptr, kId);
    QVERIFY(m.saveToDisk());
    QVERIFY(m.eraseFromDisk());
    QVERIFY(!QFile::exists(dataPath() + "1a2b.pwm"));
    QVERIFY(!QDir(folder()).exists());

    // No data folder at all: the record alone goes.
    QVERIFY(m.saveToDisk());
    QVERIFY(m.eraseFromDisk());
    QVERIFY(!QFile::exists(dataPath() + "1a2b.pwm"));
}

void TestMeasurement::eraseKeepsRecordWhenFolderStays()
{
    Measurement m(nullptr, kId);
    QVERIFY(m.saveToDisk());
    writeTrackListFixture(0xb);
    // A file whose name is no valid text in the file-name encoding cannot be removed through the
    // framework, so its folder stays (for root too).
    const QByteArray stuck = QFile::encodeName(folder() + "b/") + "\xff\xfe.bin";
    const int fd = ::open(stuck.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QTest::ignoreMessage(QtDebugMsg, " Deletion of measurement data folder failed.");
    QVERIFY(!m.eraseFromDisk());
    QVERIFY2(QFile::exists(dataPath() + "1a2b.pwm"), "the measurement stays listed for another try");

    QCOMPARE(::unlink(stuck.constData()), 0);
    QVERIFY(m.eraseFromDisk());
    QVERIFY(!QFile::exists(dataPath() + "1a2b.pwm"));
    QVERIFY(!QDir(folder()).exists());
}

// Erased while the saves of a sensor's new track still wait for a pool thread: nothing of the
// measurement is written again behind the erase.
void TestMeasurement::eraseWithSavesQueuedLeavesNothing()
{
    Measurement m(nullptr, kId);
    QVERIFY(m.saveToDisk());
    TrackList* list = m.getDeviceTrackList(0xb);
    QVERIFY(list);
    Track* track = nullptr;
    {
        PoolStall stall(300);
        track = list->getTrack(0x110, true);
        QVERIFY(track);
        QVERIFY(m.eraseFromDisk());
    }
    track->waitForQueuedSaves();
    list->waitForQueuedSaves();
    QVERIFY(!QFile::exists(dataPath() + "1a2b.pwm"));
    QVERIFY2(!QDir(folder()).exists(), qPrintable(storedFilesBelow(folder()).keys().join(", ")));
    dispose(m);
}


// A measurement released while its data load runs on the pool goes once the load has ended, not
// under it.
void TestMeasurement::releasedDuringParallelLoadGoesAfterIt()
{
    writeTrackListFixture(0xa);
    QThread* home = QThread::currentThread();
    QSemaphore inLoad;
    QSemaphore latch;
    std::atomic<bool> held { false };
    // The load's first list (its scanner) waits for the latch.
    TrackListCreator::setCreator([&, home](quint64 serial, quint64 measurementId) {
        if (QThread::currentThread() != home && !held.exchange(true)) {
            inLoad.release();
            latch.tryAcquire(1, 30000);
        }
        return listIn(home, serial, measurementId);
    });
    QPointer<Measurement> m = new Measurement(nullptr, kId);
    m->parallelLoadMeasurementDataFromDisk();
    const bool loading = inLoad.tryAcquire(1, 30000);
    m->deleteWhenIdle();
    processDeferredDeletes();
    const bool kept = !m.isNull();
    latch.release();
    QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), 30000);
    TrackListCreator::setCreator(
            [home](quint64 serial, quint64 measurementId) { return listIn(home, serial, measurementId); });
    QVERIFY(loading);
    QVERIFY(kept);
}

QTEST_MAIN(TestMeasurement)
#include "tst_measurement.moc"
