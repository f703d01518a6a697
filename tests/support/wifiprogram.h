#pragma once
// The whole program with a simulated sensor that connects as a WiFi bridge over loopback.
// Header-only: only tests that link the application include it.
#include "appcontroller.h"
#include "devicemanager.h"
#include "guimanager.h"
#include "interfacemanagerpc.h"
#include "movisordevice.h"
#include "setupcontroller.h"
#include "simwifibridge.h"
#include "varnel.h"
#include "wifireceiver.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTest>

namespace WifiProgram {

// The setup controller the screens use; null when the screens did not load.
inline SetupController* setupController(Varnel& varnel)
{
    QQmlContext* context = varnel.guiManager()->engine()->rootContext();
    return qobject_cast<SetupController*>(context->contextProperty("setupController").value<QObject*>());
}

// Connects the bridge to the program's WiFi receiver and waits until the sensor of that serial is
// online and every query asked of a newly connected sensor is answered (its firmware's answer
// adds more); false when that does not happen.
inline bool connectSensor(Varnel& varnel, SimWifiBridge& bridge, quint64 serial)
{
    WifiReceiver* receiver = varnel.interfaceManager()->wifiReceiver();
    if (!receiver)
        return false;
    bridge.connectToHost(QHostAddress::LocalHost, receiver->dataPort(), receiver->heartbeatPort());
    return QTest::qWaitFor(
        [&] {
            MovisorDevice* device = varnel.deviceManager()->getDeviceBySerial(serial);
            return device && device->isOnline() && !device->getFirmware().isEmpty()
                && !varnel.scheduler()->hasPendingMessages();
        },
        30000);
}

}
