#include "setupcontrollerorvik.h"

SetupControllerOrvik::SetupControllerOrvik(DeviceManager* deviceManager, MeasurementController* measurementController,
                                           QObject* parent)
    : SetupController(deviceManager, measurementController, parent)
{
}
