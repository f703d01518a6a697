// The sensor and measurement pages through the window of the whole program, against a simulated
// sensor in process: the sensor's values and actions, the download of a recording that only the
// sensor lists, the download of a measurement with its progress, speed and Cancel, and failures
// that stay on screen until closed. With VARNEL_SCREENSHOT_DIR set, the download in progress is
// saved there.
#include "corescreens.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "recordcontroller.h"
#include "setupcontroller.h"
#include "testenv.h"
#include "uploadcontroller.h"
#include "uploadrig.h"

#include <QtTest>

class TestDeviceScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sensorPageShowsTheSensorAndActs();
    void recordingOnlyTheSensorListsIsDownloaded();
    void measurementDownloadShowsProgressAndCancels();
    void failuresStayUntilClosed_data();
    void failuresStayUntilClosed();

private:
    TestEnv m_env;
};

namespace {

constexpr int kOrvik = 0;

// Whether the sensor has handled that command (with arguments starting so, when given).
bool handled(SimSensorLink* link, const QByteArray& tag, const QByteArray& args = QByteArray())
{
    for (const SimSensorLink::Command& command : link->handled()) {
        if (command.first == tag && command.second.startsWith(args))
            return true;
    }
    return false;
}

// Samples the recording holds for each of its tracks, by track id.
QMap<quint16, quint32> expectedSamples(const SimRecording& recording)
{
    QMap<quint16, quint32> counts;
    for (int track = 0; track < recording.tracks.size(); ++track) {
        quint32 n = 0;
        for (quint32 sample = 0; sample < recording.sampleCount(); ++sample)
            n += recording.hasSample(track, sample) ? 1 : 0;
        counts.insert(recording.tracks.at(track).id, n);
    }
    return counts;
}

QString text(QObject* root, const QString& name)
{
    QObject* item = ScreenRig::find(root, name);
    return item ? item->property("text").toString() : QString();
}

}

void TestDeviceScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestDeviceScreens::sensorPageShowsTheSensorAndActs()
{
    CoreScreens core(kOrvik);
    QVERIFY(core.window);
    SimSensorLink* link = core.plug();
    QVERIFY(link);
    QVERIFY(UploadRig::waitIdle());
    const SimulatedSensor::Values values = link->sensor()->values();
    const QString serial = Helper::toHex(values.serial);

    // From the sensor's row of the panel.
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "sensorRow_" + serial)));
    QObject* page = ScreenRig::waitFor(core.window, "sensorPage");
    QVERIFY(page);
    QCOMPARE(page->property("serial").toString(), serial);
    QTRY_COMPARE(text(page, "sensorPage_firmware_value"), QString(values.firmware));
    QTRY_VERIFY(text(page, "sensorPage_battery_value").startsWith("3.95 V"));
    QVERIFY(text(page, "sensorPage_links_value").startsWith("USB connected"));
    QVERIFY(!text(page, "sensorPage_state_value").isEmpty());

    QVERIFY(ScreenRig::click(page, "sensorPage_identify"));
    QTRY_VERIFY(handled(link, "<SetFeature>", QByteArray("\x0f\x01", 2)));
    QVERIFY(ScreenRig::click(page, "sensorPage_timedIdentify"));
    QTRY_VERIFY(handled(link, "<SetFeature>", QByteArray("\x00\x01", 2)));

    // Deleting the recordings asks first; Cancel sends nothing.
    QVERIFY(ScreenRig::click(page, "sensorPage_deleteRecordings"));
    QObject* confirm = ScreenRig::find(page, "sensorPage_confirmDelete");
    QTRY_VERIFY(confirm->property("visible").toBool());
    QVERIFY(ScreenRig::click(core.window, "sensorPage_confirmDelete_cancel"));
    QTRY_VERIFY(!confirm->property("visible").toBool());
    QVERIFY(UploadRig::waitIdle());
    QVERIFY(!handled(link, "<DelMeas>"));
    QVERIFY(ScreenRig::click(page, "sensorPage_deleteRecordings"));
    QTRY_VERIFY(confirm->property("visible").toBool());
    QVERIFY(ScreenRig::click(core.window, "sensorPage_confirmDelete_confirm"));
    QTRY_VERIFY(handled(link, "<DelMeas>"));

    // The panel's stop of every recording reaches the recording sensor.
    QVERIFY(ScreenRig::click(page, "backButton"));
    QVERIFY(UploadRig::waitIdle());
    link->sensor()->values().state = SimulatedSensor::StateRecording;
    core.object<SetupController>("setupController")->requestAllDeviceState();
    QTRY_VERIFY(ScreenRig::find(core.window, "sensorPanel_stopAll")->property("enabled").toBool());
    QVERIFY(UploadRig::waitIdle());
    QVERIFY(ScreenRig::click(core.window, "sensorPanel_stopAll"));
    QTRY_VERIFY(handled(link, "<SetFeature>", QByteArray("\x06\x00", 2)));
}

void TestDeviceScreens::recordingOnlyTheSensorListsIsDownloaded()
{
    CoreScreens core(kOrvik);
    SimSensorLink* link = core.plug();
    QVERIFY(link);
    QVERIFY(UploadRig::waitIdle());
    // Above 2^53: a QML number would round it.
    const quint64 id = 0xF00DFACE12345679ULL;
    SimRecording recording;
    QVERIFY(sizedRecording(6, id, &recording));
    QVERIFY(link->sensor()->holdRecording(recording));
    const quint64 serial = link->sensor()->values().serial;
    auto* measurements = core.object<MeasurementController>("measurementController");
    QVERIFY(!measurements->getMeasurement(id));

    QObject* page = ScreenRig::openPage(core.window, "SensorPage.qml", { { "serial", Helper::toHex(serial) } });
    QVERIFY(page);
    QVERIFY(ScreenRig::click(page, "sensorPage_readRecordings"));
    QObject* download = ScreenRig::waitFor(page, "sensorPage_download_" + Helper::toHex(id));
    QVERIFY(download);
    UploadReports reports;
    QVERIFY(ScreenRig::click(download));
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 30000);

    Measurement* stored = measurements->getMeasurement(id);
    QVERIFY(stored);
    QCOMPARE(stored->getId(), id);
    const QMap<quint16, quint32> expected = expectedSamples(recording);
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(stored->getNumberOfSamplesQML(Helper::toHex(serial), it.key()), it.value());
}

void TestDeviceScreens::measurementDownloadShowsProgressAndCancels()
{
    CoreScreens core(kOrvik);
    SimSensorLink* link = core.plug();
    QVERIFY(link);
    QVERIFY(UploadRig::waitIdle());
    const quint64 serial = link->sensor()->values().serial;
    const quint64 id = 0x5eed00c0ffee;
    SimRecording recording;
    QVERIFY(sizedRecording(120, id, &recording));
    QVERIFY(link->sensor()->holdRecording(recording));
    auto* measurements = core.object<MeasurementController>("measurementController");
    QVERIFY(measurements->addMeasurementOnHost(Helper::toHex(id)));
    Measurement* measurement = measurements->getMeasurement(id);
    measurement->addDevice(serial);
    // Slow pages, so that the download is seen under way.
    SimulatedSensor::Faults slow;
    slow.pageIntervalMs = 40;
    link->setFaults(slow);

    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "measurementRow_" + Helper::toHex(id))));
    QObject* page = ScreenRig::waitFor(core.window, "measurementPage");
    QVERIFY(page);
    QCOMPARE(page->property("measurement").value<QObject*>(), measurement);
    QObject* bar = ScreenRig::find(page, "measurementPage_downloadBar");
    UploadReports reports;
    QVERIFY(ScreenRig::click(page, "measurementPage_download"));
    QTRY_VERIFY_WITH_TIMEOUT(bar->property("active").toBool() && bar->property("progress").toDouble() > 0.05
                                     && bar->property("speed").toDouble() > 0, 30000);
    QCOMPARE(text(bar, "downloadBar_text"), QStringLiteral("Upload in Progress"));
    QVERIFY(text(bar, "downloadBar_percent").endsWith(" %"));
    QVERIFY(text(bar, "downloadBar_speed").endsWith(" kB/s"));
    QVERIFY(!ScreenRig::find(page, "measurementPage_download")->property("enabled").toBool());
    QVERIFY(ScreenRig::screenshot(core.window, "ORVIK", "download"));

    QVERIFY(ScreenRig::click(bar, "downloadBar_cancel"));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->property("active").toBool(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 10000);
    QCOMPARE(reports.done(), 0);

    link->setFaults(SimulatedSensor::Faults());
    QVERIFY(UploadRig::waitIdle());
    QVERIFY(ScreenRig::click(page, "measurementPage_download"));
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 60000);
    QTRY_VERIFY(!bar->property("active").toBool());

    // The page lists the sensor's tracks with the samples of the recording.
    const QMap<quint16, quint32> expected = expectedSamples(recording);
    QTRY_COMPARE(page->property("sensors").toList().size(), 1);
    const QVariantMap sensor = page->property("sensors").toList().first().toMap();
    QCOMPARE(sensor.value("serial").toString(), Helper::toHex(serial));
    const QVariantList tracks = sensor.value("tracks").toList();
    QCOMPARE(tracks.size(), expected.size());
    for (const QVariant& track : tracks) {
        const QVariantMap t = track.toMap();
        QCOMPARE(t.value("samples").toUInt(), expected.value(quint16(t.value("id").toUInt())));
        QVERIFY(!t.value("name").toString().isEmpty());
    }
}

void TestDeviceScreens::failuresStayUntilClosed_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("setup failed") << "setupFailed";
    QTest::newRow("recording action failed") << "recordingActionFailed";
}

void TestDeviceScreens::failuresStayUntilClosed()
{
    QFETCH(QString, source);
    CoreScreens core(kOrvik);
    QVERIFY(core.window);
    if (source == "setupFailed")
        emit core.object<SetupController>("setupController")->setupFailed();
    else
        emit core.object<RecordController>("recordController")->recordingActionFailed(0xA1B2C3D4E5F607ULL);
    QObject* message = ScreenRig::waitFor(core.window, "errorMessage");
    QVERIFY(message);
    QTRY_VERIFY(message->property("visible").toBool());
    QVERIFY(message->property("text").toString().contains("sensor"));
    // Still there after the status bar's messages have gone.
    QTest::qWait(6500);
    QVERIFY(message->property("visible").toBool());
    QVERIFY(ScreenRig::click(core.window, "errorMessageClose"));
    QTRY_VERIFY(!message->property("visible").toBool());
}

QTEST_MAIN(TestDeviceScreens)
#include "tst_devicescreens_gui.moc"
