#pragma once
// The kit model of the TALO edition.
#include "kitmodel.h"

class TaloKitModel : public KitModel
{
    Q_OBJECT
public:
    explicit TaloKitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                           bool isKitInMeasurement = false, QObject* parent = nullptr);
};
