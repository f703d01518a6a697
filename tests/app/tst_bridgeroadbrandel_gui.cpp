// The BRANDEL road, walked through the window against a simulated sensor that connects as a WiFi
// bridge: a new recording of the accelerometer at 100 Hz, stopped on its page and downloaded. The
// page's sampling rate is the rate the sensor recorded at: a dash until the download reports it,
// then 100 Hz, although the edition counts its sample times at 20 Hz.
#include "bridgeroad.h"
#include "testenv.h"

#include <QtTest>

class TestBridgeRoadBrandel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pageShowsTheRecordedRate();

private:
    TestEnv m_env;
};

namespace {
constexpr int kBrandel = 2;
}

void TestBridgeRoadBrandel::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestBridgeRoadBrandel::pageShowsTheRecordedRate()
{
    BridgeRoad road(kBrandel);
    QVERIFY(road.window());
    ScreenRig::WarningGuard warnings;
    SimulatedSensor* sensor = road.connectIdleSensor(0);
    QVERIFY(sensor);
    const quint64 id = road.startPlainRecording(*sensor);
    QVERIFY(id);

    // While it records nothing has reported its rate yet.
    QObject* page = road.openMeasurement(id);
    QVERIFY(page);
    QTRY_VERIFY(BridgeRoad::showsRecording(page));
    QCOMPARE(BridgeRoad::shown(page, "measurementPage_samplingRate"), QStringLiteral("\u2013"));

    QVERIFY(road.stopOnPage(page, *sensor));
    QVERIFY(BridgeRoad::downloadAndReadReport(page));
    const QString hex = Helper::toHex(sensor->values().serial);
    const SimRecording recording = sensor->heldRecordings().first();
    QTRY_VERIFY2(BridgeRoad::tracksDiffer(page, hex, recording).isEmpty(),
                 qPrintable(BridgeRoad::tracksDiffer(page, hex, recording)));
    QCOMPARE(recording.baseFrequency, quint16(100));
    QTRY_COMPARE(BridgeRoad::shown(page, "measurementPage_samplingRate"), QStringLiteral("100 Hz"));
    QVERIFY2(warnings.isClean(), qPrintable(warnings.text()));
}

QTEST_MAIN(TestBridgeRoadBrandel)
#include "tst_bridgeroadbrandel_gui.moc"
