#include "livecontroller.h"

LiveController::LiveController(DeviceManager* deviceManager, MeasurementController* measurementController,
                               ProcessorController* processorController, QObject* parent)
    : QObject(parent)
    , m_deviceManager(deviceManager)
    , m_measurementController(measurementController)
    , m_processorController(processorController)
{
}
