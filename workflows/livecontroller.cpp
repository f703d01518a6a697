#include "livecontroller.h"

LiveController::LiveController(DeviceManager* deviceManager, MeasurementController* measurementController,
                               ProcessorController* processorController, QObject* parent)
    : AppController(deviceManager, measurementController, parent)
    , m_processorController(processorController)
{
}
