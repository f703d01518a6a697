#pragma once
// The kit model of the ORVIK edition.
#include "kitmodel.h"

class OrvikKitModel : public KitModel
{
    Q_OBJECT
public:
    explicit OrvikKitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                           bool isKitInMeasurement = false, QObject* parent = nullptr);
};
