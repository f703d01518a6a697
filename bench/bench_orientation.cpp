// The orientation filters: each of the four steps over 10 M prepared samples against a plain C loop
// of the same equations on the same arrays, and the whole pass of one sensor from its stored
// tracks (1 M samples at 100 Hz, the magnetometer at 20 Hz) to its saved quaternion track, with
// the peak memory and the chunks it leaves pinned.
#include "measurement.h"
#include "orientationfilter.h"
#include "pinnedchunks.h"
#include "processusage.h"
#include "qtbenchmain.h"
#include "quaternionprocessor.h"
#include "track.h"
#include "trackchunk.h"
#include "tracklist.h"
#include "wavesensor.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The nine input columns take 9 * 100000 * 8 bytes = 7.2 MB; cycling them 100 times gives 10 M
// steps without holding 10 M samples.
constexpr int kBlock = 100000;
constexpr int kRounds = 100; // 10 M steps
// Seconds per step, that is 100 Hz. Both the filters under test and the C loops use it.
constexpr double kDt = 0.01;

// One block of inputs, cycled: a turning, shaking sensor.
struct Inputs
{
    // Fills the columns so that neither the accelerometer nor the magnetometer is ever all zero:
    // az stays at 0.95 and mx at 19 or more. Every step therefore runs the full correction and
    // none takes the cheap path for a missing reading.
    Inputs()
    {
        for (auto* column : { &gx, &gy, &gz, &ax, &ay, &az, &mx, &my, &mz })
            column->resize(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            const double t = i * kDt;
            gx[size_t(i)] = 0.5 * std::sin(t);
            gy[size_t(i)] = 0.3 * std::cos(0.7 * t);
            gz[size_t(i)] = -0.2;
            ax[size_t(i)] = 0.2 * std::sin(1.3 * t);
            ay[size_t(i)] = 0.1 * std::cos(t);
            az[size_t(i)] = 0.95;
            mx[size_t(i)] = 20.0 + std::sin(0.1 * t);
            my[size_t(i)] = 3.0;
            mz[size_t(i)] = -35.0;
        }
    }
    std::vector<double> gx, gy, gz, ax, ay, az, mx, my, mz;
};

const Inputs& inputs()
{
    // Built on first use and shared by all the filter benchmarks, so both sides of a comparison
    // read the same arrays.
    static const Inputs in;
    return in;
}

// ---- the plain C loops ----------------------------------------------------------------------------

struct CState
{
    // The quaternion starts as the identity, meaning no rotation. ix, iy and iz are the integral
    // part of the Mahony feedback; the Madgwick steps leave them at 0.
    double q0 = 1.0, q1 = 0.0, q2 = 0.0, q3 = 0.0, ix = 0.0, iy = 0.0, iz = 0.0;
};

inline double norm3(double x, double y, double z)
{
    return std::sqrt(x * x + y * y + z * z);
}

// Brings the quaternion back to length 1, which the additive updates do not preserve. The length
// must not be 0.
inline void cNormaliseQ(CState& s)
{
    const double n = std::sqrt(s.q0 * s.q0 + s.q1 * s.q1 + s.q2 * s.q2 + s.q3 * s.q3);
    s.q0 /= n;
    s.q1 /= n;
    s.q2 /= n;
    s.q3 /= n;
}

// One step from gyroscope and accelerometer: the rate of change that the gyroscope gives, less a
// correction of fixed size towards the measured gravity, integrated over kDt and normalised.
void cMadgwickImu(CState& s, double gx, double gy, double gz, double ax, double ay, double az)
{
    const double q0 = s.q0, q1 = s.q1, q2 = s.q2, q3 = s.q3;
    // Half the quaternion product of the orientation and the angular rate. From the identity this
    // gives d0 = 0, d1 = gx / 2, d2 = gy / 2 and d3 = gz / 2.
    double d0 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz);
    double d1 = 0.5 * (q0 * gx + q2 * gz - q3 * gy);
    double d2 = 0.5 * (q0 * gy - q1 * gz + q3 * gx);
    double d3 = 0.5 * (q0 * gz + q1 * gy - q2 * gx);
    // An all-zero reading has no direction and would be divided by a length of 0. Such a step is
    // integrated from the gyroscope alone.
    if (!(ax == 0.0 && ay == 0.0 && az == 0.0)) {
        const double n = norm3(ax, ay, az);
        ax /= n;
        ay /= n;
        az /= n;
        // The gradient of the squared difference between the gravity expected from the quaternion
        // and the measured one, multiplied out so that no residuals are stored.
        double s0 = 4 * q0 * (q2 * q2) + 2 * q2 * ax + 4 * q0 * (q1 * q1) - 2 * q1 * ay;
        double s1 = 4 * q1 * (q3 * q3) - 2 * q3 * ax + 4 * (q0 * q0) * q1 - 2 * q0 * ay - 4 * q1 + 8 * q1 * (q1 * q1)
                + 8 * q1 * (q2 * q2) + 4 * q1 * az;
        double s2 = 4 * (q0 * q0) * q2 + 2 * q0 * ax + 4 * q2 * (q3 * q3) - 2 * q3 * ay - 4 * q2 + 8 * q2 * (q1 * q1)
                + 8 * q2 * (q2 * q2) + 4 * q2 * az;
        double s3 = 4 * (q1 * q1) * q3 - 2 * q1 * ax + 4 * (q2 * q2) * q3 - 2 * q2 * ay;
        // Scaled to length 1, so only the direction of the gradient counts and kBeta alone sets
        // how fast the orientation is corrected.
        const double sn = std::sqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
        s0 /= sn;
        s1 /= sn;
        s2 /= sn;
        s3 /= sn;
        d0 -= orientation::kBeta * s0;
        d1 -= orientation::kBeta * s1;
        d2 -= orientation::kBeta * s2;
        d3 -= orientation::kBeta * s3;
    }
    // A plain Euler step. The rates were computed from the copies q0 to q3, so the order of these
    // four lines does not matter.
    s.q0 += d0 * kDt;
    s.q1 += d1 * kDt;
    s.q2 += d2 * kDt;
    s.q3 += d3 * kDt;
    cNormaliseQ(s);
}

void cMadgwick(CState& s, double gx, double gy, double gz, double ax, double ay, double az, double mx, double my,
               double mz)
{
    // Without a magnetometer reading the step falls back to the six-axis form, which also avoids
    // dividing by a field length of 0.
    if (mx == 0.0 && my == 0.0 && mz == 0.0) {
        cMadgwickImu(s, gx, gy, gz, ax, ay, az);
        return;
    }
    const double q0 = s.q0, q1 = s.q1, q2 = s.q2, q3 = s.q3;
    double d0 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz);
    double d1 = 0.5 * (q0 * gx + q2 * gz - q3 * gy);
    double d2 = 0.5 * (q0 * gy - q1 * gz + q3 * gx);
    double d3 = 0.5 * (q0 * gz + q1 * gy - q2 * gx);
    if (!(ax == 0.0 && ay == 0.0 && az == 0.0)) {
        double n = norm3(ax, ay, az);
        ax /= n;
        ay /= n;
        az /= n;
        n = norm3(mx, my, mz);
        mx /= n;
        my /= n;
        mz /= n;
        // hx and hy are the horizontal components of the measured field after turning it from the
        // sensor's frame into the earth's. With the identity they are simply mx and my.
        const double hx = mx * (q0 * q0) - 2 * q0 * my * q3 + 2 * q0 * mz * q2 + mx * (q1 * q1) + 2 * q1 * my * q2
                + 2 * q1 * mz * q3 - mx * (q2 * q2) - mx * (q3 * q3);
        const double hy = 2 * q0 * mx * q3 + my * (q0 * q0) - 2 * q0 * mz * q1 + 2 * q1 * mx * q2 - my * (q1 * q1)
                + my * (q2 * q2) + 2 * q2 * mz * q3 - my * (q3 * q3);
        // The horizontal field is reduced to its length, so the reference lies along one axis and
        // any horizontal direction of the field is accepted as given. z below is the vertical
        // component.
        const double b = std::sqrt(hx * hx + hy * hy);
        const double z = -2 * q0 * mx * q2 + 2 * q0 * my * q1 + mz * (q0 * q0) + 2 * q1 * mx * q3 - mz * (q1 * q1)
                + 2 * q2 * my * q3 - mz * (q2 * q2) + mz * (q3 * q3);
        // f1 to f3 are the expected gravity minus the measured one. With the identity they are
        // -ax, -ay and 1 - az, so all three vanish for a level sensor at rest.
        const double f1 = 2 * (q1 * q3 - q0 * q2) - ax;
        const double f2 = 2 * (q0 * q1 + q2 * q3) - ay;
        const double f3 = 1 - 2 * (q1 * q1) - 2 * (q2 * q2) - az;
        const double f4 = b * (0.5 - q2 * q2 - q3 * q3) + z * (q1 * q3 - q0 * q2) - mx;
        const double f5 = b * (q1 * q2 - q0 * q3) + z * (q0 * q1 + q2 * q3) - my;
        const double f6 = b * (q0 * q2 + q1 * q3) + z * (0.5 - q1 * q1 - q2 * q2) - mz;
        // Each sum multiplies the six residuals by their derivatives with respect to one
        // quaternion component. f3 contains -2 * q1 * q1, for instance, so s1 receives -4 * q1 *
        // f3. A change to a residual needs the matching change in these sums.
        double s0 = -2 * q2 * f1 + 2 * q1 * f2 - z * q2 * f4 + (-b * q3 + z * q1) * f5 + b * q2 * f6;
        double s1 = 2 * q3 * f1 + 2 * q0 * f2 - 4 * q1 * f3 + z * q3 * f4 + (b * q2 + z * q0) * f5
                + (b * q3 - 2 * z * q1) * f6;
        double s2 = -2 * q0 * f1 + 2 * q3 * f2 - 4 * q2 * f3 + (-2 * b * q2 - z * q0) * f4 + (b * q1 + z * q3) * f5
                + (b * q0 - 2 * z * q2) * f6;
        double s3 = 2 * q1 * f1 + 2 * q2 * f2 + (-2 * b * q3 + z * q1) * f4 + (-b * q0 + z * q2) * f5 + b * q1 * f6;
        const double sn = std::sqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
        s0 /= sn;
        s1 /= sn;
        s2 /= sn;
        s3 /= sn;
        d0 -= orientation::kBeta * s0;
        d1 -= orientation::kBeta * s1;
        d2 -= orientation::kBeta * s2;
        d3 -= orientation::kBeta * s3;
    }
    s.q0 += d0 * kDt;
    s.q1 += d1 * kDt;
    s.q2 += d2 * kDt;
    s.q3 += d3 * kDt;
    cNormaliseQ(s);
}

// Turns the corrected rates into a quaternion step, shared by both Mahony forms.
inline void cMahonyIntegrate(CState& s, double gx, double gy, double gz)
{
    // Half the factor of the quaternion derivative and the time step are multiplied in once, so
    // the sums below need neither.
    gx *= 0.5 * kDt;
    gy *= 0.5 * kDt;
    gz *= 0.5 * kDt;
    // The first three components are overwritten before the later lines need them, hence the
    // copies. q3 needs none because it is updated last; moving its line up would feed a new value
    // into the others.
    const double qa = s.q0, qb = s.q1, qc = s.q2;
    s.q0 += -qb * gx - qc * gy - s.q3 * gz;
    s.q1 += qa * gx + qc * gz - s.q3 * gy;
    s.q2 += qa * gy - qb * gz + s.q3 * gx;
    s.q3 += qa * gz + qb * gy - qc * gx;
    cNormaliseQ(s);
}

// One step that corrects the angular rate instead of the quaternion: the error between measured
// and expected gravity is added to the gyroscope reading, which is then integrated.
void cMahonyImu(CState& s, double gx, double gy, double gz, double ax, double ay, double az)
{
    if (!(ax == 0.0 && ay == 0.0 && az == 0.0)) {
        const double n = norm3(ax, ay, az);
        ax /= n;
        ay /= n;
        az /= n;
        // The expected gravity in the sensor's frame, at half its length: with the identity it is
        // (0, 0, 0.5).
        const double vx = s.q1 * s.q3 - s.q0 * s.q2;
        const double vy = s.q0 * s.q1 + s.q2 * s.q3;
        const double vz = s.q0 * s.q0 - 0.5 + s.q3 * s.q3;
        // The cross product of measured and expected gravity is the axis to turn about, and is 0
        // when the two agree. With the identity and a reading of (0.6, 0, 0.8), only ey differs
        // from 0: it is -0.6 * 0.5 = -0.3.
        const double ex = ay * vz - az * vy, ey = az * vx - ax * vz, ez = ax * vy - ay * vx;
        // The integral part builds up over the steps and so takes up a lasting gyroscope offset.
        // It is kept in the state, and a step without an accelerometer reading neither changes nor
        // applies it.
        s.ix += orientation::kTwoKi * ex * kDt;
        s.iy += orientation::kTwoKi * ey * kDt;
        s.iz += orientation::kTwoKi * ez * kDt;
        gx += s.ix + orientation::kTwoKp * ex;
        gy += s.iy + orientation::kTwoKp * ey;
        gz += s.iz + orientation::kTwoKp * ez;
    }
    cMahonyIntegrate(s, gx, gy, gz);
}

// The six-axis step extended by a magnetic error. Gravity says nothing about a turn around the
// vertical, so it is the magnetometer that corrects the heading.
void cMahony(CState& s, double gx, double gy, double gz, double ax, double ay, double az, double mx, double my,
             double mz)
{
    if (mx == 0.0 && my == 0.0 && mz == 0.0) {
        cMahonyImu(s, gx, gy, gz, ax, ay, az);
        return;
    }
    if (!(ax == 0.0 && ay == 0.0 && az == 0.0)) {
        double n = norm3(ax, ay, az);
        ax /= n;
        ay /= n;
        az /= n;
        n = norm3(mx, my, mz);
        mx /= n;
        my /= n;
        mz /= n;
        const double q0 = s.q0, q1 = s.q1, q2 = s.q2, q3 = s.q3;
        // The measured field turned into the earth's frame. The bracketed terms are half of the
        // rotation matrix, which the factor 2 makes up for: with the identity, hx is 2 * mx * 0.5
        // = mx.
        const double hx = 2 * (mx * (0.5 - q2 * q2 - q3 * q3) + my * (q1 * q2 - q0 * q3) + mz * (q1 * q3 + q0 * q2));
        const double hy = 2 * (mx * (q1 * q2 + q0 * q3) + my * (0.5 - q1 * q1 - q3 * q3) + mz * (q2 * q3 - q0 * q1));
        const double bx = std::sqrt(hx * hx + hy * hy);
        const double bz = 2 * (mx * (q1 * q3 - q0 * q2) + my * (q2 * q3 + q0 * q1) + mz * (0.5 - q1 * q1 - q2 * q2));
        const double vx = q1 * q3 - q0 * q2, vy = q0 * q1 + q2 * q3, vz = q0 * q0 - 0.5 + q3 * q3;
        // The reference field (bx, 0, bz) turned back into the sensor's frame, at half length like
        // the expected gravity, so both errors enter the sum below on the same scale.
        const double wx = bx * (0.5 - q2 * q2 - q3 * q3) + bz * (q1 * q3 - q0 * q2);
        const double wy = bx * (q1 * q2 - q0 * q3) + bz * (q0 * q1 + q2 * q3);
        const double wz = bx * (q0 * q2 + q1 * q3) + bz * (0.5 - q1 * q1 - q2 * q2);
        // The gravity error and the magnetic error are added as vectors and share the same two
        // gains.
        const double ex = (ay * vz - az * vy) + (my * wz - mz * wy);
        const double ey = (az * vx - ax * vz) + (mz * wx - mx * wz);
        const double ez = (ax * vy - ay * vx) + (mx * wy - my * wx);
        s.ix += orientation::kTwoKi * ex * kDt;
        s.iy += orientation::kTwoKi * ey * kDt;
        s.iz += orientation::kTwoKi * ez * kDt;
        gx += s.ix + orientation::kTwoKp * ex;
        gy += s.iy + orientation::kTwoKp * ey;
        gz += s.iz + orientation::kTwoKp * ez;
    }
    cMahonyIntegrate(s, gx, gy, gz);
}

// ---- the filter benchmarks ------------------------------------------------------------------------

template <typename Step>
void runSteps(benchmark::State& state, Step step)
{
    // Calls the step 10 M times per iteration. The step is a template parameter rather than a
    // function pointer, so the compiler can inline it for the filters and the C loops alike.
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            for (size_t i = 0; i < size_t(kBlock); ++i)
                step(in, i);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock * kRounds);
}

// One filter over the cycled inputs, on a state of its own.
template <typename State, typename Filter>
void runFilter(benchmark::State& state, Filter filter)
{
    // The state is carried through all rounds and iterations, so each step depends on the one
    // before it and the steps cannot be computed independently of each other.
    State s;
    runSteps(state, [&s, &filter](const Inputs& in, size_t i) { filter(s, in, i); });
    // Marks the result as used; otherwise the compiler could drop the whole C loop. q0 is enough,
    // since the normalisation makes it depend on all four components.
    benchmark::DoNotOptimize(s.q0);
}

void BM_MadgwickFull(benchmark::State& state)
{
    runFilter<OrientationState>(state, [](OrientationState& s, const Inputs& in, size_t i) {
        orientation::madgwickUpdate(s, kDt, in.gx[i], in.gy[i], in.gz[i], in.ax[i], in.ay[i], in.az[i], in.mx[i],
                                    in.my[i], in.mz[i]);
    });
}
// The baseline is named after its counterpart with a "C" appended; printSummary() builds the
// second name that way, and this holds for all four pairs.
void BM_MadgwickFullC(benchmark::State& state)
{
    runFilter<CState>(state, [](CState& s, const Inputs& in, size_t i) {
        cMadgwick(s, in.gx[i], in.gy[i], in.gz[i], in.ax[i], in.ay[i], in.az[i], in.mx[i], in.my[i], in.mz[i]);
    });
}
// Same inputs as the full form, with the magnetometer columns left unread.
void BM_MadgwickImu(benchmark::State& state)
{
    runFilter<OrientationState>(state, [](OrientationState& s, const Inputs& in, size_t i) {
        orientation::madgwickUpdateImu(s, kDt, in.gx[i], in.gy[i], in.gz[i], in.ax[i], in.ay[i], in.az[i]);
    });
}
void BM_MadgwickImuC(benchmark::State& state)
{
    runFilter<CState>(state, [](CState& s, const Inputs& in, size_t i) {
        cMadgwickImu(s, in.gx[i], in.gy[i], in.gz[i], in.ax[i], in.ay[i], in.az[i]);
    });
}
void BM_MahonyFull(benchmark::State& state)
{
    runFilter<OrientationState>(state, [](OrientationState& s, const Inputs& in, size_t i) {
        orientation::mahonyUpdate(s, kDt, in.gx[i], in.gy[i], in.gz[i], in.ax[i], in.ay[i], in.az[i], in.mx[i],
                                  in.my[i], in.mz[i]);
    });
}
void BM_MahonyFullC(benchmark::State& state)
{
    runFilter<CState>(state, [](CState& s, const Inputs& in, size_t i) {
        cMahony(s, in.gx[i], in.gy[i], in.gz[i], in.ax[i], in.ay[i], in.az[i], in.mx[i], in.my[i], in.mz[i]);
    });
}
void BM_MahonyImu(benchmark::State& state)
{
    runFilter<OrientationState>(state, [](OrientationState& s, const Inputs& in, size_t i) {
        orientation::mahonyUpdateImu(s, kDt, in.gx[i], in.gy[i], in.gz[i], in.ax[i], in.ay[i], in.az[i]);
    });
}
void BM_MahonyImuC(benchmark::State& state)
{
    runFilter<CState>(state, [](CState& s, const Inputs& in, size_t i) {
        cMahonyImu(s, in.gx[i], in.gy[i], in.gz[i], in.ax[i], in.ay[i], in.az[i]);
    });
}

// ---- one sensor from its stored tracks ------------------------------------------------------------

constexpr quint64 kMeasurement = 0xbe0f;
constexpr quint64 kSerial = 0x61;
constexpr int kSamples = 1000000;

struct SensorRig
{
    SensorRig()
    {
        // The magnetometer at a fifth of the rate.
        const auto magnetometer = [](quint32 n) { return 20.0 + std::cos(double(n) * 0.0003); };
        // Saving is tried only after both groups of tracks were added. A failure at any point
        // leaves ok false, and BM_SensorPass then skips itself.
        ok = sensor.addTracks({ 272, 273, 274, 288, 289, 290, 32872, 32873, 32874 }, kSamples, WaveSensor::wave)
            && sensor.addTracks({ 32832, 32833, 32834 }, kSamples, magnetometer, 5) && sensor.fixture.save();
    }

    WaveSensor sensor { kMeasurement, kSerial };
    bool ok = true;
};

// Registered first: the peak memory of the process is that of this pass and its set-up.
void BM_SensorPass(benchmark::State& state)
{
    // Built once and shared by the runs for both algorithms, since creating and saving the tracks
    // is set-up and not part of what is measured.
    static SensorRig rig;
    if (!rig.ok) {
        state.SkipWithError("no sensor");
        return;
    }
    int pinned = 0;
    // Measurement and processor are local to a pass, so no pass can profit from what an earlier
    // one had loaded into them. The processor is declared second and is therefore gone before the
    // measurement it points to.
    const auto pass = [&state, &pinned] {
        // The stored measurement as a run finds it: nothing of its data read yet.
        Measurement measurement(nullptr, kMeasurement);
        measurement.loadFromDisk();
        QuaternionProcessor processor;
        processor.setMeasurement(&measurement);
        // The benchmark's argument selects the algorithm; printSummary() reports 0 as Madgwick and
        // 1 as Mahony.
        processor.setAttribute(QStringLiteral("quatAlgo"), int(state.range(0)));
        processor.calcQuaternions(kSerial);
        // Has to be counted here, after the calculation but while the measurement still exists.
        pinned = pinnedChunks(&measurement, kSerial);
        // Frees what the calculation left to deleteLater(). No event loop runs between the passes
        // to do it, and the leftovers would add to the memory of the next pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The first pass of the process also makes resident the chunk memory that later passes reuse:
    // measured are the passes of a running program.
    QElapsedTimer first;
    first.start();
    pass();
    state.counters["first_pass_ms"] = double(first.nsecsElapsed()) / 1e6;
    for (auto _ : state)
        pass();
    // A peak for the process never falls, so the value reported for the second argument also
    // covers the first one's run.
    state.counters["peak_rss_mb"] = peakRssMegabytes();
    state.counters["pinned_chunks"] = pinned;
    state.SetItemsProcessed(state.iterations() * kSamples);
}
// The fixed count appears as "/iterations:3" in the names that printSummary() looks up, after the
// argument.
BENCHMARK(BM_SensorPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_MadgwickFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MadgwickFullC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MadgwickImu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MadgwickImuC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MahonyFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MahonyFullC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MahonyImu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MahonyImuC)->Unit(benchmark::kMillisecond);

// Works on samples per second by benchmark name, as set through SetItemsProcessed().
void printSummary(const RatioReporter::Rates& rates)
{
    for (const char* name : { "BM_MadgwickFull", "BM_MadgwickImu", "BM_MahonyFull", "BM_MahonyImu" }) {
        const double ours = rates[name];
        const double plain = rates[std::string(name) + "C"];
        // Prints a pair only if both rates are there, so running a selection of the benchmarks
        // leaves out the other lines.
        if (ours > 0 && plain > 0)
            std::printf("%s over 10 M samples (goal >= 10 M samples/s, >= 0.8x the C loop): %.1f M samples/s; "
                        "C loop %.1f M/s; ratio %.3fx\n",
                        name, ours / 1e6, plain / 1e6, ours / plain);
    }
    const double madgwickPass = rates["BM_SensorPass/0/iterations:3"];
    const double mahonyPass = rates["BM_SensorPass/1/iterations:3"];
    std::printf("one sensor from stored tracks to its saved quaternions (goal >= 2 M samples/s): "
                "Madgwick %.2f M samples/s, Mahony %.2f M samples/s (peak memory and pinned chunks in the counters)\n",
                madgwickPass / 1e6, mahonyPass / 1e6);
    const double madgwick = rates["BM_MadgwickFull"];
    // A rate becomes a time per sample as 1e9 / rate, and the ratio of the times is the inverse
    // ratio of the rates. With a pass at 4 M samples/s and the filter at 10 M, that is 250 ns
    // against 100 ns, or 2.50x.
    if (madgwickPass > 0 && madgwick > 0)
        std::printf("the Madgwick pass: %.0f ns a sample; the filter alone: %.0f ns a sample; %.2fx (goal <= 2x)\n",
                    1e9 / madgwickPass, 1e9 / madgwick, madgwick / madgwickPass);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
