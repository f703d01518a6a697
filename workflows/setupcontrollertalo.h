#pragma once
// The sensor and kit setup of the TALO edition.
#include "setupcontroller.h"

class SetupControllerTalo : public SetupController
{
    Q_OBJECT
public:
    explicit SetupControllerTalo(DeviceManager* deviceManager = nullptr,
                                  MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
};
