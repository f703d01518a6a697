#pragma once
// The host side of the USB scan in tests: a device manager and an interface manager whose scans list
// the ports of a fake enumerator, and pseudo-terminals offered to such a scan. Header-only: only
// tests that link the devices layer and the simulated sensor include it.
#include "devicemanager.h"
#include "fakeportenumerator.h"
#include "interfacemanagerpc.h"
#include "movisordevice.h"
#include "ptyserver.h"

#include <QSharedPointer>

// Opens the pseudo-terminal and lists it to the links' USB scan, which finds it now rather than at
// the next periodic scan; false (see pty.errorString()) when it cannot be opened.
inline bool offerToScan(PtyServer& pty, FakePortEnumerator& ports, InterfaceManagerPC& links)
{
    if (!pty.open())
        return false;
    ports.add(pty.slavePath());
    links.scanUSB();
    return true;
}

// The firmware a sensor reported while it is online; empty while it is offline or unknown.
inline QString onlineFirmware(DeviceManager& devices, quint64 serial)
{
    MovisorDevice* device = devices.getDeviceBySerial(serial);
    return device && device->isOnline() ? device->getFirmware() : QString();
}

// A device manager and an interface manager bound to each other; the USB scan lists the ports given
// (shared with sensors made before the host) or a fresh, empty list.
struct UsbHost
{
    explicit UsbHost(QSharedPointer<FakePortEnumerator> ports = QSharedPointer<FakePortEnumerator>::create())
        : ports(std::move(ports))
    {
        links.setPortEnumerator(this->ports);
        links.setDeviceManager(&devices);
        devices.setInterfaceManager(&links);
    }
    ~UsbHost() { devices.setInterfaceManager(nullptr); }

    bool offer(PtyServer& pty) { return offerToScan(pty, *ports, links); }

    QSharedPointer<FakePortEnumerator> ports;
    DeviceManager devices;
    InterfaceManagerPC links;
};
