// The MERIDON road, walked through the window against a simulated sensor that connects as a WiFi
// bridge: a new recording of the accelerometer at 100 Hz, stopped on its page and downloaded. The
// edition keeps no kits, so the kit panel stays empty after the recording, and what it says of
// that is true.
#include "bridgeroad.h"
#include "kitmodel.h"
#include "testenv.h"

#include <QtTest>

class TestBridgeRoadMeridon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void kitPanelSaysWhatARecordingMakes();

private:
    TestEnv m_env;
};

namespace {
constexpr int kMeridon = 6;
}

void TestBridgeRoadMeridon::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestBridgeRoadMeridon::kitPanelSaysWhatARecordingMakes()
{
    BridgeRoad road(kMeridon);
    QVERIFY(road.window());
    ScreenRig::WarningGuard warnings;
    SimulatedSensor* sensor = road.connectIdleSensor(0);
    QVERIFY(sensor);
    const quint64 id = road.startPlainRecording(*sensor);
    QVERIFY(id);
    QObject* page = road.openMeasurement(id);
    QVERIFY(page);
    QVERIFY(road.stopOnPage(page, *sensor));
    QVERIFY(BridgeRoad::downloadAndReadReport(page));
    const QString hex = Helper::toHex(sensor->values().serial);
    const SimRecording recording = sensor->heldRecordings().first();
    QTRY_VERIFY2(BridgeRoad::tracksDiffer(page, hex, recording).isEmpty(),
                 qPrintable(BridgeRoad::tracksDiffer(page, hex, recording)));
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
    QVERIFY2(warnings.isClean(), qPrintable(warnings.text()));
}

QTEST_MAIN(TestBridgeRoadMeridon)
#include "tst_bridgeroadmeridon_gui.moc"
