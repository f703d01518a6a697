#include "recordcontroller.h"

RecordController::RecordController(DeviceManager* deviceManager, MeasurementController* measurementController,
                                   QObject* parent)
    : AppController(deviceManager, measurementController, parent)
{
}
