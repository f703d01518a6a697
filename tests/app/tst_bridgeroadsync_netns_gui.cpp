// ctest-timeout: 600
// The README's ORVIK road up to a downloaded recording, then its store section: the program ended,
// pointed at lighttpd with mod_webdav on port 80 of the test's own network namespace through its
// settings, and started again; once the store's host answers, the user and password are entered in
// the sync dialogue's "Session" and Synchronize is pressed in the window. The dialogue then says
// when the run ended and how many items went up and down, and the store holds the session's
// folders with the kit, the sensor and the measurement. With VARNEL_SCREENSHOT_DIR set, the
// confirmed sync is saved there as screenshot-orvik-sync.png.
#include "bridgeroad.h"
#include "cloudsync.h"
#include "testenv.h"
#include "webdavtestserver.h"

#include <QRegularExpression>
#include <QtTest>
#include <algorithm>

namespace {
constexpr int kWaitMs = 60000;
}

class TestBridgeRoadSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void downloadThenSynchronise();

private:
    // A recording of the accelerometer made, stopped and downloaded on the sensor's page; its
    // measurement's id, 0 when a step failed.
    static quint64 recordAndDownload(BridgeRoad& road, SimulatedSensor* sensor);

    TestEnv m_env;
};

void TestBridgeRoadSync::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.info=false"));
}

quint64 TestBridgeRoadSync::recordAndDownload(BridgeRoad& road, SimulatedSensor* sensor)
{
    const quint64 serial = sensor->values().serial;
    const auto state = [&] { return road.core->sensorState(serial); };
    if (!QTest::qWaitFor([&] { return state() == int(MovisorDevice::STATE_IDLE); }, kWaitMs) || !road.core->waitIdle())
        return 0;
    if (!ScreenRig::click(road.window(), "measurementPanel_newRecording"))
        return 0;
    QObject* dialog = ScreenRig::waitFor(road.window(), "orvikRecordingDialog");
    if (!dialog || !QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, kWaitMs)
        || !ScreenRig::click(dialog, "useAccel") || !ScreenRig::click(dialog, "startButton"))
        return 0;
    auto* measurement = dialog->property("measurement").value<Measurement*>();
    if (!measurement || !QTest::qWaitFor([&] { return state() == int(MovisorDevice::STATE_RUNNING); }, kWaitMs))
        return 0;
    const quint64 id = measurement->getId();
    QMetaObject::invokeMethod(dialog, "close");
    QObject* page = road.openMeasurement(id);
    if (!page || !QTest::qWaitFor([page] { return BridgeRoad::showsRecording(page); }, kWaitMs)
        || !ScreenRig::click(page, "measurementPage_stop")
        || !QTest::qWaitFor([&] { return state() == int(MovisorDevice::STATE_IDLE); }, kWaitMs)
        || !QTest::qWaitFor([page] { return BridgeRoad::showsStopped(page); }, kWaitMs) || !road.core->waitIdle())
        return 0;
    const SimRecording recording = sensor->heldRecordings().value(0);
    if (recording.measurementId != id || !BridgeRoad::downloadAndReadReport(page))
        return 0;
    const QString hex = Helper::toHex(serial);
    if (!QTest::qWaitFor([&] { return BridgeRoad::tracksDiffer(page, hex, recording).isEmpty(); }, kWaitMs))
        return 0;
    return ScreenRig::click(page, "downloadBar_close") ? id : 0;
}

void TestBridgeRoadSync::downloadThenSynchronise()
{
    WebdavTestServer::Options options;
    options.port = 80;
    WebdavTestServer server(options);
    QVERIFY(server.isRunning());

    BridgeRoad road(0);
    QVERIFY(road.window());
    SimulatedSensor* sensor = road.connectSensor(0);
    QVERIFY(sensor);
    const QString serial = Helper::toHex(sensor->values().serial);
    const quint64 id = recordAndDownload(road, sensor);
    QVERIFY(id != 0);

    // The program ended, pointed at the store in its settings file, and started again.
    QVERIFY(road.restart({ { "CloudSync/AddressFTP", "127.0.0.1" }, { "CloudSync/UseHTTPS", false } }));
    ScreenRig::WarningGuard warnings;
    auto* sync = road.core->object<CloudSync>("cloudSync");
    QVERIFY(sync);

    // Synchronization is usable once the host answers; user and password under "Session".
    QObject* action = ScreenRig::find(road.window(), "toolbar_sync");
    QVERIFY(action);
    QTRY_VERIFY2_WITH_TIMEOUT(action->property("enabled").toBool(),
                              qPrintable(action->property("unavailableReason").toString()), kWaitMs);
    QVERIFY(ScreenRig::click(action));
    QObject* dialog = ScreenRig::waitFor(road.window(), "cloudSyncDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(ScreenRig::click(dialog, "cloudSyncDialog_session"));
    QObject* session = ScreenRig::waitFor(road.window(), "cloudSessionDialog");
    QVERIFY(session);
    QTRY_VERIFY(session->property("opened").toBool());
    ScreenRig::find(session, "cloudSession_user")->setProperty("text", server.user());
    ScreenRig::find(session, "cloudSession_password")->setProperty("text", server.password());
    QVERIFY(ScreenRig::click(session, "cloudSession_save"));
    QTRY_VERIFY(!session->property("visible").toBool());

    // Synchronize: the dialogue confirms the finished run, when and how many items up and down.
    QObject* result = ScreenRig::find(dialog, "cloudSyncDialog_result");
    QVERIFY(result);
    const QDateTime pressed = QDateTime::currentDateTime();
    QVERIFY(ScreenRig::click(dialog, "cloudSyncDialog_synchronize"));
    QTRY_VERIFY_WITH_TIMEOUT(result->property("visible").toBool(), kWaitMs);
    const QString text = result->property("text").toString();
    const QRegularExpressionMatch confirmed =
            QRegularExpression(QStringLiteral("^Synchronised at (.+): (\\d+) item\\(s\\) uploaded, 0 downloaded\\.$"))
                    .match(text);
    QVERIFY2(confirmed.hasMatch(), qPrintable(text));
    QVERIFY2(!sync->resultFailed(), qPrintable(text));
    // When: a moment between the press and now, in the form the measurement pages write times.
    QStringList moments;
    for (QDateTime t = pressed.addSecs(-1); t <= QDateTime::currentDateTime().addSecs(1); t = t.addSecs(1))
        moments << t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY2(moments.contains(confirmed.captured(1)), qPrintable(confirmed.captured(1)));
    QTRY_VERIFY(ScreenRig::find(dialog, "cloudSyncDialog_synchronize")->property("visible").toBool());

    // The store holds the session's folders: its kit, its sensor and the measurement.
    const QDir store(server.storeFolder() + "/" + Helper::instance().getSessionName());
    const QStringList kits = QDir(store.filePath("Kits")).entryList({ "*.zip" }, QDir::Files);
    const QStringList devices = QDir(store.filePath("Devices")).entryList({ "*.zip" }, QDir::Files);
    const QStringList data = QDir(store.filePath("Data")).entryList({ "*.zip" }, QDir::Files);
    QCOMPARE(kits.size(), 1);
    QCOMPARE(devices, QStringList({ serial + ".zip" }));
    QCOMPARE(data, QStringList({ Helper::toHex(id) + ".zip" }));
    QCOMPARE(confirmed.captured(2).toInt(), kits.size() + devices.size() + data.size());

    QObject* status = ScreenRig::find(road.window(), "statusBar");
    QVERIFY(status);
    status->setProperty("messageText", QString());
    QVERIFY(ScreenRig::screenshot(road.window(), "ORVIK", "sync"));
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // Bluetooth is not reachable from a network namespace of its own.
    const QStringList problems = warnings.problemsBesideBluetooth();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

QTEST_MAIN(TestBridgeRoadSync)
#include "tst_bridgeroadsync_netns_gui.moc"
