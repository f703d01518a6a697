// The README's road in the ORVIK edition, walked through the window against a simulated sensor that
// connects as a WiFi bridge: the sensor is listed online over WiFi, a new recording of the
// accelerometer at 100 Hz starts, its page shows it running (Stop "running for", the stop hint,
// Download refused with the reason), the stop on the page makes the sensor idle and gives the
// measurement its stop time, Download ends with "all uploads done" left on screen, and the page
// lists the tracks with the samples the sensor recorded.
#include "bridgeroad.h"
#include "testenv.h"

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

    // 2. "New recording", Accelerometer, 100 Hz, Start.
    QVERIFY(ScreenRig::click(road.window(), "measurementPanel_newRecording"));
    QObject* dialog = ScreenRig::waitFor(road.window(), "orvikRecordingDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(ScreenRig::click(dialog, "useAccel"));
    QCOMPARE(dialog->property("frequency").toInt(), 100);
    QVERIFY2(ScreenRig::click(dialog, "startButton"), qPrintable(dialog->property("blocker").toString()));
    auto* measurement = dialog->property("measurement").value<Measurement*>();
    QVERIFY(measurement);
    const quint64 id = measurement->getId();
    QTRY_COMPARE_WITH_TIMEOUT(road.core->sensorState(serial), int(MovisorDevice::STATE_RUNNING), 20000);
    QTRY_VERIFY(ScreenRig::text(dialog, "recordingState").contains(QLatin1String(" runs for ")));
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));

    // Its page while it records.
    QObject* page = road.openMeasurement(id);
    QVERIFY(page);
    QTRY_VERIFY2(BridgeRoad::showsRecording(page), qPrintable(BridgeRoad::shown(page, "measurementPage_stopTime")));
    // A few seconds of samples.
    QTest::qWait(3000);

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

    // 4. Download: the closing report stays readable.
    QVERIFY(BridgeRoad::downloadAndReadReport(page));

    // 5. The accelerometer's tracks with the samples the sensor recorded.
    QTRY_VERIFY2(BridgeRoad::tracksDiffer(page, hex, recording).isEmpty(),
                 qPrintable(BridgeRoad::tracksDiffer(page, hex, recording)));
    QVERIFY(ScreenRig::click(page, "downloadBar_close"));
    QTRY_VERIFY(!ScreenRig::find(page, "measurementPage_downloadBar")->property("visible").toBool());
    QVERIFY2(warnings.isClean(), qPrintable(warnings.text()));
}

QTEST_MAIN(TestBridgeRoadOrvik)
#include "tst_bridgeroadorvik_gui.moc"
