// The README's road in the ORVIK edition, walked through the window against a simulated sensor that
// connects as a WiFi bridge: the sensor is listed online over WiFi, a new recording of the
// accelerometer at 100 Hz starts, its page shows it running (Stop "running for", the stop hint,
// Download refused with the reason), the stop on the page makes the sensor idle and gives the
// measurement its stop time, Download ends with "all downloads done" left on screen, the page lists
// the tracks with the samples the sensor recorded, the acceleration plot draws each of them, and
// the export confirms its file and folder. A second recording of the gyroscope alone offers
// "Acceleration, earth referenced" greyed out with its lasting reason, adds no track when it is
// chosen anyway, and its plot names what is missing. With VARNEL_SCREENSHOT_DIR set, each step's
// window is saved there as screenshot-orvik-<step>.png: the pictures of the README's ORVIK road.
#include "bridgeroad.h"
#include "kitmodel.h"
#include "processorcontroller.h"
#include "testenv.h"

#include <QFile>
#include <QtTest>

class TestBridgeRoadOrvik : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordStopDownloadList();

private:
    TestEnv m_env;
};

void TestBridgeRoadOrvik::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestBridgeRoadOrvik::recordStopDownloadList()
{
    BridgeRoad road(0);
    QVERIFY(road.window());
    ScreenRig::WarningGuard warnings;
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "main"));

    // 1. The sensor appears under Sensors, online over WiFi and idle.
    SimulatedSensor* sensor = road.connectSensor(0);
    QVERIFY(sensor);
    const quint64 serial = sensor->values().serial;
    const QString hex = Helper::toHex(serial);
    QObject* row = ScreenRig::waitFor(road.window(), "sensorRow_" + hex);
    QVERIFY(row);
    QTRY_COMPARE(row->property("reach").toString(), QStringLiteral("online over WiFi"));
    QTRY_COMPARE_WITH_TIMEOUT(road.core->sensorState(serial), int(MovisorDevice::STATE_IDLE), 10000);
    QVERIFY(road.core->waitIdle());
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "sensor-online"));

    // 2. "New recording", Accelerometer, 100 Hz, Start.
    QVERIFY(ScreenRig::click(road.window(), "measurementPanel_newRecording"));
    QObject* dialog = ScreenRig::waitFor(road.window(), "orvikRecordingDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(ScreenRig::click(dialog, "useAccel"));
    QCOMPARE(dialog->property("frequency").toInt(), 100);
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "recording"));
    QVERIFY2(ScreenRig::click(dialog, "startButton"), qPrintable(dialog->property("blocker").toString()));
    QPointer<Measurement> measurement = dialog->property("measurement").value<Measurement*>();
    QVERIFY(measurement);
    const quint64 id = measurement->getId();
    QTRY_COMPARE_WITH_TIMEOUT(road.core->sensorState(serial), int(MovisorDevice::STATE_RUNNING), 20000);
    QTRY_VERIFY(ScreenRig::text(dialog, "recordingState").contains(QLatin1String(" runs for ")));
    // The list read again while it records (as a sync does): the dialogue keeps the recording, on
    // the object listed now, and Stop stays offered.
    auto* measurements = road.core->object<MeasurementController>("measurementController");
    QVERIFY(measurements);
    measurements->reloadStorables();
    QTRY_VERIFY_WITH_TIMEOUT(!measurement && measurements->getMeasurement(id), 30000);
    measurement = measurements->getMeasurement(id);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->property("measurement").value<Measurement*>(), measurement.data(), 30000);
    QVERIFY(dialog->property("recording").toBool());
    QVERIFY(ScreenRig::find(dialog, "stopButton")->property("visible").toBool());
    QTRY_VERIFY(ScreenRig::text(dialog, "recordingState").contains(QLatin1String(" runs for ")));
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "recording-running"));
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));

    // Its page while it records.
    QObject* page = road.openMeasurement(id);
    QVERIFY(page);
    QTRY_VERIFY2(BridgeRoad::showsRecording(page), qPrintable(BridgeRoad::shown(page, "measurementPage_stopTime")));
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "measurement-recording"));
    // Enough samples for a download of several pages, so that its progress is seen under way: eight
    // seconds of them by the sensor's clock.
    QTRY_VERIFY_WITH_TIMEOUT(sensor->recordingMs() >= 8000, 30000);

    // 3. Stop recording on the page: the sensor is idle, the page shows the stop time.
    QVERIFY(ScreenRig::click(page, "measurementPage_stop"));
    QTRY_COMPARE_WITH_TIMEOUT(road.core->sensorState(serial), int(MovisorDevice::STATE_IDLE), 20000);
    QTRY_VERIFY2(BridgeRoad::showsStopped(page), qPrintable(BridgeRoad::shown(page, "measurementPage_stopTime")));
    QTRY_COMPARE(sensor->heldRecordings().size(), 1);
    const SimRecording recording = sensor->heldRecordings().first();
    QCOMPARE(recording.measurementId, id);
    // The dialogue offers Start again.
    QTRY_VERIFY(!dialog->property("recording").toBool());
    QVERIFY(road.core->waitIdle());

    // The kit the recording made, with its sensor and the range configuration of the options.
    auto* kits = road.core->object<KitModel>("kitModel");
    QVERIFY(kits);
    QTRY_COMPARE_WITH_TIMEOUT(kits->rowCount(), 1, 10000);
    ScreenRig::popAll(road.window());
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(road.window(), "kitRow_" + kits->getKitIDs().first())));
    QObject* kitDialog = ScreenRig::waitFor(road.window(), "orvikKitDialog");
    QVERIFY(kitDialog);
    QTRY_VERIFY(kitDialog->property("opened").toBool());
    QTRY_COMPARE(ScreenRig::find(kitDialog, "kitSensors")->property("count").toInt(), 1);
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "kit-editor"));
    QVERIFY(QMetaObject::invokeMethod(kitDialog, "close"));
    QTRY_VERIFY(!kitDialog->property("visible").toBool());

    // 4. Download: its progress while it runs, then the closing report stays readable.
    page = road.openMeasurement(id);
    QVERIFY(page);
    SimulatedSensor::Faults slow;
    slow.pageIntervalMs = 200;
    sensor->setFaults(slow);
    QVERIFY(BridgeRoad::downloadAndReadReport(page, [&] {
        return ScreenRig::screenshot(road.window(), "ORVIK", "download");
    }));
    sensor->setFaults(SimulatedSensor::Faults());

    // 5. The accelerometer's tracks with the samples the sensor recorded.
    QTRY_VERIFY2(BridgeRoad::tracksDiffer(page, hex, recording).isEmpty(),
                 qPrintable(BridgeRoad::tracksDiffer(page, hex, recording)));
    QVERIFY(BridgeRoad::closeDownloadAndShoot(road.window(), page, "ORVIK"));
    QObject* status = ScreenRig::find(road.window(), "statusBar");
    QVERIFY(status);

    // 6. The acceleration plot: a line per axis, drawn over the whole recording.
    const quint32 samples = expectedSamples(recording).value(272);
    QVERIFY(samples > 0);
    QVERIFY(ScreenRig::click(page, "measurementPage_plot_1"));
    QObject* plot = ScreenRig::waitFor(road.window(), "plotPage");
    QVERIFY(plot);
    QObject* chart = ScreenRig::find(plot, "plotPage_chart");
    QVERIFY(chart);
    QObject* lines = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((lines = chart->property("item").value<QObject*>()) != nullptr, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!plot->property("busy").toBool(), 30000);
    QTRY_COMPARE(lines->property("series").toList().size(), 3);
    const auto lastX = [](QObject* line) {
        QPointF point(-1, 0);
        const int count = line->property("count").toInt();
        if (count > 1)
            QMetaObject::invokeMethod(line, "at", Q_RETURN_ARG(QPointF, point), Q_ARG(int, count - 1));
        return point.x();
    };
    for (const QVariant& entry : lines->property("series").toList()) {
        QObject* line = entry.value<QObject*>();
        // A long line is drawn thinned: its last point stands for the last few samples.
        QTRY_VERIFY2_WITH_TIMEOUT(lastX(line) >= 0.9 * samples, qPrintable(QString::number(lastX(line))), 30000);
    }
    QObject* stack = ScreenRig::find(road.window(), "pageStack");
    QTRY_VERIFY(!stack->property("busy").toBool());
    status->setProperty("messageText", QString());
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "line-plot"));

    // 7. Export, one file for all sensors: the window confirms its count and folder, and the file
    // holds a row per sample.
    page = road.openMeasurement(id);
    QVERIFY(page);
    const QString exports = QDir::cleanPath(Helper::instance().getExportsPath());
    QVERIFY(ScreenRig::click(page, "measurementPage_export"));
    QObject* exportDialog = ScreenRig::waitFor(road.window(), "exportDialog");
    QVERIFY(exportDialog);
    QTRY_VERIFY(exportDialog->property("opened").toBool());
    ScreenRig::find(exportDialog, "exportDialog_single")->setProperty("checked", true);
    ScreenRig::find(exportDialog, "exportDialog_separate")->setProperty("checked", false);
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "export"));
    QVERIFY(ScreenRig::click(exportDialog, "exportDialog_export"));
    QObject* done = ScreenRig::waitFor(road.window(), "exportDoneDialog", 60000);
    QVERIFY(done);
    QTRY_VERIFY_WITH_TIMEOUT(done->property("opened").toBool(), 60000);
    QCOMPARE(ScreenRig::text(done, "exportDoneDialog_summary"),
             QStringLiteral("1 file(s) of %1 written to:")
                     .arg(measurement->getLabelText().isEmpty() ? measurement->getMeasurementIdString()
                                                                : measurement->getLabelText()));
    QCOMPARE(ScreenRig::text(done, "exportDoneDialog_folder"), QDir::toNativeSeparators(exports));
    const QStringList files = QDir(exports).entryList({ QStringLiteral("*.csv") }, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile csv(QDir(exports).filePath(files.first()));
    QVERIFY(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList rows = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(quint32(rows.size()) > samples, qPrintable(QString::number(rows.size())));
    status->setProperty("messageText", QString());
    QVERIFY(ScreenRig::screenshotBeside(road.window(), "ORVIK", "export-done", files.first(), rows.mid(0, 60)));
    QVERIFY(ScreenRig::click(done, "exportDoneDialog_close"));
    QTRY_VERIFY(!done->property("visible").toBool());

    // 8. A recording of the gyroscope alone at 10 Hz, downloaded.
    ScreenRig::popAll(road.window());
    QVERIFY(ScreenRig::click(road.window(), "measurementPanel_newRecording"));
    dialog = ScreenRig::waitFor(road.window(), "orvikRecordingDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    for (const char* value : { "useAccel", "useGyr" }) {
        const bool wanted = value == QLatin1String("useGyr");
        if (ScreenRig::find(dialog, value)->property("checked").toBool() != wanted)
            QVERIFY(ScreenRig::click(dialog, value));
    }
    QObject* frequency = ScreenRig::find(dialog, "frequency");
    QVERIFY(frequency);
    frequency->setProperty("currentIndex", ScreenRig::indexOfValue(frequency, "10 Hz"));
    QCOMPARE(dialog->property("frequency").toInt(), 10);
    QVERIFY2(ScreenRig::click(dialog, "startButton"), qPrintable(dialog->property("blocker").toString()));
    auto* gyroscope = dialog->property("measurement").value<Measurement*>();
    QVERIFY(gyroscope && gyroscope != measurement);
    QTRY_COMPARE_WITH_TIMEOUT(road.core->sensorState(serial), int(MovisorDevice::STATE_RUNNING), 20000);
    QTRY_VERIFY(ScreenRig::text(dialog, "recordingState").contains(QLatin1String(" runs for ")));
    // A few seconds of samples.
    QTRY_VERIFY_WITH_TIMEOUT(gyroscope->getStartTime().secsTo(QDateTime::currentDateTime()) >= 3, 20000);
    QVERIFY(ScreenRig::click(dialog, "stopButton"));
    QTRY_COMPARE_WITH_TIMEOUT(road.core->sensorState(serial), int(MovisorDevice::STATE_IDLE), 20000);
    QTRY_COMPARE(sensor->heldRecordings().size(), 2);
    const SimRecording gyroscopeRecording = sensor->heldRecordings().last();
    QCOMPARE(gyroscopeRecording.measurementId, gyroscope->getId());
    QVERIFY(!expectedSamples(gyroscopeRecording).contains(272));
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    QVERIFY(road.core->waitIdle());
    page = road.openMeasurement(gyroscope->getId());
    QVERIFY(page);
    QTRY_VERIFY2(BridgeRoad::showsStopped(page), qPrintable(BridgeRoad::shown(page, "measurementPage_stopTime")));
    QVERIFY(BridgeRoad::downloadAndReadReport(page));
    QTRY_VERIFY2(BridgeRoad::tracksDiffer(page, hex, gyroscopeRecording).isEmpty(),
                 qPrintable(BridgeRoad::tracksDiffer(page, hex, gyroscopeRecording)));
    // The sensor counted at 20 Hz and kept every second sample: the page gives the 10 Hz recorded.
    QTRY_COMPARE(BridgeRoad::shown(page, "measurementPage_samplingRate"), QStringLiteral("10 Hz"));
    QVERIFY(ScreenRig::click(page, "downloadBar_close"));
    const QStringList gyroscopeTracks = gyroscope->getTrackIDsForMeasurement();

    // 9. "Acceleration, earth referenced" is greyed out with its reason, which stays; choosing it
    // anyway starts nothing and adds no track.
    auto* processing = road.core->object<ProcessorController>("processorController");
    QVERIFY(processing);
    QVERIFY(ScreenRig::click(page, "measurementPage_process"));
    QObject* chooser = ScreenRig::waitFor(road.window(), "processorChooserDialog");
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->property("opened").toBool());
    QObject* earth = ScreenRig::find(chooser, "processorChooser_4");
    QVERIFY(earth);
    const QString greyed = QStringLiteral("Acceleration, earth referenced\nthe sensor recorded no accelerometer");
    QCOMPARE(earth->property("text").toString(), greyed);
    // The screen takes no click on it; the chooser refuses it when asked directly too.
    QVERIFY(!ScreenRig::click(chooser, "processorChooser_4"));
    QVERIFY(QMetaObject::invokeMethod(chooser, "run", Q_ARG(QVariant, 4)));
    QCOMPARE(processing->queuedJobCount(), 0);
    QVERIFY(processing->waitForProcessing(30000));
    // Still there a while later, for the user to read.
    // A check that nothing takes it away meanwhile: a fixed while is right here.
    QTest::qWait(1500);
    QVERIFY(chooser->property("opened").toBool());
    QCOMPARE(earth->property("text").toString(), greyed);
    QCOMPARE(gyroscope->getTrackIDsForMeasurement(), gyroscopeTracks);
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "processing-greyed"));
    QVERIFY(QMetaObject::invokeMethod(chooser, "close"));
    QTRY_VERIFY(!chooser->property("visible").toBool());

    // Its plot says what is missing instead of drawing an empty chart, and processes nothing.
    QVERIFY(ScreenRig::click(page, "measurementPage_plot_19"));
    plot = ScreenRig::waitFor(road.window(), "plotPage");
    QVERIFY(plot);
    // The page asks the queue once it is shown.
    QTest::qWait(200);
    QVERIFY(processing->waitForProcessing(30000));
    QTRY_VERIFY(!plot->property("waiting").toBool());
    QCOMPARE(ScreenRig::text(plot, "plotPage_empty"),
             QStringLiteral("Acceleration, earth referenced cannot be shown: the sensor recorded no accelerometer."));
    QVERIFY(!ScreenRig::find(plot, "plotPage_chart")->property("item").value<QObject*>());
    QCOMPARE(gyroscope->getTrackIDsForMeasurement(), gyroscopeTracks);
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "plot-missing"));

    QVERIFY2(warnings.isClean(), qPrintable(warnings.text()));

    // 10. The software updater, without a firmware server to reach (whose failed fetch is logged).
    ScreenRig::popAll(road.window());
    QVERIFY(ScreenRig::click(road.window(), "toolbar_firmware"));
    QObject* firmware = ScreenRig::waitFor(road.window(), "firmwareDialog");
    QVERIFY(firmware);
    QTRY_VERIFY(firmware->property("opened").toBool());
    // The fetch ends after the dialogue has opened, and the dialogue says that it failed.
    QTRY_VERIFY_WITH_TIMEOUT(ScreenRig::text(firmware, "firmwareDialog_updatable").contains("could not be fetched"),
                             60000);
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "firmware"));
    QVERIFY(QMetaObject::invokeMethod(firmware, "close"));
}

QTEST_MAIN(TestBridgeRoadOrvik)
#include "tst_bridgeroadorvik_gui.moc"
