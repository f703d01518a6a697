#pragma once
// Starts and stops recordings on the sensors and kits; made once by the application core.
#include <QObject>

class DeviceManager;
class MeasurementController;

class RecordController : public QObject
{
    Q_OBJECT
public:
    explicit RecordController(DeviceManager* deviceManager = nullptr,
                              MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    DeviceManager* getDeviceManager() const { return m_deviceManager; }
    MeasurementController* getMeasurementController() const { return m_measurementController; }

private:
    DeviceManager* m_deviceManager = nullptr;
    MeasurementController* m_measurementController = nullptr;
};
