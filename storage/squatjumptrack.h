#pragma once
// The squat-jump track: stores each decoded flight time as the jump height it gives.
#include "track.h"

class SquatJumpTrack : public Track
{
    Q_OBJECT
public:
    explicit SquatJumpTrack(const TrackTypeInfo& info);

    // Flight time in ms -> jump height in cm.
    double convertSampleValue(uint sampleNumber, double value) override;
};
