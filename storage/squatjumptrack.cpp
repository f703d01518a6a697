/*
 * Turns a flight time in ms into a jump height in cm: 500 gives 0.5 * 0.5 * 9.81 * 0.125 * 100,
 * about 30.7.
 */
#include "squatjumptrack.h"

#include <QDebug>

SquatJumpTrack::SquatJumpTrack(const TrackTypeInfo& info)
    : Track(info)
{
}

double SquatJumpTrack::convertSampleValue(uint sampleNumber, double value)
{
    Q_UNUSED(sampleNumber)
    const double height = (value / 1000) * (value / 1000) * 9.81 * 0.125 * 100;
    qDebug() << " Jump height: " << height;
    return height;
}
