// The ORVIK edition driven through its window against one simulated sensor in process: a recording
// of the accelerometer at 100 Hz is started and stopped from the recording dialogue, downloaded from
// its measurement's page and listed with the samples the sensor recorded. A sensor that refuses part
// of the setup leaves an error on screen until it is closed, and the recording does not start.
#include "corescreens.h"
#include "kitmodel.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "recordingsamples.h"
#include "testenv.h"
#include "uploadrig.h"

#include <QtTest>

class TestMainRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordDownloadAndList();
    void refusedSetupStaysOnScreen();

private:
    TestEnv m_env;
};

namespace {

constexpr int kOrvik = 0;

// The recording dialogue, opened with the measurement panel's button.
QObject* openRecording(CoreScreens& core)
{
    if (!ScreenRig::click(core.window, "measurementPanel_newRecording"))
        return nullptr;
    QObject* dialog = ScreenRig::waitFor(core.window, "orvikRecordingDialog");
    if (!dialog || !QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000))
        return nullptr;
    return dialog;
}

}

void TestMainRoad::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestMainRoad::recordDownloadAndList()
{
    // 1. The sensor appears online.
    CoreScreens core(kOrvik);
    QVERIFY(core.window);
    SimSensorLink* link = core.plug();
    QVERIFY(link);
    SimulatedSensor* sensor = link->sensor();
    const quint64 serial = sensor->values().serial;
    QVERIFY(ScreenRig::waitFor(core.window, "sensorRow_" + Helper::toHex(serial)));
    QTRY_COMPARE_WITH_TIMEOUT(core.sensorState(serial), int(MovisorDevice::STATE_IDLE), 10000);
    QVERIFY(core.waitIdle());

    // 2. "New recording", accelerometer at 100 Hz, Start: the sensor records. Nothing chosen, Start
    // is refused and says why.
    QObject* dialog = openRecording(core);
    QVERIFY(dialog);
    QObject* start = ScreenRig::find(dialog, "startButton");
    QVERIFY(!start->property("enabled").toBool());
    QCOMPARE(dialog->property("blocker").toString(), QString("Choose at least one value to record."));
    QVERIFY(ScreenRig::click(dialog, "useAccel"));
    QCOMPARE(dialog->property("frequency").toInt(), 100);
    QVERIFY2(ScreenRig::click(start), qPrintable(dialog->property("blocker").toString()));
    QVERIFY(dialog->property("recording").toBool());
    auto* measurement = dialog->property("measurement").value<Measurement*>();
    QVERIFY(measurement);
    const quint64 id = measurement->getId();
    QTRY_COMPARE_WITH_TIMEOUT(core.sensorState(serial), int(MovisorDevice::STATE_RUNNING), 20000);
    QCOMPARE(sensor->values().measurementId, id);
    QCOMPARE(sensor->values().baseFrequency, quint16(100));
    QVERIFY(ScreenRig::waitFor(core.window, "measurementRow_" + Helper::toHex(id)));
    // A second recording is refused while this one runs.
    QTRY_COMPARE(dialog->property("blocker").toString(), QString("A sensor is still recording: stop it first."));
    // Long enough for a download of several pages, so that its progress is seen under way: nine
    // seconds of samples by the sensor's clock.
    QTRY_VERIFY_WITH_TIMEOUT(sensor->recordingMs() >= 9000, 30000);

    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));

    // 3. Stop on the measurement's page: the sensor is idle again and holds the recording, and the
    // recording dialogue offers Start again.
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "measurementRow_" + Helper::toHex(id))));
    QObject* page = ScreenRig::waitFor(core.window, "measurementPage");
    QVERIFY(page);
    QVERIFY(ScreenRig::click(page, "measurementPage_stop"));
    QTRY_COMPARE_WITH_TIMEOUT(core.sensorState(serial), int(MovisorDevice::STATE_IDLE), 20000);
    QTRY_VERIFY(!dialog->property("recording").toBool());
    QTRY_COMPARE(sensor->heldRecordings().size(), 1);
    const SimRecording recording = sensor->heldRecordings().first();
    QCOMPARE(recording.measurementId, id);
    QVERIFY(core.waitIdle());
    ScreenRig::popAll(core.window);
    QTRY_VERIFY(!ScreenRig::find(core.window, "measurementPage"));

    // The recording made a kit of its sensor, listed with the kits; it opens with the sensor and the
    // range configuration of the options (normal range up to 200 Hz).
    auto* kits = core.object<KitModel>("kitModel");
    QTRY_COMPARE_WITH_TIMEOUT(kits->rowCount(), 1, 10000);
    const QString kitId = kits->getKitIDs().first();
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "kitRow_" + kitId)));
    QObject* kitDialog = ScreenRig::waitFor(core.window, "orvikKitDialog");
    QVERIFY(kitDialog);
    QTRY_VERIFY(kitDialog->property("opened").toBool());
    QTRY_COMPARE(ScreenRig::find(kitDialog, "kitSensors")->property("count").toInt(), 1);
    QCOMPARE(kitDialog->property("range").toInt(), 2);
    QVERIFY(QMetaObject::invokeMethod(kitDialog, "close"));

    // 4. Download on the new measurement: the bar shows text and speed, and closes when done.
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "measurementRow_" + Helper::toHex(id))));
    page = ScreenRig::waitFor(core.window, "measurementPage");
    QVERIFY(page);
    QObject* bar = ScreenRig::find(page, "measurementPage_downloadBar");
    QVERIFY(bar);
    SimulatedSensor::Faults slow;
    slow.pageIntervalMs = 250;
    link->setFaults(slow);
    UploadReports reports;
    // What the bar shows after each report (the bar takes each report first).
    QStringList shown;
    QObject::connect(NotificationHub::instance(), &NotificationHub::progressUpload, bar, [&] {
        if (bar->property("active").toBool() && bar->property("speed").toDouble() > 0)
            shown << ScreenRig::text(bar, "downloadBar_text") + " " + ScreenRig::text(bar, "downloadBar_speed");
    });
    QVERIFY(ScreenRig::click(page, "measurementPage_download"));
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 60000);
    QVERIFY(!shown.isEmpty());
    QVERIFY2(shown.first().startsWith("Download in progress") && shown.first().endsWith(" kB/s"), qPrintable(shown.first()));
    QTRY_VERIFY(!bar->property("active").toBool());

    // 5. The page lists tracks 272 to 274 with the samples the sensor recorded.
    const QMap<quint16, quint32> expected = expectedSamples(recording);
    QCOMPARE(expected.keys(), (QList<quint16> { 272, 273, 274 }));
    QTRY_COMPARE(page->property("sensors").toList().size(), 1);
    const QVariantList tracks = page->property("sensors").toList().first().toMap().value("tracks").toList();
    QCOMPARE(tracks.size(), expected.size());
    for (const QVariant& track : tracks) {
        const QVariantMap t = track.toMap();
        QVERIFY(t.value("samples").toUInt() > 0);
        QCOMPARE(t.value("samples").toUInt(), expected.value(quint16(t.value("id").toUInt())));
    }
}

void TestMainRoad::refusedSetupStaysOnScreen()
{
    CoreScreens core(kOrvik);
    QVERIFY(core.window);
    SimulatedSensor::Faults faults;
    faults.refusedTag = "<SetBaseFreq>";
    faults.refusalCode = -1;
    SimSensorLink* link = core.plug(SimulatedSensor::Values(), faults);
    QVERIFY(link);
    QVERIFY(core.waitIdle());
    QObject* dialog = openRecording(core);
    QVERIFY(dialog);
    QVERIFY(ScreenRig::click(dialog, "useAccel"));
    QVERIFY(ScreenRig::click(dialog, "startButton"));

    QObject* error = ScreenRig::waitFor(core.window, "errorMessage", 20000);
    QVERIFY(error);
    QTRY_VERIFY_WITH_TIMEOUT(error->property("opened").toBool(), 20000);
    QVERIFY(!error->property("text").toString().isEmpty());
    // The start is dropped: Start is offered again, and the sensor never records.
    QTRY_VERIFY(!dialog->property("recording").toBool());
    // A check that nothing closes the error nor starts the sensor meanwhile: a fixed while is right here.
    QTest::qWait(1500);
    QVERIFY(error->property("opened").toBool());
    QCOMPARE(link->sensor()->values().state, quint8(SimulatedSensor::StateIdle));
    QVERIFY(ScreenRig::click(core.window, "errorMessageClose"));
    QTRY_VERIFY(!error->property("visible").toBool());
}

QTEST_MAIN(TestMainRoad)
#include "tst_mainroad_gui.moc"
