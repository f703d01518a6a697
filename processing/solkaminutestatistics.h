#pragma once
// A SOLKA kit's results condensed per minute on the hip: a vector of heart rate, speed, distance,
// counts, steps, height, inclination and declination per minute of the activity classes, and the
// minutes and activity energy of each class as one-hot vectors.
#include "sensortracks.h"

class Kit;
class Processor;

class SolkaMinuteStatistics
{
public:
    // Components of the one-minute vector.
    enum MinuteComponent {
        HeartRateComponent = 0,
        SpeedComponent = 1,
        DistanceComponent = 2,
        CountsXComponent = 3,
        CountsYComponent = 4,
        CountsZComponent = 5,
        BackpackCountsComponent = 6,
        StepsComponent = 7,
        AltitudeComponent = 8,
        InclinationComponent = 9,
        DeclinationComponent = 10,
    };
    // Activity classes 0 to 8: the components of the per-class minute vectors.
    static constexpr int kClasses = 9;
    // 2 s values in a minute: the speed's divisor.
    static constexpr double kTwoSecondValuesPerMinute = 30.0;
    static constexpr quint16 kHeartRateFinalTrack = 32991;
    static constexpr quint16 kWalkedInclinationTrack = 32992;
    static constexpr quint16 kWalkedDeclinationTrack = 32993;

    // Progress goes to the processor's steps of the kit; hip is the kit's hip sensor's list.
    SolkaMinuteStatistics(Processor& processor, Kit* kit, TrackList* hip);

    // The one-minute vectors at the minutes of the 60 s classes, the counts from the sensor's own
    // tracks when useTarget; false without the classes.
    bool oneMinuteAverages(bool useTarget);
    // Per minute: 1.0 in the component of its class, and its activity energy in the same
    // component; false without the classes.
    bool minutesPerActivityClass();

private:
    Processor& m_processor;
    Kit* m_kit = nullptr;
    SensorTracks m_hip;
};
