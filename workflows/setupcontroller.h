#pragma once
// Sets sensors and kits up: asks a newly connected sensor for its state, reports heart-rate belts
// found in scans and stops kits of the automatic mode. Editions with their own setup derive from it.
#include "appcontroller.h"

#include <QString>

class DeviceManager;
class Kit;
class MeasurementController;
class ProcessorController;
class UploadController;

class SetupController : public AppController
{
    Q_OBJECT
public:
    enum MagnetoCalibration { MAGNETO_CALIBRATION_NONE = 0 };
    Q_ENUM(MagnetoCalibration)

    explicit SetupController(DeviceManager* deviceManager = nullptr,
                             MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    void setUploadController(UploadController* uploadController);
    void setProcessorController(ProcessorController* processorController);
    UploadController* getUploadController() const { return m_uploadController; }
    ProcessorController* getProcessorController() const { return m_processorController; }

public Q_SLOTS:
    // Asks a newly connected sensor for its state, then for its firmware.
    virtual void queryInitialState(qulonglong DeviceSerial);
    void stopSOLKAKit(Kit* kit);

protected:
    UploadController* m_uploadController = nullptr;
    ProcessorController* m_processorController = nullptr;
};
