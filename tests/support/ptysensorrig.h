#pragma once
// Simulated sensors on pseudo-terminals and the host side that finds them by the USB scan: device
// manager, interface manager and a setup controller that queries each sensor that comes online.
// Header-only: only tests that link the workflows layer include it.
#include "setupcontroller.h"
#include "simulatedsensor.h"
#include "usbhost.h"

#include <memory>
#include <vector>

// The host with a setup controller that queries each sensor that comes online; the controller
// makes its measurements (a calibration run) through the measurement controller given.
struct SetupHost : UsbHost
{
    explicit SetupHost(QSharedPointer<FakePortEnumerator> ports = QSharedPointer<FakePortEnumerator>::create(),
                       MeasurementController* measurements = nullptr)
        : UsbHost(std::move(ports))
        , setup(&scheduler, measurements)
    {
        QObject::connect(&devices, &DeviceManager::deviceConnected, &setup, &SetupController::queryInitialState);
    }

    MessageScheduler scheduler { &devices };
    SetupController setup;
};

// A simulated sensor, and any further ones, plugged into such a host on pseudo-terminals.
struct PtySensorRig : SetupHost
{
    explicit PtySensorRig(SimulatedSensor* sensor, MeasurementController* measurements = nullptr)
        : SetupHost(QSharedPointer<FakePortEnumerator>::create(), measurements)
        , server(sensor)
    {
    }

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
};
