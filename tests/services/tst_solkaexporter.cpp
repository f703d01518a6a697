// The SOLKA kit exporter: the files of a processed kit against hand-written golden files, the 2 s
// grid and its look-ups, the raw files, the combined daily report and the statistics file, bad
// kits and tracks, and the measurement's export driver with its unprocessed kits, labels and kit
// names that must not clash.
#include "editionexporters.h"
#include "editionkits.h"
#include "exportfiles.h"
#include "fixturemeasurement.h"
#include "fixturesolkaresults.h"
#include "helper.h"
#include "logcapture.h"
#include "measurement.h"
#include "notificationhub.h"
#include "poolwait.h"
#include "settingsdefaults.h"
#include "solkaexporter.h"
#include "solkakit.h"
#include "testenv.h"
#include "trackids.h"

#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// Serial numbers of the two sensors. Tracks are stored under a sensor's serial and the kit refers
// to them by the same number, so a kit fixture and its track data must be given matching values.
constexpr quint64 kHip = 0x41b0;
constexpr quint64 kBackpack = 0x41b1;
// Turns up in hex as "5a1" in the driver test's file names, where two kits share one name.
constexpr quint64 kKitId = 0x5a1;
// Track ids given as plain numbers: this one is read back as the heart rate column of the 2 s
// file, the next one holds the ratios of the statistics file.
constexpr quint16 kHeartRateFinal = 32991;
constexpr quint16 kKitStatistics = 32988;
// The measurement's start and the export run's start lie on different days, so a mix-up shows: the
// run's time names the folder, the measurement's time goes into the file names and the row dates.
const QDateTime kStart(QDate(2026, 3, 1), QTime(8, 0, 0), Qt::UTC);
const QDateTime kRunStart(QDate(2026, 3, 2), QTime(9, 30, 0), Qt::UTC);
// Expected names for the label "Patrol 3" with its space turned into an underscore. The folder
// ends in a slash so that subfolders can be appended directly.
const QString kRunFolder = QStringLiteral("Export_Patrol_3_02-03-26_09-30-00/");
const QString kFilePrefix = QStringLiteral("Patrol_3_01-03-26_08-00-00_");

// File paths are built by appending to this string without a separator, so it has to end in one.
QString exportsPath()
{
    return Helper::instance().getExportsPath();
}

// Builds a kit in state 5 unless told otherwise, the state of the kits these tests expect to be
// exported. A backpack serial of 0 stands for a kit without a backpack.
SolkaKitFixture kitFixture(quint64 id, const QString& name, quint64 hip, quint64 backpack, int state = 5)
{
    SolkaKitFixture kit;
    kit.kitId = id;
    kit.name = name;
    kit.hipSerial = hip;
    kit.backpackSerial = backpack;
    kit.restingHeartRate = 60;
    kit.maxHeartRate = 190;
    kit.ree = 5.5;
    kit.state = state;
    return kit;
}

// Makes a measurement of 600 s, 08:00:00 to 08:10:00. The caller owns it and has to keep it alive
// as long as an exporter built on its get() pointer is in use.
std::unique_ptr<FixtureMeasurement> makeMeasurement(quint64 id, const QString& label = QStringLiteral("Patrol 3"))
{
    auto m = std::make_unique<FixtureMeasurement>(id, FixtureMeasurement::kSolkaType, kStart, kStart.addSecs(600));
    m->get()->setLabel(label);
    return m;
}

// Ten minutes of a processed kit with hand-picked values: 2 s data a little off the grid, an
// empty target track, minute data and one daily vector at the measurement's end.
bool addHandPickedTracks(FixtureMeasurement& m)
{
    // Time stamps count 1/64 s, so 128 is 2 s and 3840 is one minute. In this chain each add call
    // stands left of "&& ok", so it runs even after an earlier one failed, and a single failure
    // still makes the result false.
    bool ok = m.addScalars(kHip, TrackIds::DSP_SOLKA_COUNTS_X, { { 128, 10.0 }, { 256, 12.5 }, { 384, 7.0 } });
    // Nothing within 128 before the row at 256.
    ok = m.addScalars(kHip, TrackIds::DSP_SOLKA_COUNTS_BACKPACK, { { 128, 3.0 }, { 384, 4.0 } }) && ok;
    // Stored before the rows: found within the tolerance.
    ok = m.addScalars(kHip, kHeartRateFinal, { { 100, 71.0 }, { 228, 72.0 }, { 356, 73.0 } }) && ok;
    // Class 2 at 128 is what the class column shows as "2.000 Walking" in the first 2 s row.
    ok = m.addScalars(kHip, TrackIds::DSP_SOLKA_CLASS_2s, { { 128, 2.0 }, { 256, 6.0 }, { 384, 0.0 } }) && ok;
    // The track exists but holds no values. The 2 s rows have no field for it, so a track that is
    // merely present must not add a column.
    ok = m.track(kHip, TrackIds::DSP_SOLKA_COUNTS_X_TARGET) != nullptr && ok;
    // Two minutes of results, at 3840 / 64 = 60 s and 7680 / 64 = 120 s.
    ok = m.addScalars(kHip, TrackIds::DSP_SOLKA_CLASS_60s, { { 3840, 2.0 }, { 7680, 6.0 } }) && ok;
    ok = m.addScalars(kHip, TrackIds::DSP_SOLKA_PAEE_AC_DEP, { { 3840, 1.25 }, { 7680, 2.5 } }) && ok;
    ok = m.addScalars(kHip, TrackIds::DSP_SOLKA_TOTAL_EE, { { 3840, 7.0 }, { 7680, 8.0 } }) && ok;
    QList<double> day;
    // Fills every component of the daily vector, as the fixture's constant gives their number; the
    // values come from the same helper that fixture data uses.
    for (int c = 0; c < FixtureSolkaResults::kDailyStatComponents; ++c)
        day.append(FixtureSolkaResults::dailyValue(1, c));
    // 38400 / 64 = 600 s, the last moment of the measurement. The combined report shows this row
    // as "38400" and "600".
    ok = m.addVectors(kHip, TrackIds::DSP_SOLKA_DAILY_STAT, { { 38400, day } }) && ok;
    // Raw data of both sensors.
    ok = m.addScalars(kHip, TrackIds::MPU9250_ACC_X_RAW, { { 0, 0.5 }, { 1, 0.25 } }) && ok;
    // Has a value at sample 1 only, so the raw hip file shows 0.000 beside sample 0 and 70.000
    // beside sample 1.
    ok = m.addScalars(kHip, TrackIds::BLE_HEARTRATE, { { 1, 70.0 } }) && ok;
    // Stored whether or not the kit names a backpack. With a backpack serial of 0 the data is
    // there all the same and must not be exported.
    return m.addScalars(kBackpack, TrackIds::MPU9250_ACC_X_RAW, { { 0, 1.5 } }) && ok;
}

// Exports the kit "Alpha" with the hand-picked tracks into the run's folder; false when the
// exporter reported a failure or not exactly once.
bool exportAlpha(const Helper& helper, quint64 measurementId, quint64 backpack)
{
    // Everything is built afresh in this call and released at its end, so callers look only at the
    // files left on disk.
    auto m = makeMeasurement(measurementId);
    SolkaKit* kit = m->addSolkaKit(kitFixture(kKitId, "Alpha", kHip, backpack));
    if (!kit || !addHandPickedTracks(*m))
        return false;
    // 1536 is the one id that the version source set in initTestCase maps to a version, 1.011; for
    // other ids it returns 0.
    kit->storeProcessorVersion(1536);
    SolkaExporter exporter(m->get(), helper, nullptr, nullptr);
    exporter.setKit(kit);
    exporter.setStartTime(kRunStart);
    // The spy has to exist before the export starts, because the signal is counted as soon as
    // exportMeasurement returns. The count is tested before at(0) is read, so a missing signal
    // gives false and not an access out of range. The signal's second argument is the exported hip
    // serial.
    QSignalSpy done(&exporter, &Exporter::exportDone);
    return exporter.exportMeasurement(kHip) && done.count() == 1 && done.at(0).at(1).toULongLong() == kHip;
}

} // namespace

// Holds the environment shared by all tests. Qt Test runs init and cleanup around every test and
// every data row, so each starts with the same settings and without an exports folder; a slot
// ending in _data supplies the rows for the test of the same name.
class TestSolkaExporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void kitFilesMatchGoldens();
    void twoSecondRows_data();
    void twoSecondRows();
    void rawFiles_data();
    void rawFiles();
    void namesStayInTheExportsFolder_data();
    void namesStayInTheExportsFolder();
    void missingTrackListStillReports();
    void combinedDailyReport();
    void statisticsFile();
    void driverExportsProcessedKits();
    void statisticsWithoutFolderEveryRun();

private:
    // Lives as long as the test object, as does the hub below, whose address is handed to the
    // installed exporters.
    TestEnv m_env;
    NotificationHub m_notifications;
};

void TestSolkaExporter::initTestCase()
{
    ExportFiles::prepareProcess();
    QVERIFY(m_env.isValid());
    // Lets signal spies and queued connections carry Measurement pointers as arguments.
    qRegisterMetaType<Measurement*>();
    // The driver tests call Export() on the measurement and never build an exporter themselves, so
    // the edition's exporters and kits are registered once for the whole run.
    EditionExporters::install(m_env.helper(), &m_notifications);
    EditionKits::install();
    // Gives a fixed version in place of a real look-up, so the text of the exported files can be
    // compared exactly.
    Kit::setProcessorVersionSource([](quint16 id) { return id == 1536 ? 1.011 : 0.0; });
}

void TestSolkaExporter::cleanupTestCase()
{
    // The source was set through a static call and outlives any single kit, so it is taken out
    // again once the last test is done.
    Kit::setProcessorVersionSource(nullptr);
}

void TestSolkaExporter::init()
{
    Helper& helper = Helper::instance();
    // The kit class follows the edition.
    helper.setSetting("selectedApp", 1);
    // The edition's settings and defaults come first and the switches below last, so the switches
    // hold whatever the defaults had put there.
    SettingsDefaults::applyEditionSettings(helper, QStringLiteral("SOLKA"));
    SettingsDefaults::setDefaultSettings(helper, QStringLiteral("SOLKA"));
    const QList<QPair<QString, QVariant>> defaults {
        { "SOLKA/export64HzRawData", false }, { "SOLKA/export2sRawData", true },
        { "SOLKA/export60sData", true },      { "SOLKA/exportDailyReport", true },
        { "SOLKA/exportStats", false },       { "SOLKA/export2sClass", false },
        { "SOLKA/exportCombinedDailyReport", false }, { "Exporter/exportFixedWidth", false },
    };
    // Written before every test, so a test changes only the switches it is about and its changes
    // don't reach the next one.
    for (const auto& setting : defaults)
        helper.setSetting(setting.first, setting.second);
}

void TestSolkaExporter::cleanup()
{
    // Files may still be written on the thread pool. Deleting the folder before the writers finish
    // could fail or let a late writer leave files for the next test.
    QVERIFY(waitForPools(30000));
    QDir(exportsPath()).removeRecursively();
}

void TestSolkaExporter::kitFilesMatchGoldens()
{
    QVERIFY(exportAlpha(m_env.helper(), 0x5e1, kBackpack));
    // Defaults: no raw files, no statistics, no combined report.
    const QString twoSeconds = kRunFolder + "2seconds/" + kFilePrefix + "Alpha_2s.csv";
    const QString minutes = kRunFolder + "60seconds/" + kFilePrefix + "Alpha_60s.csv";
    const QString daily = kRunFolder + "DailyReport/" + kFilePrefix + "Alpha_daily.csv";
    // Compares the whole list in sorted order, so an extra file fails the test just as a missing
    // one does.
    QCOMPARE(ExportFiles::filesBelow(exportsPath()), (QStringList { twoSeconds, minutes, daily }));
    // Values for the placeholders in the golden files, such as @PROGRAM@, which depend on the
    // build and so can't be written there as fixed text.
    const auto fill = ExportFiles::buildFill();
    QCOMPARE(ExportFiles::read(exportsPath() + twoSeconds),
             ExportFiles::golden("services/data/solkaexport/solka_2s.csv", fill));
    QCOMPARE(ExportFiles::read(exportsPath() + minutes),
             ExportFiles::golden("services/data/solkaexport/solka_60s.csv", fill));
    QCOMPARE(ExportFiles::read(exportsPath() + daily),
             ExportFiles::golden("services/data/solkaexport/solka_daily.csv", fill));
}

void TestSolkaExporter::twoSecondRows_data()
{
    QTest::addColumn<bool>("fixedWidth");
    QTest::addColumn<bool>("withClass");
    QTest::addColumn<QByteArray>("firstRow");

    // 44 zeros and the six characters of "10.000" or "71.000" make 50. The other fields add up
    // likewise: 47 + 3 for "128", 49 + 1 for "2", 45 + 5 for "3.000", and 17 characters of date
    // with 33 spaces.
    const QByteArray pad(44, '0');
    // The heart rate of 71 was stored at 100, 28 ticks before this row at 128, and still belongs
    // to it.
    QTest::newRow("class names") << false << true << QByteArray("128\t2\t01.03.26 08:00:02\t10.000\t2.000 Walking \t"
                                                                "3.000\t71.000\t");
    // Numbers zero-padded to 50 characters; the date is cut to the field width only.
    QTest::newRow("fixed width") << true << false
                                 << QByteArray(47, '0') + "128\t" + QByteArray(49, '0') + "2\t"
                                        + QByteArray("01.03.26 08:00:02") + QByteArray(33, ' ') + "\t" + pad
                                        + "10.000\t" + QByteArray(45, '0') + "3.000\t" + pad + "71.000\t";
}

void TestSolkaExporter::twoSecondRows()
{
    QFETCH(bool, fixedWidth);
    QFETCH(bool, withClass);
    QFETCH(QByteArray, firstRow);
    // Both switches are set before exportAlpha, which builds its exporter and runs the export in
    // one call.
    Helper::instance().setSetting("Exporter/exportFixedWidth", fixedWidth);
    Helper::instance().setSetting("SOLKA/export2sClass", withClass);
    QVERIFY(exportAlpha(m_env.helper(), 0x5e2, kBackpack));
    const QByteArray text = ExportFiles::read(exportsPath() + kRunFolder + "2seconds/" + kFilePrefix + "Alpha_2s.csv");
    const QList<QByteArray> rows = ExportFiles::rowsAfter(text, "SampleNr");
    // One row for each count at 128, 256 and 384; the missing backpack value at 256 must not drop
    // its row.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), firstRow);
    // Each row ends in a tab, so split gives one empty field at the end: six columns make 7 parts,
    // and the class column makes it 8.
    for (const QByteArray& row : rows)
        QCOMPARE(row.split('\t').size(), withClass ? 8 : 7);
    if (withClass)
        QVERIFY2(text.contains("\tClass 2s [-]\t"), text.constData());
    if (fixedWidth) {
        // Column names are cut or padded to the same width.
        const QByteArray names = text.mid(text.indexOf("SampleNr"));
        // "Counts Hip X [cp2s]" has 19 characters, and 31 spaces fill it up to 50.
        QVERIFY(names.contains("\t" + QByteArray("Counts Hip X [cp2s]") + QByteArray(31, ' ') + "\t"));
    }
}

void TestSolkaExporter::rawFiles_data()
{
    QTest::addColumn<quint64>("backpack");
    QTest::addColumn<QStringList>("files");
    const QString folder = kRunFolder + "Raw_64Hz/" + kFilePrefix;
    QTest::newRow("hip and backpack") << kBackpack
                                      << QStringList { folder + "Alpha_raw_backpack.csv", folder + "Alpha_raw_hip.csv" };
    // The column is declared as quint64 and Qt Test wants exactly that type, so a plain 0, an int,
    // would not do.
    QTest::newRow("no backpack") << quint64(0) << QStringList { folder + "Alpha_raw_hip.csv" };
}

void TestSolkaExporter::rawFiles()
{
    QFETCH(quint64, backpack);
    QFETCH(QStringList, files);
    Helper& helper = Helper::instance();
    // Only the raw switch is on, so the file list compared below can hold raw files alone.
    helper.setSetting("SOLKA/export64HzRawData", true);
    helper.setSetting("SOLKA/export2sRawData", false);
    helper.setSetting("SOLKA/export60sData", false);
    helper.setSetting("SOLKA/exportDailyReport", false);
    QVERIFY(exportAlpha(m_env.helper(), 0x5e3, backpack));
    QCOMPARE(ExportFiles::filesBelow(exportsPath()), files);
    // Track rows of the raw data; the hip's belt data beside its accelerations, none of the results.
    const QByteArray hip = ExportFiles::read(exportsPath() + kRunFolder + "Raw_64Hz/" + kFilePrefix + "Alpha_raw_hip.csv");
    QVERIFY2(hip.contains("Raw Data File\r\n"), hip.constData());
    // Samples 0 and 1 are 1/64 s apart, so both show second 0 and the same time of day.
    QCOMPARE(ExportFiles::rowsAfter(hip, "SampleNr"),
             (QList<QByteArray> { "0\t0\t01.03.26 08:00:00\t0.500\t0.000\t",
                                  "1\t0\t01.03.26 08:00:00\t0.250\t70.000\t" }));
}

void TestSolkaExporter::namesStayInTheExportsFolder_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("kitName");
    QTest::addColumn<QString>("file");
    const QString time = QStringLiteral("02-03-26_09-30-00/2seconds/");
    // Slashes and dots are dropped and spaces become underscores: "../../x" leaves "x", "a/../b c"
    // leaves "ab_c" and "A/B .." leaves "AB_". The double underscore in the second file name is
    // the kit's own followed by the separator.
    QTest::newRow("label leading up") << "../../x" << "Alpha" << "Export_x_" + time + "x_01-03-26_08-00-00_Alpha_2s.csv";
    QTest::newRow("slashes and dots") << "a/../b c" << "A/B .." << "Export_ab_c_" + time + "ab_c_01-03-26_08-00-00_AB__2s.csv";
    // A file named by the measurement's id, not by a dash that tools take for an option.
    QTest::newRow("nothing") << "" << "" << "Export_-_" + time + Helper::toHex(0x5e9) + "_01-03-26_08-00-00__2s.csv";
}

void TestSolkaExporter::namesStayInTheExportsFolder()
{
    QFETCH(QString, label);
    QFETCH(QString, kitName);
    QFETCH(QString, file);
    // With the minute and daily files off, a single 2 s file is expected, so its path can be
    // compared as a whole.
    Helper::instance().setSetting("SOLKA/export60sData", false);
    Helper::instance().setSetting("SOLKA/exportDailyReport", false);
    auto m = makeMeasurement(0x5e9, label);
    SolkaKit* kit = m->addSolkaKit(kitFixture(kKitId, kitName, kHip, 0));
    QVERIFY(FixtureSolkaResults::writeProcessedHip(*m, kHip, 60));
    SolkaExporter exporter(m->get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setKit(kit);
    exporter.setStartTime(kRunStart);
    QVERIFY(exporter.exportMeasurement(kHip));
    QCOMPARE(ExportFiles::filesBelow(exportsPath()), QStringList { file });
    // The header keeps the names as they are.
    const QByteArray text = ExportFiles::read(exportsPath() + file);
    // The name is followed by a space before the line end, so the check also holds for the empty
    // name and for "A/B ..", which is kept here with its slash and dots.
    QVERIFY2(text.contains("Kit Name:\t" + kitName.toUtf8() + " \r\n"), text.constData());
}

void TestSolkaExporter::missingTrackListStillReports()
{
    auto m = makeMeasurement(0x5e4);
    // The hip sensor has no track list; the kit's export fails but reports.
    SolkaKit* kit = m->addSolkaKit(kitFixture(kKitId, "Alpha", 0x9999, 0));
    SolkaExporter exporter(m->get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setKit(kit);
    exporter.setStartTime(kRunStart);
    QSignalSpy done(&exporter, &Exporter::exportDone);
    // The serial matches the kit's hip but no track was ever added for it.
    QVERIFY(!exporter.exportMeasurement(0x9999));
    QCOMPARE(done.count(), 1);
    QVERIFY(ExportFiles::filesBelow(exportsPath()).isEmpty());
    // Looking for the tracks during the export must not have created an empty list for the sensor.
    QVERIFY(!m->get()->findDeviceTrackList(0x9999));
}

void TestSolkaExporter::combinedDailyReport()
{
    auto m = makeMeasurement(0x5e5);
    // Kits are listed newest first: the kit without data comes before the two with a report.
    m->addSolkaKit(kitFixture(0x5a2, "Bravo", 0x41c0, 0));
    // Two full days of results, which give Bravo two rows in the report.
    QVERIFY(FixtureSolkaResults::writeProcessedHip(*m, 0x41c0, 2 * 86400));
    m->addSolkaKit(kitFixture(kKitId, "Alpha", kHip, 0));
    QVERIFY(addHandPickedTracks(*m));
    // In state 4 and without tracks, so it must add no row.
    m->addSolkaKit(kitFixture(0x5a3, "Charlie", 0x41d0, 0, 4));
    SolkaExporter exporter(m->get(), m_env.helper(), &m_notifications, nullptr);
    // No kit is set on this exporter: the report goes through the measurement's kits itself.
    exporter.setStartTime(kRunStart);
    exporter.exportDailyStatisticsAll();
    const QString path = exportsPath() + kRunFolder + "DailyReport/" + kFilePrefix + "daily_all.csv";
    QCOMPARE(ExportFiles::filesBelow(exportsPath()), QStringList { QDir(exportsPath()).relativeFilePath(path) });
    const QByteArray text = ExportFiles::read(path);
    QVERIFY2(text.startsWith(ExportFiles::buildFill().value("@PROGRAM@") + " Export: \tDaily Statistics File All\r\n"),
             text.constData());
    // No kit lines in the header of all kits.
    QVERIFY(!text.contains("Kit Name:"));
    // The column names stand once, although two kits contribute rows.
    QCOMPARE(text.count("Measurement Name \tSubject Name \tSampleNr\t"), 1);
    const QList<QByteArray> rows = ExportFiles::rowsAfter(text, "Measurement Name ");
    QCOMPARE(rows.size(), 3);
    // Alpha was added after Bravo and yet comes first, in line with the newest-first order.
    QVERIFY(rows.at(0).startsWith("Patrol 3\tAlpha\t38400\t600\t"));
    // 5529536 / 64 = 86399 s, one second short of a day, hence 07:59:59 on the next morning. The
    // row after it is at 11059200 / 64 = 172800 s, exactly two days after the start.
    QVERIFY(rows.at(1).startsWith("Patrol 3\tBravo\t5529536\t86399\t02.03.26 07:59:59\t0.100\t1.100\t"));
    QVERIFY(rows.at(2).startsWith("Patrol 3\tBravo\t11059200\t172800\t03.03.26 08:00:00\t0.200\t1.200\t"));
}

void TestSolkaExporter::statisticsFile()
{
    auto m = makeMeasurement(0x5e6);
    m->addSolkaKit(kitFixture(0x5a3, "Charlie", 0x41d0, 0));
    m->addSolkaKit(kitFixture(0x5a2, "Bravo", 0x41c0, 0));
    m->addSolkaKit(kitFixture(kKitId, "Alpha", kHip, 0));
    // The three values fill the three ratio columns in this order.
    QVERIFY(m->addVectors(kHip, kKitStatistics, { { 1, { 0.5, 0.25, 1.0 } } }));
    // Two values only: no line.
    QVERIFY(m->addVectors(0x41c0, kKitStatistics, { { 1, { 0.5, 0.25 } } }));
    // 2.0 / 3.0 shows the rounding to six significant digits, "0.666667", while 1.0 and 0.0 appear
    // as plain "1" and "0".
    QVERIFY(m->addVectors(0x41d0, kKitStatistics, { { 1, { 0.125, 2.0 / 3.0, 0.0 } } }));
    SolkaExporter exporter(m->get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setStartTime(kRunStart);
    // No other export has made the run's folder, so writing the statistics has to create it.
    QVERIFY(!QDir(exportsPath() + kRunFolder).exists());
    exporter.writeStatisticsCsv();
    QCOMPARE(ExportFiles::read(exportsPath() + kRunFolder + "statistics.csv"),
             QByteArray("Measurement Statistics:\tPatrol 3\r\n"
                        "Start Time:\t01.03.26 08:00:00\r\n"
                        "Stop Time:\t01.03.26 08:10:00\r\n"
                        "Kit Name\tActive Ratio\tHR to Active Ratio\tDays OK Ratio\r\n"
                        "Alpha\t0.5\t0.25\t1\r\n"
                        "Charlie\t0.125\t0.666667\t0\r\n"));
}

void TestSolkaExporter::driverExportsProcessedKits()
{
    Helper::instance().setSetting("SOLKA/exportStats", true);
    Helper::instance().setSetting("SOLKA/exportCombinedDailyReport", true);
    // A label that would lead out of the exports folder, two kits whose names give the same file
    // names, and a kit that is not processed yet.
    auto m = makeMeasurement(0x5e7, "../../x");
    m->addSolkaKit(kitFixture(0x5a3, "Charlie", 0x41d0, 0, SolkaKit::STATE_UPLOADED));
    m->addSolkaKit(kitFixture(0x5a2, "Alpha", 0x41c0, 0));
    m->addSolkaKit(kitFixture(kKitId, "Alpha", kHip, 0));
    // The uploaded kit gets results too, so its state and not a lack of data keeps it from having
    // its own files.
    for (quint64 hip : { kHip, quint64(0x41c0), quint64(0x41d0) })
        QVERIFY(FixtureSolkaResults::writeProcessedHip(*m, hip, 600));
    // The message about the skipped kit is looked for in the log, so the category's debug output
    // is turned on for the export and the quiet rules return right after it.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.Data.debug=true"));
    LogCapture log;
    // Connected before Export() so that a signal sent early is not missed.
    QSignalSpy done(m->get(), &Measurement::allExportsDone);
    m->get()->Export();
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));
    QCOMPARE(log.count("Not exporting Kit: Charlie! not yet processed!"), 1);
    // Only the two processed kits count as exports.
    QCOMPARE(m->get()->getExportCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QVERIFY(waitForPools(30000));
    // Checked again after the pools are empty: a second signal sent by a late job would show here.
    QCOMPARE(done.count(), 1);

    const QStringList files = ExportFiles::filesBelow(exportsPath());
    QVERIFY(!files.isEmpty());
    // The driver picks the run's time itself, so the folder's name is taken from the files found
    // and only its start is compared.
    const QString folder = files.first().section('/', 0, 0);
    QVERIFY2(folder.startsWith("Export_x_"), qPrintable(folder));
    const QString name = "x_01-03-26_08-00-00_";
    // Both kits are called "Alpha", so each file name also carries the kit's id in hex, 5a1 or
    // 5a2; without it one kit's files would overwrite the other's.
    QStringList expected { "2seconds/" + name + "Alpha_5a1_2s.csv",      "2seconds/" + name + "Alpha_5a2_2s.csv",
                           "60seconds/" + name + "Alpha_5a1_60s.csv",    "60seconds/" + name + "Alpha_5a2_60s.csv",
                           "DailyReport/" + name + "Alpha_5a1_daily.csv", "DailyReport/" + name + "Alpha_5a2_daily.csv",
                           "DailyReport/" + name + "daily_all.csv",       "statistics.csv" };
    for (QString& file : expected)
        file = folder + "/" + file;
    // The list of files found is sorted, and QCOMPARE on lists depends on order.
    expected.sort();
    QCOMPARE(files, expected);
    // Nothing went up from the storage root.
    QVERIFY(!QFileInfo::exists(QDir(exportsPath()).filePath("../../x")));
    QVERIFY(!QFileInfo::exists(QDir(exportsPath()).filePath("../x")));
    // Each kit's file holds its own rows.
    const QByteArray first = ExportFiles::read(exportsPath() + folder + "/2seconds/" + name + "Alpha_5a1_2s.csv");
    // 600 s of data on the 2 s grid give 300 rows; rows of both kits in one file would give more.
    QCOMPARE(ExportFiles::rowsAfter(first, "SampleNr").size(), 300);
    const QByteArray combined = ExportFiles::read(exportsPath() + folder + "/DailyReport/" + name + "daily_all.csv");
    QCOMPARE(ExportFiles::rowsAfter(combined, "Measurement Name ").size(), 3);
}

void TestSolkaExporter::statisticsWithoutFolderEveryRun()
{
    Helper::instance().setSetting("SOLKA/exportStats", true);
    auto m = makeMeasurement(0x5e8);
    m->addSolkaKit(kitFixture(kKitId, "Alpha", kHip, 0));
    QVERIFY(FixtureSolkaResults::writeProcessedHip(*m, kHip, 600));
    QVERIFY(m->addVectors(kHip, kKitStatistics, { { 1, { 0.5, 0.25, 1.0 } } }));
    // The driver and the pool work at the same time, so an error in creating the folder may show
    // only now and then. Repeating the export makes it likelier to be seen.
    for (int run = 0; run < 20; ++run) {
        // Each run has to start without the folder, or the case under test, statistics written
        // before any folder exists, would not occur.
        QVERIFY(!QDir(exportsPath()).exists());
        QSignalSpy done(m->get(), &Measurement::allExportsDone);
        m->get()->Export();
        // Written in the driver's thread, while the kit's files are written on the pool.
        const QStringList files = ExportFiles::filesBelow(exportsPath());
        // The run's folder is named by the time of the export, so the file is found by its ending.
        const auto statistics = std::find_if(files.cbegin(), files.cend(),
                                             [](const QString& file) { return file.endsWith("/statistics.csv"); });
        // Shows the number of the failing run.
        QVERIFY2(statistics != files.cend(), qPrintable(QString::number(run)));
        QVERIFY(ExportFiles::read(exportsPath() + *statistics).endsWith("Alpha\t0.5\t0.25\t1\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
        // The kit's files have to be finished before the folder is removed, or a late writer could
        // bring it back and fail the check at the start of the next run.
        QVERIFY(waitForPools(30000));
        QVERIFY(QDir(exportsPath()).removeRecursively());
    }
}

// Runs the tests with a QCoreApplication and no GUI; its event loop is what the timed waits for
// signals rely on. The moc file is included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestSolkaExporter)
#include "tst_solkaexporter.moc"
