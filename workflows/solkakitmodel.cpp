#include "solkakitmodel.h"

SolkaKitModel::SolkaKitModel(DevicesModel* devicesModel, MeasurementController* measurementController,
                           bool isKitInMeasurement, QObject* parent)
    : KitModel(devicesModel, measurementController, isKitInMeasurement, parent)
{
}
