#include "setupcontrollertalo.h"

SetupControllerTalo::SetupControllerTalo(DeviceManager* deviceManager, MeasurementController* measurementController,
                                           QObject* parent)
    : SetupController(deviceManager, measurementController, parent)
{
}
