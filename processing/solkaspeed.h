#pragma once
// Walking speed and distance of a SOLKA hip sensor from its averaged steps: the speed from the step
// rate, scaled by the wearer's stride and slowed while marching with a backpack, the distance per
// step, per 2 s and accumulated.
#include <QtGlobal>

class Processor;

class SolkaSpeed
{
public:
    // Step rate (steps per second) from which the running equation holds.
    static constexpr double kRunningStepRate = 1.42;
    // The 2 s class of a march with backpack, and the speed's share while marching.
    static constexpr int kMarchClass = 3;
    static constexpr double kMarchFactor = 0.97;

    explicit SolkaSpeed(Processor& processor)
        : m_processor(processor)
    {
    }

    // The share of the stride by the height in cm: 0.875 below 165 cm up to 1.0 from 185 cm.
    static double strideFactor(int heightCm);
    // The speed (m/s) at a step rate, before the stride and backpack factors; 0 for no steps.
    static double speedAt(double stepRate);

    // False (logged) when the hip has no averaged steps; the 2 s classes are used when present.
    bool calcSpeed(quint64 hipSerial, int heightCm);

private:
    Processor& m_processor;
};
