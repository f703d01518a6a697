#pragma once
// One step of the orientation filters on a plain state: the gradient-descent filter and the
// complementary filter with integral feedback, each with and without the magnetometer. Gyroscope
// in rad/s, accelerometer and magnetometer in any unit (only their directions count); dt in s.
// A step with a non-finite input leaves the state as it was and returns false.

struct OrientationState
{
    // The orientation quaternion, scalar part first.
    double q0 = 1.0;
    double q1 = 0.0;
    double q2 = 0.0;
    double q3 = 0.0;
    // The integral terms of the complementary filter; they carry on from sensor to sensor.
    double integralX = 0.0;
    double integralY = 0.0;
    double integralZ = 0.0;

    void resetOrientation()
    {
        q0 = 1.0;
        q1 = q2 = q3 = 0.0;
    }
};

namespace orientation {

constexpr double kGyroscopeError = 1.0471975511965976; // pi / 3
constexpr double kBeta = 0.9068996821171088;           // sqrt(3 / 4) * pi / 3
constexpr double kTwoKp = 20.0;
constexpr double kTwoKi = 10.0;

// The full forms take the reduced form for a magnetometer input of exactly (0, 0, 0).
bool madgwickUpdate(OrientationState& s, double dt, double gx, double gy, double gz, double ax, double ay,
                    double az, double mx, double my, double mz);
bool madgwickUpdateImu(OrientationState& s, double dt, double gx, double gy, double gz, double ax, double ay,
                       double az);
bool mahonyUpdate(OrientationState& s, double dt, double gx, double gy, double gz, double ax, double ay,
                  double az, double mx, double my, double mz);
bool mahonyUpdateImu(OrientationState& s, double dt, double gx, double gy, double gz, double ax, double ay,
                     double az);

}
