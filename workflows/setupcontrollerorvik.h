#pragma once
// The setup of the ORVIK edition: builds a new kit of the connectable sensors for a measurement,
// configures each sensor from the screen's options and frequency, copies the kit into the
// measurement and, once the queues have run empty, starts the sensors at once or on time.
#include "setupcontroller.h"

class SetupControllerOrvik : public SetupController
{
    Q_OBJECT
public:
    // Body position of every sensor of the kit.
    static constexpr uchar SensorPosition = 1;

    explicit SetupControllerOrvik(MessageScheduler* scheduler = nullptr,
                                  MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    // Sets up every connectable sensor and arms the start; the id of the measurement's new kit as
    // hexadecimal text, or "" (setupFailed) for a null measurement or a frequency of 0, before
    // anything is sent.
    Q_INVOKABLE QString setupOrvik(Measurement* measurement, bool useAccel, bool useGyr, bool useMag, bool use6xQuats,
                                   bool use9xQuats, bool usePress, bool useTemp, bool highSensitivity, bool wipeDevice,
                                   bool doSync, bool ledsDisabled, ushort frequency);

public Q_SLOTS:
    // Starts every sensor of the armed measurement's kits: on time when its stop lies after its
    // start, else at once; then stores their settings, queries them and saves the measurement.
    void startOrvik();

protected:
    void dropStartPhase() override;
};
