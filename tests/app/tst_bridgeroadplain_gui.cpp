// The roads of the editions whose "New recording" is the plain one (BRANDEL, DARNOW, MERIDON),
// walked through the window against a simulated sensor that connects as a WiFi bridge: a recording
// of the accelerometer at 100 Hz, stopped and downloaded. BRANDEL's page gives the rate the sensor
// recorded at (a dash until the download reports it, then 100 Hz), and its plot's time axis and its
// exported file count at that rate. A recording is named by its start, and renamed on its page; its
// files begin with that name. Either page gives the recording's start, its running time and its
// stop, also when the recording dialogue's Stop ended it. DARNOW's export of a recording without the
// bed sensor's tracks says that its file holds the header only; MERIDON's file names the program.
// MERIDON keeps no kits: its kit panel stays empty after the recording, and says so truly.
#include "bridgeroad.h"
#include "exportfiles.h"
#include "kitmodel.h"
#include "testenv.h"

#include <QRegularExpression>
#include <QtTest>

class TestBridgeRoadPlain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void brandelPageShowsTheRecordedRate();
    void dialogueStopGivesTheStopTime_data();
    void dialogueStopGivesTheStopTime();
    void meridonKitPanelSaysWhatARecordingMakes();

private:
    TestEnv m_env;
};

namespace {

constexpr int kBrandel = 2;
constexpr int kDarnow = 5;
constexpr int kMeridon = 6;

// The road to a stopped recording: the window shown, its sensor connected, "New recording" started
// with what the dialogue offers, its page telling how long it runs, and stopped there, the page
// then giving its stop time; that page, or null.
QObject* stoppedRecordingPage(BridgeRoad& road, SimulatedSensor** sensor)
{
    *sensor = road.window() ? road.connectIdleSensor(0) : nullptr;
    const quint64 id = *sensor ? road.startPlainRecording(**sensor) : 0;
    QObject* page = id ? road.openMeasurement(id) : nullptr;
    // Recording since it was started: how long it runs.
    const auto runs = [page] {
        return BridgeRoad::showsRecording(page)
            && BridgeRoad::shown(page, "measurementPage_stopTime").contains(QRegularExpression("^running for \\d+ s$"));
    };
    if (!page || !QTest::qWaitFor(runs, 10000))
        return nullptr;
    return road.stopOnPage(page, **sensor);
}

// Download on the page: the report of a good end, then the sensor's tracks with the samples it
// recorded; what differs, or empty.
QString downloadDiffers(QObject* page, const SimulatedSensor& sensor)
{
    if (!BridgeRoad::downloadAndReadReport(page))
        return QStringLiteral("the download did not end well");
    const QString hex = Helper::toHex(sensor.values().serial);
    const SimRecording recording = sensor.heldRecordings().first();
    QString differs;
    (void)QTest::qWaitFor([&] { return (differs = BridgeRoad::tracksDiffer(page, hex, recording)).isEmpty(); }, 10000);
    return differs;
}


// Export… on the page, one file for all sensors: the window's dialogue once it has opened (its
// summary read), and the file's text; or null.
QObject* exportOnPage(QQuickWindow* window, QObject* page, QByteArray* text, QString* fileName)
{
    const QString exports = QDir::cleanPath(Helper::instance().getExportsPath());
    QDir(exports).removeRecursively();
    QObject* dialog = ScreenRig::click(page, "measurementPage_export") ? ScreenRig::waitFor(window, "exportDialog")
                                                                       : nullptr;
    if (!dialog || !QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, 10000))
        return nullptr;
    ScreenRig::find(dialog, "exportDialog_single")->setProperty("checked", true);
    ScreenRig::find(dialog, "exportDialog_separate")->setProperty("checked", false);
    QObject* done = ScreenRig::click(dialog, "exportDialog_export") ? ScreenRig::waitFor(window, "exportDoneDialog", 60000)
                                                                    : nullptr;
    if (!done || !QTest::qWaitFor([done] { return done->property("opened").toBool(); }, 60000))
        return nullptr;
    const QStringList files = QDir(exports).entryList({ QStringLiteral("*.csv") }, QDir::Files);
    QFile csv(files.size() == 1 ? QDir(exports).filePath(files.first()) : QString());
    if (!csv.open(QIODevice::ReadOnly))
        return nullptr;
    *text = csv.readAll();
    *fileName = files.first();
    return done;
}

// The times of the first and last point of the plot's lines, drawn on the time-of-day axis of the
// plot of the page's first preset; false when they are not drawn.
bool plottedTimes(QQuickWindow* window, QObject* page, QDateTime* first, QDateTime* last)
{
    if (!ScreenRig::click(page, "measurementPage_plot_1"))
        return false;
    QObject* plot = ScreenRig::waitFor(window, "plotPage");
    QObject* chart = plot ? ScreenRig::find(plot, "plotPage_chart") : nullptr;
    QObject* lines = nullptr;
    if (!chart || !QTest::qWaitFor([&] { return (lines = chart->property("item").value<QObject*>()) != nullptr; }, 20000)
        || !QTest::qWaitFor([plot] { return !plot->property("busy").toBool(); }, 30000)
        || !ScreenRig::click(plot, "plotPage_timeAxis")
        || !QTest::qWaitFor([&] { return lines->property("xAxisIsTime").toBool() && lines->property("fitted").toBool()
                                           && !plot->property("busy").toBool(); }, 30000))
        return false;
    qint64 lowest = std::numeric_limits<qint64>::max();
    qint64 highest = 0;
    const auto read = [&] {
        lowest = std::numeric_limits<qint64>::max();
        highest = 0;
        for (const QVariant& entry : lines->property("series").toList()) {
            QObject* line = entry.value<QObject*>();
            const int count = line ? line->property("count").toInt() : 0;
            for (int i : { 0, count - 1 }) {
                QPointF point;
                if (count > 1 && QMetaObject::invokeMethod(line, "at", Q_RETURN_ARG(QPointF, point), Q_ARG(int, i))) {
                    lowest = qMin(lowest, qint64(point.x()));
                    highest = qMax(highest, qint64(point.x()));
                }
            }
        }
        // Times of day, not sample numbers left from before the switch.
        return highest > 0 && lowest > qint64(1000000000000);
    };
    if (!QTest::qWaitFor(read, 30000))
        return false;
    *first = QDateTime::fromMSecsSinceEpoch(lowest);
    *last = QDateTime::fromMSecsSinceEpoch(highest);
    return true;
}

}

void TestBridgeRoadPlain::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestBridgeRoadPlain::brandelPageShowsTheRecordedRate()
{
    BridgeRoad road(kBrandel);
    ScreenRig::WarningGuard warnings;
    SimulatedSensor* sensor = nullptr;
    QObject* page = stoppedRecordingPage(road, &sensor);
    QVERIFY(page);
    // Nothing has reported the rate before the download.
    QCOMPARE(BridgeRoad::shown(page, "measurementPage_samplingRate"), QStringLiteral("\u2013"));

    const QString differs = downloadDiffers(page, *sensor);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QCOMPARE(sensor->heldRecordings().first().baseFrequency, quint16(100));
    QTRY_COMPARE(BridgeRoad::shown(page, "measurementPage_samplingRate"), QStringLiteral("100 Hz"));

    // Named by its start, in its page's title and name field.
    auto* measurement = page->property("measurement").value<Measurement*>();
    QVERIFY(measurement);
    const QDateTime start = measurement->getStartTime();
    const QDateTime stop = measurement->getStopTime();
    const QString name = "Recording " + start.toString("yyyy-MM-dd hh:mm");
    QCOMPARE(page->property("pageTitle").toString(), name);
    QObject* nameField = ScreenRig::find(page, "measurementPage_name");
    QVERIFY(nameField);
    QCOMPARE(nameField->property("text").toString(), name);
    // Renamed there: the title and the stored record follow.
    QMetaObject::invokeMethod(nameField, "forceActiveFocus");
    QMetaObject::invokeMethod(nameField, "selectAll");
    for (const char c : QByteArray("Sprint drill"))
        QTest::keyClick(road.window(), c);
    QTest::keyClick(road.window(), Qt::Key_Return);
    QTRY_COMPARE(page->property("pageTitle").toString(), QStringLiteral("Sprint drill"));
    QCOMPARE(measurement->getLabel(), QStringLiteral("Sprint drill"));
    QVERIFY(ScreenRig::screenshot(road.window(), "BRANDEL", "measurement-named"));

    // The plot's time axis runs from the start to the stop of what was recorded (at 20 Hz it ran
    // five times as long, past the stop).
    QDateTime first;
    QDateTime last;
    QVERIFY(plottedTimes(road.window(), page, &first, &last));
    QVERIFY2(first >= start.addSecs(-1) && last <= stop.addSecs(1) && last > first,
             qPrintable(first.toString(Qt::ISODateWithMs) + " to " + last.toString(Qt::ISODateWithMs) + ", recorded "
                        + start.toString(Qt::ISODateWithMs) + " to " + stop.toString(Qt::ISODateWithMs)));

    // The export is of that name, its file begins with it, and its banner and times agree.
    page = road.openMeasurement(measurement->getId());
    QVERIFY(page);
    QByteArray text;
    QString fileName;
    QObject* done = exportOnPage(road.window(), page, &text, &fileName);
    QVERIFY(done);
    QCOMPARE(ScreenRig::text(done, "exportDoneDialog_summary"), QStringLiteral("1 file(s) of Sprint drill written to:"));
    QVERIFY2(fileName.startsWith("Sprint_drill_"), qPrintable(fileName));
    QVERIFY2(text.contains("Sampling rate:\t100Hz\r\n"), text.left(400).constData());
    const QList<QByteArray> rows = ExportFiles::rowsAfter(text, "SampleNr");
    QVERIFY(rows.size() > 2);
    // Its last row's second since the start lies within the recording.
    bool isNumber = false;
    const qint64 lastSecond = rows.last().split('\t').value(1).toLongLong(&isNumber);
    QVERIFY2(isNumber && lastSecond <= start.secsTo(stop) + 1,
             qPrintable(rows.last() + " of a recording of " + QString::number(start.secsTo(stop)) + " s"));
    QVERIFY(ScreenRig::click(done, "exportDoneDialog_close"));
    QVERIFY2(warnings.isClean(), qPrintable(warnings.text()));
}

void TestBridgeRoadPlain::dialogueStopGivesTheStopTime_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("DARNOW") << kDarnow;
    QTest::newRow("MERIDON") << kMeridon;
}

void TestBridgeRoadPlain::dialogueStopGivesTheStopTime()
{
    QFETCH(int, edition);
    BridgeRoad road(edition);
    ScreenRig::WarningGuard warnings;
    SimulatedSensor* sensor = road.window() ? road.connectIdleSensor(0) : nullptr;
    QVERIFY(sensor);
    const quint64 id = road.startPlainRecording(*sensor);
    QVERIFY(id);
    auto* measurements = road.core->object<MeasurementController>("measurementController");
    const QPointer<Measurement> measurement = measurements ? measurements->getMeasurement(id) : nullptr;
    QVERIFY(measurement);
    // A second of it, by the sensor's clock and by the one that gives its start and stop to the second.
    QTRY_VERIFY_WITH_TIMEOUT(sensor->recordingMs() >= 1000
                                     && measurement->getStartTime().msecsTo(QDateTime::currentDateTime()) >= 1000,
                             20000);
    // Stop in the recording dialogue, with no page of the recording open.
    QObject* dialog = ScreenRig::click(road.window(), "measurementPanel_newRecording")
            ? ScreenRig::waitFor(road.window(), "recordingDialog") : nullptr;
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    QVERIFY(ScreenRig::click(dialog, "recordingDialog_stop"));
    QTRY_VERIFY_WITH_TIMEOUT(road.core->sensorState(sensor->values().serial) == MovisorDevice::STATE_IDLE, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(sensor->heldRecordings().size() == 1, 10000);
    ScreenRig::click(dialog, "recordingDialog_close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(road.core->waitIdle());

    // Its page gives the stop, after the start, as when it was stopped there.
    QObject* page = road.openMeasurement(id);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(BridgeRoad::showsStopped(page), 10000);
    QVERIFY(BridgeRoad::downloadAndReadReport(page));

    QByteArray text;
    QString fileName;
    QObject* done = exportOnPage(road.window(), page, &text, &fileName);
    QVERIFY(done);
    QVERIFY2(!fileName.startsWith('-') && fileName.startsWith("Recording_"), qPrintable(fileName));
    QVERIFY(ScreenRig::screenshot(road.window(), QTest::currentDataTag(), "export-done"));
    if (edition == kDarnow) {
        // A stop time in the file's header; and the user learns why the file holds no rows.
        QVERIFY2(QRegularExpression("\r\nStop Time:\t\\S").match(QString::fromUtf8(text)).hasMatch(), text.constData());
        QCOMPARE(ScreenRig::text(done, "exportDoneDialog_note"),
                 QStringLiteral("The recording holds none of the bed sensor's tracks (sensor %1): its file has the "
                                "header only.").arg(Helper::toHex(sensor->values().serial)));
        QVERIFY(ScreenRig::find(done, "exportDoneDialog_note")->property("visible").toBool());
    } else {
        QVERIFY2(text.contains("\r\nExport\tVarnel MERIDON\tSW Rev. "), text.left(200).constData());
        QVERIFY(!ScreenRig::find(done, "exportDoneDialog_note")->property("visible").toBool());
    }
    QVERIFY(ScreenRig::click(done, "exportDoneDialog_close"));
    const QStringList problems = warnings.problemsBesideBluetooth();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

void TestBridgeRoadPlain::meridonKitPanelSaysWhatARecordingMakes()
{
    BridgeRoad road(kMeridon);
    ScreenRig::WarningGuard warnings;
    SimulatedSensor* sensor = nullptr;
    QObject* page = stoppedRecordingPage(road, &sensor);
    QVERIFY(page);
    const QString differs = downloadDiffers(page, *sensor);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    QVERIFY(road.core->waitIdle());

    // The page lists the sensor that took part; no kit was made of it.
    auto* kits = road.core->object<KitModel>("kitModel");
    QVERIFY(kits);
    QCOMPARE(kits->rowCount(), 0);
    ScreenRig::popAll(road.window());
    QObject* panel = ScreenRig::waitFor(road.window(), "kitPanel");
    QVERIFY(panel);
    QTRY_COMPARE(panel->property("count").toInt(), 0);
    QObject* hint = ScreenRig::find(panel, "kitPanel_emptyHint");
    QVERIFY(hint);
    QVERIFY(hint->property("visible").toBool());
    QCOMPARE(hint->property("text").toString(),
             QStringLiteral("This edition keeps no kits: a recording lists its sensors on its page. "
                            "Export and Import carry the kit folder to and from an archive."));
    // The belts' edition looks for Bluetooth, which the test machine may lack.
    const QStringList problems = warnings.problemsBesideBluetooth();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

QTEST_MAIN(TestBridgeRoadPlain)
#include "tst_bridgeroadplain_gui.moc"
