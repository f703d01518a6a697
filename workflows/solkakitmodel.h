#pragma once
// The kit model of the SOLKA and MERIDON editions.
#include "kitmodel.h"

class SolkaKitModel : public KitModel
{
    Q_OBJECT
public:
    explicit SolkaKitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                           bool isKitInMeasurement = false, QObject* parent = nullptr);

    // Attribute of a SOLKA kit holding its heart-rate belt's address.
    static constexpr int kHrAddressAttribute = 4;
    // True when the address is the belt of some kit of the model.
    Q_INVOKABLE bool isHrBeltAssigned(QString address) const override;
};
