#pragma once
// A host that scans for nothing, and the plug that brings an in-process simulated sensor into an
// interface manager and waits until the device manager lists it online. Header-only: only tests
// that link the simulated link include it.
#include "devicemanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "simsensorlink.h"

#include <QtTest>

// A device manager and an interface manager bound to each other that scan for nothing: sensors
// come in on in-process links or a WiFi bridge.
struct SimLinkHost
{
    SimLinkHost()
    {
        links.stopScan();
        links.setDeviceManager(&devices);
        devices.setInterfaceManager(&links);
    }
    ~SimLinkHost() { devices.setInterfaceManager(nullptr); }
    SimLinkHost(const SimLinkHost&) = delete;
    SimLinkHost& operator=(const SimLinkHost&) = delete;

    DeviceManager devices;
    InterfaceManager links;
};

// The link, or null when it was refused or the sensor did not come online within 30 s (a machine
// under heavy load takes its time).
inline SimSensorLink* plugSimSensor(InterfaceManager* links, DeviceManager* devices,
                                    const SimulatedSensor::Values& values,
                                    const SimulatedSensor::Faults& faults = SimulatedSensor::Faults())
{
    auto* link = new SimSensorLink(QStringLiteral("sim") + Helper::toHex(values.serial), values, faults);
    if (!links->registerNewInterface(link)) {
        delete link;
        return nullptr;
    }
    if (!QTest::qWaitFor([&] { return devices->isDeviceOnline(values.serial); }, 30000))
        return nullptr;
    return link;
}
