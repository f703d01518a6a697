// Speed, distance, resting energy, and the 2 s and 60 s activity classes with the energy of each
// minute of a SOLKA hip sensor: the rules as tables, and the tracks they make from stored inputs.
#include "fixturemeasurement.h"
#include "helper.h"
#include "logcapture.h"
#include "measurement.h"
#include "solkaactivityclasses.h"
#include "solkaenergy.h"
#include "solkakit.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "solkaspeed.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QtTest>

#include <cmath>

namespace {

// Id of the hip sensor. The input tracks are stored under it and the results are read back from
// it; a user tag stored under this id instead of the measurement's own is ignored, which
// sportTagsAndRestingEnergy checks.
constexpr quint64 kHip = 0x4401;
constexpr quint64 kBackpack = 0x4402;
constexpr quint64 kKitId = 0x5c1;
const QDateTime kStart(QDate(2026, 6, 2), QTime(6, 0));

using Samples = QMap<quint32, double>;
using Histogram = QMap<int, int>;

// The analyses of the processor, callable one by one.
class ActivityProcessor : public SolkaProcessor
{
public:
    using SolkaProcessor::calcClass2s;
    using SolkaProcessor::calcClass60s;
    using SolkaProcessor::calcRestingEnergyExpenditure;
    using SolkaProcessor::calcSpeed;
};

// Samples of one value on the 2 s grid over [from, to].
Samples onGrid(quint32 from, quint32 to, double value)
{
    // Sample numbers run at 64 per second, so one 2 s step is 128. onGrid(0, 384, v) gives the
    // keys 0, 128, 256 and 384. Both ends are inclusive, an end between grid points is not added
    // itself, and from above to gives an empty map.
    Samples samples;
    for (quint32 n = from; n <= to; n += 128)
        samples.insert(n, value);
    return samples;
}

}

// Drives the SOLKA analyses in two ways: table tests call the static rules directly, and track
// tests store inputs in a fixture measurement, run one analysis and read back the tracks it wrote.
// QtTest pairs each slot with the _data slot of the same name and runs init and cleanup around
// each data row, so no row sees another row's tracks.
class TestSolkaActivity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void strideFactor_data();
    void strideFactor();
    void speedAtStepRate_data();
    void speedAtStepRate();
    void speedAndDistance_data();
    void speedAndDistance();
    void marchCorrectionOnRerun();
    void restingEnergy_data();
    void restingEnergy();
    void classOfPoint_data();
    void classOfPoint();
    void twoSecondGrid_data();
    void twoSecondGrid();
    void twoSecondClassesFromTracks();
    void minuteRules_data();
    void minuteRules();
    void energyClass_data();
    void energyClass();
    void minutesOfADay();
    void sportTagsAndRestingEnergy();
    void missingInputs();

private:
    SolkaKit* addKit(int height = 0);
    // Reads a track of the hip sensor as a map from sample number to value. QMap::value returns
    // 0.0 for a missing key, so a test that expects zeros has to check the keys as well.
    Samples samples(quint16 trackId) const { return scalarSamples(m_fixture->get()->getTrack(kHip, trackId)); }
    // The stop time counts from kStart and may be negative; twoSecondGrid uses -60 for a
    // measurement that stops before it starts.
    void setStop(qint64 seconds) { m_fixture->get()->setStopTime(kStart.addSecs(seconds)); }

    TestEnv m_env;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    std::unique_ptr<ActivityProcessor> m_processor;
    // Raised before use, so the first measurement gets 0xa01 and each further test or data row a
    // new id.
    quint64 m_nextId = 0xa00;
};

void TestSolkaActivity::initTestCase()
{
    // A failure here makes QtTest skip the test functions, so none of them runs in a broken
    // environment.
    QVERIFY(m_env.isValid());
    useSolkaProcessing();
}

void TestSolkaActivity::init()
{
    // One hour is only the default length. Tests whose expected grid depends on the length call
    // setStop before the analysis.
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, FixtureMeasurement::kSolkaType, kStart,
                                                     kStart.addSecs(3600));
    m_processor = std::make_unique<ActivityProcessor>();
    m_processor->setMeasurement(m_fixture->get());
}

void TestSolkaActivity::cleanup()
{
    // Processing has to settle while the processor and the measurement still exist. The processor
    // goes next, because it was given the measurement that the fixture provides.
    settleProcessing();
    m_processor.reset();
    m_fixture.reset();
}

SolkaKit* TestSolkaActivity::addKit(int height)
{
    // The height of 0 that addKit passes by default stands for no usable height, and calcSpeed
    // then works with 170 cm. Tests that need another height pass it here or set the attribute
    // later.
    SolkaKitFixture kit = uploadedSolkaKit(kKitId, "kit 5c1", kHip, kBackpack);
    kit.height = height;
    return m_fixture->addSolkaKit(kit);
}

// ---- speed and distance ---------------------------------------------------------------------------

void TestSolkaActivity::strideFactor_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("factor");
    // The factor falls by 0.025 for each 5 cm band below 185, and the lower edge belongs to the
    // band: 180 to 184 gives 0.975, 175 gives 0.95. It stays at 0.875 below 165. A height of 0 is
    // not replaced here; the default of 170 cm is applied by calcSpeed.
    QTest::newRow("185") << 185 << 1.0;
    QTest::newRow("184") << 184 << 0.975;
    QTest::newRow("180") << 180 << 0.975;
    QTest::newRow("175") << 175 << 0.95;
    QTest::newRow("170") << 170 << 0.925;
    QTest::newRow("165") << 165 << 0.9;
    QTest::newRow("164") << 164 << 0.875;
    QTest::newRow("0") << 0 << 0.875;
}

void TestSolkaActivity::strideFactor()
{
    QFETCH(int, height);
    QFETCH(double, factor);
    QCOMPARE(SolkaSpeed::strideFactor(height), factor);
}

void TestSolkaActivity::speedAtStepRate_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("speed");
    QTest::newRow("1.42: running equation") << 1.42 << 0.9145;
    QTest::newRow("just below 1.42") << 1.4 << 0.987;
    QTest::newRow("3 per second") << 3.0 << 3.561;
    QTest::newRow("none") << 0.0 << 0.0;
    QTest::newRow("negative") << -1.0 << 0.0;
    // Not a number must end as 0, since a single such speed would spoil each later value of the
    // accumulated distance.
    QTest::newRow("not a number") << std::nan("") << 0.0;
}

void TestSolkaActivity::speedAtStepRate()
{
    QFETCH(double, rate);
    QFETCH(double, speed);
    // A result that is not a number fails too, because a comparison with it is false.
    QVERIFY(std::abs(SolkaSpeed::speedAt(rate) - speed) < 1e-12);
}

void TestSolkaActivity::speedAndDistance_data()
{
    QTest::addColumn<QString>("height");
    QTest::addColumn<double>("factor");
    QTest::newRow("height not set: 170 cm") << QString() << 0.925;
    QTest::newRow("height 0: 170 cm") << "0" << 0.925;
    QTest::newRow("height 190") << "190" << 1.0;
    QTest::newRow("height 160") << "160" << 0.875;
}

void TestSolkaActivity::speedAndDistance()
{
    QFETCH(QString, height);
    QFETCH(double, factor);
    SolkaKit* kit = addKit();
    // A null string leaves the attribute unset, while "0" stores a zero. Both have to lead to 170
    // cm and the factor 0.925.
    if (!height.isNull())
        kit->setKitAttribute(SolkaKit::ATTR_HEIGHT, height);
    // Steps per 2 s: a rate of 1.42, 1 and 3 per second, and none.
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_STEPS_AVG,
                                  Samples { { 0, 2.84 }, { 128, 2.0 }, { 256, 0.0 }, { 384, 6.0 } }));
    QVERIFY(m_processor->calcSpeed(kit));
    // Speeds at factor 1. The track holds steps per 2 s, so 2.84 is a rate of 1.42 and gives
    // 0.9145, and 2.0 is a rate of 1 and gives 0.705.
    const QList<double> bare { 0.9145, 0.705, 0.0, 3.561 };
    const QList<double> rates { 1.42, 1.0, 0.0, 3.0 };
    const Samples speed = samples(Track::DSP_SOLKA_SPEED);
    const Samples perStep = samples(Track::DSP_SOLKA_DISTANCE_PER_STEP);
    const Samples perTwo = samples(Track::DSP_SOLKA_DISTANCE_PER_2S);
    const Samples total = samples(Track::DSP_SOLKA_DISTANCE_ACCUMULATED);
    // The keys are compared first, because a missing sample would read as 0.0 below and pass for
    // the point without steps.
    QCOMPARE(speed.keys(), (QList<quint32> { 0, 128, 256, 384 }));
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        const quint32 n = quint32(i) * 128;
        const double v = bare.at(i) * factor;
        QVERIFY(std::abs(speed.value(n) - v) < 1e-12);
        // Distance per step is speed divided by rate. At rate 0 that would be 0 / 0, so the
        // expected value is set to 0.
        QVERIFY(std::abs(perStep.value(n) - (rates.at(i) > 0 ? v / rates.at(i) : 0.0)) < 1e-12);
        QVERIFY(std::abs(perTwo.value(n) - 2 * v) < 1e-12);
        // The accumulated distance includes the point it is stored at: with factor 1 it starts at
        // 1.829 and reaches 2 * (0.9145 + 0.705 + 0 + 3.561) = 10.361.
        sum += 2 * v;
        QVERIFY(std::abs(total.value(n) - sum) < 1e-12);
    }
}

void TestSolkaActivity::marchCorrectionOnRerun()
{
    // A height of 185 gives factor 1, so the speeds below are the bare 0.705 for one step per
    // second.
    SolkaKit* kit = addKit(185);
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_STEPS_AVG,
                                  Samples { { 0, 2.0 }, { 128, 2.0 }, { 256, 2.0 }, { 384, 2.0 } }));
    // A first run has no classes yet.
    QVERIFY(m_processor->calcSpeed(kit));
    QCOMPARE(samples(Track::DSP_SOLKA_SPEED), onGrid(0, 384, 0.705));
    // March with backpack at exactly 128 and at 3.5 (truncated 3) at 256; at 380, not exactly 384.
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_CLASS_2s,
                                  Samples { { 0, 2.0 }, { 128, 3.0 }, { 256, 3.5 }, { 380, 3.0 } }));
    // The second run reads the stored classes and lowers the speed by 3 % at march points, from
    // 0.705 to 0.68385.
    QVERIFY(m_processor->calcSpeed(kit));
    const Samples speed = samples(Track::DSP_SOLKA_SPEED);
    QCOMPARE(speed.value(0), 0.705);
    QVERIFY(std::abs(speed.value(128) - 0.705 * 0.97) < 1e-12);
    QVERIFY(std::abs(speed.value(256) - 0.705 * 0.97) < 1e-12);
    QCOMPARE(speed.value(384), 0.705);
    // The sum starts again at 0 on a rerun: 2 * (1.41 + 1.3677) = 5.5554, not added to the 5.64 of
    // the first run.
    QVERIFY(std::abs(samples(Track::DSP_SOLKA_DISTANCE_ACCUMULATED).value(384) - 2 * (0.705 * 2 + 0.705 * 0.97 * 2))
            < 1e-12);
}

// ---- resting energy -------------------------------------------------------------------------------

void TestSolkaActivity::restingEnergy_data()
{
    QTest::addColumn<QString>("gender");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("ree");
    // The rows fit 9.99 * kg + 6.25 * cm - 4.92 * years, plus 5 for male or minus 161 for female,
    // in kcal per day, times 4.184 / 1440 for kJ per minute. Here 599.4 + 1031.25 - 147.6 - 161 =
    // 1322.05, which gives 3.84129.
    QTest::newRow("female 30 y, 60 kg, 165 cm") << "female" << "30" << "60" << "165" << "3.84129";
    QTest::newRow("male 40 y, 80 kg, 180 cm") << "male" << "40" << "80" << "180" << "5.03358";
    QTest::newRow("no personal values: 20 y, 75 kg, 170 cm") << QString() << QString() << QString() << QString()
                                                            << "4.99276";
    // A zero weight or height is replaced by 75 kg or 170 cm, but the age is taken as it stands in
    // the next two rows. Age 0 adds back 20 * 4.92 = 98.4 kcal per day and so raises the result
    // from 4.99276 to 5.27867.
    QTest::newRow("weight and height 0: the defaults") << "male" << "20" << "0" << "0" << "4.99276";
    QTest::newRow("age 0 is kept") << "male" << "0" << "75" << "170" << "5.27867";
    QTest::newRow("negative age is kept") << "male" << "-5" << "75" << "170" << "5.35014";
    // The match is case-sensitive: "Female" is not "female" and gets the male constant, the same
    // as no gender at all.
    QTest::newRow("other gender text: male") << "Female" << "20" << "75" << "170" << "4.99276";
}

void TestSolkaActivity::restingEnergy()
{
    QFETCH(QString, gender);
    QFETCH(QString, age);
    QFETCH(QString, weight);
    QFETCH(QString, height);
    QFETCH(QString, ree);
    SolkaKit* kit = addKit();
    const QList<QPair<int, QString>> values { { SolkaKit::ATTR_GENDER, gender }, { SolkaKit::ATTR_AGE, age },
                                              { SolkaKit::ATTR_WEIGHT, weight }, { SolkaKit::ATTR_HEIGHT, height } };
    // Null columns are skipped, so that row tests attributes that were never set rather than empty
    // ones.
    for (const auto& value : values) {
        if (!value.second.isNull())
            kit->setKitAttribute(value.first, value.second);
    }
    QVERIFY(m_processor->calcRestingEnergyExpenditure(kit));
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_REE).toString(), ree);
    // The stored text has six significant digits, and getREE has to return that rounded value. The
    // unrounded result would differ by more than QCOMPARE tolerates.
    QCOMPARE(kit->getREE(), ree.toDouble());
}

// ---- 2 s classes ----------------------------------------------------------------------------------

void TestSolkaActivity::classOfPoint_data()
{
    QTest::addColumn<double>("counts");
    QTest::addColumn<double>("backpack");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("heartRate");
    QTest::addColumn<int>("activityClass");
    // Both running limits are inclusive: counts 220 and rate 2.3. With a rate of 2.29 the same
    // counts fall through to walking.
    QTest::newRow("running at the thresholds") << 220.0 << 0.0 << 2.3 << 0.0 << 6;
    QTest::newRow("running counts, slower") << 220.0 << 0.0 << 2.29 << 0.0 << 2;
    // Running is decided before the backpack is looked at, so backpack counts of 80 do not turn it
    // into a march.
    QTest::newRow("running with backpack") << 300.0 << 80.0 << 3.0 << 0.0 << 6;
    // March and walking share the limit of 50 hip counts, and backpack counts of 50 or more
    // separate them. With 49 hip counts the point is 0 even when the backpack moves a lot.
    QTest::newRow("march with backpack at 50") << 50.0 << 50.0 << 1.0 << 0.0 << 3;
    QTest::newRow("walking, backpack 49") << 50.0 << 49.0 << 1.0 << 0.0 << 2;
    QTest::newRow("walking counts 49: nothing") << 49.0 << 80.0 << 1.0 << 0.0 << 0;
    QTest::newRow("handling") << 100.0 << 0.0 << 0.5 << 80.0 << 4;
    // The heart rate limits of handling are exclusive: 80 passes, 50 and 140 do not. A heart rate
    // of 0, as when none was measured, therefore cannot give handling either.
    QTest::newRow("handling, heart rate 140") << 100.0 << 0.0 << 0.5 << 140.0 << 0;
    QTest::newRow("handling, heart rate 50") << 100.0 << 0.0 << 0.5 << 50.0 << 0;
    QTest::newRow("handling counts 200") << 200.0 << 0.0 << 0.5 << 80.0 << 0;
    QTest::newRow("resting") << 0.0 << 0.0 << 0.0 << 0.0 << 0;
    // Each comparison with a value that is not a number is false, so no class applies and the
    // point ends as 0.
    QTest::newRow("counts not a number") << std::nan("") << 0.0 << 3.0 << 0.0 << 0;
}

void TestSolkaActivity::classOfPoint()
{
    QFETCH(double, counts);
    QFETCH(double, backpack);
    QFETCH(double, rate);
    QFETCH(double, heartRate);
    QFETCH(int, activityClass);
    QCOMPARE(SolkaActivityClasses::classOfPoint(counts, backpack, rate, heartRate), activityClass);
}

void TestSolkaActivity::twoSecondGrid_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("points");
    QTest::addColumn<quint32>("last");
    // The grid includes both ends: 3600 * 64 / 128 + 1 = 1801 points. An odd length of 3601 s ends
    // at 230464, between two points, so the last one stays at 230400.
    QTest::newRow("one hour") << qint64(3600) << 1801 << quint32(230400);
    QTest::newRow("24 hours") << qint64(86400) << 43201 << quint32(5529600);
    QTest::newRow("odd length") << qint64(3601) << 1801 << quint32(230400);
    QTest::newRow("no length: one point") << qint64(0) << 1 << quint32(0);
    QTest::newRow("stop before start") << qint64(-60) << 0 << quint32(0);
}

void TestSolkaActivity::twoSecondGrid()
{
    QFETCH(qint64, seconds);
    QFETCH(int, points);
    QFETCH(quint32, last);
    SolkaKit* kit = addKit();
    setStop(seconds);
    // One sample per input is enough. The grid follows the length of the measurement, not the
    // length of the tracks, so points without input still get a class.
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_STEPS_AVG, Samples { { 0, 0.0 } }));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_COUNTS_RELEVANT, Samples { { 0, 0.0 } }));
    QVERIFY(m_processor->calcClass2s(kit));
    const QList<quint32> grid = samples(Track::DSP_SOLKA_CLASS_2s).keys();
    QCOMPARE(grid.size(), points);
    // A stop before the start is a successful run with an empty track; there is no last point to
    // look at.
    if (points == 0)
        return;
    QCOMPARE(grid.last(), last);
    // One grid across the blocks the input is read in.
    for (int i = 0; i < grid.size(); ++i)
        QCOMPARE(grid.at(i), quint32(i) * 128);
    // The shorter rows may not reach this far. 99968, 100096 and 100224 are 781, 782 and 783 times
    // 128, whereas 100000 is no multiple of 128 and would appear if a block started its own grid
    // there.
    if (last > 100224) {
        QVERIFY(grid.contains(99968) && grid.contains(100096) && grid.contains(100224));
        QVERIFY(!grid.contains(100000));
    }
}

void TestSolkaActivity::twoSecondClassesFromTracks()
{
    SolkaKit* kit = addKit();
    // 20 s give the points 0 to 10; only the first seven are compared below.
    setStop(20);
    // Points 0..6: running; march; walking; handling; handling at too high a heart rate; running
    // from counts 40 before the point; nothing, the steps lying a whole 128 before the point.
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_COUNTS_RELEVANT,
                                  Samples { { 0, 230 }, { 128, 60 }, { 256, 60 }, { 384, 100 }, { 512, 100 },
                                            { 600, 230 }, { 768, 60 } }));
    // Halved to steps per second, 4.6 is exactly the running limit of 2.3, 2.0 is the walking rate
    // of 1, and 1.0 is the handling rate of 0.5.
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_STEPS_AVG,
                                  Samples { { 0, 4.6 }, { 128, 2.0 }, { 256, 2.0 }, { 384, 1.0 }, { 512, 1.0 },
                                            { 640, 5.0 } }));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_COUNTS_BACKPACK, Samples { { 128, 50 }, { 256, 49 } }));
    QVERIFY(m_processor->calcClass2s(kit));
    // Points 3 and 4 have the counts and rate of handling, but without a heart rate track they
    // stay 0.
    const QList<double> withoutHeartRate { 6, 3, 2, 0, 0, 6, 0 };
    QCOMPARE(samples(Track::DSP_SOLKA_CLASS_2s).values().mid(0, 7), withoutHeartRate);

    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR,
                                  Samples { { 384, 80 }, { 512, 140 } }));
    QVERIFY(m_processor->calcClass2s(kit));
    // Only point 3 changes on the second run. Point 4 has a heart rate of 140, which is the
    // excluded upper limit.
    const QList<double> withHeartRate { 6, 3, 2, 4, 0, 6, 0 };
    QCOMPARE(samples(Track::DSP_SOLKA_CLASS_2s).values().mid(0, 7), withHeartRate);
}

// ---- 60 s classes and energy ----------------------------------------------------------------------

void TestSolkaActivity::minuteRules_data()
{
    QTest::addColumn<Histogram>("histogram");
    QTest::addColumn<double>("heartRate");
    QTest::addColumn<double>("counts");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("beforePrevious");
    QTest::addColumn<bool>("sport");
    QTest::addColumn<int>("activityClass");
    QTest::addColumn<double>("energy");
    // 30 points in which no class has a clear majority: handling has 11 and walking 8. The minute
    // is still handling, unless one of the two minutes before was running; then the energy
    // decides, and 19.7036 gives class 5.
    const Histogram mixed { { 4, 11 }, { 2, 8 }, { 0, 11 } };
    // A class needs 70 % of the points: 21 of 30 is enough, 20 of 30 is not.
    QTest::newRow("21 walking of 30") << Histogram { { 2, 21 }, { 0, 9 } } << 0.0 << 0.0 << 0 << 0 << false << 2 << 0.0;
    QTest::newRow("20 walking of 30") << Histogram { { 2, 20 }, { 0, 10 } } << 0.0 << 0.0 << 0 << 0 << false << 0 << 0.0;
    QTest::newRow("walking, heart rate 100") << Histogram { { 2, 30 } } << 100.0 << 0.0 << 0 << 0 << false << 2
                                             << 53.4392;
    QTest::newRow("march") << Histogram { { 3, 25 }, { 2, 5 } } << 100.0 << 0.0 << 0 << 0 << false << 3 << 62.1663;
    QTest::newRow("running") << Histogram { { 6, 30 } } << 100.0 << 0.0 << 0 << 0 << false << 6 << 66.64;
    QTest::newRow("running without heart rate") << Histogram { { 6, 30 } } << 0.0 << 0.0 << 0 << 0 << false << 6
                                                << 0.0;
    QTest::newRow("mixed handling") << mixed << 50.0 << 10.0 << 0 << 0 << false << 4 << 21.5984;
    QTest::newRow("mixed after running") << mixed << 50.0 << 10.0 << 6 << 0 << false << 5 << 19.7036;
    QTest::newRow("mixed after running two minutes ago") << mixed << 50.0 << 10.0 << 2 << 6 << false << 5 << 19.7036;
    // Handling needs counts above 0. Without them the class comes from the energy, which is 0 here
    // and gives class 0.
    QTest::newRow("handling with counts") << Histogram { { 4, 21 }, { 0, 9 } } << 0.0 << 1.0 << 0 << 0 << false << 4
                                          << 0.0;
    QTest::newRow("handling without counts") << Histogram { { 4, 21 }, { 0, 9 } } << 0.0 << 0.0 << 0 << 0 << false
                                             << 0 << 0.0;
    // Sport replaces the class only after the energy is worked out, so the value is that of
    // walking at a heart rate of 100.
    QTest::newRow("sport keeps the energy") << Histogram { { 2, 30 } } << 100.0 << 0.0 << 0 << 0 << true << 7
                                            << 53.4392;
    QTest::newRow("sport when resting") << Histogram { { 0, 30 } } << 0.0 << 0.0 << 0 << 0 << true << 7 << 0.0;
    // The limit to 0 applies to the activity's energy before the resting energy is added, so the
    // total of this minute is 4.5.
    QTest::newRow("negative energy: 0") << Histogram { { 3, 30 } } << 10.0 << 0.0 << 0 << 0 << false << 3 << 0.0;
    // Without a dominant activity the class follows from the energy: 29.0836 lies above 26.2 and
    // gives 8.
    QTest::newRow("resting, intense energy") << Histogram { { 0, 30 } } << 70.0 << 0.0 << 0 << 0 << false << 8
                                             << 29.0836;
    // The share is taken of the points present, not of 30, so 1 of 1 makes the short last minute
    // walking.
    QTest::newRow("last minute of one point") << Histogram { { 2, 1 } } << 0.0 << 0.0 << 0 << 0 << false << 2 << 0.0;
    // Stored values no rule knows: classes outside 0..8 count only as points, counts that are no
    // number not at all.
    QTest::newRow("classes outside 0..8") << Histogram { { 2, 20 }, { 12, 5 }, { -1, 5 } } << 0.0 << 0.0 << 0 << 0
                                          << false << 0 << 0.0;
    QTest::newRow("counts not a number") << Histogram { { 0, 30 } } << 50.0 << std::nan("") << 0 << 0 << false << 5
                                         << 19.4036;
}

void TestSolkaActivity::minuteRules()
{
    QFETCH(Histogram, histogram);
    QFETCH(double, heartRate);
    QFETCH(double, counts);
    QFETCH(int, previous);
    QFETCH(int, beforePrevious);
    QFETCH(bool, sport);
    QFETCH(int, activityClass);
    QFETCH(double, energy);
    SolkaActivityClasses::MinuteTally tally;
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
        // Each point carries the same counts and heart rate, so a row varies only the mix of
        // classes. The map yields them in ascending class order, not in an order a real minute
        // would have.
        for (int i = 0; i < it.value(); ++i)
            tally.add(it.key(), counts, heartRate);
    }
    const double ree = 4.5;
    const SolkaActivityClasses::Minute minute
            = SolkaActivityClasses::closeMinute(tally, previous, beforePrevious, sport, ree);
    QCOMPARE(minute.activityClass, activityClass);
    QVERIFY2(std::abs(minute.energy - energy) < 1e-9, qPrintable(QString::number(minute.energy, 'g', 10)));
    // The total is checked for each row, also for those whose energy is 0: walking at a heart rate
    // of 100 gives 53.4392 + 4.5 = 57.9392.
    QVERIFY(std::abs(minute.total - (energy + ree)) < 1e-9);
}

void TestSolkaActivity::energyClass_data()
{
    QTest::addColumn<double>("energy");
    QTest::addColumn<int>("activityClass");
    // 2.6 belongs to class 1, but 10.5 and 26.2 still belong to the class below them, so the
    // limits are not all closed on the same side.
    QTest::newRow("below 2.6") << 2.59 << 0;
    QTest::newRow("2.6") << 2.6 << 1;
    QTest::newRow("10.5") << 10.5 << 1;
    QTest::newRow("above 10.5") << 10.51 << 5;
    QTest::newRow("26.2") << 26.2 << 5;
    QTest::newRow("above 26.2") << 26.21 << 8;
}

void TestSolkaActivity::energyClass()
{
    QFETCH(double, energy);
    QFETCH(int, activityClass);
    QCOMPARE(SolkaEnergy::energyClass(energy), activityClass);
}

void TestSolkaActivity::minutesOfADay()
{
    SolkaKit* kit = addKit();
    setStop(86400);
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_STEPS_AVG, Samples { { 0, 0.0 } }));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_COUNTS_RELEVANT, Samples { { 0, 0.0 } }));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR, Samples { { 0, 0.0 } }));
    // The step is registered before the analysis runs, so that its progress can be read at the
    // end; it has to reach 100 even with a last minute of a single point.
    const QString step = Processor::stepName(kHip, Track::DSP_SOLKA_TOTAL_EE, 0);
    m_processor->addProcessingStep(kit, step);
    // The 60 s classes are built from the stored 2 s classes, so this order is required.
    QVERIFY(m_processor->calcClass2s(kit));
    QVERIFY(m_processor->calcClass60s(kit, Track::DSP_SOLKA_COUNTS_RELEVANT));
    const QList<quint32> minutes = samples(Track::DSP_SOLKA_CLASS_60s).keys();
    // 43201 points make 1440 minutes of 30 and one point left over, which closes a minute of its
    // own.
    QCOMPARE(minutes.size(), 1441);
    for (int i = 0; i < 1440; ++i)
        QCOMPARE(minutes.at(i), quint32(i * 30 + 29) * 128);
    QCOMPARE(minutes.last(), quint32(5529600));
    QCOMPARE(samples(Track::DSP_SOLKA_PAEE_AC_DEP).keys(), minutes);
    QCOMPARE(samples(Track::DSP_SOLKA_TOTAL_EE).keys(), minutes);
    QCOMPARE(int(m_processor->processingSteps(kit).value(0).percent), 100);
}

void TestSolkaActivity::sportTagsAndRestingEnergy()
{
    SolkaKit* kit = addKit();
    // Not a number: the total is the activity's energy alone.
    kit->setKitAttribute(SolkaKit::ATTR_REE, "abc");
    setStop(300);
    const quint32 end = 300 * 64;
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_CLASS_2s, onGrid(0, end, 2.0)));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR, onGrid(0, end, 100.0)));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_COUNTS_RELEVANT, onGrid(0, end, 10.0)));
    const quint64 own = m_fixture->get()->getId();
    const QString id = kit->getKitIdString();
    // Minutes close at 3712, 7552, 11392, 15232 and 19072 (the last of 30 points), then 19200.
    QVERIFY(m_fixture->addUserTag(own, 3800, "sport", 1, { "77", id }, 3800));
    // This tag and the next two would cover 11392 if they counted. That minute staying at 2 shows
    // that the id must be in the list, in the same case, and on the measurement's own track.
    QVERIFY(m_fixture->addUserTag(own, 10000, "another kit's", 1, { "77" }, 9000));
    QVERIFY(m_fixture->addUserTag(own, 11000, "upper-case id", 1, { id.toUpper() }, 9000));
    QVERIFY(m_fixture->addUserTag(kHip, 0, "on the hip", 1, { id }, 20000));
    Track* tags = m_fixture->track(own, SolkaActivityClasses::kUserTagTrack);
    // Written directly to give the tag values of other types. An id as plain text instead of a
    // list is not accepted, and neither is the list with a number in it at 19100. The unreadable
    // duration at 19072 counts as none, so that tag still covers its own sample.
    tags->AddVariantMapSample(11392, { { "kitIDs", id }, { "duration", 100 } });
    tags->AddVariantMapSample(19072, { { "kitIDs", QStringList { id } }, { "duration", "abc" } });
    tags->AddVariantMapSample(19100, { { "kitIDs", QVariantList { id, 5 } }, { "duration", 500 } });
    // A negative duration is no duration: the tag covers its own sample number only.
    tags->AddVariantMapSample(15232, { { "kitIDs", QStringList { id } }, { "duration", -5 } });
    QVERIFY(m_processor->calcClass60s(kit, Track::DSP_SOLKA_COUNTS_RELEVANT));
    QCOMPARE(samples(Track::DSP_SOLKA_CLASS_60s),
             (Samples { { 3712, 2 }, { 7552, 7 }, { 11392, 2 }, { 15232, 7 }, { 19072, 7 }, { 19200, 2 } }));
    // The energy is the same for walking and sport minutes, and the last minute of one point gets
    // the full value too.
    for (double energy : samples(Track::DSP_SOLKA_PAEE_AC_DEP))
        QVERIFY(std::abs(energy - 53.4392) < 1e-9);
    QCOMPARE(samples(Track::DSP_SOLKA_TOTAL_EE), samples(Track::DSP_SOLKA_PAEE_AC_DEP));
}

void TestSolkaActivity::missingInputs()
{
    SolkaKit* kit = addKit();
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_COUNTS_RELEVANT, Samples { { 0, 1.0 } }));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR, Samples { { 0, 1.0 } }));
    LogCapture log;
    // Each analysis lacks one required track: the steps for the first two, the 2 s classes for the
    // third. It has to return false, log one line and leave no result track behind.
    QVERIFY(!m_processor->calcSpeed(kit));
    QVERIFY(!m_processor->calcClass2s(kit));
    QVERIFY(!m_processor->calcClass60s(kit, Track::DSP_SOLKA_COUNTS_RELEVANT));
    QCOMPARE(log.count(" input tracks of Solka calc calcSpeed not found, aborting."), 1);
    QCOMPARE(log.count(" input tracks of Solka 2s classes not found, aborting."), 1);
    QCOMPARE(log.count(" input tracks of Solka calcClass60s not found, aborting."), 1);
    TrackList* hip = m_fixture->get()->getDeviceTrackList(kHip);
    for (quint16 id : { Track::DSP_SOLKA_SPEED, Track::DSP_SOLKA_CLASS_2s, Track::DSP_SOLKA_CLASS_60s,
                        Track::DSP_SOLKA_TOTAL_EE })
        QVERIFY(!hip->hasTrack(id));
}

// Runs with a core application only, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSolkaActivity)
#include "tst_solkaactivity.moc"
