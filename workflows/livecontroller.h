#pragma once
// Streams the sensors' current values live into measurements on the host.
#include <QObject>

class DeviceManager;
class MeasurementController;
class ProcessorController;

class LiveController : public QObject
{
    Q_OBJECT
public:
    explicit LiveController(DeviceManager* deviceManager = nullptr,
                            MeasurementController* measurementController = nullptr,
                            ProcessorController* processorController = nullptr, QObject* parent = nullptr);

    DeviceManager* getDeviceManager() const { return m_deviceManager; }
    MeasurementController* getMeasurementController() const { return m_measurementController; }
    ProcessorController* getProcessorController() const { return m_processorController; }

private:
    DeviceManager* m_deviceManager = nullptr;
    MeasurementController* m_measurementController = nullptr;
    ProcessorController* m_processorController = nullptr;
};
