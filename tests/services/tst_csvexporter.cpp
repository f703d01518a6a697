// The CSV writer of the general editions: field formatting, the block-wise row look-ups against the
// tracks' own single-sample look-ups, hand-written golden files, file kinds and names, hostile
// labels, sample numbers at the end of their range and the measurement driver.
#include "csvexporter.h"
#include "csvfields.h"
#include "editionexporters.h"
#include "exportfiles.h"
#include "fixturemeasurement.h"
#include "helper.h"
#include "measurement.h"
#include "notificationhub.h"
#include "poolwait.h"
#include "settingsdefaults.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "trackcursor.h"
#include "tracklist.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr quint64 kDevice = 0xbe01;
// Fixed and in UTC, so that file names and time columns come out the same in every time zone:
// 01-03-26_10-00-00 in a name, 01.03.26 10:00:05 for a sample five seconds later.
const QDateTime kStart(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::UTC);

QString exportsPath()
{
    return Helper::instance().getExportsPath();
}

// A measurement on the host of the general editions: 100 Hz, labelled "Run A".
std::unique_ptr<Measurement> makeMeasurement(quint64 id, const QString& label = QStringLiteral("Run A"))
{
    // Track data is stored under the measurement's id, and cleanup removes only the exports
    // folder. A test that reuses an id can therefore meet the data of an earlier one.
    auto m = std::make_unique<Measurement>(nullptr, id);
    m->setLabel(label);
    m->setSamplingRate(100);
    m->setStartTime(kStart);
    m->setStopTime(kStart.addSecs(60));
    return m;
}

// The device has to be added before its list is fetched. The second argument of AddTrack is the
// down-sampling, 1 here; timesAndBannerFollowTheRecordedRate passes other values.
Track* addTrack(Measurement& m, quint64 serial, quint16 id)
{
    m.addDevice(serial);
    return m.getDeviceTrackList(serial)->AddTrack(id, 1, 4, 0);
}

void addScalars(Track* track, const QMap<quint32, double>& samples)
{
    // A QMap iterates by ascending key, so the samples reach the track in ascending order however
    // the caller wrote them.
    for (auto it = samples.cbegin(); it != samples.cend(); ++it)
        track->addScalarSample(it.key(), it.value());
}

// The three tracks of the golden files on kDevice: a scalar, a vector and a map track.
void addGoldenTracks(Measurement& m)
{
    // The three tracks share only some sample numbers. Together they cover twelve: 0 to 3, 100,
    // 101, 199, 250, 300, 400, 401 and 402. With rows at the samples each of these gives one row,
    // and most rows have a track without a value of its own.
    addScalars(addTrack(m, kDevice, 272),
               { { 0, 1.5 }, { 1, -2.25 }, { 3, 0.125 }, { 100, 42.0 }, { 101, -0.5 }, { 250, 1000.0 },
                 { 400, -1e-9 }, { 401, 1234567.891 } });
    Track* vector = addTrack(m, kDevice, 275);
    vector->addVectorSample(0, { 0.1, 0.2, 0.3 });
    vector->addVectorSample(2, { 1.0, -1.0, 0.5 });
    vector->addVectorSample(100, { 9.81, 0.0, -9.81 });
    vector->addVectorSample(199, { 0.03125, -0.03125, 2.5 });
    vector->addVectorSample(402, { -0.0, 7.0, 8.0 });
    Track* tags = addTrack(m, kDevice, 2049);
    // Quotes, a comma, a tab and a number beside the texts: each would upset the columns if map
    // values were written without quoting.
    tags->AddVariantMapSample(1, { { "text", "say \"hi\"" }, { "length", 3 } });
    tags->AddVariantMapSample(100, { { "text", "Start" } });
    tags->AddVariantMapSample(300, { { "kitIDs", "a,b" }, { "text", "x\ty" } });
}

// Builds the name the exporter is expected to choose: label, start time, the serial twice in hex
// and, for the file of a single track, the track's name. The label must be passed as it appears in
// the name, so "Run_A" and not "Run A".
QString fileName(const QString& label, quint64 serial, const QString& trackPart = QString())
{
    QString name = label + "_01-03-26_10-00-00_" + Helper::toHex(serial) + "_" + Helper::toHex(serial);
    if (!trackPart.isEmpty())
        name += "_" + trackPart;
    return name + ".csv";
}

// Runs one export of the device in this thread and counts its reports.
bool runExport(CsvExporter& exporter, quint64 serial, int* reports = nullptr)
{
    // The spy is connected before the export, which runs in this thread, so the count is complete
    // when exportMeasurement returns.
    QSignalSpy done(&exporter, &Exporter::exportDone);
    const bool ok = exporter.exportMeasurement(serial);
    if (reports)
        *reports = done.count();
    return ok;
}

// A track whose chunks hold only a few samples, so that look-ups meet many chunk borders.
Track* addSmallChunkTrack(Measurement& m, quint64 serial, quint16 id, int samplesPerChunk)
{
    // Works on a copy of the type's description, so the smaller chunk size applies to this track
    // alone. With 16 samples per chunk, the 300 samples of cursorMatchesSingleLookups need at
    // least 19 chunks.
    TrackTypeInfo info = Track::getTypeInfo(id);
    info.maxSamplesPerChunk = samplesPerChunk;
    m.addDevice(serial);
    return m.getDeviceTrackList(serial)->AddTrack(new Track(info), false);
}

} // namespace

// One environment serves all tests. init puts the settings back before each test and cleanup
// empties the exports folder after it, so a test may change settings freely and may expect exactly
// its own files in the folder.
class TestCsvExporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void fixedNumbersMatchQt_data();
    void fixedNumbersMatchQt();
    void fixedNumbersMatchQtOnRandomValues();
    void paddedAndQuotedFields_data();
    void paddedAndQuotedFields();
    void cursorMatchesSingleLookups_data();
    void cursorMatchesSingleLookups();

    void goldenFiles_data();
    void goldenFiles();
    void lookupTolerance_data();
    void lookupTolerance();
    void activityClassNamesFollowValues();
    void bothFileKindsFollowSelection();
    void blockBordersAndChunkPins();
    void lastSampleNumbersFinish_data();
    void lastSampleNumbersFinish();
    void deviceWithoutTrackListIsLeftAlone();
    void deviceWithoutTracksWritesHeaderOnly();
    void missingRateCountsOne();
    void timesAndBannerFollowTheRecordedRate_data();
    void timesAndBannerFollowTheRecordedRate();
    void tracksOfTwoClocksGetAFileEach_data();
    void tracksOfTwoClocksGetAFileEach();
    void bannerNamesTheProgram_data();
    void bannerNamesTheProgram();
    void labelsStayInsideExports_data();
    void labelsStayInsideExports();
    void unwritableFolderFails();
    void driverExportsEveryDeviceOnce();
    void storedListIsReadForItsExport();

private:
    TestEnv m_env;
    NotificationHub m_notifications;
};

void TestCsvExporter::initTestCase()
{
    ExportFiles::prepareProcess();
    QVERIFY(m_env.isValid());
    // Signals that carry a Measurement pointer can only be queued between threads or recorded by a
    // spy once the type is registered.
    qRegisterMetaType<Measurement*>();
    // driverExportsEveryDeviceOnce depends on this: it calls Measurement::Export without building
    // an exporter itself.
    EditionExporters::install(m_env.helper(), &m_notifications);
}

void TestCsvExporter::init()
{
    Helper& helper = Helper::instance();
    // Edition 0 is ORVIK. bannerNamesTheProgram switches to others, so it has to be set back for
    // the tests that follow.
    helper.setSetting("selectedApp", 0);
    // The defaults of every export setting, whatever a test before changed.
    const QList<QPair<const char*, QVariant>> defaults{
        { "Exporter/exportEmptyLines", true },        { "Exporter/exportSingleCSVFile", true },
        { "Exporter/exportSeparateCSVFiles", false }, { "Exporter/exportSeparationChar", "\t" },
        { "Exporter/exportFixedWidth", false },       { "Exporter/exportSampleNr", true },
        { "Exporter/offsetSampleNr", false },         { "Exporter/exportSampleTime", false },
        { "Exporter/exportSecond", true },            { "Exporter/exportDate", true },
        { "Exporter/exportStringValues", true },      { "Exporter/sampleLookupTolerance", 10 },
        { "dateFormat", "dd.MM.yy" },                 { "timeFormat", "hh:mm:ss" }
    };
    for (const auto& setting : defaults)
        helper.setSetting(QLatin1String(setting.first), setting.second);
    SettingsDefaults::setDefaultSettings(helper, QStringLiteral("ORVIK"));
}

void TestCsvExporter::cleanup()
{
    // A run still in a pool could write into the folder while it is being removed and leave a file
    // for the next test to find.
    QVERIFY(waitForPools(30000));
    QDir(exportsPath()).removeRecursively();
}

void TestCsvExporter::cleanupTestCase()
{
    QVERIFY(waitForPools(30000));
}

void TestCsvExporter::fixedNumbersMatchQt_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    // Chosen around rounding and sign. 0.5 and 2.5 are exact ties at 0 decimals, and 0.03125 is
    // one at 4. 1.00005 and 9.99995 only look like ties, as a double cannot hold them exactly. The
    // rest are very large and very small values, both zeros, infinities and NaNs.
    const double values[] = { 0.0, -0.0, 1.5, -1.5, 0.5, -0.5, 2.5, 0.03125, -0.03125, 1.00005, 2.675, -1e-9,
                              1e15, -1e15, 123456789.12345, 9.99995, 1e300, -1.7976931348623157e308,
                              std::numeric_limits<double>::denorm_min(), std::nan(""), -std::nan(""),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    for (double value : values) {
        // Seventeen significant digits tell any two finite doubles apart, so each row's name shows
        // exactly which value failed. The 23 values with three precisions make 69 rows.
        for (int decimals : { 0, 3, 4 })
            QTest::addRow("%.17g, %d", value, decimals) << value << decimals;
    }
}

void TestCsvExporter::fixedNumbersMatchQt()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QByteArray out;
    CsvFields::appendFixed(out, value, decimals);
    // Qt's own formatting is the reference, so signs, ties and non-finite values have to come out
    // as Qt writes them.
    QCOMPARE(QString::fromLatin1(out), QString::number(value, 'f', decimals));
}

void TestCsvExporter::fixedNumbersMatchQtOnRandomValues()
{
    // The fixed seed gives the same values in every run, so a failure can be repeated.
    QRandomGenerator random(55);
    for (int i = 0; i < 200000; ++i) {
        double value = 0.0;
        switch (i % 4) {
        case 0: value = random.bounded(2e6) - 1e6; break;
        // Multiples of 1/64 are exact in binary and often lie exactly halfway between two outputs:
        // 1/64 is 0.015625, a tie at 5 decimals, and 1/32 is 0.03125, a tie at 4.
        case 1: value = double(qint64(random.bounded(20000000)) - 10000000) / 64.0; break; // many exact halves
        // Values next to a tie at 4 decimals, such as 0.00005. Most are not exact in binary and
        // lie slightly to one side, so rounding them as true ties would go wrong.
        case 2: value = (double(qint64(random.bounded(2000000)) - 1000000) + 0.5) / 10000.0; break;
        default: {
            // Any bit pattern at all, which reaches exponents the other cases never produce.
            // Infinities and NaNs are skipped here, as the table of fixedNumbersMatchQt has them.
            const quint64 bits = random.generate64();
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value))
                continue;
        }
        }
        const int decimals = int(random.bounded(6));
        QByteArray out;
        CsvFields::appendFixed(out, value, decimals);
        // Compared by hand so that the message can name the value and the decimals, which a plain
        // comparison of the two texts would not show.
        if (QString::fromLatin1(out) != QString::number(value, 'f', decimals))
            QFAIL(qPrintable(QStringLiteral("%1 with %2 decimals: %3 instead of %4")
                                     .arg(value, 0, 'g', 17)
                                     .arg(decimals)
                                     .arg(QString::fromLatin1(out), QString::number(value, 'f', decimals))));
    }
}

void TestCsvExporter::paddedAndQuotedFields_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");
    // The width of 12 counts the sign, the point and the four decimals. For 1.5 that leaves seven
    // places before the point, for -1.5 a sign and six.
    const auto padded = [](double v) {
        QByteArray out;
        CsvFields::appendFixedPadded(out, v, 4, 12);
        return out;
    };
    const auto integer = [](qint64 v, int width) {
        QByteArray out;
        CsvFields::appendIntegerPadded(out, v, width);
        return out;
    };
    const auto quoted = [](const QString& text) {
        QByteArray out;
        CsvFields::appendQuoted(out, text);
        return out;
    };
    QTest::newRow("42 in 12") << integer(42, 12) << QByteArray("000000000042");
    QTest::newRow("-100 in 12") << integer(-100, 12) << QByteArray("-00000000100");
    // The width is a minimum: a number of 13 digits is written in full and makes the field wider
    // instead of losing a digit.
    QTest::newRow("wider than the field") << integer(1234567890123, 12) << QByteArray("1234567890123");
    QTest::newRow("1.5") << padded(1.5) << QByteArray("0000001.5000");
    QTest::newRow("-1.5") << padded(-1.5) << QByteArray("-000001.5000");
    // The padded form drops the sign of a negative zero.
    QTest::newRow("-0.0") << padded(-0.0) << QByteArray("0000000.0000");
    QTest::newRow("plain text") << quoted("abc") << QByteArray("\"abc\"");
    // Each quote inside is doubled and a pair goes around the whole: three quotes become six,
    // eight with the outer ones.
    QTest::newRow("quotes doubled") << quoted("a\"b\"\"") << QByteArray("\"a\"\"b\"\"\"\"\"");
    QTest::newRow("line break and separators kept") << quoted("a,b;c\td\r\ne") << QByteArray("\"a,b;c\td\r\ne\"");
    QTest::newRow("non-ASCII as UTF-8") << quoted(QStringLiteral("Läufer ✓")) << QStringLiteral("\"Läufer ✓\"").toUtf8();
}

void TestCsvExporter::paddedAndQuotedFields()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    QCOMPARE(written, expected);
}

void TestCsvExporter::cursorMatchesSingleLookups_data()
{
    QTest::addColumn<quint16>("trackId");
    QTest::addColumn<qint64>("tolerance");
    for (quint16 id : { quint16(272), quint16(275), quint16(2049) }) {
        for (qint64 tolerance : { qint64(0), qint64(1), qint64(4), qint64(40), qint64(-1) })
            QTest::addRow("track %d, tolerance %lld", id, tolerance) << id << tolerance;
    }
}

void TestCsvExporter::cursorMatchesSingleLookups()
{
    QFETCH(quint16, trackId);
    QFETCH(qint64, tolerance);
    auto m = makeMeasurement(0xc0 + trackId);
    Track* track = addSmallChunkTrack(*m, kDevice, trackId, 16);
    // The seed depends on the row of the table, so each row gets its own pattern and gets it again
    // in every run. Adding 1 keeps the smallest tolerance, -1, from going below zero before the
    // cast.
    QRandomGenerator random(trackId * 31 + quint32(tolerance + 1));
    // Runs of samples with gaps between them, some longer than a tolerance, some across chunk borders.
    quint32 n = 20;
    for (int i = 0; i < 300; ++i) {
        // About one step in ten is 1 to 60 long, the others 1 to 3. As n starts at 20, the first
        // sample is at 21 or later, and the rows before it have nothing to look back to.
        n += random.bounded(10) == 0 ? 1 + random.bounded(60) : 1 + random.bounded(3);
        const double value = double(i) + 0.25;
        if (trackId == 272)
            track->addScalarSample(n, value);
        else if (trackId == 275)
            track->addVectorSample(n, { value, -value, 2 * value });
        else
            track->AddVariantMapSample(n, { { "text", QString::number(i) } });
    }
    // Goes past the last sample, so that rows behind the end of the track are looked up too.
    const quint32 end = n + 30;
    // The cursor takes -1 for any distance. The track's look-ups take an unsigned distance, where
    // the largest value has the same effect.
    const uint distance = tolerance < 0 ? 0xFFFFFFFFu : uint(tolerance);
    TrackCursor cursor(track, tolerance);
    // Blocks of random lengths; rows at random ascending numbers inside each.
    for (quint32 first = 0; first <= end;) {
        const quint32 last = first + random.bounded(200);
        // find answers for the block loaded last, so each block is loaded before its rows are
        // asked for, and the rows stay between first and last.
        cursor.load(first, last);
        for (quint32 row = first; row <= last; row += 1 + random.bounded(3)) {
            const TrackCursor::Hit hit = cursor.find(row);
            bool exact = false;
            bool inexact = false;
            const QString where = QStringLiteral("row %1 of block %2..%3").arg(row).arg(first).arg(last);
            if (trackId == 272) {
                const double value = track->getScalarSample(row, &exact, &inexact, distance, Track::Backward);
                // A negative index means that the cursor found nothing. It must agree with the
                // track, which sets exact or inexact whenever it has a sample to give.
                QVERIFY2((hit.index >= 0) == (exact || inexact), qPrintable(where));
                if (hit.index >= 0)
                    QCOMPARE(cursor.scalarAt(hit.index), value);
            } else if (trackId == 275) {
                const QList<double> value = track->getVectorSample(row, &exact, &inexact, distance, { 0, 0, 0 });
                QVERIFY2((hit.index >= 0) == (exact || inexact), qPrintable(where));
                // When nothing is found the track returns the default it was given, three zeros,
                // while the cursor has no value to offer. The zeros take its place in the
                // comparison.
                const QList<double> zeros{ 0, 0, 0 };
                QCOMPARE(hit.index >= 0 ? cursor.vectorAt(hit.index) : zeros, value);
            } else {
                const QVariantMap value = track->getVariantMapSample(row, &exact, &inexact, distance);
                QVERIFY2((hit.index >= 0) == (exact || inexact), qPrintable(where));
                QCOMPARE(hit.index >= 0 ? cursor.mapAt(hit.index) : QVariantMap(), value);
            }
            QVERIFY2(hit.exact == exact, qPrintable(where));
        }
        // Blocks follow each other without gap or overlap, so a look-up near the start of a block
        // often has its sample in the block before.
        first = last + 1;
    }
}

void TestCsvExporter::goldenFiles_data()
{
    QTest::addColumn<QString>("golden");
    QTest::addColumn<quint64>("serial");
    QTest::newRow("defaults") << "defaults.csv" << quint64(kDevice);
    QTest::newRow("fixed width") << "fixedwidth.csv" << quint64(kDevice);
    // This row exports the second device, 0xbe02, so it also shows that the serial decides which
    // tracks get written.
    QTest::newRow("comma, grid rows, empty lines off") << "comma_noemptylines.csv" << quint64(0xbe02);
}

void TestCsvExporter::goldenFiles()
{
    QFETCH(QString, golden);
    QFETCH(quint64, serial);
    Helper& helper = Helper::instance();
    auto m = makeMeasurement(0x5e1);
    addGoldenTracks(*m);
    // Numbers 3 and 4 have no sample. On the grid they would be empty rows, which the setting for
    // empty lines then has to leave out.
    addScalars(addTrack(*m, 0xbe02, 273), { { 0, 0.5 }, { 1, 1.0 }, { 2, -1.5 }, { 5, 2.0 }, { 6, 2.5 } });
    if (golden == "fixedwidth.csv")
        helper.setSetting("Exporter/exportFixedWidth", true);
    const bool grid = golden == "comma_noemptylines.csv";
    if (grid) {
        helper.setSetting("Exporter/exportSeparationChar", ",");
        helper.setSetting("Exporter/exportEmptyLines", false);
    }
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    // Row mode 0 writes a row for each number that has a sample in some track; mode 1 walks the
    // grid of sample numbers.
    exporter.setRowMode(grid ? 1 : 0);
    exporter.setSampleLookupTolerance(0);
    int reports = 0;
    QVERIFY(runExport(exporter, serial, &reports));
    QCOMPARE(reports, 1);
    // Both devices are in the measurement for every row of the table, so this also catches a file
    // written for the one that was not asked for.
    QCOMPARE(ExportFiles::filesBelow(exportsPath()), QStringList{ fileName("Run_A", serial) });
    const QByteArray written = ExportFiles::read(exportsPath() + fileName("Run_A", serial));
    QCOMPARE(written, ExportFiles::golden("services/data/csvexport/" + golden, ExportFiles::buildFill()));
}

void TestCsvExporter::lookupTolerance_data()
{
    QTest::addColumn<qint64>("tolerance");
    QTest::addColumn<QByteArray>("at14");
    QTest::addColumn<QByteArray>("at15");
    QTest::newRow("0: exact only") << qint64(0) << QByteArray("0.0000") << QByteArray("0.0000");
    // The sample at 10 is 4 away from row 14 and 5 away from row 15. A distance has to be smaller
    // than the tolerance, so with 5 row 14 still gets the value and row 15 gets 0.0000.
    QTest::newRow("5: closer than 5") << qint64(5) << QByteArray("1.0000") << QByteArray("0.0000");
    QTest::newRow("6") << qint64(6) << QByteArray("1.0000") << QByteArray("1.0000");
    QTest::newRow("the track's own: any distance") << qint64(-1) << QByteArray("1.0000") << QByteArray("1.0000");
}

void TestCsvExporter::lookupTolerance()
{
    QFETCH(qint64, tolerance);
    QFETCH(QByteArray, at14);
    QFETCH(QByteArray, at15);
    auto m = makeMeasurement(0x5e2);
    addScalars(addTrack(*m, kDevice, 272), { { 10, 1.0 }, { 30, 3.0 } });
    // Track 273 is there to create the rows 14 and 15, at which track 272 has no sample of its
    // own.
    addScalars(addTrack(*m, kDevice, 273), { { 14, 7.0 }, { 15, 8.0 } });
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setRowMode(0);
    exporter.setSampleLookupTolerance(tolerance);
    QVERIFY(runExport(exporter, kDevice));
    const QList<QByteArray> rows = ExportFiles::rowsAfter(ExportFiles::read(exportsPath() + fileName("Run_A", kDevice)),
                                                          "SampleNr");
    // One row for each number with a sample: 10, 14, 15 and 30.
    QCOMPARE(rows.size(), 4);
    // Fields 0 to 2 are sample number, second and date; track 272 follows in field 3 and track 273
    // in field 4.
    QCOMPARE(rows.at(1).split('\t').value(3), at14);
    QCOMPARE(rows.at(2).split('\t').value(3), at15);
    QCOMPARE(rows.at(1).split('\t').value(4), QByteArray("7.0000"));
}

void TestCsvExporter::activityClassNamesFollowValues()
{
    // With the setting on, a class name and a blank follow the number. 9.0 has no name here and
    // keeps the bare number, so an unknown class is neither dropped nor given a wrong name.
    for (bool stringValues : { true, false }) {
        Helper::instance().setSetting("Exporter/exportStringValues", stringValues);
        auto m = makeMeasurement(0x5e3);
        addScalars(addTrack(*m, kDevice, 32954), { { 0, 2.0 }, { 1, 8.0 }, { 2, 9.0 }, { 3, 0.0 } });
        CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
        exporter.setRowMode(0);
        exporter.setSampleLookupTolerance(0);
        QVERIFY(runExport(exporter, kDevice));
        QList<QByteArray> values;
        for (const QByteArray& row : ExportFiles::rowsAfter(ExportFiles::read(exportsPath() + fileName("Run_A", kDevice)),
                                                            "SampleNr"))
            values.append(row.split('\t').value(3));
        if (stringValues)
            QCOMPARE(values, (QList<QByteArray>{ "2.0000 Walking ", "8.0000 Intense Activity ", "9.0000",
                                                 "0.0000 Inactivity " }));
        else
            QCOMPARE(values, (QList<QByteArray>{ "2.0000", "8.0000", "9.0000", "0.0000" }));
    }
}

void TestCsvExporter::bothFileKindsFollowSelection()
{
    // The single file stays on from init, so this run has to write both kinds.
    Helper::instance().setSetting("Exporter/exportSeparateCSVFiles", true);
    auto m = makeMeasurement(0x5e4);
    addGoldenTracks(*m);
    addScalars(addTrack(*m, kDevice, 273), { { 0, 1.0 } });
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setRowMode(0);
    // Puts every track of the device on the list of excluded ones; includeTrack then takes single
    // tracks off it. Of 272, 275, 2049 and 273, the calls below leave 275 and 273 excluded.
    exporter.collectDeviceTracks(kDevice);
    exporter.includeTrack(272);
    exporter.includeTrack(2049);
    exporter.includeTrack(4711); // not a track of the device: nothing
    int reports = 0;
    QVERIFY(runExport(exporter, kDevice, &reports));
    // One report for the whole run, although it writes three files.
    QCOMPARE(reports, 1);
    QCOMPARE(ExportFiles::filesBelow(exportsPath()),
             (QStringList{ fileName("Run_A", kDevice), fileName("Run_A", kDevice, "AccX"),
                           fileName("Run_A", kDevice, "UserTagOne") }));
    // Returns the line with the column headings. Lines end in CR LF and are split at the LF, which
    // is why the expected texts end with a CR.
    const auto columns = [](const QString& file) {
        const QList<QByteArray> lines = ExportFiles::read(exportsPath() + file).split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("SampleNr"))
                return line;
        }
        return QByteArray();
    };
    QCOMPARE(columns(fileName("Run_A", kDevice)), QByteArray("SampleNr\tSecond\tDate\tAcc. X [g]\tUser Tag One [-]\t\r"));
    QCOMPARE(columns(fileName("Run_A", kDevice, "AccX")), QByteArray("SampleNr\tSecond\tDate\tAcc. X [g]\t\r"));
    QCOMPARE(columns(fileName("Run_A", kDevice, "UserTagOne")),
             QByteArray("SampleNr\tSecond\tDate\tUser Tag One [-]\t\r"));
    // The selection is the driver's again after the run.
    QCOMPARE(exporter.getExcludedTracks(), (QList<quint32>{ 275, 273 }));
}

void TestCsvExporter::blockBordersAndChunkPins()
{
    auto m = makeMeasurement(0x5e5);
    Track* track = addTrack(*m, kDevice, 272);
    // At 100000 rows per block this makes two full blocks and one of 50000, so the run crosses two
    // block borders and also ends inside a block.
    QVector<quint32> numbers(250000);
    QVector<double> values(250000);
    for (int i = 0; i < numbers.size(); ++i) {
        numbers[i] = quint32(i);
        values[i] = i * 0.5;
    }
    track->addScalarSamples(numbers.constData(), values.constData(), numbers.size());
    // The samples leave memory here, so the export has to load the chunks again and hold them
    // while it reads.
    QVERIFY(track->saveAndReleaseAll());
    QVERIFY(track->getTrackChunks().size() >= 3);
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setRowMode(0);
    exporter.setSampleLookupTolerance(10);
    QVERIFY(runExport(exporter, kDevice));
    const QList<QByteArray> rows = ExportFiles::rowsAfter(ExportFiles::read(exportsPath() + fileName("Run_A", kDevice)),
                                                          "SampleNr");
    QCOMPARE(rows.size(), 250000);
    // Every sample number once, in order, also at the block borders 100000 and 200000.
    for (int i : { 0, 99999, 100000, 100001, 199999, 200000, 249999 }) {
        const QList<QByteArray> fields = rows.at(i).split('\t');
        QCOMPARE(fields.value(0), QByteArray::number(i));
        QCOMPARE(fields.value(3), QString::number(i * 0.5, 'f', 4).toLatin1());
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).startsWith(QByteArray::number(i) + '\t'))
            QFAIL(qPrintable(QStringLiteral("row %1 reads %2").arg(i).arg(QString::fromUtf8(rows.at(i)))));
    }
    // A count above zero would be a hold on a chunk that the export took and did not give back.
    for (TrackChunk* chunk : track->getTrackChunks())
        QCOMPARE(chunk->getUsageCount(), 0);
}

void TestCsvExporter::lastSampleNumbersFinish_data()
{
    QTest::addColumn<int>("rowMode");
    QTest::newRow("rows at the samples") << 0;
    QTest::newRow("rows on the grid") << 1;
}

void TestCsvExporter::lastSampleNumbersFinish()
{
    QFETCH(int, rowMode);
    auto m = makeMeasurement(0x5e6);
    Track* track = addTrack(*m, kDevice, 272);
    // Runs over the last 256 numbers, 0xFFFFFF00 to 0xFFFFFFFF. The step after the last one wraps
    // to 0 and ends the loop; a condition such as n <= 0xFFFFFFFF would hold forever.
    for (quint32 n = 0xFFFFFF00u; n != 0; ++n)
        track->addScalarSample(n, 1.0);
    addTrack(*m, kDevice, 273); // empty: it widens the range to nothing
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setRowMode(rowMode);
    exporter.setSampleLookupTolerance(0);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(runExport(exporter, kDevice));
    // The row count alone would not show a run that also steps through the billions of numbers
    // before the first sample; the time does.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    const QList<QByteArray> rows = ExportFiles::rowsAfter(ExportFiles::read(exportsPath() + fileName("Run_A", kDevice)),
                                                          "SampleNr");
    QCOMPARE(rows.size(), 256);
    // Seconds are whole and cut off, not rounded: 4294967040 at 100 Hz is 42949670.4 and
    // 4294967295 is 42949672.95, written as 42949670 and 42949672.
    QVERIFY(rows.first().startsWith("4294967040\t42949670\t"));
    QVERIFY(rows.last().startsWith("4294967295\t42949672\t"));
}

void TestCsvExporter::deviceWithoutTrackListIsLeftAlone()
{
    for (bool separateFiles : { false, true }) {
        Helper::instance().setSetting("Exporter/exportSeparateCSVFiles", separateFiles);
        auto m = makeMeasurement(0x5e7);
        addGoldenTracks(*m);
        // The export of an unknown serial must not add a list to the measurement. The serials are
        // kept here and compared afterwards, and the spy would show a change that was undone
        // again.
        const QList<quint64> serials = m->getTrackListSerials();
        QSignalSpy changed(m.get(), &Measurement::trackIDsChanged);
        CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
        exporter.collectDeviceTracks(0xdead);
        QVERIFY(exporter.getExcludedTracks().isEmpty());
        int reports = 0;
        // The single file holds the header alone; a file per track cannot be made without a list.
        QCOMPARE(runExport(exporter, 0xdead, &reports), !separateFiles);
        // A failed run reports its end once as well, so whoever waits for exportDone is not left
        // waiting.
        QCOMPARE(reports, 1);
        QCOMPARE(m->getTrackListSerials(), serials);
        QCOMPARE(changed.count(), 0);
        // findDeviceTrackList only looks for a list that is already there, so the check itself
        // adds none.
        QVERIFY(!m->findDeviceTrackList(0xdead));
    }
}

void TestCsvExporter::deviceWithoutTracksWritesHeaderOnly()
{
    auto m = makeMeasurement(0x5e8);
    m->addDevice(kDevice);
    // Unlike in the test before, the device has a list here, only with no track in it.
    QVERIFY(m->getDeviceTrackList(kDevice));
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    int reports = 0;
    QVERIFY(runExport(exporter, kDevice, &reports));
    QCOMPARE(reports, 1);
    QByteArray expected = ExportFiles::golden("services/data/csvexport/defaults.csv", ExportFiles::buildFill());
    // Everything before the column headings is the file's header. Label, rate and start time are
    // those of the golden file, so its header can serve here too, and neither headings nor rows
    // may follow.
    expected.truncate(expected.indexOf("SampleNr"));
    QCOMPARE(ExportFiles::read(exportsPath() + fileName("Run_A", kDevice)), expected);
}

void TestCsvExporter::missingRateCountsOne()
{
    // Built by hand because makeMeasurement sets a rate, and this test needs a measurement that
    // never got one.
    auto m = std::make_unique<Measurement>(nullptr, 0x5e9);
    m->setLabel("Run A");
    m->setStartTime(kStart);
    addScalars(addTrack(*m, kDevice, 272), { { 5, 1.0 } });
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    QVERIFY(runExport(exporter, kDevice));
    const QByteArray text = ExportFiles::read(exportsPath() + fileName("Run_A", kDevice));
    QVERIFY(text.contains("Sampling rate:\t1Hz\r\n"));
    // With a rate of 1 Hz sample 5 lies five seconds after the start. A rate of 0 would leave
    // nothing to divide by.
    QCOMPARE(ExportFiles::rowsAfter(text, "SampleNr"), (QList<QByteArray>{ "5\t5\t01.03.26 10:00:05\t1.0000\t" }));
}

void TestCsvExporter::timesAndBannerFollowTheRecordedRate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("trackId");
    QTest::addColumn<int>("downSampling");
    QTest::addColumn<quint32>("last");
    QTest::addColumn<QByteArray>("banner");
    // Each ends 67 s after its start, at 10:01:07.
    QTest::newRow("BRANDEL at 100 Hz") << 2 << 100 << 272 << 1 << 6700u << QByteArray("100Hz");
    // The track counts at 20 Hz although the measurement stores 100: 1340 / 20 is 67 seconds,
    // while 1340 / 100 would give 13.
    QTest::newRow("BRANDEL positioning at 20 Hz") << 2 << 100 << 1331 << 1 << 1340u << QByteArray("20Hz");
    // Banner and clock differ here. The down-sampling of 2 makes 10 Hz of the stored 20 for the
    // banner, but the sample numbers still count at 20 Hz, so 1340 is again 67 seconds.
    QTest::newRow("ORVIK at 10 Hz, counted at 20 Hz") << 0 << 20 << 272 << 2 << 1340u << QByteArray("10Hz");
    QTest::newRow("ORVIK at 100 Hz") << 0 << 100 << 272 << 1 << 6700u << QByteArray("100Hz");
}

void TestCsvExporter::timesAndBannerFollowTheRecordedRate()
{
    QFETCH(int, type);
    QFETCH(int, stored);
    QFETCH(int, trackId);
    QFETCH(int, downSampling);
    QFETCH(quint32, last);
    QFETCH(QByteArray, banner);
    // A measurement of its own for each row: no track of another row is read back.
    static quint64 nextId = 0x5f0;
    auto m = makeMeasurement(++nextId);
    m->setMeasurementType(type);
    m->setSamplingRate(quint16(stored));
    m->addDevice(kDevice);
    Track* track = m->getDeviceTrackList(kDevice)->AddTrack(quint16(trackId), quint16(downSampling), 4, 0);
    addScalars(track, { { 0, 1.0 }, { last, 2.0 } });
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setSampleLookupTolerance(0);
    QVERIFY(runExport(exporter, kDevice));
    const QByteArray text = ExportFiles::read(exportsPath() + fileName("Run_A", kDevice));
    QVERIFY2(text.contains("Sampling rate:\t" + banner + "\r\n"), text.constData());
    const QList<QByteArray> rows = ExportFiles::rowsAfter(text, "SampleNr");
    QVERIFY(!rows.isEmpty());
    // Only the last row is checked: at sample 0 every rate gives the same time, and 67 seconds
    // later a wrong one shows, also across the change of the minute.
    QVERIFY2(rows.last().startsWith(QByteArray::number(last) + "\t67\t01.03.26 10:01:07\t"), rows.last().constData());
}

void TestCsvExporter::tracksOfTwoClocksGetAFileEach_data()
{
    QTest::addColumn<int>("stored");
    // Per file: "name part|banner|last row", the name part empty for the one plain file.
    QTest::addColumn<QStringList>("files");
    // A tag's motion tracks count at the recorded rate, its positioning tracks at 20 Hz: both end
    // 67 s after the start in a file of their own.
    QTest::newRow("motion at 100 Hz beside positioning")
            << 100 << QStringList{ "100Hz|100Hz|6700\t67\t01.03.26 10:01:07\t2.0000\t",
                                   "20Hz|20Hz|1340\t67\t01.03.26 10:01:07\t4.0000\t" };
    // Both count at 20 Hz: one file, one row per sample number.
    QTest::newRow("motion at 20 Hz beside positioning")
            << 20 << QStringList{ "|20Hz|1340\t67\t01.03.26 10:01:07\t2.0000\t4.0000\t" };
}

void TestCsvExporter::tracksOfTwoClocksGetAFileEach()
{
    QFETCH(int, stored);
    QFETCH(QStringList, files);
    static quint64 nextId = 0x600;
    auto m = makeMeasurement(++nextId);
    m->setMeasurementType(2);
    m->setSamplingRate(quint16(stored));
    // 67 seconds in motion samples: 6700 at 100 Hz, and 1340 at 20 Hz. The latter is also the last
    // positioning sample, so in the shared file both values stand in one row.
    const quint32 lastMotion = quint32(67 * stored);
    addScalars(addTrack(*m, kDevice, 272), { { 0, 1.0 }, { lastMotion, 2.0 } });
    addScalars(addTrack(*m, kDevice, 1331), { { 0, 3.0 }, { 1340, 4.0 } });
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    exporter.setRowMode(0);
    exporter.setSampleLookupTolerance(0);
    QVERIFY(runExport(exporter, kDevice));
    QStringList expectedNames;
    for (const QString& file : qAsConst(files)) {
        const QStringList parts = file.split('|');
        // chopped(4) takes ".csv" off, so that the rate can go between the name and its ending, as
        // in "_100Hz.csv".
        const QString name = parts.at(0).isEmpty() ? fileName("Run_A", kDevice)
                                                   : fileName("Run_A", kDevice).chopped(4) + "_" + parts.at(0) + ".csv";
        expectedNames.append(name);
        const QByteArray text = ExportFiles::read(exportsPath() + name);
        QVERIFY2(text.contains("Sampling rate:\t" + parts.at(1).toUtf8() + "\r\n"), text.left(300).constData());
        const QList<QByteArray> rows = ExportFiles::rowsAfter(text, "SampleNr");
        QVERIFY2(!rows.isEmpty(), text.constData());
        QCOMPARE(rows.last(), parts.at(2).toUtf8());
    }
    expectedNames.sort();
    // Compares the whole folder, so a plain file left beside the two files by rate would fail
    // here.
    QCOMPARE(ExportFiles::filesBelow(exportsPath()), expectedNames);
    // The driver's selection is the exporter's again.
    QVERIFY(exporter.getExcludedTracks().isEmpty());
}

void TestCsvExporter::bannerNamesTheProgram_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QByteArray>("program");
    QTest::newRow("ORVIK") << 0 << QByteArray("Varnel ORVIK");
    QTest::newRow("BRANDEL") << 2 << QByteArray("Varnel BRANDEL");
    QTest::newRow("MERIDON") << 6 << QByteArray("Varnel MERIDON");
}

void TestCsvExporter::bannerNamesTheProgram()
{
    QFETCH(int, edition);
    QFETCH(QByteArray, program);
    Helper::instance().setSetting("selectedApp", edition);
    auto m = makeMeasurement(0x5f1);
    addScalars(addTrack(*m, kDevice, 272), { { 0, 1.0 } });
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    QVERIFY(runExport(exporter, kDevice));
    const QByteArray text = ExportFiles::read(exportsPath() + fileName("Run_A", kDevice));
    // The text after "SW Rev. " is left open, as it is no matter of the edition.
    QVERIFY2(text.contains("\r\nExport\t" + program + "\tSW Rev. "), text.left(200).constData());
}

void TestCsvExporter::labelsStayInsideExports_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("namePart");
    // Named by its id, not by a dash that tools would take for an option.
    QTest::newRow("empty") << "" << Helper::toHex(0x5ea);
    // Only the leading dashes go; the one inside stays, and the blank becomes an underscore.
    QTest::newRow("leading dashes") << "--rm -f" << "rm_-f";
    QTest::newRow("a/b") << "a/b" << "ab";
    QTest::newRow("../../evil") << "../../evil" << "evil";
    QTest::newRow("C:\\x") << "C:\\x" << "Cx";
    // Nothing of this label is left, and unlike the empty label it is not replaced by the id: the
    // file's name begins with the underscore before the date.
    QTest::newRow("..") << ".." << "";
    // A letter outside ASCII is dropped, while a blank and a line break each become an underscore.
    QTest::newRow("non-ASCII and blanks") << QStringLiteral("Läufer 1\n2") << "Lufer_1_2";
}

void TestCsvExporter::labelsStayInsideExports()
{
    QFETCH(QString, label);
    QFETCH(QString, namePart);
    // Both kinds of file are written, so the label goes through both ways of building a name.
    Helper::instance().setSetting("Exporter/exportSeparateCSVFiles", true);
    // The home folder already holds files of earlier tests, so only what this export adds may be
    // judged.
    const QStringList before = ExportFiles::filesBelow(m_env.home());
    auto m = makeMeasurement(0x5ea, label);
    addScalars(addTrack(*m, kDevice, 272), { { 0, 1.0 } });
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    QVERIFY(runExport(exporter, kDevice));
    QCOMPARE(ExportFiles::filesBelow(exportsPath()),
             (QStringList{ fileName(namePart, kDevice), fileName(namePart, kDevice, "AccX") }));
    // Nothing else appeared anywhere below the home folder but track data.
    QStringList added = ExportFiles::filesBelow(m_env.home());
    for (const QString& file : before)
        added.removeOne(file);
    for (const QString& file : qAsConst(added))
        QVERIFY2(file.startsWith("Storage/Exports/") || file.startsWith("Storage/Data/"), qPrintable(file));
    // The label itself shows as it is in the header.
    const QByteArray header = ExportFiles::read(exportsPath() + fileName(namePart, kDevice));
    // Only the file name is changed to fit; the header keeps slashes, dots and line breaks of the
    // label and shows a dash for an empty one.
    QVERIFY(header.contains("Label:\t" + (label.isEmpty() ? QByteArray("-") : label.toUtf8()) + "\r\n"));
}

void TestCsvExporter::unwritableFolderFails()
{
    // A file where the exports folder belongs.
    QFile blocker(QDir::cleanPath(exportsPath()));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto m = makeMeasurement(0x5eb);
    addScalars(addTrack(*m, kDevice, 272), { { 0, 1.0 } });
    CsvExporter exporter(m.get(), m_env.helper(), &m_notifications, nullptr);
    int reports = 0;
    QVERIFY(!runExport(exporter, kDevice, &reports));
    QCOMPARE(reports, 1);
    // Makes room again, since the tests that follow need the folder in this place.
    QVERIFY(blocker.remove());
}

void TestCsvExporter::driverExportsEveryDeviceOnce()
{
    auto m = makeMeasurement(0x5ec);
    addGoldenTracks(*m);
    addScalars(addTrack(*m, 0xbe02, 273), { { 0, 0.5 } });
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressIO);
    QSignalSpy done(m.get(), &Measurement::allExportsDone);
    // The empty set of serials stands for every device. Of the two track ids each device has only
    // one, so each file must hold a single value column.
    m->Export(QSet<quint64>(), QSet<quint16>{ 272, 273 });
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCOMPARE(ExportFiles::filesBelow(exportsPath()),
             (QStringList{ fileName("Run_A", kDevice), fileName("Run_A", 0xbe02) }));
    // The line break right after the heading shows that the vector and the map track, which were
    // not chosen, got no column.
    QVERIFY(ExportFiles::read(exportsPath() + fileName("Run_A", kDevice)).contains("Date\tAcc. X [g]\t\r\n0\t"));
    QVERIFY(ExportFiles::read(exportsPath() + fileName("Run_A", 0xbe02)).contains("Date\tAcc. Y [g]\t\r\n0\t"));
    int finished = 0;
    for (const QList<QVariant>& report : qAsConst(progress)) {
        if (report.at(0).toString() == "Done Exporting measurement") {
            QCOMPARE(report.at(1).toDouble(), 1.0);
            ++finished;
        }
    }
    // Two devices were exported, yet the end is announced once, for the measurement as a whole.
    QCOMPARE(finished, 1);
    QVERIFY(progress.first().at(0).toString().startsWith("Exporting "));
    // The exporters go once their runs have ended.
    QTRY_COMPARE_WITH_TIMEOUT(m->findChildren<Exporter*>().size(), 0, 30000);
}

// A list that is stored but not read yet is read by the export's pool run and handed to the
// measurement's thread, so that its saves and its deletion still happen.
void TestCsvExporter::storedListIsReadForItsExport()
{
    {
        // The fixture ends with this block, after its save, so what the export finds later can
        // only come from disk.
        FixtureMeasurement fixture(0x5ed, 0, kStart, kStart.addSecs(60), 100);
        QVERIFY(fixture.addScalars(kDevice, 272, QMap<quint32, double>{ { 0, 1.5 }, { 1, -2.25 } }));
        QVERIFY(fixture.save());
    }
    Measurement m(nullptr, 0x5ed);
    QVERIFY(m.loadFromDisk());
    m.setLabel(QStringLiteral("Run A"));
    // loadFromDisk leaves the device's list unread. The test rests on this: with the list already
    // there, the export would have nothing to read.
    QVERIFY(!m.findDeviceTrackList(kDevice));
    // The measurement is the exporter's parent and deletes it at the latest with itself, so it is
    // not deleted here.
    auto* exporter = new CsvExporter(&m, m_env.helper(), &m_notifications, &m);
    QSignalSpy done(exporter, &Exporter::exportDone);
    QVERIFY(exporter->startExport(kDevice));
    // Reported from the pool's run, which may end before this thread gets to wait.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    TrackList* list = m.findDeviceTrackList(kDevice);
    QVERIFY(list);
    // The list was created in a pool thread. Had it stayed there, its queued calls and its
    // deferred deletion would depend on an event loop that a pool thread does not run.
    QCOMPARE(list->thread(), m.thread());
    const QStringList files = ExportFiles::filesBelow(exportsPath());
    QCOMPARE(files.size(), 1);
    const QByteArray text = ExportFiles::read(exportsPath() + files.first());
    // The values are the ones the fixture saved, so they show that the samples were read and not
    // only the list.
    QVERIFY2(text.contains("\r\n0\t") && text.contains("1.5000") && text.contains("-2.2500"), text.constData());
}

QTEST_GUILESS_MAIN(TestCsvExporter)
#include "tst_csvexporter.moc"
