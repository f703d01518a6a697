#include "recordcontroller.h"

RecordController::RecordController(DeviceManager* deviceManager, MeasurementController* measurementController,
                                   QObject* parent)
    : QObject(parent)
    , m_deviceManager(deviceManager)
    , m_measurementController(measurementController)
{
}
