#pragma once
// Finds sensors waiting in their boot loader on the serial ports and flashes new firmware into them.
#include "appcontroller.h"

#include <QSharedPointer>
#include <QStringList>

class PortEnumerator;

class FirmwareUpdater : public AppController
{
    Q_OBJECT
public:
    explicit FirmwareUpdater(DeviceManager* deviceManager = nullptr,
                             MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    // Tests offer their own ports; the system's are used otherwise.
    void setPortEnumerator(QSharedPointer<PortEnumerator> enumerator);
    // Ports of sensors in their boot loader, leaving out every port that is a connected link.
    QStringList bootloaderPorts() const;

public Q_SLOTS:
    void listAndFlashDevicesInBootloader();
    void start();

private:
    QSharedPointer<PortEnumerator> m_portEnumerator;
};
