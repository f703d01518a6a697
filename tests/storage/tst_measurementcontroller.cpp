/*
 * Runs a MeasurementController against real record files and checks both what it lists and what
 * ends up on disk. Tests mostly write records through short-lived Measurement objects, let a
 * controller read them by a reload, a scan or a direct call, and then compare the list, the
 * emitted signals and the stored files. The tests share one data folder and the selectedApp
 * setting, and both are put back to a known state before each test. Reloads finish through the
 * event loop and objects may be freed by deferred deletion, so the helpers that drive these must
 * run before results or freed pointers are checked.
 */
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementhooks.h"
#include "measurementsmodel.h"
#include "measurementuse.h"
#include "poolwait.h"
#include "storedfiles.h"
#include "testenv.h"
#include "tracklist.h"
#include "zipfixture.h"

#include <QtTest>

#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace {

// Fixed and in UTC, so that a start time read back from disk can be compared for equality with the
// one that was stored.
const QDateTime kBase(QDate(2026, 2, 1), QTime(9, 0), Qt::UTC);

void processDeferredDeletes()
{
    // Test functions run outside an event loop, where objects passed to deleteLater() would stay
    // alive. Qt delivers these events here only when the type is asked for by name; a plain
    // sendPostedEvents() leaves them queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt Test calls the private slots as tests, apart from initTestCase(), init() and the slots ending
// in _data, which supply the rows for the test of the same name. init() runs again before every
// row, so rows do not see each other's files.
class TestMeasurementController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void reloadListsNewestFirstEachOnce();
    void secondReloadFreesOldObjects();
    void reloadOutlivingItsControllerFreesWhatItRead();
    void otherEditionIsNotListed();
    void hostMeasurementTakesTheEditionsType_data();
    void hostMeasurementTakesTheEditionsType();
    void hostMeasurementKeepsItsStoredRecord_data();
    void hostMeasurementKeepsItsStoredRecord();
    void foundOnSensorOnce();
    void controllerFreesWhatItLists();
    void trackReportsForKnownMeasurements();
    void scanMeasurementSkipsZeroAndListed();
    void archiveEntriesStayInsideData();
    void sampleDataMissing();
    void reloadLeavesARunningDownloadAlone_data();
    void reloadLeavesARunningDownloadAlone();

private:
    static QList<quint64> listedIds(MeasurementController& controller);
    static void reload(MeasurementController& controller);
    TestEnv m_env;
    // Joined directly with names such as "3004.pwm" in the tests, so the path has to end with a
    // separator.
    QString m_data;
};

void TestMeasurementController::initTestCase()
{
    QVERIFY(m_env.isValid());
    m_data = Helper::instance().getDataPath();
    QVERIFY(!m_data.isEmpty());
    QDir().mkpath(m_data);
}

void TestMeasurementController::init()
{
    // Tests expect edition 0 unless they choose another. Setting it here also covers a test that
    // changed it and failed before reaching its own reset.
    Helper::instance().setSetting("selectedApp", 0);
    // A record left by an earlier test would be picked up by the next reload and spoil the
    // expected counts.
    QDir(m_data).removeRecursively();
    QDir().mkpath(m_data);
}

QList<quint64> TestMeasurementController::listedIds(MeasurementController& controller)
{
    QList<quint64> ids;
    for (Measurement* m : controller.getMeasurements())
        ids.append(m->getId());
    return ids;
}

// Starts a reload and returns once the controller has reported its new list. A QVERIFY that fails
// in here only returns from this helper; the calling test carries on with its next statement,
// although the failure is recorded.
void TestMeasurementController::reload(MeasurementController& controller)
{
    // The spy has to exist before the reload starts, or an early signal would be missed.
    QSignalSpy changed(&controller, &MeasurementController::measurementsChanged);
    controller.reloadStorables();
    // Checked before any event is processed, so the loading state must be set by the call itself
    // and not by a later event.
    QVERIFY(controller.isLoading());
    // Spins the event loop while waiting, which lets results queued from another thread arrive.
    // More than one signal is accepted.
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 60000);
    QVERIFY(!controller.isLoading());
}

void TestMeasurementController::reloadListsNewestFirstEachOnce()
{
    constexpr int kCount = 500;
    QList<int> order;
    for (int i = 0; i < kCount; ++i)
        order.append(i);
    // Records are written in random order, so a correctly sorted list cannot come from the order
    // in which the files were created.
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    for (int i : qAsConst(order)) {
        Measurement m(nullptr, 0x1000 + quint64(i));
        // One minute apart gives each record its own start time, which the strict comparison below
        // depends on. Ids rise with time: i = 499 gives id 0x11f3 and a start at 17:19, so that
        // record must come first.
        m.setStartTime(kBase.addSecs(i * 60));
        QVERIFY(m.saveToDiskImmediate());
    }
    MeasurementController controller;
    // Two reloads back to back: the first scan's results must not join the second list.
    controller.reloadStorables();
    reload(controller);
    const QList<Measurement*> listed = controller.getMeasurements();
    // Results of the first scan joining the second list would push this above 500.
    QCOMPARE(listed.size(), kCount);
    QSet<quint64> seen;
    for (int row = 0; row < listed.size(); ++row) {
        QVERIFY(!seen.contains(listed.at(row)->getId()));
        seen.insert(listed.at(row)->getId());
        if (row > 0)
            QVERIFY(listed.at(row)->getStartTime() < listed.at(row - 1)->getStartTime());
    }
    QCOMPARE(listed.first()->getId(), quint64(0x1000 + kCount - 1));
    // A measurement that a processor reports again is not listed twice.
    controller.addMeasurementOnHostToList(listed.at(3));
    QCOMPARE(controller.getMeasurements().size(), kCount);
}

void TestMeasurementController::secondReloadFreesOldObjects()
{
    for (int i = 0; i < 3; ++i) {
        Measurement m(nullptr, 0x2000 + quint64(i));
        m.setStartTime(kBase.addSecs(i));
        QVERIFY(m.saveToDiskImmediate());
    }
    MeasurementController controller;
    reload(controller);
    // A QPointer turns null when its object is destroyed, so it can be tested safely after the
    // second reload has replaced the list.
    QPointer<Measurement> old = controller.getMeasurements().first();
    QVERIFY(old);
    reload(controller);
    processDeferredDeletes();
    QVERIFY(!old);
    QCOMPARE(controller.getMeasurements().size(), 3);
}

// The records a reload reads after its controller went are freed, not left to nobody.
void TestMeasurementController::reloadOutlivingItsControllerFreesWhatItRead()
{
    for (int i = 0; i < 50; ++i) {
        Measurement m(nullptr, 0x2100 + quint64(i));
        QVERIFY(m.saveToDiskImmediate());
    }
    // Atomic because the scan creates its records on a pool thread while this thread owns the
    // counter. The records written above are already destroyed, so counting starts from zero.
    std::atomic<int> alive { 0 };
    MeasurementHooks::setLifeCounter([&alive](bool created) { alive += created ? 1 : -1; });
    {
        // The scope closes without the event loop having run, so whatever the scan hands over
        // arrives when the controller no longer exists.
        MeasurementController controller;
        controller.reloadStorables();
    }
    // The scan ends on the pool; what it handed over and the scanner's own deletion are then
    // delivered here.
    waitForPools();
    // The order matters: first the scan must end, then its posted results are delivered, and only
    // then are the deletions carried out, including those requested during that delivery.
    QCoreApplication::sendPostedEvents();
    processDeferredDeletes();
    // The hook captures alive by reference, so it has to be removed before this function returns.
    MeasurementHooks::setLifeCounter(nullptr);
    QCOMPARE(alive.load(), 0);
}

void TestMeasurementController::otherEditionIsNotListed()
{
    Measurement other(nullptr, 0x3001);
    other.setMeasurementType(3);
    QVERIFY(other.saveToDiskImmediate());
    // Keeps its default type, which the list for edition 0 accepts.
    Measurement mine(nullptr, 0x3002);
    QVERIFY(mine.saveToDiskImmediate());
    MeasurementController controller;
    reload(controller);
    QCOMPARE(listedIds(controller), (QList<quint64>{0x3002}));
    Measurement foreign(nullptr, 0x3003);
    foreign.setMeasurementType(1);
    // The unchanged size shows that the object was turned away; it lives on the stack, so the
    // controller must not hold on to it.
    controller.addMeasurementOnHostToList(&foreign);
    QCOMPARE(controller.getMeasurements().size(), 1);
    controller.addMeasurementOnHost(0x3004);
    QCOMPARE(controller.getMeasurements().size(), 2);
    // Record files are named after the id in hexadecimal without a prefix.
    QVERIFY(QFile::exists(m_data + "3004.pwm"));
}

void TestMeasurementController::hostMeasurementTakesTheEditionsType_data()
{
    QTest::addColumn<int>("edition");
    const QStringList names { "ORVIK", "SOLKA", "BRANDEL", "TALO", "Qatrel", "DARNOW", "MERIDON" };
    // The position in the list is the edition number handed to selectedApp, so the order of the
    // names counts: the fourth row tests edition 3. The names themselves only label the rows.
    for (int edition = 0; edition < names.size(); ++edition)
        QTest::newRow(qPrintable(names.at(edition))) << edition;
}

void TestMeasurementController::hostMeasurementTakesTheEditionsType()
{
    QFETCH(int, edition);
    Helper::instance().setSetting("selectedApp", edition);
    MeasurementController controller;
    controller.addMeasurementOnHost(0x3005);
    // Pending deletions run before the lookup, so the object found is one that the controller
    // really keeps.
    processDeferredDeletes();
    Measurement* made = controller.getMeasurement(0x3005);
    QVERIFY(made);
    QCOMPARE(made->getMeasurementType(), edition);
    // The file has to be there before the second controller scans the folder.
    QTRY_VERIFY(QFile::exists(m_data + "3005.pwm"));

    // It is saved with that type: a reload lists it again.
    MeasurementController reloaded;
    reload(reloaded);
    QCOMPARE(listedIds(reloaded), (QList<quint64>{0x3005}));
    Helper::instance().setSetting("selectedApp", 0);
}

void TestMeasurementController::hostMeasurementKeepsItsStoredRecord_data()
{
    QTest::addColumn<int>("storedType");
    // Both rows run under edition 0, so the first stored type matches the edition and the second
    // does not.
    QTest::newRow("not listed yet, as while a reload runs") << 0;
    QTest::newRow("of another edition") << 2;
}

// A download asks for a host measurement that is not listed while its record is stored: the
// record's fields stay, nothing empty is written over them.
void TestMeasurementController::hostMeasurementKeepsItsStoredRecord()
{
    QFETCH(int, storedType);
    {
        // This object is gone before the controller exists, which leaves the file as the only
        // source of the fields checked later.
        Measurement stored(nullptr, 0x3006);
        stored.setMeasurementType(storedType);
        stored.setLabel("kept");
        stored.setStartTime(kBase);
        stored.addDevice(0xbe01);
        stored.setDeviceUploaded(0xbe01);
        QVERIFY(stored.saveToDiskImmediate());
    }
    MeasurementController controller;
    controller.addMeasurementOnHost(0x3006);
    processDeferredDeletes();
    Measurement* made = controller.getMeasurement(0x3006);
    QVERIFY(made);
    // In the second row the record was stored with type 2: the listed object takes the edition's
    // type while its label and upload state survive.
    QCOMPARE(made->getMeasurementType(), 0);
    QCOMPARE(made->getLabel(), QString("kept"));
    QVERIFY(made->isDeviceUploaded(0xbe01));

    // A separate object reads the file again, because the checks above only cover the controller's
    // copy in memory.
    Measurement reread(nullptr, 0x3006);
    QVERIFY(reread.loadFromDisk());
    QCOMPARE(reread.getLabel(), QString("kept"));
    QCOMPARE(reread.getStartTime(), kBase);
    QCOMPARE(reread.getDeviceSerials(), (QList<quint64>{0xbe01}));
}

void TestMeasurementController::foundOnSensorOnce()
{
    MeasurementController controller;
    QSignalSpy found(&controller, &MeasurementController::newMeasurementFound);
    controller.foundCompleteMeasurement(0xbe01, 0x44, 0x100, 0x1ff);
    // The same report a second time must neither emit the signal nor add a row.
    controller.foundCompleteMeasurement(0xbe01, 0x44, 0x100, 0x1ff);
    QCOMPARE(found.count(), 1);
    QCOMPARE(controller.getMeasurementsModelForDevice(0xbe01)->rowCount(), 1);
    Measurement* m = controller.getDeviceMeasurement(0xbe01, 0x44);
    QVERIFY(m);
    QCOMPARE(m->getDeviceStopAddress(0xbe01), quint32(0x1ff));
    QCOMPARE(controller.getDeviceMeasurementAt(0xbe01, 0), m);
    // An index past the end, an unknown sensor and an unknown id for a sensor all have to give
    // null instead of a new entry.
    QVERIFY(!controller.getDeviceMeasurementAt(0xbe01, 1));
    QVERIFY(!controller.getDeviceMeasurementAt(0xbe02, 0));
    QVERIFY(!controller.getDeviceMeasurement(0xbe02, 0x44));
}

void TestMeasurementController::trackReportsForKnownMeasurements()
{
    MeasurementController controller;
    controller.addMeasurementOnHost(0x55);
    // Watches that the first two reports stay silent: one names a listed measurement but has 0 as
    // its fourth argument, the other has 2 there but names a measurement that is not listed. Only
    // the third meets both conditions.
    QSignalSpy changed(&controller, &MeasurementController::DeviceTrackListChanged);
    controller.DeviceTrackFound(0xbe03, 0x55, 272, 0, 1, 0); // not transferred
    controller.DeviceTrackFound(0xbe03, 0x99, 272, 2, 1, 0); // unknown measurement
    QCOMPARE(changed.count(), 0);
    controller.DeviceTrackFound(0xbe03, 0x55, 272, 2, 1, 0);
    QCOMPARE(changed.count(), 1);
    // Here the measurement id comes first and the sensor second, the reverse of
    // DeviceTrackFound(). Both are numbers, so a swapped call would still compile.
    TrackList* list = controller.getTrackList(0x55, 0xbe03);
    QVERIFY(list);
    QCOMPARE(list->getTrackIds(), (QList<quint16>{272}));
    controller.BaseFrequencyFound(0xbe03, 0x55, 50);
    QCOMPARE(controller.getMeasurement(0x55)->getSamplingRate(), quint16(50));
    controller.uploadPageDone(0xbe03, 0x99, 7, 0.5f); // unknown: nothing happens
    // Progress for an unlisted measurement must not create a track list as a side effect.
    QVERIFY(!controller.getTrackList(0x99, 0xbe03));
}

void TestMeasurementController::scanMeasurementSkipsZeroAndListed()
{
    Measurement stored(nullptr, 0x66);
    QVERIFY(stored.saveToDiskImmediate());
    MeasurementController controller;
    controller.scanMeasurement(0);
    QCOMPARE(controller.getMeasurements().size(), 0);
    controller.scanMeasurement(0x66);
    // The record is already listed from the first call, so the list must stay at one entry.
    controller.scanMeasurement(0x66);
    QCOMPARE(listedIds(controller), (QList<quint64>{0x66}));

    // No record, or one cut short: nothing is listed, and the stored bytes stay as they are.
    controller.scanMeasurement(0x67);
    // Only 18 bytes, too short to load as a record. They are kept in a variable so that the file
    // can be compared byte for byte afterwards.
    const QByteArray cut = QByteArray::fromHex("0000000001343c2d00000000000000680000");
    QFile file(m_data + "68.pwm");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cut);
    file.close();
    controller.scanMeasurement(0x68);
    // Deletes objects discarded by the failed scans first, so that anything they might do to the
    // files on destruction has happened before the files are checked.
    processDeferredDeletes();
    QCOMPARE(listedIds(controller), (QList<quint64>{0x66}));
    // Scanning an id without a record must not leave a new file behind.
    QVERIFY(!QFile::exists(m_data + "67.pwm"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), cut);
}

// Imports an archive that mixes entries pointing outside the data folder with ordinary ones. The
// former must leave nothing behind, while the ordinary ones are still extracted.
void TestMeasurementController::archiveEntriesStayInsideData()
{
    const QString root = m_env.storageRoot();
    const QString zip = m_env.home() + "/sample.zip";
    Measurement inside(nullptr, 0x77);
    QByteArray record;
    {
        QVERIFY(inside.saveToDiskImmediate());
        QFile file(inside.getAbsoluteFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        record = file.readAll();
        // The bytes of a genuine record are kept and its file is removed, so 77.pwm can only
        // return by being extracted from the archive.
        QVERIFY(file.remove());
    }
    // Each of the first three names leaves the folder in its own way. "../x" climbs directly;
    // "sub/../../y" enters sub, returns to the data folder and then climbs one more level, so a
    // check of the first characters alone would miss it; the third is an absolute path.
    QVERIFY(writeZip(zip, {{"../x", "escape"},
                           {"sub/../../y", "escape"},
                           {"/tmp/varnel-abs-entry", "escape"},
                           {"77.pwm", record},
                           {"77/notes.txt", "inside"}}));
    // Taken after the archive is written, so the archive itself cannot show up as a difference.
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    MeasurementController controller;
    QSignalSpy extracted(&controller, &MeasurementController::extractedSampleData);
    controller.importSampleData(zip);
    QCOMPARE(extracted.count(), 1);
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFile::exists(root + "x"));
    QVERIFY(!QFile::exists(root + "y"));
    QVERIFY(!QFile::exists("/tmp/varnel-abs-entry"));
    QVERIFY(QFile::exists(m_data + "77/notes.txt"));
    // Reading the folder again shows that the extracted record is usable and not merely present.
    reload(controller);
    QCOMPARE(listedIds(controller), (QList<quint64>{0x77}));
}

void TestMeasurementController::sampleDataMissing()
{
    MeasurementController controller;
    QSignalSpy extracted(&controller, &MeasurementController::extractedSampleData);
    // With an archive there the load could succeed, and the checks for the missing case would mean
    // nothing.
    if (QFile::exists(QCoreApplication::applicationDirPath() + "/sampledata.zip"))
        QSKIP("a sample archive lies beside the test program");
    controller.loadSampleData();
    // Gives a queued signal the chance to arrive before the count is expected to be zero.
    QCoreApplication::processEvents();
    QCOMPARE(extracted.count(), 0);
    QCOMPARE(controller.getMeasurements().size(), 0);
}

void TestMeasurementController::controllerFreesWhatItLists()
{
    // The host's list and each sensor's list go with the controller.
    auto controller = std::make_unique<MeasurementController>();
    controller->addMeasurementOnHost(0x7001);
    // Weak pointers are taken while the controller is alive, since it cannot be asked for these
    // objects after its destruction.
    QPointer<Measurement> onHost = controller->getMeasurement(0x7001);
    QVERIFY(onHost);
    controller->foundCompleteMeasurement(0xa1, 0x7002, 10, 20);
    QPointer<Measurement> onSensor = controller->getDeviceMeasurementAt(0xa1, 0);
    QVERIFY(onSensor);
    QPointer<MeasurementsModel> sensorList = controller->getMeasurementsModelForDevice(0xa1);

    controller.reset();
    // Covers objects that are released through deleteLater() rather than directly in the
    // destructor.
    processDeferredDeletes();
    QVERIFY(!onHost);
    QVERIFY(!onSensor);
    QVERIFY(!sensorList);
}

void TestMeasurementController::reloadLeavesARunningDownloadAlone_data()
{
    // Chooses who disturbs the download: true reloads the controller that lists the measurement,
    // false lets a second object with the same id load the record and try to restore set-aside
    // data.
    QTest::addColumn<bool>("sameController");
    QTest::newRow("reload of the list") << true;
    QTest::newRow("another object read of the record") << false;
}

void TestMeasurementController::reloadLeavesARunningDownloadAlone()
{
    // A download has set the sensor's stored data aside and writes the new ones in place; a reload
    // (a sync's, a screen's) neither takes the live set-aside for one a program end left nor
    // lists a second object that knows nothing of the download.
    QFETCH(bool, sameController);
    constexpr quint64 kId = 0x1a2b;
    // The folder carries the id in hexadecimal, and the sensor 0xb appears in the paths below as
    // "b".
    const QString folder = m_data + "1a2b";
    {
        Measurement m(nullptr, kId);
        m.addDevice(0xb);
        m.setDeviceUploaded(0xb);
        QVERIFY(m.saveToDiskImmediate());
    }
    QVERIFY(writeFile(folder + "/b/110/old.bin", "old samples"));
    QVERIFY(writeFile(folder + "/1a2b_b.pwt", "old list"));
    MeasurementController controller;
    reload(controller);
    Measurement* x = controller.getMeasurement(kId);
    QVERIFY(x);
    {
        // Stays in scope for the whole simulated download, from setting the old data aside until
        // that data is dropped.
        MeasurementUse hold(x);
        // Has to come before the new files are written, because the new track list uses the same
        // file name as the old one.
        QVERIFY(x->setAsideDataForDevice(0xb));
        QVERIFY(writeFile(folder + "/b/110/new.bin", "new samples"));
        QVERIFY(writeFile(folder + "/1a2b_b.pwt", "new list"));
        // Records names and contents in mid-download; the reload or the second object must leave
        // precisely this state.
        const QMap<QString, QByteArray> written = storedFilesBelow(folder);
        if (sameController) {
            reload(controller);
            // Compares pointers, not ids: the reload must keep the very object that runs the
            // download, not list a fresh one for the same record.
            QCOMPARE(controller.getMeasurement(kId), x);
        } else {
            Measurement other(nullptr, kId);
            QVERIFY(other.loadFromDisk());
            other.restoreLeftAsideData();
        }
        QCOMPARE(storedFilesBelow(folder), written);
        // The download ends well, through whichever object is listed now.
        controller.getMeasurement(kId)->dropSetAsideData(0xb);
    }
    // Only the new data remains: old.bin is gone and the list file holds the new content.
    const QMap<QString, QByteArray> expected { { "/1a2b_b.pwt", "new list" }, { "/b/110/new.bin", "new samples" } };
    QCOMPARE(storedFilesBelow(folder), expected);
    // Looks at the folder's direct entries, directories included, so a leftover set-aside
    // directory would be noticed even if it were empty.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({ "1a2b_b.pwt", "b" }));
}

// Provides a main() with a QCoreApplication, enough for posted events and timers without a
// display. The moc include after it is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestMeasurementController)
#include "tst_measurementcontroller.moc"
