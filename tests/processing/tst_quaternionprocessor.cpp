// The orientation filters against their oracle and against the rotation they must integrate, and
// the orientation processor over stored tracks: the inputs it reads at each sample number, the
// sample frequency and its steps, the stored form, the integral terms carried from sensor to
// sensor, and the inputs it must refuse or hold over.
#include "commonprocessor.h"
#include "fixturemeasurement.h"
#include "logcapture.h"
#include "measurement.h"
#include "notificationhub.h"
#include "oraclefixture.h"
#include "orientationfilter.h"
#include "quaternionprocessor.h"
#include "samplecursor.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The serials are written in hex because the tests look devices up by the hex text of the serial:
// kA is "a1" there. Changing kA means changing those literals too.
constexpr quint64 kA = 0xa1;
constexpr quint64 kB = 0xb2;
// Ids of the tracks the orientation is stored in: the first for algorithm 0, the second for
// algorithm 1. A run must write only the one that was chosen.
constexpr quint16 kMadgwick = 32976;
constexpr quint16 kMahony = 32977;
const QDateTime kStart(QDate(2026, 5, 2), QTime(9, 0));

using Quaternions = QMap<uint, QList<double>>;
using Numbers = QVector<quint32>;

// Estimated gravity in the body frame, (0, 0, 1) for the identity.
std::array<double, 3> gravityOf(const OrientationState& s)
{
    // This is the row of the rotation matrix that takes the vertical into the body frame. A
    // quarter turn about x has q0 = q1 = 0.7071 and gives (0, 1, 0): gravity has moved from z to
    // y. It holds only for a quaternion of length 1, which the tests check separately through
    // normOf.
    return { 2 * (s.q1 * s.q3 - s.q0 * s.q2), 2 * (s.q0 * s.q1 + s.q2 * s.q3),
             s.q0 * s.q0 - s.q1 * s.q1 - s.q2 * s.q2 + s.q3 * s.q3 };
}

double normOf(const OrientationState& s)
{
    return std::sqrt(s.q0 * s.q0 + s.q1 * s.q1 + s.q2 * s.q2 + s.q3 * s.q3);
}

// The data tables carry these as int, and the tests cast them back with Step(kind).
enum Step { MadgwickFull, MadgwickImu, MahonyFull, MahonyImu };

// Lets one test body drive all four filters. The rate g is in radians per second, and the result
// is the filter's own return value. The reduced kinds never read m, so a null pointer is allowed
// for them but not for the full kinds.
bool step(Step kind, OrientationState& s, double dt, const double* g, const double* a, const double* m)
{
    switch (kind) {
    case MadgwickFull: return orientation::madgwickUpdate(s, dt, g[0], g[1], g[2], a[0], a[1], a[2], m[0], m[1], m[2]);
    case MadgwickImu: return orientation::madgwickUpdateImu(s, dt, g[0], g[1], g[2], a[0], a[1], a[2]);
    case MahonyFull: return orientation::mahonyUpdate(s, dt, g[0], g[1], g[2], a[0], a[1], a[2], m[0], m[1], m[2]);
    case MahonyImu: return orientation::mahonyUpdateImu(s, dt, g[0], g[1], g[2], a[0], a[1], a[2]);
    }
    return false;
}

// A smooth motion, the same for every sensor that gets it.
double accAt(int axis, uint n)
{
    // At 100 Hz the sample number times 0.01 is the time in seconds. The z part stays between 0.85
    // and 0.95, so the vector never comes near zero and always has a direction the filters can
    // use.
    const double t = 0.01 * n;
    return axis == 0 ? 0.3 * std::sin(t) : axis == 1 ? 0.2 * std::cos(0.7 * t) : 0.9 + 0.05 * std::sin(2.0 * t);
}
double gyroAt(int axis, uint n)
{
    // The factor 60 is the scale of the stored gyroscope tracks, and whoever feeds a filter
    // directly must divide by it again. At n = 0 the x axis stores 24, which the filter gets as
    // 0.4.
    return 60.0 * (axis == 0 ? 0.4 * std::cos(0.01 * n) : axis == 1 ? -0.2 : 0.3 * std::sin(0.013 * n));
}
double magAt(int axis, uint n)
{
    return axis == 0 ? 20.0 + std::sin(0.002 * n) : axis == 1 ? 3.0 : -35.0 + std::cos(0.003 * n);
}

}

// Qt Test calls init and cleanup around every data row, so each row works on a fresh measurement.
// The _data functions run before init and must not touch m_fixture.
class TestQuaternionProcessor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void filtersEqualTheOracle_data();
    void filtersEqualTheOracle();
    void constantRateRotatesByTheStepAngle_data();
    void constantRateRotatesByTheStepAngle();
    void staticTiltBringsGravityToTheAccelerometer_data();
    void staticTiltBringsGravityToTheAccelerometer();
    void restOnTheReferenceStaysFinite();

    void cursorGivesThePointLookUp_data();
    void cursorGivesThePointLookUp();
    void sampleFrequency_data();
    void sampleFrequency();
    void outputEqualsTheLoopOfPointLookUps_data();
    void outputEqualsTheLoopOfPointLookUps();
    void downSamplingStepsOverTheStoredSamples();
    void missingAlgorithmSelectsMadgwick();
    void mahonyCarriesItsIntegralTermsOn();
    void refusedSensors_data();
    void refusedSensors();
    void nonFiniteSamplesHoldTheOrientation();
    void sensorsMovedTogetherHaveNoAngleBetween();
    void runMakesNothingForASensorItCannotFilter_data();
    void runMakesNothingForASensorItCannotFilter();
    void uncompensatableMagnetometerMakesNoEmptyTracks();
    void uncompensatedSamplesTakeTheReducedForm();

private:
    // The accelerometer, raw and compensated gyroscope at those numbers, and the compensated
    // magnetometer at magNumbers.
    void addSensor(quint64 serial, const Numbers& numbers, const Numbers& magNumbers, quint16 downSampling = 1,
                   const QSet<quint16>& leftOut = {});
    // What the filter gives when every input is looked up sample by sample, n from the lowest to the
    // highest accelerometer sample number; state carries the integral terms in and out.
    Quaternions pointByPoint(quint64 serial, bool mahony, OrientationState* state);
    Quaternions output(quint64 serial, quint16 trackId);
    std::unique_ptr<QuaternionProcessor> processor(int algorithm);

    // Declared before m_fixture, so both the environment and the hub are destroyed after it. The
    // processors are local to each test and are gone before any of the three.
    TestEnv m_env;
    NotificationHub m_hub;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    // Counted up before use, so the first measurement gets 0x601 and no two rows share an id.
    quint64 m_nextId = 0x600;
};

void TestQuaternionProcessor::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Only the debug level of these two categories is switched off; their warnings still come
    // through.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.Chunk.debug=false\nvn.Data.debug=false"));
}

void TestQuaternionProcessor::init()
{
    // The last argument is the sampling rate. The expected frequencies and time steps rest on it:
    // 100 with a factor of 3 gives 33 Hz, and without down-sampling dt is 0.01.
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, 0, kStart, kStart.addSecs(3600), 100);
}

void TestQuaternionProcessor::cleanup()
{
    // Without this, the next init would build its new measurement while the old one still existed,
    // since make_unique runs before the assignment frees the old one.
    m_fixture.reset();
}

// A QVERIFY that fails in here records the failure but returns only from this helper, so the
// calling test goes on to its next line.
void TestQuaternionProcessor::addSensor(quint64 serial, const Numbers& numbers, const Numbers& magNumbers,
                                        quint16 downSampling, const QSet<quint16>& leftOut)
{
    // A track that is left out counts as success, so the QVERIFY around each call fails only when
    // samples could not be stored.
    const auto add = [&](quint16 id, const Numbers& at, const QVector<double>& values) {
        return leftOut.contains(id) || m_fixture->addScalars(serial, id, at, values);
    };
    for (int axis = 0; axis < 3; ++axis) {
        QVector<double> acc, gyro, mag;
        for (quint32 n : numbers) {
            acc << accAt(axis, n);
            gyro << gyroAt(axis, n);
        }
        for (quint32 n : magNumbers)
            mag << magAt(axis, n);
        QVERIFY(add(quint16(272 + axis), numbers, acc));
        QVERIFY(add(quint16(288 + axis), numbers, gyro));
        // The compensated tracks get the same values as the raw ones. Tests in which the run
        // itself has to make them pass 32872 to 32874 in leftOut.
        QVERIFY(add(quint16(32872 + axis), numbers, gyro));
        // Without numbers no magnetometer track is made at all, not even an empty one.
        // pointByPoint decides by the presence of track 32832 whether there is a field to read.
        if (!magNumbers.isEmpty())
            QVERIFY(add(quint16(32832 + axis), magNumbers, mag));
    }
    // The factor is set on the x axis of the accelerometer only, after its samples are in;
    // pointByPoint reads it from that same track.
    m_fixture->track(serial, 272)->setDownSampling(downSampling);
}

// The slow reference: no cursor and no blocks, just one look-up per track and sample number. The
// sensor must have its accelerometer and compensated gyroscope tracks, because they are used
// without a check.
Quaternions TestQuaternionProcessor::pointByPoint(quint64 serial, bool mahony, OrientationState* state)
{
    Measurement* m = m_fixture->get();
    Track* acc0 = m->getTrack(serial, 272);
    const bool withMag = m->hasDeviceTrack(QString::number(serial, 16), 32832);
    const double dt = 1.0 / QuaternionProcessor::sampleFrequencyOf(m->getSamplingRate(), acc0->getDownSampling());
    const auto read = [&](quint16 id, uint n) {
        // Backward answers a number that has no sample of its own with the sample before it. With
        // a magnetometer stored at 20, 25, 30, the numbers 21 to 24 all read the one at 20.
        return m->getTrack(serial, id)->getScalarSample(n, nullptr, nullptr, 0xFFFFFFFFu, Track::Backward);
    };
    Quaternions result;
    // Puts the quaternion back to the identity but leaves the integral terms alone, so a caller
    // can pass in the state another sensor left behind.
    state->resetOrientation();
    // The counter is wider than a sample number, so the inclusive loop would end even if the
    // highest number were the largest 32-bit value; a 32-bit counter would wrap to 0.
    for (quint64 n = acc0->getMinSampleNumber(); n <= acc0->getMaxSampleNumber(); ++n) {
        double a[3], g[3], mag[3] = { 0.0, 0.0, 0.0 };
        for (int i = 0; i < 3; ++i) {
            a[i] = read(quint16(272 + i), uint(n));
            g[i] = read(quint16(32872 + i), uint(n)) / 60.0;
            if (withMag)
                mag[i] = read(quint16(32832 + i), uint(n));
        }
        // The full filter is called even without a magnetometer. The field is then the zero
        // vector, for which it falls back to the reduced form, so one call covers both cases.
        step(mahony ? MahonyFull : MadgwickFull, *state, dt, g, a, mag);
        // The stored form has the signs of q2 and q3 turned: a state of (0.5, 0.5, 0.5, 0.5) is
        // stored as (0.5, 0.5, -0.5, -0.5). The state itself keeps its signs, as the next step
        // integrates from it.
        result.insert(uint(n), { state->q0, state->q1, -state->q2, -state->q3 });
    }
    return result;
}

Quaternions TestQuaternionProcessor::output(quint64 serial, quint16 trackId)
{
    return trackSamples(m_fixture->get()->getTrack(serial, trackId));
}

std::unique_ptr<QuaternionProcessor> TestQuaternionProcessor::processor(int algorithm)
{
    auto p = std::make_unique<QuaternionProcessor>();
    p->setNotificationHub(&m_hub);
    p->setMeasurement(m_fixture->get());
    // A negative algorithm leaves the attribute unset instead of storing the number, which is how
    // the default choice is tested.
    if (algorithm >= 0)
        p->setAttribute(QStringLiteral("quatAlgo"), algorithm);
    return p;
}

// ---- the filter steps -----------------------------------------------------------------------------

void TestQuaternionProcessor::filtersEqualTheOracle_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("kind");
    QTest::newRow("madgwick full") << "orientation_madgwick_full.txt" << int(MadgwickFull);
    QTest::newRow("madgwick reduced") << "orientation_madgwick_imu.txt" << int(MadgwickImu);
    QTest::newRow("mahony full") << "orientation_mahony_full.txt" << int(MahonyFull);
    QTest::newRow("mahony reduced") << "orientation_mahony_imu.txt" << int(MahonyImu);
    // Its start list has more than one sensor, so the integral terms gathered on the first are
    // still there when the second begins at the identity.
    QTest::newRow("mahony two sensors") << "orientation_mahony_two_sensors.txt" << int(MahonyFull);
}

void TestQuaternionProcessor::filtersEqualTheOracle()
{
    QFETCH(QString, file);
    QFETCH(int, kind);
    const OracleFixture fixture(file.toStdString(), "tests/processing/data");
    QVERIFY(fixture.isValid());
    const double dt = 1.0 / fixture.number("rate");
    std::vector<size_t> sensorStarts;
    for (double start : fixture.numbers("sensors"))
        sensorStarts.push_back(size_t(start));
    const std::vector<double>* columns[9];
    const char* names[9] = { "gx", "gy", "gz", "ax", "ay", "az", "mx", "my", "mz" };
    const size_t count = fixture.array("q0").size();
    // Guards against a fixture that was read but is empty or cut short: the loop below would then
    // compare little or nothing and still pass.
    QVERIFY(count > 500);
    for (int c = 0; c < 9; ++c) {
        columns[c] = &fixture.array(names[c]);
        // Only the full filters need the field columns. For the reduced ones these may be empty,
        // and the loop below then feeds zeros.
        if (c < 6 || kind == MadgwickFull || kind == MahonyFull)
            QCOMPARE(columns[c]->size(), count);
    }
    OrientationState state;
    for (size_t i = 0; i < count; ++i) {
        // At a sensor's first row only the orientation starts anew. Making a new OrientationState
        // here would also clear the integral terms, and the Mahony rows after the first sensor
        // would no longer match.
        if (std::find(sensorStarts.begin(), sensorStarts.end(), i) != sensorStarts.end())
            state.resetOrientation();
        double v[9] = {};
        for (int c = 0; c < 9; ++c)
            v[c] = columns[c]->empty() ? 0.0 : columns[c]->at(i);
        // The nine values lie in the order of names: v points at the rates, v + 3 at the
        // acceleration and v + 6 at the field.
        step(Step(kind), state, dt, v, v + 3, v + 6);
        const double got[4] = { state.q0, state.q1, state.q2, state.q3 };
        for (int k = 0; k < 4; ++k) {
            const double expected = fixture.array("q" + std::to_string(k)).at(i);
            // Written as a negated "less or equal" so that NaN fails too: every comparison with
            // NaN is false, and a plain "greater than" would let it through.
            if (!(std::abs(got[k] - expected) <= 1e-9))
                QFAIL(qPrintable(QStringLiteral("sample %1, q%2: %3, expected %4").arg(i).arg(k).arg(got[k], 0, 'g', 17)
                                         .arg(expected, 0, 'g', 17)));
        }
    }
}

void TestQuaternionProcessor::constantRateRotatesByTheStepAngle_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QVector<double>>("omega");
    QTest::addColumn<int>("steps");
    QTest::newRow("madgwick tilted axis") << int(MadgwickFull) << 100.0 << QVector<double> { 0.3, -1.2, 0.7 } << 500;
    // The rate vector has length 11, so one step has w * dt / 2 = 11 / 42 = 0.262, while its
    // arctangent is 0.256. Steps this coarse tell the two apart at once.
    QTest::newRow("madgwick fast, 21 Hz") << int(MadgwickImu) << 21.0 << QVector<double> { -6.0, 2.0, 9.0 } << 77;
    QTest::newRow("mahony tilted axis") << int(MahonyFull) << 100.0 << QVector<double> { 0.3, -1.2, 0.7 } << 500;
    QTest::newRow("mahony about z") << int(MahonyImu) << 33.0 << QVector<double> { 0.0, 0.0, -2.5 } << 1000;
}

void TestQuaternionProcessor::constantRateRotatesByTheStepAngle()
{
    QFETCH(int, kind);
    QFETCH(double, rate);
    QFETCH(QVector<double>, omega);
    QFETCH(int, steps);
    const double dt = 1.0 / rate;
    const double zero[3] = { 0.0, 0.0, 0.0 };
    OrientationState s;
    for (int i = 0; i < steps; ++i) {
        // A zero acceleration has no direction to correct towards. The filter must still accept
        // the step and integrate the rate alone.
        QVERIFY(step(Step(kind), s, dt, omega.constData(), zero, zero));
        QVERIFY(std::abs(normOf(s) - 1.0) <= 1e-12);
    }
    const double w = std::sqrt(omega[0] * omega[0] + omega[1] * omega[1] + omega[2] * omega[2]);
    // A step adds a vector of length w * dt / 2 at right angles to the quaternion and then scales
    // it back to length 1, which turns it by the arctangent of that length. With a fixed axis the
    // steps add up. For 2.5 rad/s at 33 Hz over 1000 steps this gives 37.861 rather than 37.879, a
    // gap far above the tolerance of 1e-9.
    const double half = steps * std::atan(w * dt / 2.0);
    QVERIFY(std::abs(s.q0 - std::cos(half)) <= 1e-9);
    QVERIFY(std::abs(s.q1 - std::sin(half) * omega[0] / w) <= 1e-9);
    QVERIFY(std::abs(s.q2 - std::sin(half) * omega[1] / w) <= 1e-9);
    QVERIFY(std::abs(s.q3 - std::sin(half) * omega[2] / w) <= 1e-9);
    // Comparing with 0.0 passes only for exactly zero: with no acceleration there is no error, so
    // nothing may have been added to the integral.
    QCOMPARE(s.integralX, 0.0);
}

void TestQuaternionProcessor::staticTiltBringsGravityToTheAccelerometer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QVector<double>>("acc");
    // The gradient step has a fixed length, beta / rate: at rest it swings about the target by up
    // to that much, so the gradient filter needs the finer step to settle within 1e-3.
    QTest::newRow("madgwick") << int(MadgwickImu) << 1000.0 << QVector<double> { 3.0, -1.0, 8.0 };
    // The normalised z part is 5 / 7.35 = 0.68, a tilt of about 47 degrees from the start.
    QTest::newRow("madgwick, 45 degrees") << int(MadgwickImu) << 1000.0 << QVector<double> { 5.0, 2.0, 5.0 };
    // The small x and y parts matter. Exactly opposite to the start the gradient is zero, and the
    // filter would have no direction in which to turn.
    QTest::newRow("madgwick, upside down") << int(MadgwickImu) << 1000.0 << QVector<double> { 0.5, 0.2, -9.0 };
    QTest::newRow("madgwick with field") << int(MadgwickFull) << 1000.0 << QVector<double> { -2.0, 4.0, 7.0 };
    QTest::newRow("mahony") << int(MahonyImu) << 100.0 << QVector<double> { 3.0, -1.0, 8.0 };
    // Gravity lies almost wholly on x, about 88 degrees away from the start.
    QTest::newRow("mahony, on its side") << int(MahonyImu) << 100.0 << QVector<double> { 9.0, 0.1, 0.3 };
    QTest::newRow("mahony with field") << int(MahonyFull) << 100.0 << QVector<double> { -2.0, 4.0, 7.0 };
}

void TestQuaternionProcessor::staticTiltBringsGravityToTheAccelerometer()
{
    QFETCH(int, kind);
    QFETCH(double, rate);
    QFETCH(QVector<double>, acc);
    const double zero[3] = { 0.0, 0.0, 0.0 };
    const double field[3] = { 0.3, 0.2, -0.8 };
    OrientationState s;
    // The rate is zero, so only the correction moves the state. The 2000 steps are 2 seconds at
    // 1000 Hz and 20 seconds at 100 Hz, and the filter has to settle within them.
    for (int i = 0; i < 2000; ++i) {
        step(Step(kind), s, 1.0 / rate, zero, acc.constData(), field);
        QVERIFY(std::abs(normOf(s) - 1.0) <= 1e-12);
    }
    // The filters use only the direction of the acceleration, so the target is its unit vector:
    // (3, -1, 8) has length 8.60 and becomes (0.349, -0.116, 0.930).
    const double norm = std::sqrt(acc[0] * acc[0] + acc[1] * acc[1] + acc[2] * acc[2]);
    const std::array<double, 3> g = gravityOf(s);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::abs(g[size_t(i)] - acc[i] / norm) <= 1e-3, qPrintable(QString::number(g[size_t(i)])));
}

void TestQuaternionProcessor::restOnTheReferenceStaysFinite()
{
    // At the identity with gravity exactly on z the gradient is zero: no correction, no NaN.
    const double zero[3] = { 0.0, 0.0, 0.0 };
    const double up[3] = { 0.0, 0.0, 1.0 };
    for (Step kind : { MadgwickImu, MadgwickFull, MahonyImu, MahonyFull }) {
        OrientationState s;
        for (int i = 0; i < 10; ++i)
            QVERIFY(step(kind, s, 0.01, zero, up, zero));
        QCOMPARE(s.q0, 1.0);
        QCOMPARE(s.q1 + s.q2 + s.q3, 0.0);
        // After the steps without correction the filter must still take a real turn. A NaN hidden
        // in the state would spread to the quaternion here.
        const double turn[3] = { 0.1, 0.2, 0.3 };
        step(kind, s, 0.01, turn, up, zero);
        QVERIFY(std::isfinite(s.q0) && std::isfinite(s.q1) && std::isfinite(s.q2) && std::isfinite(s.q3));
    }
}

// ---- the processor --------------------------------------------------------------------------------

void TestQuaternionProcessor::cursorGivesThePointLookUp_data()
{
    QTest::addColumn<bool>("dense");
    QTest::addColumn<uint>("step");
    // Sample numbers read a call; 0 reads them one by one through valueAt.
    QTest::addColumn<int>("block");
    // Blocks are asked for in place first, and read where they cannot be.
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("gaps, one by one") << false << 1u << 0 << false;
    QTest::newRow("gaps, blocks") << false << 1u << 64 << false;
    QTest::newRow("gaps, blocks in place") << false << 1u << 64 << true;
    QTest::newRow("gaps, every third") << false << 3u << 7 << false;
    QTest::newRow("gaps, one block") << false << 1u << 420 << false;
    QTest::newRow("dense, one by one") << true << 1u << 0 << false;
    QTest::newRow("dense, blocks") << true << 1u << 64 << false;
    QTest::newRow("dense, blocks in place") << true << 1u << 16 << true;
    QTest::newRow("dense, every fourth") << true << 4u << 5 << false;
    QTest::newRow("dense, one block") << true << 1u << 420 << false;
    // A block of 420 spans several chunks, so it cannot be given in place even though each is
    // dense at the start; the test then falls back to reading it.
    QTest::newRow("dense, one block in place") << true << 1u << 420 << true;
}

// Reads the numbers 0 to 419 through a cursor, then asks the track for each one singly and expects
// the same value and the same source sample. The range runs past the last stored sample, so
// holding over at the end is covered as well.
void TestQuaternionProcessor::cursorGivesThePointLookUp()
{
    QFETCH(bool, dense);
    QFETCH(uint, step);
    QFETCH(int, block);
    QFETCH(bool, inPlace);
    Track* track = m_fixture->track(kA, 272);
    // Each chunk's values of its own, so that a number read from the wrong one of two chunks shows.
    int chunks = 0;
    const auto addChunk = [&](const QVector<quint32>& numbers) {
        if (track->getNumberOfSamples() > 0)
            track->startNewChunk();
        QVector<double> values;
        // The chunk index shifts the values by 1000. In the dense layout 392 is in two chunks, as
        // 98 + 5000 in one and 98 + 6000 in the other, so the value tells which chunk was read.
        for (quint32 n : numbers)
            values << (n % 2 ? -0.5 : 0.25) * n + 1000.0 * chunks;
        ++chunks;
        QVERIFY(m_fixture->addScalars(kA, 272, numbers, values));
    };
    // The end is left out: run(0, 40, 3) gives 0, 3, up to 39.
    const auto run = [](quint32 from, quint32 to, quint32 by) {
        QVector<quint32> numbers;
        for (quint32 n = from; n < to; n += by)
            numbers << n;
        return numbers;
    };
    if (dense) {
        // Chunks holding every sample number, one right after another, one after a gap, a lone
        // sample, a chunk with a gap inside after them and one that begins inside the chunk before.
        addChunk(run(0, 120, 1));
        addChunk(run(120, 200, 1));
        addChunk(run(260, 300, 1));
        addChunk({ 330 });
        addChunk(run(350, 360, 1) + run(365, 380, 1));
        addChunk(run(385, 400, 1));
        addChunk(run(392, 396, 1));
    } else {
        // Chunks with gaps inside and between them, a lone sample and a chunk starting at 0.
        addChunk(run(0, 40, 3));
        addChunk({ 100 });
        QVector<quint32> numbers;
        // The steps are uneven: 150, 154, 155, 157, 161 and so on, so the position of a sample in
        // the chunk cannot be worked out from its number.
        for (quint32 n = 150; n < 400; n += 1 + n % 7)
            numbers << n;
        addChunk(numbers);
    }
    // The chunks are released here so that the cursor has to load them itself; with all of them in
    // memory the load counts below would show nothing.
    QVERIFY(track->saveAndReleaseAll());
    QCOMPARE(track->getTrackChunks().size(), dense ? 7 : 3);
    // The cursor holds at most the chunk it reads, and lets go of those it loaded.
    const int loadedBefore = track->getLoadedChunkCount();
    QVector<uint> at;
    for (uint n = 0; n < 420; n += step)
        at << n;
    QVector<double> read(at.size());
    QVector<qint64> foundAt(at.size());
    int readInPlace = 0;
    {
        // The cursor lives in its own scope because its end must give back the last chunk it
        // loaded, and the count after the scope checks this.
        SampleCursor cursor(track);
        // k is an index into at, not a sample number. A block of 0 still moves on by one, as the
        // loop would not end otherwise.
        for (int k = 0; k < at.size(); k += qMax(block, 1)) {
            // The last block may be shorter: 420 numbers in blocks of 64 leave 36 for the seventh.
            const int count = qMin(qMax(block, 1), at.size() - k);
            // The call takes no step, so it stands for consecutive numbers only; the rows that ask
            // for it all have a step of 1. A null result means the block has to be read instead.
            const double* held = inPlace ? cursor.valuesInPlace(at.at(k), count) : nullptr;
            if (held) {
                // Each number's own sample.
                std::copy(held, held + count, read.data() + k);
                for (int i = 0; i < count; ++i)
                    foundAt[k + i] = at.at(k + i);
                readInPlace += count;
            } else if (block == 0) {
                read[k] = cursor.valueAt(at.at(k), &foundAt[k]);
            } else {
                cursor.read(at.at(k), step, count, read.data() + k, foundAt.data() + k);
            }
            QVERIFY(track->getLoadedChunkCount() <= loadedBefore + 1);
        }
    }
    QCOMPARE(track->getLoadedChunkCount(), loadedBefore);
    // Blocks within a chunk that holds every number are given in place, no others.
    QCOMPARE(readInPlace > 0, inPlace && dense && block < 420);
    // The point look-ups come last, because they may load chunks of their own and would upset the
    // counts checked above.
    for (int k = 0; k < at.size(); ++k) {
        const uint n = at.at(k);
        uint found = 0;
        bool exact = false;
        bool inexact = false;
        const double expected = track->getScalarSample(n, &exact, &inexact, 0xFFFFFFFFu, Track::Backward, &found);
        QCOMPARE(read.at(k), expected);
        // A number with neither an exact nor an earlier sample must be reported as -1, which no
        // real sample number can be.
        QCOMPARE(foundAt.at(k), exact || inexact ? qint64(found) : qint64(-1));
    }
    // A cursor without a track gives 0.0 and no sample. The variables below start at other values,
    // so the test sees that read really writes both.
    SampleCursor none(nullptr);
    QCOMPARE(none.valueAt(5), 0.0);
    double value = 1.0;
    qint64 noSample = 0;
    none.read(5, 2, 1, &value, &noSample);
    QCOMPARE(value, 0.0);
    QCOMPARE(noSample, qint64(-1));
}

void TestQuaternionProcessor::sampleFrequency_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("downSampling");
    QTest::addColumn<double>("frequency");
    // The division is between whole numbers: 100 / 3 gives 33.0, not 33.3.
    QTest::newRow("100 / 3") << 100 << 3 << 33.0;
    // A factor of 0 means the same as 1 and must not divide by zero.
    QTest::newRow("64 / 0") << 64 << 0 << 64.0;
    QTest::newRow("64 / 3") << 64 << 3 << 21.0;
    QTest::newRow("64 / 1") << 64 << 1 << 64.0;
    // A factor above the rate gives 0, the sign that there is no usable frequency; a time step of
    // 1 / 0 must never reach a filter.
    QTest::newRow("fallback rate 1 / 3") << 1 << 3 << 0.0;
    QTest::newRow("factor above the rate") << 50 << 51 << 0.0;
}

void TestQuaternionProcessor::sampleFrequency()
{
    QFETCH(int, rate);
    QFETCH(int, downSampling);
    QFETCH(double, frequency);
    QCOMPARE(QuaternionProcessor::sampleFrequencyOf(quint16(rate), quint16(downSampling)), frequency);
}

void TestQuaternionProcessor::outputEqualsTheLoopOfPointLookUps_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("magnetometer");
    QTest::newRow("madgwick") << 0 << true;
    QTest::newRow("mahony") << 1 << true;
    QTest::newRow("madgwick without magnetometer") << 0 << false;
    QTest::newRow("mahony without magnetometer") << 1 << false;
}

void TestQuaternionProcessor::outputEqualsTheLoopOfPointLookUps()
{
    QFETCH(int, algorithm);
    QFETCH(bool, magnetometer);
    // 100 Hz with a gap of 50 sample numbers, the magnetometer at a fifth of the rate, starting later.
    Numbers numbers;
    Numbers magNumbers;
    // The field starts at 20, so the numbers 7 to 19 have no field sample before them. From 20 on,
    // the four numbers between two field samples use the earlier one.
    for (quint32 n = 7; n < 1500; ++n) {
        if (n < 600 || n >= 650)
            numbers << n;
        if (magnetometer && n >= 20 && n % 5 == 0)
            magNumbers << n;
    }
    addSensor(kA, numbers, magNumbers);
    auto p = processor(algorithm);
    p->calcQuaternions(kA);
    const quint16 outputId = algorithm == 0 ? kMadgwick : kMahony;
    const Quaternions got = output(kA, outputId);
    QCOMPARE(m_fixture->get()->hasDeviceTrack("a1", algorithm == 0 ? kMahony : kMadgwick), false);
    // One output for each number from 7 to 1499, which is 1493, although only 1443 are stored: the
    // 50 in the gap are filtered with the samples held over.
    QCOMPARE(got.size(), 1500 - 7);
    OrientationState reference;
    const Quaternions expected = pointByPoint(kA, algorithm == 1, &reference);
    QCOMPARE(got.keys(), expected.keys());
    for (uint n : got.keys())
        QCOMPARE(got.value(n), expected.value(n));
    QCOMPARE(p->filterState().integralX, reference.integralX);
    QCOMPARE(p->filterState().integralZ, reference.integralZ);
    if (!magnetometer) {
        // Every step took the reduced form: the filter on (g, a) alone gives the same.
        OrientationState imu;
        const Quaternions any = got;
        const double dt = 0.01;
        uint n = 7;
        const double g[3] = { gyroAt(0, n) / 60.0, gyroAt(1, n) / 60.0, gyroAt(2, n) / 60.0 };
        const double a[3] = { accAt(0, n), accAt(1, n), accAt(2, n) };
        // Only the first output is checked here, one step from the identity at number 7. The
        // reduced filter gets a null field, so it cannot have used one.
        step(algorithm == 0 ? MadgwickImu : MahonyImu, imu, dt, g, a, nullptr);
        QCOMPARE(any.value(7), (QList<double> { imu.q0, imu.q1, -imu.q2, -imu.q3 }));
    }
}

void TestQuaternionProcessor::downSamplingStepsOverTheStoredSamples()
{
    // Every third sample number is stored: one output for each, integrated at 33 Hz.
    Numbers numbers;
    for (quint32 n = 30; n <= 3000; n += 3)
        numbers << n;
    addSensor(kA, numbers, {}, 3);
    auto p = processor(1);
    p->calcQuaternions(kA);
    QCOMPARE(p->sampleFrequency(), 33.0);
    const Quaternions got = output(kA, kMahony);
    QCOMPARE(got.keys().toVector(), numbers);
    OrientationState s;
    // The loop is written out because pointByPoint would also visit the numbers between the stored
    // ones. Two steps are enough: the second depends on the first and on dt being 1 / 33 for three
    // sample numbers.
    for (int i = 0; i < 2; ++i) {
        const uint n = numbers.at(i);
        const double g[3] = { gyroAt(0, n) / 60.0, gyroAt(1, n) / 60.0, gyroAt(2, n) / 60.0 };
        const double a[3] = { accAt(0, n), accAt(1, n), accAt(2, n) };
        orientation::mahonyUpdateImu(s, 1.0 / 33.0, g[0], g[1], g[2], a[0], a[1], a[2]);
        QCOMPARE(got.value(n), (QList<double> { s.q0, s.q1, -s.q2, -s.q3 }));
    }
}

void TestQuaternionProcessor::missingAlgorithmSelectsMadgwick()
{
    addSensor(kA, { 1, 2, 3, 4 }, {});
    auto p = processor(-1);
    p->calcQuaternions(kA);
    QCOMPARE(output(kA, kMadgwick).size(), 4);
    QVERIFY(!m_fixture->get()->hasDeviceTrack("a1", kMahony));
}

void TestQuaternionProcessor::mahonyCarriesItsIntegralTermsOn()
{
    Numbers first, second;
    for (quint32 n = 0; n < 800; ++n)
        first << n;
    for (quint32 n = 5; n < 600; ++n)
        second << n;
    addSensor(kA, first, {});
    addSensor(kB, second, {});
    for (int algorithm : { 0, 1 }) {
        const quint16 id = algorithm == 0 ? kMadgwick : kMahony;
        // Sensor b is filtered by a processor that has seen nothing else. Its result is taken
        // before the shared processor writes the same track again.
        auto fresh = processor(algorithm);
        fresh->calcQuaternions(kB);
        const Quaternions alone = output(kB, id);
        auto shared = processor(algorithm);
        shared->calcQuaternions(kA);
        const OrientationState afterFirst = shared->filterState();
        shared->calcQuaternions(kB);
        const Quaternions afterA = output(kB, id);
        QCOMPARE(afterA.size(), second.size());
        // Madgwick keeps nothing between sensors but the orientation, which is reset, so the order
        // of the sensors must not show in its output.
        if (algorithm == 0) {
            QCOMPARE(afterA, alone);
        } else {
            // The first check shows that the terms reach sensor b; the second makes sure that
            // there was something to carry.
            QVERIFY(afterA != alone);
            QVERIFY(afterFirst.integralX != 0.0);
            // Filtered again from the state the first sensor left, it comes out the same.
            OrientationState carried = afterFirst;
            QCOMPARE(pointByPoint(kB, true, &carried), afterA);
        }
    }
}

void TestQuaternionProcessor::refusedSensors_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    const QString missing = "ERROR in QuaternionProcessor: Not all required input tracks available, exiting...";
    QTest::newRow("no raw gyroscope z") << "raw" << missing;
    QTest::newRow("no compensated gyroscope") << "compensated" << missing;
    QTest::newRow("unknown algorithm") << "algorithm" << "ERROR in QuaternionProcessor: No quaternion algo chosen, exiting...";
    QTest::newRow("rate 1 with factor 3") << "frequency" << "gives no sample frequency";
}

void TestQuaternionProcessor::refusedSensors()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    // 290 is the z axis of the raw gyroscope and 32873 the y axis of the compensated one: a single
    // missing axis is enough to refuse the sensor.
    const QSet<quint16> leftOut = fault == "raw" ? QSet<quint16> { 290 }
                                : fault == "compensated" ? QSet<quint16> { 32873 } : QSet<quint16>();
    addSensor(kA, { 10, 11, 12 }, {}, fault == "frequency" ? 3 : 1, leftOut);
    addSensor(kB, { 10, 11, 12 }, {});
    if (fault == "frequency")
        m_fixture->get()->setSamplingRate(1);
    auto p = processor(fault == "algorithm" ? 2 : 1);
    LogCapture log;
    p->calcQuaternions(kA);
    QVERIFY(log.count(message) > 0);
    QVERIFY(!m_fixture->get()->hasDeviceTrack("a1", kMahony));
    // A sensor with missing tracks must not stop the same processor from filtering the next one.
    // An unknown algorithm belongs to the processor itself and would refuse sensor b as well.
    if (fault != "algorithm" && fault != "frequency") {
        p->calcQuaternions(kB);
        QCOMPARE(output(kB, kMahony).size(), 3);
    }
}

void TestQuaternionProcessor::nonFiniteSamplesHoldTheOrientation()
{
    Numbers numbers;
    for (quint32 n = 0; n < 100; ++n)
        numbers << n;
    addSensor(kA, numbers, {});
    // Bad values go into two different inputs at neighbouring numbers: the y acceleration at 40
    // and the compensated z rate at 41.
    m_fixture->get()->getTrack(kA, 273)->addScalarSample(40, std::nan(""));
    m_fixture->get()->getTrack(kA, 32874)->addScalarSample(41, INFINITY);
    for (int algorithm : { 0, 1 }) {
        auto p = processor(algorithm);
        LogCapture log;
        p->calcQuaternions(kA);
        // Two samples are bad, but the sensor gets one message, not one for each sample.
        QCOMPARE(log.count("not finite"), 1);
        const Quaternions got = output(kA, algorithm == 0 ? kMadgwick : kMahony);
        QCOMPARE(got.size(), 100);
        QCOMPARE(got.value(40), got.value(39));
        QCOMPARE(got.value(41), got.value(39));
        QVERIFY(got.value(42) != got.value(41));
        // A NaN that once entered the state would stay in every later step, so looking at the last
        // output covers the whole track after the bad samples.
        for (double v : got.value(99))
            QVERIFY(std::isfinite(v));
    }
}

void TestQuaternionProcessor::sensorsMovedTogetherHaveNoAngleBetween()
{
    // Two sensors with the same samples and one shared gap, through the whole run (gyroscope offset
    // and magnetometer compensation first), then the angles between them.
    Numbers numbers;
    for (quint32 n = 0; n < 2000; ++n) {
        if (n < 900 || n > 960)
            numbers << n;
    }
    // The compensated gyroscope is left out so that the run has to make it; the check for track
    // 32872 below shows that it did.
    addSensor(kA, numbers, {}, 1, { 32872, 32873, 32874 });
    addSensor(kB, numbers, {}, 1, { 32872, 32873, 32874 });
    QVERIFY(m_fixture->save());
    auto p = processor(0);
    p->process();
    for (quint64 serial : { kA, kB }) {
        QVERIFY(m_fixture->get()->hasDeviceTrack(QString::number(serial, 16), 32872));
        QCOMPARE(output(serial, kMadgwick).size(), 2000);
    }
    CommonProcessor angles;
    angles.setMeasurement(m_fixture->get());
    angles.setAttribute("ProcessorId", 2314);
    angles.setAttribute("deviceSerial", 0);
    angles.process();
    // The angles between the two are stored with sensor a, one for each filtered number, including
    // the 61 in the gap. Both sensors had equal inputs, so only rounding may keep an angle from
    // zero.
    for (quint16 id : { 32869, 32870, 32871 }) {
        const QMap<quint32, double> values = scalarSamples(m_fixture->get()->getTrack(kA, id));
        QCOMPARE(values.size(), 2000);
        for (double v : values)
            QVERIFY(std::abs(v) <= 1e-5);
    }
}

void TestQuaternionProcessor::runMakesNothingForASensorItCannotFilter_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<QList<quint16>>("recorded");
    QTest::addColumn<QString>("shortfall");
    const QList<quint16> acc { 272, 273, 274 };
    const QList<quint16> gyro { 288, 289, 290 };
    const QList<quint16> mag { 304, 305, 306 };
    QTest::newRow("madgwick, accelerometer alone")
            << 0 << acc << "Orientation (Madgwick): the sensor recorded no gyroscope";
    QTest::newRow("mahony, gyroscope and magnetometer")
            << 1 << gyro + mag << "Orientation (Mahony): the sensor recorded no accelerometer";
    QTest::newRow("madgwick, magnetometer alone")
            << 0 << mag << "Orientation (Madgwick): the sensor recorded no accelerometer and no gyroscope";
    // Two of three axes count as no accelerometer at all, so the message is the same as for a
    // sensor that recorded none.
    QTest::newRow("madgwick, accelerometer without its z axis")
            << 0 << QList<quint16> { 272, 273 } + gyro << "Orientation (Madgwick): the sensor recorded no accelerometer";
}

void TestQuaternionProcessor::runMakesNothingForASensorItCannotFilter()
{
    QFETCH(int, algorithm);
    QFETCH(QList<quint16>, recorded);
    QFETCH(QString, shortfall);
    // Sensor a recorded only some of what the filter needs; sensor b recorded it all.
    Numbers numbers;
    for (quint32 n = 0; n < 300; ++n)
        numbers << n;
    for (quint16 id : recorded)
        QVERIFY(m_fixture->addScalars(kA, id, numbers, QVector<double>(numbers.size(), 0.5)));
    addSensor(kB, numbers, {}, 1, { 32872, 32873, 32874 });
    QVERIFY(m_fixture->save());
    auto p = processor(algorithm);
    // The spy must be connected before the run, or signals sent during it would be missed.
    QSignalSpy progress(&m_hub, &NotificationHub::progressProcess);
    p->process();
    // The compensations are steps of the run: none of them tells the screens it is done.
    QCOMPARE(progress.count(), 0);
    // Nothing made for a: no orientation, no compensated tracks, no ideal sphere.
    QStringList expected;
    for (quint16 id : recorded)
        expected << QString::number(id);
    QStringList got = m_fixture->get()->getTrackIDsForDevice("a1");
    // The ids are sorted as text, in the same way on both sides, so only the set of tracks counts
    // and not the order in which they are listed.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(got, expected);
    // The list must hold this one entry. Sensor b has no magnetometer either, but it can be
    // filtered without one and so must not be reported.
    QCOMPARE(p->shortfalls(), QStringList { shortfall });
    QCOMPARE(output(kB, algorithm == 0 ? kMadgwick : kMahony).size(), numbers.size());
}

void TestQuaternionProcessor::uncompensatableMagnetometerMakesNoEmptyTracks()
{
    // A field that never turns: no offset is found, so nothing is compensated. The orientation is
    // made without it, and no empty compensated tracks are left behind.
    Numbers numbers;
    for (quint32 n = 0; n < 300; ++n)
        numbers << n;
    // All nine raw tracks hold the same constant, so gyroscope and accelerometer are complete and
    // only the field is unusable.
    for (quint16 id : { 272, 273, 274, 288, 289, 290, 304, 305, 306 })
        QVERIFY(m_fixture->addScalars(kA, id, numbers, QVector<double>(numbers.size(), 0.5)));
    QVERIFY(m_fixture->save());
    auto p = processor(0);
    p->process();
    for (quint16 axis = 0; axis < 3; ++axis)
        QVERIFY(!m_fixture->get()->hasDeviceTrack("a1", quint16(32832 + axis)));
    QCOMPARE(output(kA, kMadgwick).size(), numbers.size());
    // The sensor is filtered and still reported: a shortfall can also mean that the orientation
    // was made from fewer inputs.
    QCOMPARE(p->shortfalls().size(), 1);
    QVERIFY2(p->shortfalls().first().contains("the magnetometer could not be compensated"),
             qPrintable(p->shortfalls().first()));
}

void TestQuaternionProcessor::uncompensatedSamplesTakeTheReducedForm()
{
    // Sensor a's compensated field lacks the samples 300 to 399 that its raw field has; sensor b's
    // holds the zero vector there. Both must be filtered alike: in the reduced form over the gap.
    Numbers numbers;
    Numbers compensated;
    for (quint32 n = 0; n < 800; ++n) {
        numbers << n;
        if (n < 300 || n >= 400)
            compensated << n;
    }
    addSensor(kA, numbers, compensated);
    addSensor(kB, numbers, compensated);
    // The raw field has a sample at every number. For sensor a this marks 300 to 399 as samples
    // that were not compensated, rather than as a magnetometer running slower, whose last value
    // would be held over.
    for (int axis = 0; axis < 3; ++axis) {
        for (quint64 serial : { kA, kB })
            QVERIFY(m_fixture->addScalars(serial, quint16(304 + axis), numbers, QVector<double>(numbers.size(), 1.0)));
        for (quint32 n = 300; n < 400; ++n)
            m_fixture->get()->getTrack(kB, quint16(32832 + axis))->addScalarSample(n, 0.0);
    }
    for (int algorithm : { 0, 1 }) {
        const quint16 id = algorithm == 0 ? kMadgwick : kMahony;
        // Each sensor gets a processor of its own. With a shared one the Mahony integral terms
        // from a would carry over to b, and the two outputs would differ for that reason alone.
        auto forA = processor(algorithm);
        forA->calcQuaternions(kA);
        auto forB = processor(algorithm);
        forB->calcQuaternions(kB);
        const Quaternions a = output(kA, id);
        QCOMPARE(a.size(), numbers.size());
        // If the field at 299 were held over for sensor a, its outputs over the gap would part
        // from those of b, which has the zero vector there.
        QCOMPARE(a, output(kB, id));
    }
}

// Runs the tests with a core application only, so no window system is needed.
QTEST_GUILESS_MAIN(TestQuaternionProcessor)
#include "tst_quaternionprocessor.moc"
