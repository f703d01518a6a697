#include "devicemanager.h"
#include "guimanager.h"
#include "helper.h"
#include "interfacemanagerpc.h"
#include "programsettings.h"
#include "screenrig.h"
#include "setupcontroller.h"
#include "simulatedsensor.h"
#include "simwifibridge.h"
#include "testenv.h"
#include "varnel.h"
#include "wifiprogram.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QtTest>

// The whole program, with a simulated sensor that connects as a WiFi bridge over loopback: the
// calibration dialogue opens from the sensor's page, follows the run through the texts of the
// unplug and rotate steps, and Cancel ends the run.
class TestMagnetoCalibrationGui : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dialogueFollowsTheRunAndCancelEndsIt();

private:
    TestEnv m_env;
};

void TestMagnetoCalibrationGui::initTestCase()
{
    QVERIFY(m_env.isValid());
    prepareWifiProgramSettings();
    qRegisterMetaType<SetupController::MagnetoCalibration>();
}

void TestMagnetoCalibrationGui::dialogueFollowsTheRunAndCancelEndsIt()
{
    Varnel varnel;
    QVERIFY(varnel.isGuiLoaded());
    QQmlApplicationEngine* engine = varnel.guiManager()->engine();
    QQuickWindow* window = ScreenRig::mainWindow(engine);
    QVERIFY(window);
    QVERIFY(ScreenRig::waitStarted(window));
    SetupController* setup = WifiProgram::setupController(varnel);
    QVERIFY(setup);

    SimulatedSensor sensor;
    SimWifiBridge bridge(&sensor);
    const quint64 serial = sensor.values().serial;
    QVERIFY(WifiProgram::connectSensor(varnel, bridge, serial));

    // From the sensor's row to its page, and from there to the dialogue.
    QVERIFY(ScreenRig::click(ScreenRig::waitFor(window, "sensorRow_" + Helper::toHex(serial))));
    QObject* page = ScreenRig::waitFor(window, "sensorPage");
    QVERIFY(page);
    QObject* action = ScreenRig::waitFor(page, "sensorPage_calibrateMagnetometer");
    QVERIFY(action);
    QTRY_VERIFY(action->property("enabled").toBool());
    QVERIFY(ScreenRig::click(action));
    QObject* dialog = ScreenRig::waitFor(window, "magnetoCalibrationDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("serial").toString(), Helper::toHex(serial));

    QObject* text = ScreenRig::find(window, "calibrationStepText");
    QVERIFY(text);
    QObject* start = ScreenRig::find(window, "calibrationStartButton");
    QVERIFY(start);
    QTRY_VERIFY(start->property("enabled").toBool());
    QSignalSpy failed(setup, &SetupController::setupFailed);
    QVERIFY(ScreenRig::click(start));
    QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(), QStringLiteral("Please unplug device"), 30000);
    QCOMPARE(setup->getMagCalibrationStep(), SetupController::MagCalWaitUnplug);

    bridge.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(),
                              QStringLiteral("Now rotate device in every direction..."), 30000);
    // The unplug the run asked for drops the run's last state queries: no failure for the screens.
    QCOMPARE(failed.count(), 0);

    QSignalSpy steps(setup, &SetupController::calibrationStep);
    QObject* cancel = ScreenRig::find(window, "calibrationCancelButton");
    QVERIFY(cancel);
    QCOMPARE(cancel->property("text").toString(), QStringLiteral("Cancel"));
    QVERIFY(ScreenRig::click(cancel));
    QTRY_COMPARE(steps.count(), 1);
    QCOMPARE(steps.first().first().toInt(), int(SetupController::MagCalIdle));
    QCOMPARE(setup->getMagCalibrationMeasurementId(), quint64(0));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(dialog->property("errorText").toString(), QString());

    varnel.guiManager()->releaseScreens();
}

QTEST_MAIN(TestMagnetoCalibrationGui)
#include "tst_magnetocalibration_gui.moc"
