#pragma once
// Uploads the recordings of sensors and kits into host measurements.
#include "appcontroller.h"

class Kit;
class ProcessorController;
class RecordController;
class SetupController;

class UploadController : public AppController
{
    Q_OBJECT
public:
    explicit UploadController(DeviceManager* deviceManager = nullptr,
                              MeasurementController* measurementController = nullptr,
                              RecordController* recordController = nullptr,
                              ProcessorController* processorController = nullptr, QObject* parent = nullptr);

    void setSetupController(SetupController* setupController) { m_setupController = setupController; }
    SetupController* getSetupController() const { return m_setupController; }
    RecordController* getRecordController() const { return m_recordController; }
    ProcessorController* getProcessorController() const { return m_processorController; }

public Q_SLOTS:
    // Uploads the recording of a kit of the automatic mode.
    void uploadKit(qulonglong measurementID, Kit* kit);

Q_SIGNALS:
    void abortAllUploadMessages();

private:
    RecordController* m_recordController = nullptr;
    ProcessorController* m_processorController = nullptr;
    SetupController* m_setupController = nullptr;
};
