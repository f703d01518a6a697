/*
 * Advances an orientation quaternion by one time step. Gyroscope rates carry it forward, and the
 * measured directions of gravity and field pull it back from drift. Input is checked before the
 * state is written, then the correction is worked out from the old quaternion, and only then is
 * the step integrated and scaled to unit length. The gradient filter corrects the quaternion's
 * rate, while the complementary filter corrects the gyroscope values and keeps integral terms in
 * the state, so its result depends on earlier steps too.
 */
#include "orientationfilter.h"

#include <cmath>

namespace orientation {
namespace {

// One NaN or infinity let through would end up in the stored quaternion and spoil every later
// step.
bool allFinite(std::initializer_list<double> values)
{
    for (double v : values) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Exact comparison without tolerance: a tiny but non-zero vector still counts as a direction.
bool isZero(double x, double y, double z)
{
    return x == 0.0 && y == 0.0 && z == 0.0;
}

// The vector must not be zero, as 0 / 0 would give NaN; the callers test with isZero first.
void normalise(double& x, double& y, double& z)
{
    const double norm = std::sqrt(x * x + y * y + z * z);
    x /= norm;
    y /= norm;
    z /= norm;
}

struct Rate
{
    double d0;
    double d1;
    double d2;
    double d3;
};

// Half the quaternion product q * (0, g). At the identity, gx = 2 gives the rate (0, 1, 0, 0).
Rate gyroscopeRate(const OrientationState& s, double gx, double gy, double gz)
{
    return { 0.5 * (-s.q1 * gx - s.q2 * gy - s.q3 * gz), 0.5 * (s.q0 * gx + s.q2 * gz - s.q3 * gy),
             0.5 * (s.q0 * gy - s.q1 * gz + s.q3 * gx), 0.5 * (s.q0 * gz + s.q1 * gy - s.q2 * gx) };
}

// The rate less beta times the normalised gradient. A gradient of norm 0 (at rest on the
// reference) or of no finite norm gives no correction.
void applyGradient(Rate& r, double s0, double s1, double s2, double s3)
{
    const double norm = std::sqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
    if (norm == 0.0 || !std::isfinite(norm))
        return;
    s0 /= norm;
    s1 /= norm;
    s2 /= norm;
    s3 /= norm;
    // The correction has length beta however large the gradient was: (0, 3, 0, 4) has norm 5 and
    // takes 0.6 beta from d1 and 0.8 beta from d3.
    r.d0 -= kBeta * s0;
    r.d1 -= kBeta * s1;
    r.d2 -= kBeta * s2;
    r.d3 -= kBeta * s3;
}

// The gravity formulas hold for a unit quaternion only, so both integration steps end here.
void normaliseQuaternion(OrientationState& s)
{
    const double norm = std::sqrt(s.q0 * s.q0 + s.q1 * s.q1 + s.q2 * s.q2 + s.q3 * s.q3);
    s.q0 /= norm;
    s.q1 /= norm;
    s.q2 /= norm;
    s.q3 /= norm;
}

// A plain Euler step. It leaves the unit sphere, hence the scaling at the end: from the identity,
// d1 = 1 and dt = 0.1 give (1, 0.1, 0, 0), of norm about 1.005.
void integrateRate(OrientationState& s, const Rate& r, double dt)
{
    s.q0 += r.d0 * dt;
    s.q1 += r.d1 * dt;
    s.q2 += r.d2 * dt;
    s.q3 += r.d3 * dt;
    normaliseQuaternion(s);
}

// Integral and proportional feedback of the half error e added to the gyroscope.
void feedBack(OrientationState& s, double dt, double& gx, double& gy, double& gz, double ex, double ey, double ez)
{
    // The integral is updated before it is added, so this step's error already counts in it. With
    // ex = 0.1 and dt = 0.01 it grows by 0.01, while the proportional part adds 2 to gx for this
    // step only.
    s.integralX += kTwoKi * ex * dt;
    s.integralY += kTwoKi * ey * dt;
    s.integralZ += kTwoKi * ez * dt;
    gx += s.integralX;
    gy += s.integralY;
    gz += s.integralZ;
    gx += kTwoKp * ex;
    gy += kTwoKp * ey;
    gz += kTwoKp * ez;
}

// q += q * (0, g) * dt / 2, every product from the values before the step.
void integrateGyroscope(OrientationState& s, double dt, double gx, double gy, double gz)
{
    gx *= 0.5 * dt;
    gy *= 0.5 * dt;
    gz *= 0.5 * dt;
    // The old q0, q1 and q2 are still needed after they are overwritten; q3 needs no copy because
    // it is written last.
    const double qa = s.q0;
    const double qb = s.q1;
    const double qc = s.q2;
    s.q0 += -qb * gx - qc * gy - s.q3 * gz;
    s.q1 += qa * gx + qc * gz - s.q3 * gy;
    s.q2 += qa * gy - qb * gz + s.q3 * gx;
    s.q3 += qa * gz + qb * gy - qc * gx;
    normaliseQuaternion(s);
}

}

bool madgwickUpdateImu(OrientationState& s, double dt, double gx, double gy, double gz, double ax, double ay,
                       double az)
{
    if (!allFinite({ gx, gy, gz, ax, ay, az }))
        return false;
    Rate r = gyroscopeRate(s, gx, gy, gz);
    // Without an acceleration there is no direction to correct towards, and the step follows the
    // gyroscope alone.
    if (!isZero(ax, ay, az)) {
        normalise(ax, ay, az);
        const double q0 = s.q0, q1 = s.q1, q2 = s.q2, q3 = s.q3;
        // The gradient of the squared difference between predicted and measured gravity. At the
        // identity, a measured (0, 0, 1) makes all four terms 0; (0, 1, 0) makes s1 = -2 and the
        // others 0, so d1 rises by beta.
        const double s0 = 4 * q0 * (q2 * q2) + 2 * q2 * ax + 4 * q0 * (q1 * q1) - 2 * q1 * ay;
        const double s1 = 4 * q1 * (q3 * q3) - 2 * q3 * ax + 4 * (q0 * q0) * q1 - 2 * q0 * ay - 4 * q1
                + 8 * q1 * (q1 * q1) + 8 * q1 * (q2 * q2) + 4 * q1 * az;
        const double s2 = 4 * (q0 * q0) * q2 + 2 * q0 * ax + 4 * q2 * (q3 * q3) - 2 * q3 * ay - 4 * q2
                + 8 * q2 * (q1 * q1) + 8 * q2 * (q2 * q2) + 4 * q2 * az;
        const double s3 = 4 * (q1 * q1) * q3 - 2 * q1 * ax + 4 * (q2 * q2) * q3 - 2 * q2 * ay;
        applyGradient(r, s0, s1, s2, s3);
    }
    integrateRate(s, r, dt);
    return true;
}

bool madgwickUpdate(OrientationState& s, double dt, double gx, double gy, double gz, double ax, double ay,
                    double az, double mx, double my, double mz)
{
    if (!allFinite({ gx, gy, gz, ax, ay, az, mx, my, mz }))
        return false;
    if (isZero(mx, my, mz))
        return madgwickUpdateImu(s, dt, gx, gy, gz, ax, ay, az);
    Rate r = gyroscopeRate(s, gx, gy, gz);
    // The magnetometer is used only together with an acceleration; without one, both corrections
    // are dropped.
    if (!isZero(ax, ay, az)) {
        normalise(ax, ay, az);
        normalise(mx, my, mz);
        const double q0 = s.q0, q1 = s.q1, q2 = s.q2, q3 = s.q3;
        // The earth's field in the earth frame: horizontal part b, vertical part z.
        const double hx = mx * (q0 * q0) - 2 * q0 * my * q3 + 2 * q0 * mz * q2 + mx * (q1 * q1) + 2 * q1 * my * q2
                + 2 * q1 * mz * q3 - mx * (q2 * q2) - mx * (q3 * q3);
        const double hy = 2 * q0 * mx * q3 + my * (q0 * q0) - 2 * q0 * mz * q1 + 2 * q1 * mx * q2 - my * (q1 * q1)
                + my * (q2 * q2) + 2 * q2 * mz * q3 - my * (q3 * q3);
        // Folding hx and hy into one length leaves the reference field without a y part, so it is
        // taken from the measurement and no local field direction has to be supplied.
        const double b = std::sqrt(hx * hx + hy * hy);
        const double z = -2 * q0 * mx * q2 + 2 * q0 * my * q1 + mz * (q0 * q0) + 2 * q1 * mx * q3 - mz * (q1 * q1)
                + 2 * q2 * my * q3 - mz * (q2 * q2) + mz * (q3 * q3);
        // Predicted less measured gravity in f1 to f3: all 0 at the identity for a measured (0, 0,
        // 1).
        const double f1 = 2 * (q1 * q3 - q0 * q2) - ax;
        const double f2 = 2 * (q0 * q1 + q2 * q3) - ay;
        const double f3 = 1 - 2 * (q1 * q1) - 2 * (q2 * q2) - az;
        const double f4 = b * (0.5 - q2 * q2 - q3 * q3) + z * (q1 * q3 - q0 * q2) - mx;
        const double f5 = b * (q1 * q2 - q0 * q3) + z * (q0 * q1 + q2 * q3) - my;
        const double f6 = b * (q0 * q2 + q1 * q3) + z * (0.5 - q1 * q1 - q2 * q2) - mz;
        // Each sum weights f1 to f6 by their derivatives for one quaternion element, with b and z
        // held constant. f3 contains neither q0 nor q3, so s0 and s3 lack it.
        const double s0 = -2 * q2 * f1 + 2 * q1 * f2 - z * q2 * f4 + (-b * q3 + z * q1) * f5 + b * q2 * f6;
        const double s1 = 2 * q3 * f1 + 2 * q0 * f2 - 4 * q1 * f3 + z * q3 * f4 + (b * q2 + z * q0) * f5
                + (b * q3 - 2 * z * q1) * f6;
        const double s2 = -2 * q0 * f1 + 2 * q3 * f2 - 4 * q2 * f3 + (-2 * b * q2 - z * q0) * f4
                + (b * q1 + z * q3) * f5 + (b * q0 - 2 * z * q2) * f6;
        const double s3 = 2 * q1 * f1 + 2 * q2 * f2 + (-2 * b * q3 + z * q1) * f4 + (-b * q0 + z * q2) * f5
                + b * q1 * f6;
        applyGradient(r, s0, s1, s2, s3);
    }
    integrateRate(s, r, dt);
    return true;
}

bool mahonyUpdateImu(OrientationState& s, double dt, double gx, double gy, double gz, double ax, double ay,
                     double az)
{
    if (!allFinite({ gx, gy, gz, ax, ay, az }))
        return false;
    // When this is skipped, the stored integral neither grows nor is added to the rates in this
    // step.
    if (!isZero(ax, ay, az)) {
        normalise(ax, ay, az);
        const double q0 = s.q0, q1 = s.q1, q2 = s.q2, q3 = s.q3;
        // Half the estimated gravity.
        const double vx = q1 * q3 - q0 * q2;
        const double vy = q0 * q1 + q2 * q3;
        // Equals half of 1 - 2 * (q1 * q1 + q2 * q2) only at unit length.
        const double vz = q0 * q0 - 0.5 + q3 * q3;
        // The error is the cross product of measured and estimated gravity. At the identity the
        // estimate is (0, 0, 0.5), so a measured (0, 1, 0) gives ex = 0.5 and a turn about x.
        feedBack(s, dt, gx, gy, gz, ay * vz - az * vy, az * vx - ax * vz, ax * vy - ay * vx);
    }
    integrateGyroscope(s, dt, gx, gy, gz);
    return true;
}

bool mahonyUpdate(OrientationState& s, double dt, double gx, double gy, double gz, double ax, double ay,
                  double az, double mx, double my, double mz)
{
    if (!allFinite({ gx, gy, gz, ax, ay, az, mx, my, mz }))
        return false;
    if (isZero(mx, my, mz))
        return mahonyUpdateImu(s, dt, gx, gy, gz, ax, ay, az);
    if (!isZero(ax, ay, az)) {
        normalise(ax, ay, az);
        normalise(mx, my, mz);
        const double q0 = s.q0, q1 = s.q1, q2 = s.q2, q3 = s.q3;
        const double hx = 2 * (mx * (0.5 - q2 * q2 - q3 * q3) + my * (q1 * q2 - q0 * q3) + mz * (q1 * q3 + q0 * q2));
        const double hy = 2 * (mx * (q1 * q2 + q0 * q3) + my * (0.5 - q1 * q1 - q3 * q3) + mz * (q2 * q3 - q0 * q1));
        // The heading is dropped from the reference, so a turn about the vertical shows as an
        // error: at the identity, a field of (0, 1, 0) gives bx = 1, wx = 0.5 and a z error of
        // -0.5.
        const double bx = std::sqrt(hx * hx + hy * hy);
        const double bz = 2 * (mx * (q1 * q3 - q0 * q2) + my * (q2 * q3 + q0 * q1) + mz * (0.5 - q1 * q1 - q2 * q2));
        // Half the estimated gravity and field.
        const double vx = q1 * q3 - q0 * q2;
        const double vy = q0 * q1 + q2 * q3;
        const double vz = q0 * q0 - 0.5 + q3 * q3;
        const double wx = bx * (0.5 - q2 * q2 - q3 * q3) + bz * (q1 * q3 - q0 * q2);
        const double wy = bx * (q1 * q2 - q0 * q3) + bz * (q0 * q1 + q2 * q3);
        const double wz = bx * (q0 * q2 + q1 * q3) + bz * (0.5 - q1 * q1 - q2 * q2);
        feedBack(s, dt, gx, gy, gz, (ay * vz - az * vy) + (my * wz - mz * wy), (az * vx - ax * vz) + (mz * wx - mx * wz),
                 (ax * vy - ay * vx) + (mx * wy - my * wx));
    }
    integrateGyroscope(s, dt, gx, gy, gz);
    return true;
}

}
