#include "orvikkitmodel.h"

OrvikKitModel::OrvikKitModel(DevicesModel* devicesModel, MeasurementController* measurementController,
                           bool isKitInMeasurement, QObject* parent)
    : KitModel(devicesModel, measurementController, isKitInMeasurement, parent)
{
}
