// The DARNOW bed-sensor exporter against a hand-written golden file: its own header, the three
// force and movement tracks in track order with their own look-up tolerances; and the export
// driver's DARNOW path, which runs in the caller's thread.
#include "darnowexporter.h"
#include "editionexporters.h"
#include "exportfiles.h"
#include "helper.h"
#include "measurement.h"
#include "notificationhub.h"
#include "poolwait.h"
#include "settingsdefaults.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"

#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

constexpr quint64 kBed = 0xd1;
const QDateTime kStart(QDate(2026, 3, 1), QTime(22, 0, 0), Qt::UTC);

// Tests append the bare file name to this result, so it has to end with a path separator.
QString exportsPath()
{
    return Helper::instance().getExportsPath();
}

// The recording's label, start and bed id go into the name: "Bed 3" becomes Bed_3, 1 March 2026
// becomes 01-03-26, 22:00:00 becomes 22-00-00 and 0xd1 becomes d1. Recordings 0x5d1, 0x5d2 and
// 0x5d3 all yield this same name, so the recording's own id is not part of it.
const QString kFile = QStringLiteral("Bed_3_01-03-26_22-00-00_d1_d1.csv");

// Builds an eight-hour recording with one device. Without the tracks it still holds track 272, so
// the device's list is not empty; it merely has nothing the exporter wants. The caller owns the
// result.
std::unique_ptr<Measurement> makeNight(quint64 id, bool withTracks)
{
    auto m = std::make_unique<Measurement>(nullptr, id);
    m->setMeasurementType(5);
    m->setLabel("Bed 3");
    m->setSamplingRate(10);
    m->setStartTime(kStart);
    m->setStopTime(kStart.addSecs(8 * 3600));
    m->addDevice(kBed);
    TrackList* list = m->getDeviceTrackList(kBed);
    // A track of another kind that the export leaves out.
    list->AddTrack(272, 1, 4, 0)->addScalarSample(7, 1.0);
    if (!withTracks)
        return m;
    Track* force = list->AddTrack(1798, 1, 4, 0);
    force->addScalarSample(0, 10.0);
    force->addScalarSample(100, 12.5);
    Track* relevant = list->AddTrack(1820, 1, 4, 0);
    // Samples at 49 and 50 sit on either side of the switch-over between the force samples at 0
    // and 100: 49 is nearer to 0, while 50 is equally far from both. Moving either one changes
    // what the golden file has to show.
    relevant->addScalarSample(49, 1.0);
    relevant->addScalarSample(50, 2.0);
    // There is no sample at 0 here, so the track's first value comes late, and that value is a
    // real 0.0 rather than a gap.
    list->AddTrack(1821, 1, 4, 0)->addScalarSample(100, 0.0);
    return m;
}

} // namespace

class TestDarnowExporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fileMatchesGolden();
    void withoutTheTracksHeaderOnly();
    void driverRunsInTheCallersThread_data();
    void driverRunsInTheCallersThread();

private:
    TestEnv m_env;
    NotificationHub m_notifications;
};

void TestDarnowExporter::initTestCase()
{
    ExportFiles::prepareProcess();
    QVERIFY(m_env.isValid());
    // QSignalSpy can only record signal arguments whose type is known to the meta-type system.
    qRegisterMetaType<Measurement*>();
    // Done once for the whole run; the tests that call Measurement::Export rely on it.
    EditionExporters::install(m_env.helper(), &m_notifications);
}

// QtTest calls this before each test function and each data row, so every run starts from the same
// settings.
void TestDarnowExporter::init()
{
    Helper::instance().setSetting("selectedApp", 5);
    SettingsDefaults::setDefaultSettings(Helper::instance(), QStringLiteral("DARNOW"));
}

void TestDarnowExporter::cleanup()
{
    // Pool work must have ended before the folder goes, or a late task could still write into it.
    // If the wait fails, QVERIFY returns and the folder stays.
    QVERIFY(waitForPools(30000));
    // The tests compare the complete list of exported files, so leftovers from one run would fail
    // the next.
    QDir(exportsPath()).removeRecursively();
}

void TestDarnowExporter::fileMatchesGolden()
{
    auto m = makeNight(0x5d1, true);
    DarnowExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    // A spy counts only signals sent after it is built, so it has to exist before the export
    // starts.
    QSignalSpy done(&exporter, &Exporter::exportDone);
    QVERIFY(exporter.exportMeasurement(kBed));
    QCOMPARE(done.count(), 1);
    QCOMPARE(ExportFiles::filesBelow(exportsPath()), QStringList{ kFile });
    QCOMPARE(ExportFiles::read(exportsPath() + kFile),
             ExportFiles::golden("services/data/darnowexport/darnow.csv", ExportFiles::buildFill()));
    QSignalSpy finished(m.get(), &Measurement::exportFinished);
    // The same recording goes through the driver as well; an empty argument 3 means no note was
    // passed on, in contrast to the test without tracks.
    m->Export();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(3).toString(), QString());
}

void TestDarnowExporter::withoutTheTracksHeaderOnly()
{
    auto m = makeNight(0x5d2, false);
    DarnowExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    QSignalSpy done(&exporter, &Exporter::exportDone);
    QSignalSpy noted(&exporter, &Exporter::exportNoted);
    QVERIFY(exporter.exportMeasurement(kBed));
    QCOMPARE(done.count(), 1);
    QByteArray expected = ExportFiles::golden("services/data/darnowexport/darnow.csv", ExportFiles::buildFill());
    // Keeps what comes before the first "SampleNr", so the column title line is not expected in
    // the file either.
    expected.truncate(expected.indexOf("SampleNr"));
    QCOMPARE(ExportFiles::read(exportsPath() + kFile), expected);
    // The user is told why the file holds no rows, with the export's end.
    const QString note = QStringLiteral("The recording holds none of the bed sensor's tracks (sensor %1): its file "
                                        "has the header only.").arg(Helper::toHex(kBed));
    QCOMPARE(noted.count(), 1);
    QCOMPARE(noted.first().at(0).toString(), note);
    QSignalSpy finished(m.get(), &Measurement::exportFinished);
    m->Export();
    QCOMPARE(finished.count(), 1);
    // Missing tracks do not count as a failed export: the note travels in argument 3 while
    // argument 2 stays empty.
    QCOMPARE(finished.first().at(0).toInt(), 1);
    QCOMPARE(finished.first().at(2).toString(), QString());
    QCOMPARE(finished.first().at(3).toString(), note);
}

// QtTest runs the test of the same name once per row, with init and cleanup around each.
void TestDarnowExporter::driverRunsInTheCallersThread_data()
{
    QTest::addColumn<bool>("withDevice");
    QTest::newRow("a bed sensor") << true;
    QTest::newRow("no device") << false;
}

void TestDarnowExporter::driverRunsInTheCallersThread()
{
    QFETCH(bool, withDevice);
    std::unique_ptr<Measurement> m;
    if (withDevice) {
        m = makeNight(0x5d3, true);
    } else {
        // With no device there is nothing to write, yet the driver must still report its end
        // exactly once and leave no file.
        m = std::make_unique<Measurement>(nullptr, 0x5d4);
        m->setMeasurementType(5);
    }
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressIO);
    QSignalSpy done(m.get(), &Measurement::allExportsDone);
    m->Export();
    // Done before Export returns: nothing ran on the pool.
    QCOMPARE(done.count(), 1);
    // Only the final progress report is checked, however many came before it.
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Done Exporting measurement"));
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    QCOMPARE(ExportFiles::filesBelow(exportsPath()), withDevice ? QStringList{ kFile } : QStringList());
    // Delivers anything still queued, so a second, delayed end signal would show up in the count
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(done.count(), 1);
}

QTEST_GUILESS_MAIN(TestDarnowExporter)
#include "tst_darnowexporter.moc"
