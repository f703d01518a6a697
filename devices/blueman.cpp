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

bool Blueman::isPaired(quint64 address) const
{
    Q_UNUSED(address)
    return false;
}
