#pragma once
// Streams the sensors' current values live into measurements on the host.
#include "appcontroller.h"

class ProcessorController;

class LiveController : public AppController
{
    Q_OBJECT
public:
    explicit LiveController(DeviceManager* deviceManager = nullptr,
                            MeasurementController* measurementController = nullptr,
                            ProcessorController* processorController = nullptr, QObject* parent = nullptr);

    ProcessorController* getProcessorController() const { return m_processorController; }

private:
    ProcessorController* m_processorController = nullptr;
};
