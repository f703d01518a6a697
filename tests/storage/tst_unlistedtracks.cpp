// The files of a track that the sensor's stored list does not name, left by an earlier run, go; the
// listed tracks, files of other names, files this run wrote and everything of a sensor whose list
// is missing or does not read stay.
#include "chunkrecord.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "storedfiles.h"
#include "testenv.h"
#include "trackrecord.h"
#include "unlistedtracks.h"

#include <QtTest>

#include <atomic>

#include <utime.h>

namespace {

constexpr quint64 kId = 0x1a;
constexpr quint64 kSerial = 0xbeef;
constexpr quint16 kListed = 0x110;
constexpr quint16 kUnlisted = 0x8001;

// The thread that said it removed unlisted files.
std::atomic<QThread*> removalThread { nullptr };
QtMessageHandler previousHandler = nullptr;

void noteRemoval(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains("does not name"))
        removalThread = QThread::currentThread();
    previousHandler(type, context, message);
}

// Dated as an earlier run of the program left them, files and folders.
bool makeEarlier(const QString& folder)
{
    const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const QString& file : storedFilesBelow(folder).keys()) {
        QFile stored(folder + file);
        if (!stored.open(QIODevice::ReadWrite) || !stored.setFileTime(anHourAgo, QFileDevice::FileModificationTime))
            return false;
    }
    const struct utimbuf times { time_t(anHourAgo.toSecsSinceEpoch()), time_t(anHourAgo.toSecsSinceEpoch()) };
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (::utime(QFile::encodeName(it.next()).constData(), &times) != 0)
            return false;
    }
    return true;
}

}

class TestUnlistedTracks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void unlistedTrackFilesGo_data();
    void unlistedTrackFilesGo();
    void firstLookOncePerMeasurement();
    void firstReloadRemovesThemOffTheScreensThread();

private:
    QString measurementFolder() const { return m_env.storageRoot() + "Data/1a/"; }
    QString sensorFolder() const { return measurementFolder() + "beef/"; }
    // A track record and one chunk of the track in the sensor's folder, relative to the measurement's.
    QStringList writeTrack(quint16 trackId);

    TestEnv m_env;
};

void TestUnlistedTracks::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

void TestUnlistedTracks::cleanup()
{
    QDir(m_env.storageRoot() + "Data/").removeRecursively();
}

QStringList TestUnlistedTracks::writeTrack(quint16 trackId)
{
    TrackRecord track;
    track.measurementId = kId;
    track.deviceSerial = kSerial;
    track.trackId = trackId;
    ChunkRecord chunk;
    chunk.measurementId = kId;
    chunk.deviceSerial = kSerial;
    chunk.trackId = trackId;
    chunk.withScalars({ { 10, 1.0 }, { 11, 2.0 } });
    const QString record = "beef/" + track.fileName();
    const QString chunkFile = "beef/" + QString::number(trackId, 16) + "/" + chunk.fileName();
    if (!writeFile(measurementFolder() + record, track.bytes())
        || !writeFile(measurementFolder() + chunkFile, chunk.bytes()))
        return {};
    return { record, chunkFile };
}

void TestUnlistedTracks::unlistedTrackFilesGo_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("earlier");
    QTest::addColumn<bool>("removed");
    QTest::newRow("list names one track") << "whole" << true << true;
    QTest::newRow("written by this process") << "whole" << false << false;
    QTest::newRow("no list") << "missing" << true << false;
    QTest::newRow("list that does not read") << "cut short" << true << false;
}

void TestUnlistedTracks::unlistedTrackFilesGo()
{
    QFETCH(QString, list);
    QFETCH(bool, earlier);
    QFETCH(bool, removed);
    const QStringList listed = writeTrack(kListed);
    const QStringList unlisted = writeTrack(kUnlisted);
    QVERIFY(!listed.isEmpty() && !unlisted.isEmpty());
    // Not named as a track of the sensor: a note, another sensor's track, a folder of no track.
    QVERIFY(writeFile(sensorFolder() + "note.txt", "kept"));
    QVERIFY(writeFile(sensorFolder() + "1a_beee_8002.pwst", "kept"));
    QVERIFY(writeFile(sensorFolder() + "other/1a_beef_8002_0.pwtc", "kept"));
    TrackListRecord record;
    record.measurementId = kId;
    record.deviceSerial = kSerial;
    record.trackFiles = { { kListed, "1a_beef_110.pwst" } };
    if (list == "whole")
        QVERIFY(writeFile(measurementFolder() + record.fileName(), record.bytes()));
    else if (list == "cut short")
        QVERIFY(writeFile(measurementFolder() + record.fileName(), record.bytes().left(20)));
    const QMap<QString, QByteArray> before = storedFilesBelow(measurementFolder());
    if (earlier)
        QVERIFY(makeEarlier(measurementFolder()));
    // The folder of a track this run has begun to write, still empty.
    QVERIFY(QDir().mkpath(sensorFolder() + "8003"));

    QCOMPARE(UnlistedTracks::remove(kId, kSerial), removed ? unlisted.size() : 0);
    QMap<QString, QByteArray> expected = before;
    if (removed) {
        for (const QString& file : unlisted)
            expected.remove(file);
        QVERIFY(!QFileInfo::exists(sensorFolder() + QString::number(kUnlisted, 16)));
    }
    QVERIFY(QFileInfo(sensorFolder() + "8003").isDir());
    QCOMPARE(storedFilesBelow(measurementFolder()).keys(), expected.keys());
    QCOMPARE(storedFilesBelow(measurementFolder()), expected);
}

void TestUnlistedTracks::firstLookOncePerMeasurement()
{
    QVERIFY(UnlistedTracks::firstLook("/data/1a"));
    QVERIFY(UnlistedTracks::firstLook("/data/1b"));
    QVERIFY(!UnlistedTracks::firstLook("/data/1a"));
    QVERIFY(!UnlistedTracks::firstLook(QString()));
}

QTEST_GUILESS_MAIN(TestUnlistedTracks)
#include "tst_unlistedtracks.moc"

void TestUnlistedTracks::firstReloadRemovesThemOffTheScreensThread()
{
    // The first look at each stored measurement reads its sensors' lists and folders: with many
    // measurements that is many files, read by the scan, not by the thread that draws the screens.
    {
        Measurement m(nullptr, kId);
        m.addDevice(kSerial);
        m.setDeviceUploaded(kSerial);
        QVERIFY(m.saveToDiskImmediate());
    }
    const QStringList listed = writeTrack(kListed);
    const QStringList unlisted = writeTrack(kUnlisted);
    TrackListRecord record;
    record.measurementId = kId;
    record.deviceSerial = kSerial;
    record.trackFiles = { { kListed, "1a_beef_110.pwst" } };
    QVERIFY(writeFile(measurementFolder() + record.fileName(), record.bytes()));
    QVERIFY(makeEarlier(measurementFolder()));
    QMap<QString, QByteArray> expected = storedFilesBelow(measurementFolder());
    for (const QString& file : unlisted)
        expected.remove(file);

    removalThread = nullptr;
    previousHandler = qInstallMessageHandler(noteRemoval);
    MeasurementController controller;
    controller.reloadStorables();
    const bool read = QTest::qWaitFor([&controller] { return !controller.isLoading(); }, 30000);
    qInstallMessageHandler(previousHandler);
    QVERIFY(read);
    QVERIFY(controller.getMeasurement(kId));
    QCOMPARE(storedFilesBelow(measurementFolder()), expected);
    QVERIFY(removalThread.load());
    QVERIFY(removalThread.load() != QThread::currentThread());
}
