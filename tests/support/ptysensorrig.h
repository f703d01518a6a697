#pragma once
// A simulated sensor on a pseudo-terminal and the host side that finds it by the USB scan: device
// manager, interface manager and a setup controller that queries each sensor that comes online.
// Header-only: only tests that link the workflows layer include it.
#include "devicemanager.h"
#include "fakeportenumerator.h"
#include "interfacemanagerpc.h"
#include "ptyserver.h"
#include "setupcontroller.h"
#include "simulatedsensor.h"

struct PtySensorRig
{
    explicit PtySensorRig(SimulatedSensor* sensor)
        : server(sensor)
    {
        links.setPortEnumerator(ports);
        links.setDeviceManager(&devices);
        devices.setInterfaceManager(&links);
        QObject::connect(&devices, &DeviceManager::deviceConnected, &setup, &SetupController::queryInitialState);
    }
    ~PtySensorRig() { devices.setInterfaceManager(nullptr); }

    // Opens the pseudo-terminal and offers it to the USB scan; false (see server.errorString()) when
    // it cannot be opened.
    bool plugIn()
    {
        if (!server.open())
            return false;
        ports->add(server.slavePath());
        return true;
    }

    PtyServer server;
    QSharedPointer<FakePortEnumerator> ports = QSharedPointer<FakePortEnumerator>::create();
    DeviceManager devices;
    InterfaceManagerPC links;
    SetupController setup { &devices };
};
