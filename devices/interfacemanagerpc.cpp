/*
 * Each scan runs the base class's scan first, then goes through the serial ports and registers a
 * USB link for each sensor port whose name the manager does not know yet.
 */
#include "interfacemanagerpc.h"

#include "logcategories.h"
#include "usbinterface.h"

InterfaceManagerPC::InterfaceManagerPC(QObject* parent)
    : InterfaceManager(parent)
    , m_portEnumerator(new SystemPortEnumerator)
{
}

void InterfaceManagerPC::setPortEnumerator(QSharedPointer<PortEnumerator> enumerator)
{
    // A null enumerator selects the system's port list, so scanUSB() can use the pointer without a
    // check.
    m_portEnumerator = enumerator ? enumerator : QSharedPointer<PortEnumerator>(new SystemPortEnumerator);
}

void InterfaceManagerPC::startScan()
{
    InterfaceManager::startScan();
    scanUSB();
}

void InterfaceManagerPC::scanUSB()
{
    const QList<SerialPortEntry> ports = m_portEnumerator->ports();
    for (const SerialPortEntry& port : ports) {
        // Bootloaders are left to the firmware updater; other devices are not ours.
        if (!PortEnumerator::isSensor(port) || knowsInterface(port.name))
            continue;
        auto* link = new USBinterface(port.name, port.location);
        // A link that was not accepted is still ours to free.
        if (!registerNewInterface(link))
            link->deleteLater();
    }
}
