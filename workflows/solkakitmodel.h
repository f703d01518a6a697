#pragma once
// The kit model of the SOLKA and MERIDON editions.
#include "kitmodel.h"

class SolkaKitModel : public KitModel
{
    Q_OBJECT
public:
    explicit SolkaKitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                           bool isKitInMeasurement = false, QObject* parent = nullptr);
};
