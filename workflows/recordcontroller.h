#pragma once
// Starts and stops recordings on the sensors and kits; made once by the application core.
#include "appcontroller.h"

class RecordController : public AppController
{
    Q_OBJECT
public:
    explicit RecordController(DeviceManager* deviceManager = nullptr,
                              MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
};
