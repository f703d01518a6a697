#pragma once
// The road a new user walks without hardware, as the README tells it: the whole program of an
// edition with its WiFi receiver on free loopback ports, simulated sensors that connect to it as
// WiFi bridges, and the checks of each step's screen against the state it shows (sensor online,
// recording, stopped, downloaded). Header-only: only tests that link the application include it.
#include "corescreens.h"
#include "measurement.h"
#include "recordcontroller.h"
#include "recordingsamples.h"
#include "simwifibridge.h"
#include "uploadrig.h"
#include "wifiprogram.h"

#include <QtTest>
#include <functional>
#include <memory>

class BridgeRoad
{
public:
    // The edition's settings with the receiver on (ports picked by the system) and the main
    // screen shown.
    explicit BridgeRoad(int edition)
        : edition(edition)
    {
        CoreScreens::prepareSettings(edition);
        VarnelHelper& helper = VarnelHelper::instance();
        helper.setSetting("Network/WifiReceiverActive", true);
        helper.setSetting("Interfaces/AutoConnectWifi", true);
        helper.setSetting("Network/WifiBridgeTcpPortData", 0);
        helper.setSetting("Network/WifiBridgeTcpPortHeartBeat", 0);
        core = std::make_unique<CoreScreens>(edition, false);
    }
    ~BridgeRoad()
    {
        for (auto& bridge : bridges)
            bridge->disconnectFromHost();
        core.reset();
        bridges.clear();
        sensors.clear();
    }

    // A simulated sensor of the edition (the n-th: its own serial) connected as a WiFi bridge and
    // online with every start-up query answered, or null.
    SimulatedSensor* connectSensor(int n)
    {
        sensors.push_back(std::make_unique<SimulatedSensor>());
        SimulatedSensor* sensor = sensors.back().get();
        sensor->values() = CoreScreens::editionSensor(n);
        bridges.push_back(std::make_unique<SimWifiBridge>(sensor));
        if (!WifiProgram::connectSensor(*core->varnel, *bridges.back(), sensor->values().serial))
            return nullptr;
        return sensor;
    }

    // connectSensor(n), then its row under Sensors online over WiFi and the sensor idle; or null.
    SimulatedSensor* connectIdleSensor(int n)
    {
        SimulatedSensor* sensor = connectSensor(n);
        QObject* row = sensor ? ScreenRig::waitFor(window(), "sensorRow_" + Helper::toHex(sensor->values().serial))
                              : nullptr;
        if (!row || !QTest::qWaitFor([row] { return row->property("reach").toString() == "online over WiFi"; }, 10000)
            || !QTest::qWaitFor([&] { return core->sensorState(sensor->values().serial) == MovisorDevice::STATE_IDLE; },
                                10000))
            return nullptr;
        return core->waitIdle() ? sensor : nullptr;
    }

    // "New recording" of an edition without kits, started with what the dialogue offers (the
    // accelerometer at 100 Hz) and closed once the sensor records: the new measurement's id, or 0.
    quint64 startPlainRecording(const SimulatedSensor& sensor)
    {
        auto* record = core->object<RecordController>("recordController");
        QObject* dialog = ScreenRig::click(window(), "measurementPanel_newRecording")
                ? ScreenRig::waitFor(window(), "recordingDialog") : nullptr;
        QObject* frequency = dialog ? ScreenRig::find(dialog, "recordingDialog_frequency") : nullptr;
        QObject* accelerometer = dialog ? ScreenRig::find(dialog, "recordingDialog_accelerometer") : nullptr;
        if (!record || !frequency || !accelerometer
            || !QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, 10000)
            || frequency->property("currentValue").toInt() != 100 || !accelerometer->property("checked").toBool())
            return 0;
        const quint64 before = record->getLastMeasurementId();
        if (!ScreenRig::click(dialog, "recordingDialog_start")
            || !QTest::qWaitFor([&] { return core->sensorState(sensor.values().serial) == MovisorDevice::STATE_RUNNING; },
                                20000)
            || record->getLastMeasurementId() == before)
            return 0;
        ScreenRig::click(dialog, "recordingDialog_close");
        return QTest::qWaitFor([dialog] { return !dialog->property("visible").toBool(); }, 10000)
                ? record->getLastMeasurementId() : 0;
    }

    // Stop recording on the measurement's page, open: the page once the sensor is idle and holds the
    // recording, and the page shows it stopped; or null.
    QObject* stopOnPage(QObject* page, const SimulatedSensor& sensor)
    {
        if (!ScreenRig::click(page, "measurementPage_stop")
            || !QTest::qWaitFor([&] { return core->sensorState(sensor.values().serial) == MovisorDevice::STATE_IDLE; },
                                20000)
            || !QTest::qWaitFor([page] { return showsStopped(page); }, 20000)
            || !QTest::qWaitFor([&] { return sensor.heldRecordings().size() == 1; }, 10000))
            return nullptr;
        return core->waitIdle() ? page : nullptr;
    }

    // The program ended (its sensors' bridges gone), the settings changed as a user edits the
    // settings file, and the program started again; false when its window did not come back.
    bool restart(const QVariantMap& settings)
    {
        for (auto& bridge : bridges)
            bridge->disconnectFromHost();
        core.reset();
        bridges.clear();
        sensors.clear();
        VarnelHelper& helper = VarnelHelper::instance();
        for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
            helper.setSetting(it.key(), it.value());
        core = std::make_unique<CoreScreens>(edition, false);
        return window() != nullptr;
    }

    QQuickWindow* window() const { return core->window; }

    // The measurement's page, opened from its row.
    QObject* openMeasurement(quint64 id)
    {
        ScreenRig::popAll(window());
        if (!QTest::qWaitFor([&] { return !ScreenRig::find(window(), "measurementPage"); }, 5000))
            return nullptr;
        if (!ScreenRig::click(ScreenRig::waitFor(window(), "measurementRow_" + Helper::toHex(id))))
            return nullptr;
        return ScreenRig::waitFor(window(), "measurementPage");
    }

    static QString shown(QObject* page, const QString& name) { return ScreenRig::text(page, name + "_value"); }
    static bool isShown(QObject* page, const QString& name)
    {
        QObject* item = ScreenRig::find(page, name);
        return item && item->property("visible").toBool();
    }
    static bool isEnabled(QObject* page, const QString& name)
    {
        QObject* item = ScreenRig::find(page, name);
        return item && item->property("enabled").toBool();
    }

    // The page scrolled to its end.
    static void scrollToEnd(QObject* page)
    {
        QObject* scroller = ScreenRig::find(page, "pageScroller");
        auto* flickable = scroller ? scroller->property("contentItem").value<QObject*>() : nullptr;
        if (flickable)
            flickable->setProperty("contentY", qMax<qreal>(0, flickable->property("contentHeight").toReal()
                                                                  - flickable->property("height").toReal()));
    }

    // Closes the page's finished download bar and takes the page's picture, scrolled to its end and
    // without the status bar's last message.
    static bool closeDownloadAndShoot(QQuickWindow* window, QObject* page, const QString& edition)
    {
        if (!ScreenRig::click(page, "downloadBar_close"))
            return false;
        QObject* bar = ScreenRig::find(page, "measurementPage_downloadBar");
        if (!bar || !QTest::qWaitFor([bar] { return !bar->property("visible").toBool(); }, 10000))
            return false;
        QObject* status = ScreenRig::find(window, "statusBar");
        if (!status)
            return false;
        status->setProperty("messageText", QString());
        scrollToEnd(page);
        return ScreenRig::screenshot(window, edition, "measurement");
    }

    // The page while its sensors record: Stop reads running, the hint and Stop recording are
    // offered, Download is not, and says why.
    static bool showsRecording(QObject* page)
    {
        return shown(page, "measurementPage_stopTime").startsWith(QLatin1String("running for"))
            && isShown(page, "measurementPage_stopHint") && isEnabled(page, "measurementPage_stop")
            && !isEnabled(page, "measurementPage_download")
            && ScreenRig::text(page, "measurementPage_downloadBlocker").contains(QLatin1String("Stop the recording first."));
    }

    // The page once the recording stopped: Stop holds a time after Start, no hint or Stop
    // recording, Download offered.
    static bool showsStopped(QObject* page)
    {
        const QString start = shown(page, "measurementPage_startTime");
        const QString stop = shown(page, "measurementPage_stopTime");
        return !stop.startsWith(QLatin1String("running")) && stop != QStringLiteral("\u2013") && stop > start
            && !isShown(page, "measurementPage_stopHint") && !isEnabled(page, "measurementPage_stop")
            && isEnabled(page, "measurementPage_download")
            && ScreenRig::text(page, "measurementPage_downloadBlocker").isEmpty();
    }

    // Download pressed on the page: true once its bar reads the closing report of a good end and
    // keeps it on screen. whileRunning, when given, is asked once the bar shows the download under
    // way (with its speed), and must answer true.
    static bool downloadAndReadReport(QObject* page, const std::function<bool()>& whileRunning = {})
    {
        QObject* bar = ScreenRig::find(page, "measurementPage_downloadBar");
        UploadReports reports;
        if (!bar || !ScreenRig::click(page, "measurementPage_download"))
            return false;
        if (whileRunning) {
            if (!QTest::qWaitFor([&] { return bar->property("active").toBool() && bar->property("speed").toDouble() > 0; },
                                 60000)
                || !whileRunning())
                return false;
        }
        if (!QTest::qWaitFor([&] { return reports.done() == 1; }, 60000))
            return false;
        // Still there a while later: the user reads it and closes it.
        // A check that nothing takes it away meanwhile: a fixed while is right here.
        QTest::qWait(1500);
        return bar->property("finished").toBool() && bar->property("succeeded").toBool()
            && bar->property("visible").toBool() && ScreenRig::text(bar, "downloadBar_text") == "all downloads done"
            && isShown(bar, "downloadBar_close") && isEnabled(page, "measurementPage_download");
    }

    // The page's tracks of that sensor with the samples the sensor's recording holds.
    static QString tracksDiffer(QObject* page, const QString& serial, const SimRecording& recording)
    {
        const QMap<quint16, quint32> expected = expectedSamples(recording);
        for (const QVariant& entry : page->property("sensors").toList()) {
            const QVariantMap sensor = entry.toMap();
            if (sensor.value("serial").toString() != serial)
                continue;
            QMap<quint16, quint32> listed;
            for (const QVariant& track : sensor.value("tracks").toList()) {
                const QVariantMap t = track.toMap();
                if (t.value("samples").toUInt() > 0)
                    listed.insert(quint16(t.value("id").toUInt()), t.value("samples").toUInt());
            }
            QMap<quint16, quint32> wanted;
            for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
                if (it.value() > 0)
                    wanted.insert(it.key(), it.value());
            }
            if (!wanted.isEmpty() && listed == wanted)
                return QString();
            QStringList lines;
            for (auto it = listed.constBegin(); it != listed.constEnd(); ++it)
                lines << QStringLiteral("listed %1: %2").arg(it.key()).arg(it.value());
            for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it)
                lines << QStringLiteral("recorded %1: %2").arg(it.key()).arg(it.value());
            return QStringLiteral("sensor %1: %2").arg(serial, lines.join(QStringLiteral(", ")));
        }
        return QStringLiteral("sensor %1 not listed").arg(serial);
    }

    const int edition;
    std::unique_ptr<CoreScreens> core;
    std::vector<std::unique_ptr<SimulatedSensor>> sensors;
    std::vector<std::unique_ptr<SimWifiBridge>> bridges;
};
