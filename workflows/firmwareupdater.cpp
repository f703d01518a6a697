#include "firmwareupdater.h"

#include "devicemanager.h"
#include "interfacemanager.h"
#include "logcategories.h"
#include "portenumerator.h"

FirmwareUpdater::FirmwareUpdater(DeviceManager* deviceManager, MeasurementController* measurementController,
                                 QObject* parent)
    : AppController(deviceManager, measurementController, parent)
    , m_portEnumerator(new SystemPortEnumerator)
{
}

void FirmwareUpdater::setPortEnumerator(QSharedPointer<PortEnumerator> enumerator)
{
    m_portEnumerator = enumerator ? enumerator : QSharedPointer<PortEnumerator>(new SystemPortEnumerator);
}

QStringList FirmwareUpdater::bootloaderPorts() const
{
    const InterfaceManager* links = m_deviceManager ? m_deviceManager->getInterfaceManager() : nullptr;
    QStringList found;
    for (const SerialPortEntry& port : m_portEnumerator->ports()) {
        if (!PortEnumerator::isBootloader(port))
            continue;
        if (links && links->hasInterface(port.name))
            continue;
        found << port.name;
    }
    return found;
}

void FirmwareUpdater::listAndFlashDevicesInBootloader()
{
    const QStringList ports = bootloaderPorts();
    qCDebug(vnUpdate).noquote() << "Sensors in boot loader:" << ports.join(QStringLiteral(", "));
    if (!ports.isEmpty())
        qCWarning(vnUpdate) << "Firmware flashing is not available in this build.";
}

void FirmwareUpdater::start()
{
    listAndFlashDevicesInBootloader();
}
