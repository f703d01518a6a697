#pragma once
// Simulated sensors on pseudo-terminals and the host side that finds them by the USB scan: device
// manager, interface manager and a setup controller that queries each sensor that comes online.
// Header-only: only tests that link the workflows layer include it.
#include "devicemanager.h"
#include "fakeportenumerator.h"
#include "interfacemanagerpc.h"
#include "ptyserver.h"
#include "setupcontroller.h"
#include "simulatedsensor.h"

#include <memory>
#include <vector>

struct PtySensorRig
{
    // The setup controller makes its measurements (a calibration run) through the controller given.
    explicit PtySensorRig(SimulatedSensor* sensor, MeasurementController* measurements = nullptr)
        : server(sensor)
        , setup(&devices, measurements)
    {
        links.setPortEnumerator(ports);
        links.setDeviceManager(&devices);
        devices.setInterfaceManager(&links);
        QObject::connect(&devices, &DeviceManager::deviceConnected, &setup, &SetupController::queryInitialState);
    }
    ~PtySensorRig() { devices.setInterfaceManager(nullptr); }

    // Opens the pseudo-terminal and offers it to the USB scan; false (see server.errorString()) when
    // it cannot be opened.
    bool plugIn() { return offer(server); }

    // Serves a further sensor on a pseudo-terminal of its own and offers it to the USB scan; null
    // (see errorString() of the server) when it cannot be opened.
    PtyServer* plugInAnother(SimBytePeer* sensor)
    {
        others.push_back(std::make_unique<PtyServer>(sensor));
        return offer(*others.back()) ? others.back().get() : nullptr;
    }

    // Unplugs the sensor on the server: its port vanishes and its link is closed.
    void unplug(PtyServer& pty)
    {
        ports->remove(pty.slavePath());
        pty.close();
    }

    PtyServer server;
    std::vector<std::unique_ptr<PtyServer>> others;
    QSharedPointer<FakePortEnumerator> ports = QSharedPointer<FakePortEnumerator>::create();
    DeviceManager devices;
    InterfaceManagerPC links;
    SetupController setup;

private:
    bool offer(PtyServer& pty)
    {
        if (!pty.open())
            return false;
        ports->add(pty.slavePath());
        // Found now rather than at the next periodic scan.
        links.scanUSB();
        return true;
    }
};
