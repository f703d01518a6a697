#pragma once
// The sensor and kit setup of the ORVIK edition.
#include "setupcontroller.h"

class SetupControllerOrvik : public SetupController
{
    Q_OBJECT
public:
    explicit SetupControllerOrvik(DeviceManager* deviceManager = nullptr,
                                  MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
};
