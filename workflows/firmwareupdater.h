#pragma once
// Finds sensors waiting in their boot loader on the serial ports and flashes new firmware into them.
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

class DeviceManager;
class MeasurementController;
class PortEnumerator;

class FirmwareUpdater : public QObject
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
    DeviceManager* m_deviceManager = nullptr;
    MeasurementController* m_measurementController = nullptr;
    QSharedPointer<PortEnumerator> m_portEnumerator;
};
