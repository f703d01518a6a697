/*
 * Copies Qt's list of serial ports into plain entries and tells sensors from bootloaders by USB
 * ids. Both kinds share the vendor id, so the product id decides.
 */
#include "portenumerator.h"

#include <QSerialPortInfo>

PortEnumerator::~PortEnumerator() = default;

bool PortEnumerator::isSensor(const SerialPortEntry& port)
{
    return port.hasIds && port.vendorId == SensorVendorId && port.productId == SensorProductId;
}

bool PortEnumerator::isBootloader(const SerialPortEntry& port)
{
    return port.hasIds && port.vendorId == SensorVendorId && port.productId == BootloaderProductId;
}

QList<SerialPortEntry> SystemPortEnumerator::ports() const
{
    QList<SerialPortEntry> result;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        SerialPortEntry entry;
        entry.name = info.portName();
#ifdef Q_OS_UNIX
        // On Unix a port exists exactly as long as its device node does.
        entry.location = info.systemLocation();
#endif
        // Both ids must be known: if either is missing, isSensor() and isBootloader() answer false
        // whatever numbers the entry holds.
        entry.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        entry.vendorId = info.vendorIdentifier();
        entry.productId = info.productIdentifier();
        result.append(entry);
    }
    return result;
}
