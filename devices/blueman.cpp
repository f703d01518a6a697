/*
 * Provides the Bluetooth discovery interface on a platform without discovery: requests are at most
 * logged, reports are ignored, and only the adapter query asks the system.
 */
#include "blueman.h"

#include "logcategories.h"

Blueman::Blueman(QObject* parent)
    : QObject(parent)
{
    qCDebug(vnBluetooth) << "Windows version of blueman, not implemented";
}

void Blueman::startDiscovery()
{
    qCDebug(vnBluetooth) << " Bluetooth on Windows not implemented yet. ";
}

bool Blueman::hasAdapter() const
{
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

// False for every address, so BTinterface::isPaired() is false here too.
bool Blueman::isPaired(quint64 address) const
{
    Q_UNUSED(address)
    return false;
}

void Blueman::prepareConnectionAttempt()
{
}

void Blueman::deviceDiscovered(QBluetoothDeviceInfo info)
{
    Q_UNUSED(info)
}

void Blueman::errorHasHappened(QBluetoothLocalDevice::Error error)
{
    Q_UNUSED(error)
}

void Blueman::discoveryFinished()
{
}

void Blueman::hostModeStateChanged(QBluetoothLocalDevice::HostMode mode)
{
    Q_UNUSED(mode)
}
