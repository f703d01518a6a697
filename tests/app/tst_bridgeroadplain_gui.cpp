// The roads of the editions whose "New recording" is the plain one (BRANDEL, MERIDON), walked
// through the window against a simulated sensor that connects as a WiFi bridge: a recording of the
// accelerometer at 100 Hz, stopped on its page and downloaded. BRANDEL's page gives the rate the
// sensor recorded at (a dash until the download reports it, then 100 Hz), although the edition
// counts its sample times at 20 Hz. Either page gives the recording's start, its running time and
// its stop. MERIDON keeps no kits: its kit panel stays empty after the
// recording, and says so truly.
#include "bridgeroad.h"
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
    void meridonKitPanelSaysWhatARecordingMakes();

private:
    TestEnv m_env;
};

namespace {

constexpr int kBrandel = 2;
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
    QTest::qWaitFor([&] { return (differs = BridgeRoad::tracksDiffer(page, hex, recording)).isEmpty(); }, 10000);
    return differs;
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
    QVERIFY2(warnings.isClean(), qPrintable(warnings.text()));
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
