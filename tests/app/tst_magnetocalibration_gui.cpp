#include "devicemanager.h"
#include "guimanager.h"
#include "helper.h"
#include "interfacemanagerpc.h"
#include "movisordevice.h"
#include "programsettings.h"
#include "setupcontroller.h"
#include "simulatedsensor.h"
#include "simwifibridge.h"
#include "testenv.h"
#include "varnel.h"
#include "wifireceiver.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The calibration dialogue of the whole program follows a run against a simulated sensor that
// connects as a WiFi bridge over loopback: the texts of the unplug and rotate steps, and Cancel ends
// the run. With VARNEL_SCREENSHOT_DIR set, the dialogue at the rotate step is saved there.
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

static QQuickItem* findNamed(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

// Presses a button the user can press. Its signal rather than a mouse click: the status bar's
// messages move the dialogue while the program runs, between a press and its release.
static bool press(QQuickItem* button)
{
    return QTest::qWaitFor([button] { return button->isVisible() && button->isEnabled(); }, 10000)
        && QMetaObject::invokeMethod(button, "clicked");
}

void TestMagnetoCalibrationGui::dialogueFollowsTheRunAndCancelEndsIt()
{
    Varnel varnel;
    QVERIFY(varnel.isGuiLoaded());
    QQmlApplicationEngine* engine = varnel.guiManager()->engine();
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    auto* setup = qobject_cast<SetupController*>(engine->rootContext()->contextProperty("setupController").value<QObject*>());
    QVERIFY(setup);

    SimulatedSensor sensor;
    SimWifiBridge bridge(&sensor);
    WifiReceiver* receiver = varnel.interfaceManager()->wifiReceiver();
    QVERIFY(receiver);
    bridge.connectToHost(QHostAddress::LocalHost, receiver->dataPort(), receiver->heartbeatPort());
    const quint64 serial = sensor.values().serial;
    DeviceManager* devices = varnel.deviceManager();
    QTRY_VERIFY_WITH_TIMEOUT(devices->isDeviceOnline(serial), 30000);

    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qml/Components/MagnetoCalibrationDialog.qml")));
    std::unique_ptr<QObject> dialog(component.create(engine->rootContext()));
    QVERIFY2(dialog, qPrintable(component.errorString()));
    dialog->setParent(window->contentItem());
    dialog->setProperty("parent", QVariant::fromValue(window->contentItem()));
    dialog->setProperty("serial", Helper::toHex(serial));
    dialog->setProperty("sensorName", devices->getDeviceBySerial(serial)->getDeviceLabel());
    QMetaObject::invokeMethod(dialog.get(), "open");
    QTRY_VERIFY(dialog->property("opened").toBool());

    QQuickItem* text = findNamed(window->contentItem(), "calibrationStepText");
    QQuickItem* start = findNamed(window->contentItem(), "calibrationStartButton");
    QQuickItem* cancel = findNamed(window->contentItem(), "calibrationCancelButton");
    QVERIFY(text && start && cancel);
    QVERIFY(press(start));
    QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(), QStringLiteral("Please unplug device"), 30000);
    QCOMPARE(setup->getMagCalibrationStep(), SetupController::MagCalWaitUnplug);

    bridge.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(text->property("text").toString(),
                              QStringLiteral("Now rotate device in every direction..."), 30000);
    const QString folder = qEnvironmentVariable("VARNEL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QTest::qWait(500);
        QVERIFY(window->grabWindow().save(folder + "/screenshot-orvik-magnetometer-calibration.png"));
    }

    QSignalSpy steps(setup, &SetupController::calibrationStep);
    QCOMPARE(cancel->property("text").toString(), QStringLiteral("Cancel"));
    QVERIFY(press(cancel));
    QTRY_COMPARE(steps.count(), 1);
    QCOMPARE(steps.first().first().toInt(), int(SetupController::MagCalIdle));
    QCOMPARE(setup->getMagCalibrationMeasurementId(), quint64(0));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(dialog->property("errorText").toString(), QString());

    dialog.reset();
    varnel.guiManager()->releaseScreens();
}

QTEST_MAIN(TestMagnetoCalibrationGui)
#include "tst_magnetocalibration_gui.moc"
