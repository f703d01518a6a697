#include "devicemanager.h"
#include "devicesmodel.h"
#include "guimanager.h"
#include "helper.h"
#include "interfacemanagerpc.h"
#include "movisordevice.h"
#include "programsettings.h"
#include "screenrig.h"
#include "simulatedsensor.h"
#include "simwifibridge.h"
#include "testenv.h"
#include "varnel.h"
#include "wifireceiver.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The whole program, built by its core object, lists a simulated sensor that connects as a WiFi
// bridge over loopback as online on its main screen, and shuts down cleanly afterwards. With
// VARNEL_SCREENSHOT set, the main screen showing the sensor is saved there.
class TestEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void bridgedSensorIsListedOnline();

private:
    TestEnv m_env;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_env.isValid());
    prepareWifiProgramSettings();
}

static QQuickItem* findSensorList(QQuickItem* item, QAbstractItemModel* model)
{
    if (item->property("model").value<QObject*>() == model && item->inherits("QQuickListView"))
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findSensorList(child, model))
            return found;
    }
    return nullptr;
}

void TestEndToEnd::bridgedSensorIsListedOnline()
{
    Varnel varnel;
    QVERIFY(varnel.isGuiLoaded());
    auto* window = qobject_cast<QQuickWindow*>(varnel.guiManager()->engine()->rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(ScreenRig::waitStarted(window));

    WifiReceiver* receiver = varnel.interfaceManager()->wifiReceiver();
    QVERIFY(receiver);
    SimulatedSensor sensor;
    SimWifiBridge bridge(&sensor);
    bridge.connectToHost(QHostAddress::LocalHost, receiver->dataPort(), receiver->heartbeatPort());

    DeviceManager* devices = varnel.deviceManager();
    const quint64 serial = sensor.values().serial;
    QTRY_VERIFY_WITH_TIMEOUT(devices->isDeviceOnline(serial), 30000);

    DevicesModel* model = devices->getDevicesModel();
    QQuickItem* list = findSensorList(window->contentItem(), model);
    QVERIFY(list);
    QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 1, 30000);
    const QModelIndex row = model->index(0, 0);
    QCOMPARE(model->data(row, DevicesModel::DeviceSerialRole).toString(), Helper::toHex(serial));
    QVERIFY(model->data(row, DevicesModel::OnlineRole).toBool());
    // Asked for its state on connecting, the sensor reports it is idle.
    QTRY_COMPARE_WITH_TIMEOUT(model->data(row, DevicesModel::StateRole).toInt(), int(MovisorDevice::STATE_IDLE), 30000);

    const QString screenshot = qEnvironmentVariable("VARNEL_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        // The row's texts (label, reach, state) shown before the picture is taken.
        QObject* shown = ScreenRig::waitFor(window, "sensorRow_" + Helper::toHex(serial));
        QVERIFY(shown);
        const QString state = model->data(row, DevicesModel::StateStringRole).toString();
        QVERIFY(!state.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(shown->property("reach").toString() == QLatin1String("online over WiFi")
                                         && shown->property("detail").toString().endsWith(state),
                                 30000);
        QVERIFY(window->grabWindow().save(screenshot));
    }
    bridge.disconnectFromHost();
    // As when the event loop ends: the screens go before the objects they show.
    varnel.guiManager()->releaseScreens();
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend_gui.moc"
