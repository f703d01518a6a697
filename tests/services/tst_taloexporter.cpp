// The TALO run exporter against hand-written golden files: the files of a kit, the header of the
// run, sample numbers and times counted from the run's first tag and start, tags as splits; and
// the measurement's export driver, which waits for every file of the kit.
#include "editionexporters.h"
#include "editionkits.h"
#include "exportfiles.h"
#include "helper.h"
#include "measurement.h"
#include "notificationhub.h"
#include "poolwait.h"
#include "settingsdefaults.h"
#include "taloexporter.h"
#include "talokit.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"

#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

constexpr quint64 kLeft = 0x1a;
constexpr quint64 kRight = 0x1b;
constexpr quint64 kKitId = 0x7a1;
// Given in UTC, so that the start is the same instant whatever time zone the machine is set to.
const QDateTime kStart(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::UTC);

QString exportsPath()
{
    return Helper::instance().getExportsPath();
}

// Registers the device on each call, also for a serial that already has tracks:
// separateFilesAreToldApart adds 273 to the left foot after makeRun gave it 272, and both must
// show up in the export. Callers fill the returned track but do not delete it.
Track* addTrack(Measurement& m, quint64 serial, quint16 id)
{
    m.addDevice(serial);
    return m.getDeviceTrackList(serial)->AddTrack(id, 1, 4, 0);
}

// A run at 100 Hz: the left foot has raw samples a second before the run and after it, the right
// foot only a gyroscope track, the kit the run's tags from its start on.
std::unique_ptr<Measurement> makeRun(quint64 id, bool withRunNumber = true)
{
    // At 100 Hz, sample 100 lies one second after kStart. That is also the run's start time and
    // the place of its first tag, so sample 100 becomes number 0 in the files, sample 0 becomes
    // -100 and sample 150 becomes 50.
    auto m = std::make_unique<Measurement>(nullptr, id);
    m->setMeasurementType(3);
    m->setLabel("Anna K.");
    m->setSamplingRate(100);
    m->setStartTime(kStart);
    m->setStopTime(kStart.addSecs(10));
    // Without the attribute the exporter falls back to run number 0, which shows in the folder and
    // file names.
    if (withRunNumber)
        m->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_NUMBER), 7);
    // Attributes are stored under the decimal text of their enum value, hence the QString::number
    // around each key.
    m->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_DESCRIPTION), "Sprint 1");
    m->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_START_TIME), kStart.addSecs(1));
    Track* raw = addTrack(*m, kLeft, 272);
    raw->addScalarSample(0, 1.0);
    raw->addScalarSample(100, 2.0);
    raw->addScalarSample(150, 3.0);
    addTrack(*m, kRight, 288)->addScalarSample(100, 5.0);
    Track* tags = addTrack(*m, kKitId, 2049);
    tags->AddVariantMapSample(100, { { "text", "3" } });
    // The quote inside the text makes the exporter escape it; driverWaitsForEveryFile checks the
    // result.
    tags->AddVariantMapSample(150, { { "text", "a\"b" } });
    return m;
}

std::unique_ptr<TaloKit> makeKit()
{
    // The kit's id is also the serial that makeRun files the tags under, and the two feet are
    // named by serials in hex text. All three must agree with makeRun, or the kit finds no tracks.
    auto kit = std::make_unique<TaloKit>(kKitId);
    kit->setKitAttribute(TaloKit::ATTR_KIT_NAME, "Kit 1");
    kit->setKitAttribute(TaloKit::ATTR_LEFT_SERIAL, Helper::toHex(kLeft));
    kit->setKitAttribute(TaloKit::ATTR_RIGHT_SERIAL, Helper::toHex(kRight));
    return kit;
}

// Built from the kit name with its blank replaced, the run number, the date as day, month and
// year, and the time of the run. 100001 is 10:00:01, the run's own start, not the measurement's
// 10:00:00.
const QString kFolder = QStringLiteral("Export_Kit_1_Run7_010326_100001/");
const QString kName = QStringLiteral("Kit_1_Run7_010326_100001");

} // namespace

class TestTaloExporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void kitFilesMatchGoldens();
    void timeFormatAndMissingRunValues();
    void separateFilesAreToldApart();
    void kitMismatchAndNoKit();
    void driverWaitsForEveryFile();

private:
    TestEnv m_env;
    // The installed exporters get this hub's address in initTestCase, so it has to live as long as
    // the whole test object.
    NotificationHub m_notifications;
};

void TestTaloExporter::initTestCase()
{
    ExportFiles::prepareProcess();
    QVERIFY(m_env.isValid());
    // Lets a Measurement* travel as a signal argument through signal spies and queued connections.
    qRegisterMetaType<Measurement*>();
    EditionExporters::install(m_env.helper(), &m_notifications);
    EditionKits::install();
}

void TestTaloExporter::init()
{
    Helper& helper = Helper::instance();
    // The TALO edition's settings, as its build forces them.
    helper.setSetting("selectedApp", 3);
    // Two tests change this setting or the time format. Qt Test calls init before each test
    // function, so their changes do not reach the next one.
    helper.setSetting("Exporter/exportSeparateCSVFiles", false);
    helper.setSetting("timeFormat", "hh:mm:ss");
    SettingsDefaults::applyEditionSettings(helper, QStringLiteral("TALO"));
    SettingsDefaults::setDefaultSettings(helper, QStringLiteral("TALO"));
}

void TestTaloExporter::cleanup()
{
    // Pool threads may still be writing into the exports folder, so they have to end before it is
    // removed. If they do not, QVERIFY returns here and the folder stays.
    QVERIFY(waitForPools(30000));
    QDir(exportsPath()).removeRecursively();
}

void TestTaloExporter::kitFilesMatchGoldens()
{
    auto m = makeRun(0x3a1);
    auto kit = makeKit();
    TaloExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setSampleLookupTolerance(0);
    exporter.setRowMode(0);
    // The right foot has no raw accelerometer samples: no file of its own.
    QCOMPARE(exporter.prepareExportedDevices(kit.get()), 2);
    QSignalSpy done(&exporter, &Exporter::exportDone);
    QVERIFY(exporter.exportMeasurement(kKitId));
    // Counted without waiting: both signals must have come before exportMeasurement returned.
    QCOMPARE(done.count(), 2);
    // The lists are compared in order, and '.' sorts before '_', so the kit's own file comes ahead
    // of the left foot's.
    QCOMPARE(ExportFiles::filesBelow(exportsPath()),
             (QStringList{ kFolder + kName + ".csv", kFolder + kName + "_Left.csv" }));
    QCOMPARE(ExportFiles::read(exportsPath() + kFolder + kName + "_Left.csv"),
             ExportFiles::golden("services/data/taloexport/talo_left.csv", ExportFiles::buildFill()));
    QCOMPARE(ExportFiles::read(exportsPath() + kFolder + kName + ".csv"),
             ExportFiles::golden("services/data/taloexport/talo_kit.csv", ExportFiles::buildFill()));
}

void TestTaloExporter::timeFormatAndMissingRunValues()
{
    Helper::instance().setSetting("timeFormat", "h:mm:ss");
    auto m = makeRun(0x3a2, false);
    // Overwrites the description set by makeRun with an empty one, which the exporter prints as
    // "(no description)".
    m->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_DESCRIPTION), QString());
    // Each expected time is the sample number divided by 100 Hz: -100 gives -1.000 s and 50 gives
    // 0.500 s. The single hour digit comes from the "h:mm:ss" set above.
    auto kit = makeKit();
    TaloExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setSampleLookupTolerance(0);
    exporter.setRowMode(0);
    QCOMPARE(exporter.prepareExportedDevices(kit.get()), 2);
    QVERIFY(exporter.exportMeasurement(kKitId));
    const QString folder = "Export_Kit_1_Run0_010326_100001/";
    const QString left = exportsPath() + folder + "Kit_1_Run0_010326_100001_Left.csv";
    const QByteArray text = ExportFiles::read(left);
    QVERIFY2(text.contains("Run Description:\t(no description)\r\n"), text.constData());
    QCOMPARE(ExportFiles::rowsAfter(text, "SampleNr"),
             (QList<QByteArray>{ "-100\t-0:00:01.000\t1.0000\t", "0\t0:00:00.000\t2.0000\t",
                                 "50\t0:00:00.500\t3.0000\t" }));
}

void TestTaloExporter::separateFilesAreToldApart()
{
    Helper::instance().setSetting("Exporter/exportSeparateCSVFiles", true);
    auto m = makeRun(0x3a3);
    addTrack(*m, kLeft, 273)->addScalarSample(100, 9.0);
    auto kit = makeKit();
    TaloExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setSampleLookupTolerance(0);
    exporter.setRowMode(0);
    // Still two devices, although five files follow: the files for single tracks come on top of
    // the combined ones and are not counted here.
    QCOMPARE(exporter.prepareExportedDevices(kit.get()), 2);
    QVERIFY(exporter.exportMeasurement(kKitId));
    QCOMPARE(ExportFiles::filesBelow(exportsPath()),
             (QStringList{ kFolder + kName + ".csv", kFolder + kName + "_Left.csv",
                           kFolder + kName + "_Left_AccX.csv", kFolder + kName + "_Left_AccY.csv",
                           kFolder + kName + "_UserTagOne.csv" }));
}

void TestTaloExporter::kitMismatchAndNoKit()
{
    auto m = makeRun(0x3a4);
    auto kit = makeKit();
    TaloExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    QCOMPARE(exporter.prepareExportedDevices(nullptr), 0);
    QCOMPARE(exporter.prepareExportedDevices(kit.get()), 2);
    QSignalSpy done(&exporter, &Exporter::exportDone);
    // An id other than the prepared kit's is turned down before anything is written or reported.
    QVERIFY(!exporter.exportMeasurement(kKitId + 1));
    QCOMPARE(done.count(), 0);
    QVERIFY(ExportFiles::filesBelow(exportsPath()).isEmpty());
}

void TestTaloExporter::driverWaitsForEveryFile()
{
    auto m = makeRun(0x3a5);
    // With raw samples the right foot now gets a file of its own.
    addTrack(*m, kRight, 272)->addScalarSample(100, 4.0); // now three files
    auto source = makeKit();
    QVERIFY(m->createKitForDevice(source.get()));
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressIO);
    QSignalSpy done(m.get(), &Measurement::allExportsDone);
    QStringList filesAtFirstReport;
    // Lists the folder at the moment of the report. Looking only afterwards could not tell a
    // report that came too early from one that waited for the last file.
    connect(m.get(), &Measurement::allExportsDone, this, [&] {
        if (filesAtFirstReport.isEmpty())
            filesAtFirstReport = ExportFiles::filesBelow(exportsPath());
    });
    m->Export();
    // Read before the event loop runs again: one each for the kit, the left and the right foot.
    QCOMPARE(m->getExportCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCOMPARE(filesAtFirstReport,
             (QStringList{ kFolder + kName + ".csv", kFolder + kName + "_Left.csv", kFolder + kName + "_Right.csv" }));
    // The tag a"b ends the last row, put in quotes and with its inner quote doubled.
    QVERIFY(ExportFiles::read(exportsPath() + kFolder + kName + ".csv").endsWith("\"a\"\"b\"\t\r\n"));
    // The exporter goes after its run; no further report comes.
    QTRY_COMPARE_WITH_TIMEOUT(m->findChildren<Exporter*>().size(), 0, 30000);
    QCOMPARE(done.count(), 1);
    int finished = 0;
    for (const QList<QVariant>& report : qAsConst(progress))
        finished += report.at(0).toString() == "Done Exporting measurement" ? 1 : 0;
    QCOMPARE(finished, 1);
}

// A QCoreApplication is enough here. The moc output is included below because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestTaloExporter)
#include "tst_taloexporter.moc"
