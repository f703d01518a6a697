// The sensor and measurement pages and the dialogues through the window of the whole program,
// against simulated sensors: the sensor's values and actions, its live values, the download of a
// recording that only the sensor lists, the download of a measurement with its progress, speed and
// Cancel, the plain recording of the editions without kits, the firmware update with python3's
// http.server and the simulated boot loader, the host-software update that the same dialogue offers,
// and failures that stay on screen until closed.
#include "corescreens.h"
#include "firmwareupdater.h"
#include "httptestserver.h"
#include "measurement.h"
#include "measurementsmodel.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "recordingsamples.h"
#include "recordcontroller.h"
#include "setupcontroller.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "uploadcontroller.h"
#include "uploadrig.h"
#include "usbhost.h"
#include "usbsimsensor.h"
#include "zipfixture.h"

#include <QtTest>

// Presses controls of the program's window by their object names and checks both sides of each
// action: what the window then shows, and what the simulated sensor received or what state it is
// in. Each test builds its own CoreScreens, and most plug in a sensor and wait until its first
// queries are answered before they press anything. Answers arrive through the event loop, so
// results are mostly awaited with the QTRY macros; a plain QVERIFY right after a press demands
// that the effect is immediate. Settings and the singletons Helper and NotificationHub are reached
// statically and are not owned by a test, so the tests with special settings write them before
// they build the window.
class TestDeviceScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this by its name once, before the first test; a failed check here keeps the
    // tests from running.
    void initTestCase();
    void sensorPageShowsTheSensorAndActs();
    void recordingOnlyTheSensorListsIsDownloaded();
    void measurementDownloadShowsProgressAndCancels();
    void scanWithoutAdapterSaysSo();
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row added here.
    void failuresStayUntilClosed_data();
    void failuresStayUntilClosed();
    void liveViewShowsTheSensorsValues();
    void brandelMeasurementStreamsAllItsSensors();
    void storedValuesAreNotLive();
    void plainRecordingStartsAndStops();
    void sensorPageStopGivesTheStopTime();
    void waitsShowTheBusyMark();
    void firmwareDialogUpdatesTheSensor();
    void firmwareFileNotBinIsRefused();
    void hostSoftwareUpdateOffered();

private:
    // Constructed with the test object, so it exists before initTestCase and outlasts every
    // CoreScreens, which are locals of the tests.
    TestEnv m_env;
};

namespace {

// The edition that CoreScreens is to start. Tests for other editions declare their own number
// locally: 1, 2 or 5.
constexpr int kOrvik = 0;

// Whether the sensor has handled that command (with arguments starting so, when given).
bool handled(SimSensorLink* link, const QByteArray& tag, const QByteArray& args = QByteArray())
{
    // Searches the whole list of handled commands, so a match from earlier in the same test counts
    // too. To show that something new was sent, or that nothing was, compare the list before and
    // after, as the tests of the second start and of the refused file do.
    for (const SimSensorLink::Command& command : link->handled()) {
        // With the default empty arguments startsWith is true for whatever the command carried, so
        // only the tag decides. With two bytes given, further bytes after them are ignored.
        if (command.first == tag && command.second.startsWith(args))
            return true;
    }
    return false;
}

// A simulated sensor online, its first queries answered; null when it did not come.
SimSensorLink* plugged(CoreScreens& core)
{
    // A link that did come but whose queries were not finished in time also gives null, so callers
    // need only one check. waitIdle is not called when there is no link.
    SimSensorLink* link = core.plug();
    return link && core.waitIdle() ? link : nullptr;
}

}

void TestDeviceScreens::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Silences only the debug and info levels of the categories below "vn."; warnings and worse
    // still reach the test's output.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

void TestDeviceScreens::sensorPageShowsTheSensorAndActs()
{
    CoreScreens core(kOrvik);
    QVERIFY(core.window);
    SimSensorLink* link = plugged(core);
    QVERIFY(link);
    // A copy, so the comparisons below use the values the sensor had when it came online, whatever
    // is changed in the sensor later.
    const SimulatedSensor::Values values = link->sensor()->values();
    // The same hexadecimal text names the sensor's row in the panel and is the page's serial
    // property, so it has to come from the same helper.
    const QString serial = Helper::toHex(values.serial);

    // From the sensor's row of the panel.
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "sensorRow_" + serial)));
    QObject* page = ScreenRig::waitFor(core.window, "sensorPage");
    QVERIFY(page);
    QCOMPARE(page->property("serial").toString(), serial);
    // Awaited rather than compared at once, since the page may open before its values are filled
    // in.
    QTRY_COMPARE(ScreenRig::text(page, "sensorPage_firmware_value"), QString(values.firmware));
    QTRY_VERIFY(ScreenRig::text(page, "sensorPage_battery_value").startsWith("3.95 V"));
    QVERIFY(ScreenRig::text(page, "sensorPage_links_value").startsWith("USB connected"));
    QVERIFY(!ScreenRig::text(page, "sensorPage_state_value").isEmpty());

    QVERIFY(ScreenRig::click(page, "sensorPage_identify"));
    // Arguments are compared as raw bytes, here 0x0F then 0x01. The length is given because these
    // arguments may contain a zero byte, at which a plain C string would end.
    QTRY_VERIFY(handled(link, "<SetFeature>", QByteArray("\x0f\x01", 2)));
    QVERIFY(ScreenRig::click(page, "sensorPage_timedIdentify"));
    // Here the explicit length is essential: without it the leading zero would make the array
    // empty, which matches every <SetFeature>, and the identify command just sent would satisfy
    // the check.
    QTRY_VERIFY(handled(link, "<SetFeature>", QByteArray("\x00\x01", 2)));

    // Deleting the recordings asks first; Cancel sends nothing.
    QVERIFY(ScreenRig::click(page, "sensorPage_deleteRecordings"));
    // Found once and kept for both rounds. The dialogue exists while hidden, so its visible
    // property, not its presence, tells whether it asks.
    QObject* confirm = ScreenRig::find(page, "sensorPage_confirmDelete");
    QTRY_VERIFY(confirm->property("visible").toBool());
    QVERIFY(ScreenRig::click(core.window, "sensorPage_confirmDelete_cancel"));
    QTRY_VERIFY(!confirm->property("visible").toBool());
    // Gives a wrongly sent command the time to arrive. Without this wait the next check could pass
    // only because it looked too early.
    QVERIFY(core.waitIdle());
    QVERIFY(!handled(link, "<DelMeas>"));
    QVERIFY(ScreenRig::click(page, "sensorPage_deleteRecordings"));
    QTRY_VERIFY(confirm->property("visible").toBool());
    QVERIFY(ScreenRig::click(core.window, "sensorPage_confirmDelete_confirm"));
    // Nothing had matched this tag up to the check after Cancel, so a match now comes from the
    // confirmed deletion.
    QTRY_VERIFY(handled(link, "<DelMeas>"));

    // The panel's stop of every recording reaches the recording sensor.
    QVERIFY(ScreenRig::click(page, "backButton"));
    QVERIFY(core.waitIdle());
    link->sensor()->values().state = SimulatedSensor::StateRecording;
    // The state was changed inside the sensor behind the program's back. Only a new query tells
    // the program that the sensor records, and the stop button waits for that to become enabled.
    core.object<SetupController>("setupController")->requestAllDeviceState();
    QTRY_VERIFY(ScreenRig::find(core.window, "sensorPanel_stopAll")->property("enabled").toBool());
    // Lets the state queries finish before the press, so the stop is not sent into the middle of
    // them.
    QVERIFY(core.waitIdle());
    QVERIFY(ScreenRig::click(core.window, "sensorPanel_stopAll"));
    QTRY_VERIFY(handled(link, "<SetFeature>", QByteArray("\x06\x00", 2)));
}

void TestDeviceScreens::recordingOnlyTheSensorListsIsDownloaded()
{
    // The recording is placed on the sensor only, with no measurement on the host, so that the
    // download itself has to create the measurement.
    CoreScreens core(kOrvik);
    SimSensorLink* link = plugged(core);
    QVERIFY(link);
    // Above 2^53: a QML number would round it.
    const quint64 id = 0xF00DFACE12345679ULL;
    SimRecording recording;
    QVERIFY(sizedRecording(6, id, &recording));
    QVERIFY(link->sensor()->holdRecording(recording));
    const quint64 serial = link->sensor()->values().serial;
    auto* measurements = core.object<MeasurementController>("measurementController");
    // The precondition of the test: the host does not know this id yet. Otherwise finding it after
    // the download would prove nothing.
    QVERIFY(!measurements->getMeasurement(id));

    QObject* page = ScreenRig::openPage(core.window, "SensorPage.qml", { { "serial", Helper::toHex(serial) } });
    QVERIFY(page);
    QVERIFY(ScreenRig::click(page, "sensorPage_readRecordings"));
    // The button's name carries the id in hexadecimal, so a rounded id would already fail here. As
    // a double, 0xF00DFACE12345679 would become 0xF00DFACE12345800, since doubles of this size lie
    // 2048 apart.
    QObject* download = ScreenRig::waitFor(page, "sensorPage_download_" + Helper::toHex(id));
    QVERIFY(download);
    // Made before the press, so that the end of a quick download is not missed.
    UploadReports reports;
    QVERIFY(ScreenRig::click(download));
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 30000);

    Measurement* stored = measurements->getMeasurement(id);
    QVERIFY(stored);
    QCOMPARE(stored->getId(), id);
    // Maps each track id of the recording to its number of samples. The loop checks every expected
    // track, but would not notice an additional one; the test of the measurement page compares the
    // number of tracks as well.
    const QMap<quint16, quint32> expected = expectedSamples(recording);
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(stored->getNumberOfSamplesQML(Helper::toHex(serial), it.key()), it.value());
}

void TestDeviceScreens::measurementDownloadShowsProgressAndCancels()
{
    CoreScreens core(kOrvik);
    SimSensorLink* link = plugged(core);
    QVERIFY(link);
    const quint64 serial = link->sensor()->values().serial;
    const quint64 id = 0x5eed00c0ffee;
    SimRecording recording;
    QVERIFY(sizedRecording(120, id, &recording));
    QVERIFY(link->sensor()->holdRecording(recording));
    auto* measurements = core.object<MeasurementController>("measurementController");
    // Unlike a recording known only to the sensor, this one gets its measurement on the host
    // beforehand. Without it there would be no row to press and no page to open.
    QVERIFY(measurements->addMeasurementOnHost(Helper::toHex(id)));
    Measurement* measurement = measurements->getMeasurement(id);
    // Ties the measurement to the plugged sensor, from which the page can then download.
    measurement->addDevice(serial);
    // Slow pages, so that the download is seen under way.
    SimulatedSensor::Faults slow;
    // Only prepared here. The delay is switched on later, when the first queries are over, so that
    // it slows the download and not the start.
    slow.pageIntervalMs = 40;

    QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "measurementRow_" + Helper::toHex(id))));
    QObject* page = ScreenRig::waitFor(core.window, "measurementPage");
    QVERIFY(page);
    // Compares object pointers: the page must show this very measurement, not another one with
    // equal contents.
    QCOMPARE(page->property("measurement").value<QObject*>(), measurement);
    // Nothing records: the page offers no stop, and the download.
    QVERIFY(!ScreenRig::find(page, "measurementPage_stop")->property("enabled").toBool());
    QTRY_VERIFY(ScreenRig::find(page, "measurementPage_download")->property("enabled").toBool());
    QVERIFY(core.waitIdle());
    // Has to come before the press; a download at full speed could end before its progress is seen
    // or Cancel is pressed.
    link->setFaults(slow);
    QObject* bar = ScreenRig::find(page, "measurementPage_downloadBar");
    UploadReports reports;
    QVERIFY(ScreenRig::click(page, "measurementPage_download"));
    // All three conditions must hold at the same moment: running, more than 5 % done and a speed
    // measured. Only then do the texts below have values to show, and Cancel meets a transfer that
    // is really under way.
    QTRY_VERIFY_WITH_TIMEOUT(bar->property("active").toBool() && bar->property("progress").toDouble() > 0.05
                                     && bar->property("speed").toDouble() > 0, 30000);
    QCOMPARE(ScreenRig::text(bar, "downloadBar_text"), QStringLiteral("Download in progress"));
    QVERIFY(ScreenRig::text(bar, "downloadBar_percent").endsWith(" %"));
    QVERIFY(ScreenRig::text(bar, "downloadBar_speed").endsWith(" kB/s"));
    // The button stays disabled while the download runs, so a second one cannot be started on top
    // of it.
    QVERIFY(!ScreenRig::find(page, "measurementPage_download")->property("enabled").toBool());

    QVERIFY(ScreenRig::click(bar, "downloadBar_cancel"));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->property("active").toBool(), 10000);
    // A cancelled download has to be reported as one aborted batch and not as done, which the next
    // line checks.
    QTRY_COMPARE_WITH_TIMEOUT(reports.abortedBatches(), 1, 10000);
    QCOMPARE(reports.done(), 0);

    // Default faults carry no delay chosen by this test, so the complete download below runs
    // without the 40 ms between pages.
    link->setFaults(SimulatedSensor::Faults());
    // The sensor's queue must be empty before the new start, or leftovers of the cancelled
    // transfer could mix with it.
    QVERIFY(core.waitIdle());
    QVERIFY(ScreenRig::click(page, "measurementPage_download"));
    // The same reports object counts on from the cancelled attempt, so exactly one done shows that
    // the second attempt finished and the first did not.
    QTRY_COMPARE_WITH_TIMEOUT(reports.done(), 1, 60000);
    QTRY_VERIFY(!bar->property("active").toBool());

    // The page lists the sensor's tracks with the samples of the recording.
    const QMap<quint16, quint32> expected = expectedSamples(recording);
    QTRY_COMPARE(page->property("sensors").toList().size(), 1);
    const QVariantMap sensor = page->property("sensors").toList().first().toMap();
    QCOMPARE(sensor.value("serial").toString(), Helper::toHex(serial));
    const QVariantList tracks = sensor.value("tracks").toList();
    // The equal number of tracks and the loop belong together: the loop alone would pass on an
    // empty list.
    QCOMPARE(tracks.size(), expected.size());
    for (const QVariant& track : tracks) {
        const QVariantMap t = track.toMap();
        // For an id that the recording lacks, value() gives 0, so a stray track with samples fails
        // here.
        QCOMPARE(t.value("samples").toUInt(), expected.value(quint16(t.value("id").toUInt())));
        QVERIFY(!t.value("name").toString().isEmpty());
    }
}

// This machine has no Bluetooth adapter: Scan says so and stays on screen; the DARNOW welcome names
// the panel of recordings as the window titles it.
void TestDeviceScreens::scanWithoutAdapterSaysSo()
{
    {
        // The inner block ends the first program, with its window, before the second one is built
        // for the other edition.
        constexpr int kSolka = 1;
        CoreScreens core(kSolka);
        QVERIFY(core.window);
        QVERIFY(ScreenRig::click(ScreenRig::waitFor(core.window, "sensorPanel_action")));
        QObject* message = ScreenRig::waitFor(core.window, "errorMessage");
        QVERIFY(message);
        QTRY_VERIFY(message->property("visible").toBool());
        // Only the beginning is fixed, so the advice that follows may change. On failure the whole
        // text is printed.
        QVERIFY2(message->property("text").toString().startsWith("No Bluetooth adapter was found on this computer"),
                 qPrintable(message->property("text").toString()));
    }

    constexpr int kDarnow = 5;
    CoreScreens darnow(kDarnow);
    QVERIFY(darnow.window);
    QVERIFY(ScreenRig::waitFor(darnow.window, "welcomeHint_text"));
    QVERIFY(ScreenRig::text(darnow.window, "welcomeHint_text").contains(QLatin1String("appear under Recordings,")));
}

void TestDeviceScreens::failuresStayUntilClosed_data()
{
    // One text column is enough: it selects which controller's signal the test emits.
    QTest::addColumn<QString>("source");
    QTest::newRow("setup failed") << "setupFailed";
    QTest::newRow("recording action failed") << "recordingActionFailed";
}

void TestDeviceScreens::failuresStayUntilClosed()
{
    QFETCH(QString, source);
    // No sensor is plugged in. The test emits the failure signals itself, so only the window's
    // reaction to them is examined.
    CoreScreens core(kOrvik);
    QVERIFY(core.window);
    QObject* status = ScreenRig::find(core.window, "statusBar");
    QVERIFY(status);
    // A message of the status bar's, shown beside the failure, goes by itself.
    const QString passing = QStringLiteral("A message that goes by itself");
    emit NotificationHub::instance()->info(passing);
    // Compared without waiting, so the status bar must take the message during the emit.
    QCOMPARE(status->property("messageText").toString(), passing);
    // The two failures come from different controllers, but both must end in the same error
    // message, which has to mention the sensor.
    if (source == "setupFailed")
        emit core.object<SetupController>("setupController")->setupFailed();
    else
        emit core.object<RecordController>("recordController")->recordingActionFailed(0xA1B2C3D4E5F607ULL);
    QObject* message = ScreenRig::waitFor(core.window, "errorMessage");
    QVERIFY(message);
    QTRY_VERIFY(message->property("visible").toBool());
    QVERIFY(message->property("text").toString().contains("sensor"));
    // Still there after the status bar's messages have gone.
    QTRY_VERIFY_WITH_TIMEOUT(status->property("messageText").toString() != passing, 30000);
    // The wait above ends as soon as the text differs; this adds that it is empty, so the failure
    // was not put into the status bar in place of the first message.
    QCOMPARE(status->property("messageText").toString(), QString());
    QVERIFY(message->property("visible").toBool());
    QVERIFY(ScreenRig::click(core.window, "errorMessageClose"));
    QTRY_VERIFY(!message->property("visible").toBool());
}

void TestDeviceScreens::liveViewShowsTheSensorsValues()
{
    CoreScreens core(kOrvik);
    SimSensorLink* link = plugged(core);
    QVERIFY(link);
    SimRecording live;
    QString error;
    // Three track ids give the three entries that the view's list is compared with further down.
    QVERIFY2(live.parseTracks(QStringLiteral("272,273,274"), &error), qPrintable(error));
    live.baseFrequency = 100;
    // Ten minutes, far longer than the waits of this test, so that the source is not used up while
    // the view is read.
    live.durationSeconds = 600;
    QVERIFY(link->sensor()->setLiveSource(live, 20, 2));
    const QString serial = Helper::toHex(link->sensor()->values().serial);
    auto* measurements = core.object<MeasurementController>("measurementController");
    // Counted before the start, because the list need not be empty; only the one additional row
    // matters.
    const int before = measurements->getMeasurementsModel()->rowCount();

    QObject* page = ScreenRig::openPage(core.window, "SensorPage.qml", { { "serial", serial } });
    QObject* view = ScreenRig::find(page, "sensorPage_live");
    QVERIFY(view);
    QVERIFY(ScreenRig::click(view, "sensorPage_live_start"));
    QTRY_VERIFY_WITH_TIMEOUT(link->sensor()->isStreaming(), 10000);
    // The tracks of the stream, with samples and a value, read again while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(view->property("tracks").toList().size() == 3
                                     && view->property("tracks").toList().first().toMap().value("samples").toUInt() > 20,
                             20000);
    // Having samples once is not enough for a live view. The count is remembered and must rise
    // beyond it, which shows that the page goes on updating.
    const uint seen = view->property("tracks").toList().first().toMap().value("samples").toUInt();
    QTRY_VERIFY(view->property("tracks").toList().first().toMap().value("samples").toUInt() > seen);
    QVERIFY(!view->property("tracks").toList().first().toMap().value("value").toString().isEmpty());

    // A measurement "Live ..." of this sensor is listed on the host.
    QCOMPARE(measurements->getMeasurementsModel()->rowCount(), before + 1);
    auto* measurement = qobject_cast<Measurement*>(view->property("liveMeasurement").value<QObject*>());
    QVERIFY(measurement);
    QVERIFY(measurement->getLabelText().startsWith("Live "));
    // Exactly one serial is expected: the live measurement must not take in other sensors.
    QCOMPARE(measurement->getDeviceSerialsStringInMeasurement(), QStringList { serial });

    QVERIFY(ScreenRig::click(view, "sensorPage_live_stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!link->sensor()->isStreaming(), 10000);
    // Not awaited: by the time the sensor has stopped, the view must already have left its
    // streaming state.
    QVERIFY(!view->property("streaming").toBool());
}

void TestDeviceScreens::brandelMeasurementStreamsAllItsSensors()
{
    constexpr int kBrandel = 2;
    CoreScreens core(kBrandel);
    SimRecording live;
    QString error;
    QVERIFY2(live.parseTracks(QStringLiteral("272"), &error), qPrintable(error));
    live.durationSeconds = 600;
    QStringList serials;
    auto* measurements = core.object<MeasurementController>("measurementController");
    // The host takes the id as hexadecimal text, and the lookup below uses the same number:
    // "b4a2de1" is 0xb4a2de1.
    QVERIFY(measurements->addMeasurementOnHost(QStringLiteral("b4a2de1")));
    Measurement* measurement = measurements->getMeasurement(0xb4a2de1);
    QList<SimSensorLink*> links;
    // The serials are given in ascending order, and the comparison of the sorted list at the end
    // relies on that.
    for (quint64 serial : { 0xB1ULL, 0xB2ULL }) {
        SimulatedSensor::Values values;
        values.serial = serial;
        values.firmware = "200101120000N3MB";
        SimSensorLink* link = core.plug(values);
        QVERIFY(link);
        QVERIFY(link->sensor()->setLiveSource(live, 20, 2));
        // Both sensors belong to the one measurement, so a single Start on its page has to reach
        // both.
        measurement->addDevice(serial);
        serials << Helper::toHex(serial);
        links << link;
    }
    // One wait after both are plugged in, so neither sensor is still answering its first queries
    // when the stream starts.
    QVERIFY(core.waitIdle());

    QObject* page = ScreenRig::openPage(core.window, "MeasurementPage.qml",
                                        { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
    QObject* view = ScreenRig::find(page, "measurementPage_live");
    // The null check comes first, so a missing view fails the test instead of crashing it.
    QVERIFY(view && view->property("visible").toBool());
    QVERIFY(ScreenRig::click(view, "measurementPage_live_start"));
    QTRY_VERIFY_WITH_TIMEOUT(links.at(0)->sensor()->isStreaming() && links.at(1)->sensor()->isStreaming(), 10000);
    // One track of each sensor, each with samples.
    QTRY_VERIFY_WITH_TIMEOUT(view->property("tracks").toList().size() == 2, 20000);
    // Reading entries 0 and 1 is valid because the wait before has seen two. Samples are required
    // of each, so one silent sensor is enough to fail.
    QTRY_VERIFY_WITH_TIMEOUT(view->property("tracks").toList().at(0).toMap().value("samples").toUInt() > 0
                                     && view->property("tracks").toList().at(1).toMap().value("samples").toUInt() > 0,
                             20000);
    QStringList streamed;
    for (const QVariant& track : view->property("tracks").toList())
        streamed << track.toMap().value("serial").toString();
    // The view may list the sensors in another order than they were plugged in, so only the set of
    // serials is compared.
    streamed.sort();
    QCOMPARE(streamed, serials);
    QVERIFY(ScreenRig::click(view, "measurementPage_live_stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!links.at(0)->sensor()->isStreaming() && !links.at(1)->sensor()->isStreaming(), 10000);
}

// A downloaded recording whose sensor streams nothing: Start says it waits for values and shows
// none of the stored ones as live; the live processing says that it computes nothing.
void TestDeviceScreens::storedValuesAreNotLive()
{
    constexpr int kBrandel = 2;
    CoreScreens core(kBrandel);
    SimulatedSensor::Values values;
    values.serial = 0xB3;
    values.firmware = "200101120000N3MB";
    // The sensor is online but gets no live source, so Start has a sensor to address while no
    // values follow.
    QVERIFY(core.plug(values));
    auto* measurements = core.object<MeasurementController>("measurementController");
    QVERIFY(measurements->addMeasurementOnHost(QStringLiteral("b4a2de2")));
    Measurement* measurement = measurements->getMeasurement(0xb4a2de2);
    measurement->addDevice(0xB3);
    Track* track = measurement->getDeviceTrackList(0xB3)->getTrack(272, true);
    QVERIFY(track);
    // Fifty stored samples of 1.25 stand in for a downloaded recording. The number returns below
    // as the sample count, and the value must not appear as a live one.
    for (uint n = 0; n < 50; ++n)
        track->addScalarSample(n, 1.25);
    QVERIFY(core.waitIdle());

    QObject* page = ScreenRig::openPage(core.window, "MeasurementPage.qml",
                                        { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
    QObject* view = ScreenRig::find(page, "measurementPage_live");
    QVERIFY(view && view->property("visible").toBool());
    QVERIFY(ScreenRig::click(view, "measurementPage_live_start"));
    const QString state = ScreenRig::text(view, "measurementPage_live_state");
    // The text must name the measurement being streamed into; a quoted dash in its place fails.
    QVERIFY2(state.startsWith("Streaming into ") && !state.contains("\"-\""), qPrintable(state));
    QObject* waiting = ScreenRig::find(view, "measurementPage_live_waiting");
    QTRY_VERIFY(waiting->property("visible").toBool());
    QTRY_COMPARE(view->property("tracks").toList().size(), 1);
    // Still the 50 stored samples: the track is listed, and starting the stream has added none.
    QCOMPARE(view->property("tracks").toList().at(0).toMap().value("samples").toUInt(), 50u);
    // The name is made of the serial in hexadecimal and the track id, b3 and 272. The field stays
    // empty although the track has samples.
    QCOMPARE(ScreenRig::text(view, "measurementPage_live_value_b3_272"), QString());
    // A check that no value comes meanwhile: a fixed while is right here.
    QTest::qWait(1500);
    QVERIFY(waiting->property("visible").toBool());
    QVERIFY(ScreenRig::click(view, "measurementPage_live_stop"));

    QObject* live = ScreenRig::find(page, "measurementPage_liveProcessing");
    QVERIFY(live && live->property("visible").toBool());
    QObject* hint = ScreenRig::find(page, "measurementPage_liveProcessingHint");
    QVERIFY(hint);
    // The hint has to be hidden first, or finding it visible after the press would not show that
    // the press caused it.
    QVERIFY(!hint->property("visible").toBool());
    QVERIFY(ScreenRig::click(live));
    QTRY_VERIFY(hint->property("visible").toBool());
    QVERIFY(ScreenRig::text(page, "measurementPage_liveProcessingHint").contains("computes nothing"));
    // The second press switches the live processing off again, and the hint has to go with it.
    QVERIFY(ScreenRig::click(live));
    QTRY_VERIFY(!hint->property("visible").toBool());
}

void TestDeviceScreens::plainRecordingStartsAndStops()
{
    constexpr int kDarnow = 5;
    CoreScreens core(kDarnow);
    SimSensorLink* link = plugged(core);
    QVERIFY(link);
    const quint64 serial = link->sensor()->values().serial;
    auto* measurements = core.object<MeasurementController>("measurementController");
    auto* record = core.object<RecordController>("recordController");
    // The spy is made before the dialogue opens, so that its count covers every measurement
    // created in this test.
    QSignalSpy made(record, &RecordController::generatedNewMeasurement);

    QVERIFY(ScreenRig::click(core.window, "measurementPanel_newRecording"));
    QObject* dialog = ScreenRig::waitFor(core.window, "recordingDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    QVERIFY(ScreenRig::click(dialog, "recordingDialog_gyroscope"));
    QVERIFY(ScreenRig::click(core.window, "recordingDialog_start"));
    QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, 10000);
    // The controller's signal comes first and the sensor's own state is awaited separately,
    // because a new measurement on the host does not yet mean that the sensor records.
    QTRY_COMPARE_WITH_TIMEOUT(int(link->sensor()->values().state), int(SimulatedSensor::StateRecording), 20000);
    // Set up with what was chosen before it records.
    QVERIFY(handled(link, "<ResetTracks>"));
    QVERIFY(handled(link, "<SetBaseFreq>"));
    // The outcome of the dialogue's initial choice with the gyroscope control pressed once; it has
    // to be adapted if that initial choice changes.
    QCOMPARE(link->sensor()->values().tracks.size(), 6);

    // The new measurement is listed with its sensor.
    const QString id = Helper::toHex(record->getLastMeasurementId());
    QObject* row = ScreenRig::waitFor(core.window, "measurementRow_" + id);
    QVERIFY(row);
    QTRY_VERIFY(row->property("detail").toString().contains("1 sensor"));
    // Compares the whole list, so a second or a repeated serial would fail too.
    QCOMPARE(measurements->getMeasurement(record->getLastMeasurementId())->getDeviceSerials(), QList<quint64> { serial });

    // A second start while the sensor records is refused with the record controller's message,
    // and nothing is set up.
    core.object<SetupController>("setupController")->requestAllDeviceState();
    QVERIFY(core.waitIdle());
    // Counts both setup commands over the whole history. Their absolute number does not matter,
    // only that it is the same before and after the refused start.
    const auto resets = [link] {
        int n = 0;
        for (const SimSensorLink::Command& command : link->handled())
            n += command.first == "<ResetTracks>" || command.first == "<SetMeasID>" ? 1 : 0;
        return n;
    };
    // Taken after the wait for idle; otherwise a late command of the first start would be blamed
    // on the second.
    const int before = resets();
    QVERIFY(ScreenRig::click(core.window, "recordingDialog_start"));
    QObject* bar = ScreenRig::find(core.window, "statusBar");
    QTRY_COMPARE(bar->property("messageText").toString(),
                 QStringLiteral("A connected sensor is already recording, please stop it first."));
    QCOMPARE(bar->property("messageKind").toString(), QStringLiteral("error"));
    QCOMPARE(made.count(), 1);
    // Gives wrongly sent setup commands time to arrive before they are counted again.
    QVERIFY(core.waitIdle());
    QCOMPARE(resets(), before);

    QVERIFY(ScreenRig::click(core.window, "recordingDialog_stop"));
    QTRY_COMPARE_WITH_TIMEOUT(int(link->sensor()->values().state), int(SimulatedSensor::StateIdle), 20000);
}

// The recording started in the dialogue and stopped from the sensor's own page has its stop time,
// as when the dialogue stops it.
void TestDeviceScreens::sensorPageStopGivesTheStopTime()
{
    // The edition with the plain recording dialogue, as in the test before; the sensor's own page
    // then replaces the dialogue for stopping.
    constexpr int kDarnow = 5;
    CoreScreens core(kDarnow);
    SimSensorLink* link = plugged(core);
    QVERIFY(link);
    const QString serial = Helper::toHex(link->sensor()->values().serial);
    auto* measurements = core.object<MeasurementController>("measurementController");
    auto* record = core.object<RecordController>("recordController");
    QSignalSpy made(record, &RecordController::generatedNewMeasurement);
    QVERIFY(ScreenRig::click(core.window, "measurementPanel_newRecording"));
    QObject* dialog = ScreenRig::waitFor(core.window, "recordingDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    QVERIFY(ScreenRig::click(core.window, "recordingDialog_start"));
    QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(link->sensor()->values().state), int(SimulatedSensor::StateRecording), 20000);
    Measurement* measurement = measurements->getMeasurement(record->getLastMeasurementId());
    QVERIFY(measurement);
    // While it records there is no valid stop time, so the valid one at the end must come from the
    // stop.
    QVERIFY(!measurement->getStopTime().isValid());

    // The program asks the sensor for its state anew, since the page's stop button is enabled only
    // when the recording is known.
    core.object<SetupController>("setupController")->requestAllDeviceState();
    QVERIFY(core.waitIdle());
    QObject* page = ScreenRig::openPage(core.window, "SensorPage.qml", { { "serial", serial } });
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(ScreenRig::find(page, "sensorPage_stopRecording")->property("enabled").toBool(), 20000);
    QVERIFY(ScreenRig::click(page, "sensorPage_stopRecording"));
    QTRY_COMPARE_WITH_TIMEOUT(int(link->sensor()->values().state), int(SimulatedSensor::StateIdle), 20000);
    // Checked at once: the stop time must be set no later than the sensor's return to idle.
    QVERIFY(measurement->getStopTime().isValid());
    QVERIFY(measurement->getStopTime() >= measurement->getStartTime());
}

// New recording, Stop recording, Download and Export each show the window's busy mark from the
// press until their answer shows, and the mark goes then.
void TestDeviceScreens::waitsShowTheBusyMark()
{
    constexpr int kDarnow = 5;
    CoreScreens core(kDarnow);
    SimSensorLink* link = plugged(core);
    QVERIFY(link);
    auto* measurements = core.object<MeasurementController>("measurementController");
    auto* record = core.object<RecordController>("recordController");
    QObject* busy = ScreenRig::find(core.window, "windowBusy");
    QVERIFY(busy);
    // The mark must be off at the start, or seeing it after the first press would mean nothing.
    QVERIFY(!busy->property("visible").toBool());

    QVERIFY(ScreenRig::click(core.window, "measurementPanel_newRecording"));
    // No waiting here or after the later presses: the mark has to be visible by the time the click
    // returns, which is what tells the user that the press was taken.
    QVERIFY(busy->property("visible").toBool());
    QObject* dialog = ScreenRig::waitFor(core.window, "recordingDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    QTRY_VERIFY(!busy->property("visible").toBool());
    QSignalSpy made(record, &RecordController::generatedNewMeasurement);
    QVERIFY(ScreenRig::click(core.window, "recordingDialog_start"));
    QTRY_COMPARE_WITH_TIMEOUT(made.count(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(link->sensor()->values().state), int(SimulatedSensor::StateRecording), 20000);
    // Closes only the dialogue. The recording goes on, and the measurement page needs it in order
    // to have something to stop.
    QMetaObject::invokeMethod(dialog, "close");
    Measurement* measurement = measurements->getMeasurement(record->getLastMeasurementId());
    QVERIFY(measurement);
    core.object<SetupController>("setupController")->requestAllDeviceState();
    QVERIFY(core.waitIdle());

    QObject* page = ScreenRig::openPage(core.window, "MeasurementPage.qml",
                                        { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("recording").toBool(), 20000);
    QVERIFY(ScreenRig::click(page, "measurementPage_stop"));
    QVERIFY(busy->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!page->property("recording").toBool(), 30000);
    // Awaited after the page has left its recording state, so the mark may outlast the answer a
    // little, but not for good.
    QTRY_VERIFY(!busy->property("visible").toBool());

    QTRY_VERIFY_WITH_TIMEOUT(ScreenRig::find(page, "measurementPage_download")->property("enabled").toBool(), 30000);
    QVERIFY(ScreenRig::click(page, "measurementPage_download"));
    QVERIFY(busy->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!busy->property("visible").toBool(), 60000);
    // Tells a mark that went because the download was answered from one that merely went out.
    QVERIFY(page->property("downloadAnswered").toBool());

    QObject* exportDialog = ScreenRig::openedDialog(core.window, QStringLiteral("ExportDialog.qml"),
                                                    { { "measurement", QVariant::fromValue<QObject*>(measurement) } });
    QVERIFY(exportDialog);
    QVERIFY(ScreenRig::click(exportDialog, "exportDialog_export"));
    QVERIFY(busy->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!busy->property("visible").toBool(), 60000);
    // Gone because the export's end is shown.
    const auto shown = [&core](const char* name) {
        // Looked up anew on each call, because neither dialogue need exist before it is shown; a
        // missing one counts as not shown.
        QObject* dialog = ScreenRig::find(core.window, name);
        return dialog && dialog->property("opened").toBool();
    };
    // Either outcome will do, a finished export or an error. This test is about the busy mark, not
    // about whether the export succeeds.
    QTRY_VERIFY_WITH_TIMEOUT(shown("exportDoneDialog") || shown("errorMessage"), 10000);
}

void TestDeviceScreens::firmwareDialogUpdatesTheSensor()
{
    // Both versions end in K1MB, which is also the server's folder, and differ in the digits
    // before it, 18 against 19, so the second is offered as an update to the first.
    const QByteArray oldFirmware = "180101120000K1MB";
    const QByteArray newFirmware = "190101120000K1MB";
    const QByteArray imageName = "MovisorFirmware_190101120000K1MB.bin";
    HttpTestServer server;
    QVERIFY(server.isRunning());
    // The image begins with the 16 characters of its version and is filled up to 1000 bytes with a
    // varying pattern. The first filler byte is 16 * 7 + 1 = 113; from size 37 on, 260 no longer
    // fits a byte and 4 is kept.
    QByteArray image(newFirmware);
    while (image.size() < 1000)
        image.append(char(image.size() * 7 + 1));
    // The index names the image to fetch, so it must match the name under which the image is
    // served.
    QVERIFY(server.put("release_test/K1MB/index.txt", imageName + "\n"));
    QVERIFY(server.put("release_test/K1MB/" + imageName, image));

    // Settings are prepared here and the addresses written before the window is built, so that the
    // program starts with the test server. The window is then created with false as its second
    // argument, unlike in the tests that leave the settings to CoreScreens.
    CoreScreens::prepareSettings(kOrvik);
    Helper::instance().setSetting("Updater/FirmwareUrl", server.url());
    Helper::instance().setSetting("Updater/RemoteBranch", "release_test");
    // The simulated sensor, the updater and the interface manager share this one enumerator. They
    // have to agree on the ports, because the sensor changes between its normal mode and the boot
    // loader during the update.
    auto ports = QSharedPointer<FakePortEnumerator>::create();
    const quint64 serial = SimulatedSensor::DefaultSerial;
    UsbSensor sensor(ports, serial, SimUsbDevice::SensorRole, oldFirmware);
    QVERIFY(sensor.isStarted());
    CoreScreens core(kOrvik, false);
    QVERIFY(core.window);
    auto* updater = core.object<FirmwareUpdater>("fwUpdater");
    updater->setPortEnumerator(ports);
    // Short intervals keep the test quick, and the fixed wait at its end is chosen to span several
    // of them.
    updater->setIntervals(100, 50, 300);
    core.varnel->interfaceManager()->setPortEnumerator(ports);
    // Reads the version afresh from the device manager on each call, so that the waits before and
    // after the update see what the sensor reports at that time.
    const auto firmware = [&] { return onlineFirmware(*core.varnel->deviceManager(), serial); };
    QTRY_COMPARE_WITH_TIMEOUT(firmware(), QString(oldFirmware), 20000);

    // Connected before the dialogue opens, but judged only after it has closed, when the count is
    // cleared first.
    QSignalSpy updatable(NotificationHub::instance(), &NotificationHub::updatableDevices);
    QVERIFY(ScreenRig::click(core.window, "toolbar_firmware"));
    QObject* dialog = ScreenRig::waitFor(core.window, "firmwareDialog");
    QVERIFY(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(ScreenRig::text(dialog, "firmwareDialog_updatable"),
                              QStringLiteral("1 sensor can be updated to %1.").arg(QString(newFirmware)), 10000);

    QVERIFY(ScreenRig::click(dialog, "firmwareDialog_automatic"));
    QVERIFY(dialog->property("running").toBool());
    // While it runs, Close asks first; Cancel keeps the dialogue.
    QVERIFY(ScreenRig::click(dialog, "firmwareDialog_close"));
    QObject* confirm = ScreenRig::find(dialog, "firmwareDialog_confirmClose");
    QTRY_VERIFY(confirm->property("visible").toBool());
    QVERIFY(ScreenRig::click(core.window, "firmwareDialog_confirmClose_cancel"));
    QTRY_VERIFY(!confirm->property("visible").toBool());
    // Cancelling the question must leave the dialogue open; the update goes on behind it.
    QVERIFY(dialog->property("visible").toBool());

    QTRY_VERIFY_WITH_TIMEOUT(ScreenRig::text(dialog, "firmwareDialog_status").startsWith("Update done"), 60000);
    // Once the update is done, Close no longer asks, as the hidden question shows after the
    // dialogue has gone.
    QVERIFY(!dialog->property("running").toBool());
    QVERIFY(ScreenRig::click(dialog, "firmwareDialog_close"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(!confirm->property("visible").toBool());
    // The success text alone is not trusted: the sensor has to come online again and report the
    // new version itself.
    QTRY_COMPARE_WITH_TIMEOUT(firmware(), QString(newFirmware), 20000);
    // Closed: no more polling, so no more announcements.
    updatable.clear();
    // A check that none comes over several of the polls' intervals set above: a fixed while is right here.
    QTest::qWait(1500);
    QCOMPARE(updatable.count(), 0);
}

void TestDeviceScreens::firmwareFileNotBinIsRefused()
{
    CoreScreens core(kOrvik);
    SimSensorLink* link = plugged(core);
    QVERIFY(link);
    QTemporaryDir dir;
    // The name ends in .bin but has another dot before it, and such a file must be refused
    // although its content begins like a version.
    const QString file = dir.filePath("firmware.old.bin");
    QFile image(file);
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write("200101120000K1MB");
    // Closed before the dialogue is given the path, so that the content is written out and not
    // left in the buffer.
    image.close();

    QVERIFY(ScreenRig::click(core.window, "toolbar_firmware"));
    QObject* dialog = ScreenRig::waitFor(core.window, "firmwareDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    // The host-software updater is off: no part of the dialogue is its.
    QVERIFY(!ScreenRig::find(dialog, "firmwareDialog_host")->property("visible").toBool());
    // Only commands after this point are examined, so those of the sensor's start do not matter.
    const int handledBefore = link->handled().size();
    QVariant accepted;
    // Calls the dialogue's QML function directly, without a file chooser. Untyped QML functions
    // take and return QVariant, so the argument types must be exactly these for the call to be
    // found.
    QVERIFY(QMetaObject::invokeMethod(dialog, "useFile", Q_RETURN_ARG(QVariant, accepted),
                                      Q_ARG(QVariant, QUrl::fromLocalFile(file).toString())));
    QVERIFY(!accepted.toBool());
    QObject* message = ScreenRig::waitFor(core.window, "errorMessage");
    QVERIFY(message);
    QTRY_VERIFY(message->property("visible").toBool());
    QVERIFY(message->property("text").toString().startsWith("File not valid"));
    QVERIFY(!dialog->property("running").toBool());
    // The updater itself has to be in its checking state still, not only the dialogue: the refused
    // file must not have started an update.
    QCOMPARE(core.object<FirmwareUpdater>("fwUpdater")->state(), int(FirmwareUpdater::Checking));
    // A fixed wait, because the absence of a reboot cannot be awaited; it gives a wrongly sent one
    // time to arrive.
    QTest::qWait(500);
    for (int i = handledBefore; i < link->handled().size(); ++i)
        QVERIFY(link->handled().at(i).first != "<Reboot>");
}

void TestDeviceScreens::hostSoftwareUpdateOffered()
{
    // A build date far in the future, so it stays newer than the program's own whenever the test
    // is built.
    const QString newer = "2999.01.01.00.00.00";
    HttpTestServer server;
    QVERIFY(server.isRunning());
    const QString folder = "release_host/VarnelORVIK/RaspberryPi3/";
    // The index holds a single entry, and the dialogue's list of versions must therefore count
    // one. Its FileName has to match the name under which the archive is served below.
    QVERIFY(server.put(folder + "index.json", "[{\"BuildDate\":\"" + newer.toUtf8()
                                                   + "\",\"FileName\":\"Varnel_new.zip\",\"ReleaseNotes\":\"New\"}]"));
    QTemporaryDir packing;
    const QString zip = packing.filePath("update.zip");
    // The archive holds only a tiny script in place of the updater. The test stops before Start
    // Update is pressed, so the script is not started from here.
    QVERIFY(writeZip(zip, { { "bin/VarnelHostSoftwareUpdater", "#!/bin/sh\nexit 0\n" } }, { "bin/VarnelHostSoftwareUpdater" }));
    QFile zipFile(zip);
    QVERIFY(zipFile.open(QIODevice::ReadOnly));
    QVERIFY(server.put(folder + "Varnel_new.zip", zipFile.readAll()));

    CoreScreens::prepareSettings(kOrvik);
    // Switches on the part of the dialogue that stays hidden in the test of the refused file,
    // where the updater is off.
    Helper::instance().setSetting("Updater/UpdaterActive", true);
    Helper::instance().setSetting("Updater/HostSoftwareUrl", server.url());
    Helper::instance().setSetting("Updater/RemoteBranch", "release_host");
    CoreScreens core(kOrvik, false);
    QVERIFY(core.window);
    QVERIFY(ScreenRig::click(core.window, "toolbar_firmware"));
    QObject* dialog = ScreenRig::waitFor(core.window, "firmwareDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(ScreenRig::find(dialog, "firmwareDialog_host")->property("visible").toBool());
    QCOMPARE(ScreenRig::text(dialog, "firmwareDialog_hostTitle"), Helper::instance().nameHostSoftware());
    QTRY_COMPARE_WITH_TIMEOUT(ScreenRig::text(dialog, "firmwareDialog_hostUpdate"), "Update: " + newer, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(ScreenRig::text(dialog, "firmwareDialog_hostStatus"), QString("Status: Ready to download"),
                              20000);
    // The same button serves both steps. Its text changes from Download to Start Update with the
    // status, so the status is awaited first and the text compared afterwards.
    QCOMPARE(ScreenRig::text(dialog, "firmwareDialog_hostButton"), QString("Download"));
    QObject* versions = ScreenRig::find(dialog, "firmwareDialog_hostVersions");
    QTRY_COMPARE(versions->property("count").toInt(), 1);

    QVERIFY(ScreenRig::click(dialog, "firmwareDialog_hostButton"));
    QTRY_COMPARE_WITH_TIMEOUT(ScreenRig::text(dialog, "firmwareDialog_hostStatus"), QString("Status: Ready to install"),
                              30000);
    QCOMPARE(ScreenRig::text(dialog, "firmwareDialog_hostButton"), QString("Start Update"));
    // The archive was requested exactly once: by the press, and not already while the version was
    // looked up. Requests for the index do not contain this name and are not counted.
    QCOMPARE(server.requestLines().filter("Varnel_new.zip").size(), 1);
}

// Supplies main with the Qt application object and runs the slots. The moc output is included
// after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestDeviceScreens)
#include "tst_devicescreens_gui.moc"
