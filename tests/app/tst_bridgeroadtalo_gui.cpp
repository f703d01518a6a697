// The README's road in the TALO edition, walked through the window against two simulated foot
// sensors that connect as WiFi bridges: both are offered to a new runner's kit, the run with that
// kit starts and shows it ticked and running, its page shows it recording (Stop "running for", the
// stop hint, Download refused with the reason), the stop on the page makes both sensors idle and
// the kit stopped, Download ends with "all downloads done" left on screen, the page lists each
// sensor's tracks with the samples it recorded, and Process gives the kit its stride rate and
// flight time and marks it processed. With VARNEL_SCREENSHOT_DIR set, each step's window is saved
// there as screenshot-talo-<step>.png: the pictures of the README's TALO road.
#include "bridgeroad.h"
#include "kitmodel.h"
#include "testenv.h"

#include <QQuickItem>
#include <QtTest>
#include <cmath>

class TestBridgeRoadTalo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void kitRunStopDownloadList();

private:
    TestEnv m_env;
};

namespace {

constexpr int kTalo = 3;

// A running figure ("strideRate", "flightTime") the page lists for its one kit: samples and mean.
QVariantMap runningFigure(QObject* page, const QString& name)
{
    const QVariantList kits = page->property("kits").toList();
    return kits.size() == 1 ? kits.first().toMap().value("running").toMap().value(name).toMap() : QVariantMap();
}

// The state text the page lists for its one kit.
QString kitState(QObject* page)
{
    const QVariantList kits = page->property("kits").toList();
    return kits.size() == 1 ? kits.first().toMap().value("state").toString() : QString();
}

}

void TestBridgeRoadTalo::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestBridgeRoadTalo::kitRunStopDownloadList()
{
    BridgeRoad road(kTalo);
    QVERIFY(road.window());
    ScreenRig::WarningGuard warnings;

    // A new kit before any sensor is online: its sensor choices say why they are empty.
    QVERIFY(ScreenRig::click(road.window(), "kitPanel_action"));
    QObject* editor = ScreenRig::waitFor(road.window(), "taloKitDialog");
    QVERIFY(editor);
    QTRY_COMPARE(ScreenRig::find(editor, "leftSensor")->property("displayText").toString(),
                 QStringLiteral("No free TALO sensor is online"));
    QVERIFY(QMetaObject::invokeMethod(editor, "close"));

    // 1. Both foot sensors appear online over WiFi.
    QStringList serials;
    for (int n = 0; n < 2; ++n) {
        SimulatedSensor* sensor = road.connectSensor(n);
        QVERIFY(sensor);
        serials << Helper::toHex(sensor->values().serial);
        QObject* row = ScreenRig::waitFor(road.window(), "sensorRow_" + serials.last());
        QVERIFY(row);
        QTRY_COMPARE(row->property("reach").toString(), QStringLiteral("online over WiFi"));
    }
    QVERIFY(road.core->waitIdle());
    QVERIFY(ScreenRig::screenshot(road.window(), "TALO", "main"));

    // The runner's kit of the two.
    QVERIFY(ScreenRig::click(road.window(), "kitPanel_action"));
    QTRY_VERIFY(editor->property("opened").toBool());
    ScreenRig::find(editor, "kitName")->setProperty("text", "Runner A");
    QObject* left = ScreenRig::find(editor, "leftSensor");
    QObject* right = ScreenRig::find(editor, "rightSensor");
    QTRY_VERIFY(ScreenRig::indexOfValue(left, serials.at(0)) >= 0 && ScreenRig::indexOfValue(right, serials.at(1)) >= 0);
    left->setProperty("currentIndex", ScreenRig::indexOfValue(left, serials.at(0)));
    right->setProperty("currentIndex", ScreenRig::indexOfValue(right, serials.at(1)));
    QVERIFY(ScreenRig::screenshot(road.window(), "TALO", "kit-editor"));
    QVERIFY2(ScreenRig::click(editor, "saveKit"), qPrintable(editor->property("blocker").toString()));
    QTRY_COMPARE(ScreenRig::find(road.window(), "kitPanel")->property("count").toInt(), 1);

    // 2. The run with the kit ticked: both record, the kit stays ticked while it runs.
    QVERIFY(ScreenRig::click(road.window(), "measurementPanel_newRecording"));
    QObject* dialog = ScreenRig::waitFor(road.window(), "taloRecordingDialog");
    QVERIFY(dialog);
    QObject* choice = ScreenRig::find(dialog, "kitChoice");
    QTRY_COMPARE(choice->property("count").toInt(), 1);
    QQuickItem* kitRow = nullptr;
    QVERIFY(QMetaObject::invokeMethod(choice, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, kitRow), Q_ARG(int, 0)));
    QTRY_VERIFY(kitRow->isEnabled());
    QVERIFY(ScreenRig::click(kitRow));
    QTRY_COMPARE(dialog->property("blocker").toString(), QString());
    QVERIFY(ScreenRig::screenshot(road.window(), "TALO", "recording"));
    QVERIFY2(ScreenRig::click(dialog, "startButton"), qPrintable(dialog->property("blocker").toString()));
    auto* measurement = dialog->property("measurement").value<Measurement*>();
    QVERIFY(measurement);
    const quint64 id = measurement->getId();
    for (const QString& serial : qAsConst(serials))
        QTRY_COMPARE_WITH_TIMEOUT(road.core->sensorState(Helper::hexToQuint64(serial)), int(MovisorDevice::STATE_RUNNING),
                                  20000);
    QVERIFY(kitRow->property("checked").toBool());
    QTRY_VERIFY(ScreenRig::text(dialog, "recordingState").contains(QLatin1String(" runs for ")));
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));

    // The run's page while it records: its kit runs.
    QObject* page = road.openMeasurement(id);
    QVERIFY(page);
    QTRY_VERIFY2(BridgeRoad::showsRecording(page), qPrintable(BridgeRoad::shown(page, "measurementPage_stopTime")));
    QTRY_COMPARE(kitState(page), QStringLiteral("running"));
    QVERIFY(ScreenRig::screenshot(road.window(), "TALO", "measurement-recording"));
    // A few seconds of running, by each sensor's clock.
    for (const auto& sensor : road.sensors)
        QTRY_VERIFY_WITH_TIMEOUT(sensor->recordingMs() >= 5000, 30000);

    // 3. Stop on the page: both idle, the kit stopped, the stop time shown.
    QVERIFY(ScreenRig::click(page, "measurementPage_stop"));
    for (const QString& serial : qAsConst(serials))
        QTRY_COMPARE_WITH_TIMEOUT(road.core->sensorState(Helper::hexToQuint64(serial)), int(MovisorDevice::STATE_IDLE),
                                  20000);
    QTRY_VERIFY2(BridgeRoad::showsStopped(page), qPrintable(BridgeRoad::shown(page, "measurementPage_stopTime")));
    QTRY_COMPARE(kitState(page), QStringLiteral("stopped"));
    QTRY_VERIFY(!dialog->property("recording").toBool());
    QVERIFY(!kitRow->property("checked").toBool());
    QVector<SimRecording> recordings;
    for (const auto& sensor : road.sensors) {
        QTRY_COMPARE(sensor->heldRecordings().size(), 1);
        recordings << sensor->heldRecordings().first();
        QCOMPARE(recordings.last().measurementId, id);
    }
    QVERIFY(road.core->waitIdle());

    // 4. Download: the closing report stays readable.
    QVERIFY(BridgeRoad::downloadAndReadReport(page));
    QVERIFY(ScreenRig::screenshot(road.window(), "TALO", "download"));

    // 5. Each foot's tracks with the samples its sensor recorded.
    for (int i = 0; i < serials.size(); ++i)
        QTRY_VERIFY2(BridgeRoad::tracksDiffer(page, serials.at(i), recordings.at(i)).isEmpty(),
                     qPrintable(BridgeRoad::tracksDiffer(page, serials.at(i), recordings.at(i))));
    QTRY_COMPARE(kitState(page), QStringLiteral("downloaded"));
    QVERIFY(BridgeRoad::closeDownloadAndShoot(road.window(), page, "TALO"));
    QObject* status = ScreenRig::find(road.window(), "statusBar");
    QVERIFY(status);

    QVERIFY2(warnings.isClean(), qPrintable(warnings.text()));

    // 6. Process: the kit shows its stride rate and flight time, worked up from the feet's
    // alternating contacts.
    status->setProperty("messageText", QString());
    QVERIFY(ScreenRig::click(page, "measurementPage_process"));
    QTRY_VERIFY_WITH_TIMEOUT(!status->property("messageText").toString().isEmpty(), 60000);
    const QString endText = status->property("messageText").toString();
    QTRY_VERIFY2(runningFigure(page, "flightTime").value("samples").toInt() > 0, qPrintable(endText));
    const QVariantMap strideRate = runningFigure(page, "strideRate");
    const QVariantMap flightTime = runningFigure(page, "flightTime");
    // A step of 230 to 450 ms from one foot's landing to the other's; flights of 80 to 150 ms.
    QVERIFY2(std::isfinite(strideRate.value("mean").toDouble()) && strideRate.value("mean").toDouble() >= 1000.0 / 450
                     && strideRate.value("mean").toDouble() <= 1000.0 / 230,
             qPrintable(strideRate.value("mean").toString()));
    QVERIFY2(std::isfinite(flightTime.value("mean").toDouble()) && flightTime.value("mean").toDouble() >= 80
                     && flightTime.value("mean").toDouble() <= 150,
             qPrintable(flightTime.value("mean").toString()));
    QTRY_VERIFY(ScreenRig::text(page, "taloFigures_strideRate_value").contains(QLatin1String(" 1/s, mean of ")));
    QVERIFY(ScreenRig::text(page, "taloFigures_flightTime_value").contains(QLatin1String(" ms, mean of ")));
    // The run's kit reads processed.
    QTRY_COMPARE(kitState(page), QStringLiteral("processed"));
    // The page scrolled to its end, where the kit shows its figures.
    BridgeRoad::scrollToEnd(page);
    QVERIFY(ScreenRig::screenshot(road.window(), "TALO", "processed-run"));

    // Processed again: nothing is left to do, and the end says so rather than that all was done.
    status->setProperty("messageText", QString());
    QVERIFY(ScreenRig::click(page, "measurementPage_process"));
    QTRY_COMPARE_WITH_TIMEOUT(status->property("messageText").toString(),
                              QStringLiteral("Every kit of the run is processed already"), 60000);
    // What processing could not do is logged as well as shown: nothing else was warned of.
    const QString shownEnds = endText + QStringLiteral("; Every kit of the run is processed already");
    for (const QString& problem : warnings.problems())
        QVERIFY2(shownEnds.contains(problem), qPrintable(problem));

    // The software updater, without a firmware server to reach.
    ScreenRig::popAll(road.window());
    QVERIFY(ScreenRig::click(road.window(), "toolbar_firmware"));
    QObject* firmware = ScreenRig::waitFor(road.window(), "firmwareDialog");
    QVERIFY(firmware);
    QTRY_VERIFY(firmware->property("opened").toBool());
    // The fetch ends after the dialogue has opened, and the dialogue says that it failed.
    QTRY_VERIFY_WITH_TIMEOUT(ScreenRig::text(firmware, "firmwareDialog_updatable").contains("could not be fetched"),
                             60000);
    QVERIFY(ScreenRig::screenshot(road.window(), "TALO", "firmware"));
    QVERIFY(QMetaObject::invokeMethod(firmware, "close"));
}

QTEST_MAIN(TestBridgeRoadTalo)
#include "tst_bridgeroadtalo_gui.moc"
