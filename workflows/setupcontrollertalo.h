#pragma once
// The setup of the TALO edition: configures both foot sensors of every athlete kit in a measurement
// and, once the queues have run empty, starts them all at once.
#include "setupcontroller.h"

class TaloKit;

class SetupControllerTalo : public SetupController
{
    Q_OBJECT
public:
    static constexpr quint32 LeftColour = 0x00FF22;
    static constexpr quint32 RightColour = 0xFF00FF;
    // Features 1, 10, 11, 12, 13, 19 and 30.
    static constexpr quint64 FeatureWord = 0x40083C02;
    static constexpr quint16 BaseFrequency = 1000;
    static constexpr quint8 IdleOffTime = 60;
    static constexpr int MeasurementType = 3;
    static constexpr quint16 SamplingRate = 1000;
    // The state query after a start comes this much later.
    static constexpr int StartStateQueryDelayMs = 500;

    explicit SetupControllerTalo(MessageScheduler* scheduler = nullptr,
                                 MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    // Schedules the whole configuration of one foot sensor and registers it and its tracks in the
    // measurement; without raw data only the ground-contact tracks are measurement tracks.
    void setupTaloDevice(Measurement* measurement, TaloKit* kit, quint64 serial, bool rawData);

public Q_SLOTS:
    // Sets up every sensor of the measurement's kits and arms the start; a measurement without any
    // foot sensor is refused before anything is sent (setupFailed).
    void setupTalo(Measurement* measurement, QString runNumber, QString runDescription, bool rawData);
    // Starts every sensor of the armed measurement at once and saves the measurement; runs once.
    void startTalo();

protected:
    void dropStartPhase() override;
};
