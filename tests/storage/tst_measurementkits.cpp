#include "exporter.h"
#include "helper.h"
#include "measurement.h"
#include "measurementkit.h"
#include "measurementsmodel.h"
#include "poolwait.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"

#include <QtTest>

#include <QDataStream>
#include <QThreadPool>

#include <memory>

namespace {

// A kit of the measurement's view: id, a state (attribute 0) and a stored record.
class TestKit : public MeasurementKit
{
    Q_OBJECT
public:
    // The id goes both into the kit's own field and to the base through setId, so the two agree
    // from the start. The state is set without a signal, unlike in setState.
    explicit TestKit(quint64 id = 0, int state = 0)
        : m_kitId(id)
    {
        setId(id);
        m_state = state;
    }
    quint64 getKitId() const override { return m_kitId; }
    // Attribute 0 is the one the kit factory copies; another number gives an invalid variant,
    // which reads as 0 through toInt.
    QVariant getKitAttribute(int attribute) const override { return attribute == 0 ? QVariant(m_state) : QVariant(); }
    // States are compared as ordered numbers: a kit in state 3 also meets a request for 1, 2 or 3,
    // but not for 4.
    bool isStateAtLeast(int kitState, int requested) const override { return kitState >= requested; }
    void setInMeasurement(bool in) override { m_in = in; }
    void setStoragePath(const QString& folder) override { m_folder = folder; }
    QString getLabel() const override { return QStringLiteral("kit"); }
    // The name is the id in hex, without a suffix. Id 0xabc gives "abc", and with getSuffix the
    // file becomes abc.tkit, which createKitTwiceAndRemove looks for on disk.
    QString generateFileName() const override { return Helper::toHex(m_kitId); }
    QString storagePath() const override { return m_folder; }
    QString getTypeName() const override { return QStringLiteral("Kit"); }
    QString getSuffix() const override { return QStringLiteral("tkit"); }
    // Reads the fields in the order and widths that writeToStream uses: 64 bits of id, then 32
    // bits of state. Changing one side alone would shift what the other reads. The id is also
    // handed to setId, because a kit made by the factory for loading starts with id 0.
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override
    {
        qint64 id = 0;
        qint32 state = 0;
        stream >> id >> state;
        m_kitId = quint64(id);
        setId(m_kitId);
        m_state = state;
        return completeRead(stream, this, inPlace, loaded, [this] { emit measurementKitLoaded(this); });
    }
    // The casts pin the stored widths, so the record does not depend on the size of int. An id
    // above the signed range survives, since reading casts it back to unsigned.
    void writeToStream(QDataStream& stream) override { stream << qint64(m_kitId) << qint32(m_state); }

    // Emits persistentChanged but does not itself raise the measurement's status; the tests call
    // updateMeasurementStatus afterwards and check its return value.
    void setState(int state)
    {
        m_state = state;
        emit persistentChanged(this);
    }
    // Public so that a test can see what the measurement told the kit when it attached it.
    bool m_in = false;
    QString m_folder;

private:
    quint64 m_kitId = 0;
    int m_state = 0;
};

// An exporter that counts its runs and reports; a run can stay in its pool task a while after its
// report, as a busy machine leaves it, and an exporter notes if it goes while its run is still there.
class CountingExporter : public Exporter
{
public:
    using Exporter::Exporter;
    // Runs with the flag still raised if the exporter is destroyed between the start and the end
    // of exportMeasurement. The note goes into a static because the object itself is about to be
    // gone.
    ~CountingExporter() override
    {
        if (m_inRun.loadAcquire())
            goneDuringRun.storeRelease(1);
    }
    // Static because the measurement creates the exporters through the factory and the tests hold
    // no pointer to them. Atomic because runs may overlap in pool threads while the test thread
    // reads.
    static QAtomicInt runs;
    static QAtomicInt tailMs;
    static QAtomicInt goneDuringRun;
    // The order matters. The flag goes up first, and the run is counted before the report, so a
    // test woken by the last report already sees the full count. The sleep comes after the report,
    // which opens the gap in which the exporter's lifetime is tested; the flag drops last.
    bool exportMeasurement(quint64 target) override
    {
        m_inRun.storeRelease(1);
        runs.fetchAndAddOrdered(1);
        emit exportDone(m_measurement, target);
        QThread::msleep(tailMs.loadAcquire());
        m_inRun.storeRelease(0);
        return true;
    }

private:
    QAtomicInt m_inRun;
};
QAtomicInt CountingExporter::runs;
QAtomicInt CountingExporter::tailMs;
QAtomicInt CountingExporter::goneDuringRun;

} // namespace

class TestMeasurementKits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void kitStateTable_data();
    void kitStateTable();
    void statusOnlyRises();
    void createKitTwiceAndRemove();
    void kitsReloadFromTheirFiles();
    void kitsGoWithTheMeasurement();
    void firstKitIdText();
    void genericExportOverThreeListsCompletesOnce();
    void exportWithSelectionCountsStartedRuns();
    void exportThatStartsNothingFinishesAtOnce_data();
    void exportThatStartsNothingFinishesAtOnce();
    void leftOutTracksFollowSelection();
    void exportersOutliveTheirRuns_data();
    void exportersOutliveTheirRuns();
    void deleteWaitsForTheExport();

private:
    static void addKit(Measurement& m, quint64 id, int state);
    TestEnv m_env;
};

void TestMeasurementKits::initTestCase()
{
    QVERIFY(m_env.isValid());
    // The first function makes a blank kit for loading, which readFromStream then fills. The
    // second makes the copy that a measurement keeps, taking id and state 0 from the source
    // through the public interface.
    MeasurementKit::setFactory([](int) { return new TestKit(); },
                               [](int, const MeasurementKit* source) {
                                   auto* copy = new TestKit(source->getKitId(),
                                                            source->getKitAttribute(0).toInt());
                                   return copy;
                               });
    Exporter::setFactory([](int, Measurement* m, QObject* parent) { return new CountingExporter(m, parent); });
}

void TestMeasurementKits::init()
{
    // createKitTwiceAndRemove switches to another edition, so the setting is put back before each
    // test and no test depends on the one before it.
    Helper::instance().setSetting("selectedApp", 3);
    CountingExporter::runs = 0;
    CountingExporter::tailMs = 0;
    CountingExporter::goneDuringRun = 0;
}

void TestMeasurementKits::addKit(Measurement& m, quint64 id, int state)
{
    // The source lives on the stack and ends with this call; what stays in the measurement is the
    // factory's copy.
    TestKit source(id, state);
    QVERIFY(m.createKitForDevice(&source));
}

void TestMeasurementKits::kitStateTable_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expected");
    QTest::newRow("no kits") << QList<int>{} << 1 << int(Measurement::STATUS_NONE);
    // With 2 asked, 3 >= 2 holds and 1 >= 2 does not, so one kit of two is there: partly. Asking
    // for 1 in the next row makes both hold.
    QTest::newRow("3 and 1, asked 2") << QList<int>{3, 1} << 2 << int(Measurement::STATUS_PARTLY);
    QTest::newRow("3 and 1, asked 1") << QList<int>{3, 1} << 1 << int(Measurement::STATUS_COMPLETELY);
    QTest::newRow("0 and 1, asked 2") << QList<int>{0, 1} << 2 << int(Measurement::STATUS_NONE);
    QTest::newRow("one kit in state") << QList<int>{4} << 4 << int(Measurement::STATUS_COMPLETELY);
}

void TestMeasurementKits::kitStateTable()
{
    QFETCH(QList<int>, states);
    QFETCH(int, asked);
    QFETCH(int, expected);
    Measurement m(nullptr, 0x71);
    // Ids run 0x100, 0x101 and so on, because a second kit with the same id would be refused.
    for (int i = 0; i < states.size(); ++i)
        addKit(m, 0x100 + quint64(i), states.at(i));
    QCOMPARE(m.isInKitStateQML(asked), expected);
}

void TestMeasurementKits::statusOnlyRises()
{
    Measurement m(nullptr, 0x72);
    QVERIFY(!m.updateMeasurementStatus()); // no kits: stays pending
    addKit(m, 0x1, 0);
    addKit(m, 0x2, 0);
    auto* a = qobject_cast<TestKit*>(m.getKit(0x1));
    auto* b = qobject_cast<TestKit*>(m.getKit(0x2));
    QVERIFY(a && b);
    // Attached after the kits are in, so the final count covers just the changes made below.
    QSignalSpy changed(&m, &Measurement::measurementStatusChanged);
    QVERIFY(!m.updateMeasurementStatus());
    // One kit at 2 is enough although the other stays at 0. The second update call returns false
    // because nothing moved since the first.
    a->setState(2); // some stopped: active
    QVERIFY(m.updateMeasurementStatus());
    QCOMPARE(int(m.getStatus()), int(Measurement::MEASUREMENT_ACTIVE));
    QVERIFY(!m.updateMeasurementStatus());
    a->setState(3); // some uploaded: finished
    QVERIFY(m.updateMeasurementStatus());
    QCOMPARE(int(m.getStatus()), int(Measurement::MEASUREMENT_FINISHED));
    a->setState(0); // back down: the status stays
    QVERIFY(!m.updateMeasurementStatus());
    QCOMPARE(int(m.getStatus()), int(Measurement::MEASUREMENT_FINISHED));
    // Two rises, pending to active and active to finished, give two signals; the calls that
    // returned false added none.
    QCOMPARE(changed.count(), 2);

    Measurement direct(nullptr, 0x73); // pending straight to finished
    addKit(direct, 0x3, 3);
    QVERIFY(direct.updateMeasurementStatus());
    QCOMPARE(int(direct.getStatus()), int(Measurement::MEASUREMENT_FINISHED));
}

void TestMeasurementKits::createKitTwiceAndRemove()
{
    Measurement m(nullptr, 0x74);
    QSignalSpy kits(&m, &Measurement::numberOfKitsChanged);
    QSignalSpy deleted(&m, &Measurement::kitInMeasurementDeleted);
    TestKit source(0xabc, 1);
    auto* copy = qobject_cast<TestKit*>(m.createKitForDevice(&source));
    QVERIFY(copy);
    QVERIFY(copy->m_in);
    QCOMPARE(copy->m_folder, m.dataFolder());
    // The kit's file is there as soon as the kit is created; no save of the measurement was asked
    // for.
    QVERIFY(QFile::exists(m.dataFolder() + "/abc.tkit"));
    // A second kit with the same id yields null and no further numberOfKitsChanged.
    QVERIFY(!m.createKitForDevice(&source));
    QCOMPARE(kits.count(), 1);
    // Kits are removed by their id in hex text. An unknown id changes nothing and signals nothing.
    m.removeKit("def"); // not in the measurement
    QCOMPARE(kits.count(), 1);
    QCOMPARE(deleted.count(), 0);
    m.removeKit("abc");
    QCOMPARE(kits.count(), 2);
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(m.getNumberOfKits(), 0);
    QVERIFY(!m.getKit(0xabc));
    // Removal detaches the kit but leaves the object alive, so it can be deleted here. Left alone
    // it would go with the measurement, as kitsGoWithTheMeasurement checks.
    delete copy;

    Helper::instance().setSetting("selectedApp", 2); // an edition without kits
    // The id is free again after the removal, so the null comes from the edition. The kit count is
    // still expected to read 1 here.
    QVERIFY(!m.createKitForDevice(&source));
    QCOMPARE(m.getNumberOfKits(), 1);
}

void TestMeasurementKits::kitsReloadFromTheirFiles()
{
    Measurement m(nullptr, 0x75);
    addKit(m, 0x11, 2);
    addKit(m, 0x12, 3);
    QVERIFY(m.saveToDiskImmediate());

    Measurement reread(nullptr, 0x75);
    QVERIFY(reread.loadFromDisk());
    // After loadFromDisk the ids are known; the kit objects come with loadKitsForMeasurement.
    QCOMPARE(reread.getKitIds(), (QList<quint64>{0x11, 0x12}));
    QVERIFY(reread.loadKitsForMeasurement());
    QCOMPARE(reread.getKitList()->size(), 2);
    QVERIFY(reread.getKit(0x12));
    QCOMPARE(reread.getKit(0x12)->getKitAttribute(0).toInt(), 3);
    // Kit 0x12 is at 3 and kit 0x11 at 2, so a request for 3 is met by one of the two.
    QCOMPARE(reread.isInKitStateQML(3), int(Measurement::STATUS_PARTLY));
    // Loading again replaces the attached kits instead of adding to them.
    QVERIFY(reread.loadKitsForMeasurement());
    QCOMPARE(reread.getKitList()->size(), 2);
}

// The kits a measurement made, read or had removed go with it; a kit with an owner of its own stays
// with that owner.
void TestMeasurementKits::kitsGoWithTheMeasurement()
{
    auto* m = new Measurement(nullptr, 0x76);
    TestKit source(0x21, 1);
    TestKit second(0x22, 1);
    // A QPointer turns null when its object is destroyed, which lets the checks after the delete
    // ask whether a kit is gone without touching it.
    QPointer<MeasurementKit> attached = m->createKitForDevice(&source);
    QPointer<MeasurementKit> removed = m->createKitForDevice(&second);
    QVERIFY(attached && removed);
    m->removeKit("22");
    QVERIFY(removed);
    QObject owner;
    QPointer<TestKit> owned = new TestKit(0x23, 1);
    // The parent is set before addKit, so the measurement receives a kit that already has an
    // owner.
    owned->setParent(&owner);
    m->addKit(owned);
    QVERIFY(m->saveToDiskImmediate());
    delete m;
    QVERIFY(!attached);
    QVERIFY(!removed);
    QVERIFY(owned);
    QCOMPARE(owned->parent(), &owner);

    auto* reread = new Measurement(nullptr, 0x76);
    QVERIFY(reread->loadFromDisk());
    QVERIFY(reread->loadKitsForMeasurement());
    // One kit is expected back, although both 0x21 and 0x23 were attached at the save.
    QCOMPARE(reread->getKitList()->size(), 1);
    QPointer<Storable> loaded = reread->getKitList()->first();
    delete reread;
    QVERIFY(!loaded);
}

void TestMeasurementKits::firstKitIdText()
{
    Measurement m(nullptr, 0x76);
    // The text is "0" with no kits. The measurement shares its id with the previous test but is
    // not loaded from disk, so it starts empty.
    QCOMPARE(m.getFirstKitIdInMeasurementString(), QStringLiteral("0"));
    addKit(m, 0xfe, 0);
    QCOMPARE(m.getFirstKitIdInMeasurementString(), QStringLiteral("fe"));
}

static void addTrackLists(Measurement& m, const QList<quint64>& serials)
{
    for (quint64 serial : serials) {
        // Asking for a serial the measurement has not seen must still return a list. Each list
        // gets tracks 272 and 273, the numbers leftOutTracksFollowSelection relies on.
        TrackList* list = m.getDeviceTrackList(serial);
        QVERIFY(list);
        QVERIFY(list->AddTrack(272, 1, 2, 0));
        QVERIFY(list->AddTrack(273, 1, 2, 0));
    }
}

void TestMeasurementKits::genericExportOverThreeListsCompletesOnce()
{
    Measurement m(nullptr, 0x77);
    m.setMeasurementType(0);
    addTrackLists(m, {0xa1, 0xa2, 0xa3});
    QSignalSpy done(&m, &Measurement::allExportsDone);
    m.Export();
    // One run per track list, and the number stands as soon as Export returns, before the wait
    // below.
    QCOMPARE(m.getExportCount(), 3);
    // The wait keeps the event loop turning, so that reports from other threads can be delivered.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCOMPARE(CountingExporter::runs.loadAcquire(), 3);
    QCOMPARE(m.getExportsDone(), 3);
    // No further report arrives after the last run.
    QCoreApplication::processEvents();
    QCOMPARE(done.count(), 1);
    m.countExportsDone(&m, 0); // a late extra report is only logged
    QCOMPARE(done.count(), 1);
}

void TestMeasurementKits::exportWithSelectionCountsStartedRuns()
{
    Measurement m(nullptr, 0x78);
    addTrackLists(m, {0xb1, 0xb2, 0xb3});
    QSignalSpy done(&m, &Measurement::allExportsDone);
    // One listed sensor and one without a track list: one run, and it completes the export.
    m.Export(QSet<quint64>{0xb2, 0xdead});
    // 0xdead has no track list and so must not be counted. If it were, the export would wait for a
    // report that no run sends.
    QCOMPARE(m.getExportCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCOMPARE(CountingExporter::runs.loadAcquire(), 1);
}

void TestMeasurementKits::exportThatStartsNothingFinishesAtOnce_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withKitId");
    QTest::newRow("generic, no track lists") << 0 << false;
    QTest::newRow("SOLKA, kit not attached") << 1 << true;
    QTest::newRow("TALO, kit not attached") << 3 << true;
    QTest::newRow("DARNOW, no devices") << 5 << false;
}

void TestMeasurementKits::exportThatStartsNothingFinishesAtOnce()
{
    QFETCH(int, type);
    QFETCH(bool, withKitId);
    Measurement m(nullptr, 0x79);
    m.setMeasurementType(type);
    if (withKitId) {
        // Kit 5 is added and removed again, so the saved measurement knows kit 6 alone.
        addKit(m, 0x5, 5);
        m.removeKit("5");
        addKit(m, 0x6, 5);
        QVERIFY(m.saveToDiskImmediate());
    }
    Measurement reread(nullptr, 0x79);
    if (withKitId)
        QVERIFY(reread.loadFromDisk()); // the kit id is known, the kit object is not attached
    else
        reread.setMeasurementType(type);
    QSignalSpy done(&reread, &Measurement::allExportsDone);
    reread.Export();
    // Compared without waiting: the signal must have been emitted by the time Export returns, so
    // the spy has to be in place before the call.
    QCOMPARE(done.count(), 1);
    QCOMPARE(reread.getExportCount(), 0);
    QCOMPARE(CountingExporter::runs.loadAcquire(), 0);
}

void TestMeasurementKits::leftOutTracksFollowSelection()
{
    Measurement m(nullptr, 0x7a);
    addTrackLists(m, {0xc1});
    Exporter exporter(&m, nullptr);
    exporter.collectDeviceTracks(0xc1);
    // Collecting puts both tracks on the excluded list; including 272 then takes it off and leaves
    // 273.
    QCOMPARE(exporter.getExcludedTracks().size(), 2);
    exporter.includeTrack(272);
    QCOMPARE(exporter.getExcludedTracks(), (QList<quint32>{273}));
    QCOMPARE(exporter.getSampleLookupTolerance(), qint64(-1));
    QCOMPARE(exporter.getRowMode(), 1);
}

void TestMeasurementKits::exportersOutliveTheirRuns_data()
{
    QTest::addColumn<bool>("deleteMeasurement");
    QTest::newRow("exporters done after their report") << false;
    QTest::newRow("measurement deleted once all reported") << true;
}

void TestMeasurementKits::exportersOutliveTheirRuns()
{
    QFETCH(bool, deleteMeasurement);
    // Keeps each run in its task for 100 ms after its report, so the completion signal arrives
    // while runs are still going.
    CountingExporter::tailMs = 100;
    auto m = std::make_unique<Measurement>(nullptr, 0x7b);
    addTrackLists(*m, {0xd1, 0xd2});
    QSignalSpy done(m.get(), &Measurement::allExportsDone);
    m->Export();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    if (deleteMeasurement) {
        m.reset(); // the runs are still in their pool tasks
    } else {
        // A finished exporter does not stay behind as a child of the measurement.
        QTRY_COMPARE_WITH_TIMEOUT(m->findChildren<Exporter*>().size(), 0, 30000);
    }
    // Right after the reset this catches an exporter destroyed together with the measurement. The
    // check is repeated once the pools are idle, for one that goes later.
    QCOMPARE(CountingExporter::goneDuringRun.loadAcquire(), 0);
    QCOMPARE(CountingExporter::runs.loadAcquire(), 2);
    m.reset();
    QVERIFY(waitForPools(30000));
    QCOMPARE(CountingExporter::goneDuringRun.loadAcquire(), 0);
}

// A user's delete is refused from the export's start until its last report; then it goes through.
void TestMeasurementKits::deleteWaitsForTheExport()
{
    MeasurementsModel model;
    auto* m = new Measurement(nullptr, 0x7c);
    addTrackLists(*m, {0xe1, 0xe2});
    QVERIFY(m->saveToDiskImmediate());
    model.addItem(m);
    QSignalSpy deleted(&model, &MeasurementsModel::measurementDeleted);
    QSignalSpy done(m, &Measurement::allExportsDone);
    m->Export();
    // Besides hiding the warning, ignoreMessage fails the test if the warning does not come, so
    // the reason for the refusal is checked too.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Measurement 7c is not deleted: the measurement is in use"));
    model.deleteMeasurement("7c");
    QCOMPARE(deleted.count(), 0);
    QVERIFY(QFile::exists(m->getAbsoluteFileName()));

    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    // By the time completion is seen, the export has given up its use of the measurement, so the
    // next delete is not refused.
    QCOMPARE(m->useCount(), 0);
    model.deleteMeasurement("7c");
    QCOMPARE(deleted.count(), 1);
    QVERIFY(!QFile::exists(m->getAbsoluteFileName()));
    // The model has let go of the measurement but not freed it, as it has no parent. Waiting for
    // the pools first lets the export tasks finish before the object goes.
    QVERIFY(waitForPools(30000));
    delete m;
}

QTEST_GUILESS_MAIN(TestMeasurementKits)
#include "tst_measurementkits.moc"
