#include "talokitmodel.h"

TaloKitModel::TaloKitModel(DevicesModel* devicesModel, MeasurementController* measurementController,
                           bool isKitInMeasurement, QObject* parent)
    : KitModel(devicesModel, measurementController, isKitInMeasurement, parent)
{
}
