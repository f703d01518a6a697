// The heights of a SOLKA hip sensor: the height above sea level from the filtered air pressure,
// the height changes between neighbouring heights and those climbed and descended while walking,
// and what a kit without air pressure leaves.
#include "fixturemeasurement.h"
#include "helper.h"
#include "logcapture.h"
#include "measurement.h"
#include "solkaheight.h"
#include "solkakit.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "testenv.h"
#include "track.h"
#include "tracksamples.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Checks how a SOLKA kit's heights come about, from a single pressure value up to whole tracks.
// Each test gets a fresh measurement and processor, fills the fixture with a kit and scalar
// samples where it needs them, calls one analysis or starts the kit run, and reads the hip's
// tracks back as maps from sample number to value. The walking tests write the height track by
// hand, so their results do not depend on the pressure step.
constexpr quint64 kHip = 0x4301;
constexpr quint64 kBackpack = 0x4302;
// Track numbers that calcHeightDifferenceWalked fills: kDiff takes the differences whether walking
// or not, kUp only the positive and kDown only the negative ones made while walking.
constexpr quint16 kDiff = 32990;
constexpr quint16 kUp = 32992;
constexpr quint16 kDown = 32993;
const QDateTime kStart(QDate(2026, 6, 1), QTime(7, 0));

using Samples = QMap<quint32, double>;

// The analyses of the processor, callable one by one.
class HeightProcessor : public SolkaProcessor
{
public:
    using SolkaProcessor::calcAboveSeaLevel;
    using SolkaProcessor::calcHeightDifferenceWalked;
};

}

class TestSolkaHeight : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void heightAtPressure_data();
    void heightAtPressure();
    void heightFollowsTheFilteredPressure();
    void walkedHeight();
    void fewerStepsThanHeights();
    void withoutPressureNothingIsLeft();

private:
    SolkaKit* addKit();
    // Heights on the 2 s grid from `first`, one value per entry, into a chunk of their own.
    void addHeightChunk(quint32 first, const QList<double>& heights);
    Samples samples(quint16 trackId) const { return scalarSamples(m_fixture->get()->getTrack(kHip, trackId)); }
    bool hasTrack(quint16 trackId) const { return m_fixture->get()->getDeviceTrackList(kHip)->hasTrack(trackId); }

    TestEnv m_env;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    // Declared after the fixture because it works on the fixture's measurement: members are
    // destroyed in reverse order, so the processor goes first.
    std::unique_ptr<HeightProcessor> m_processor;
    // Raised before each test and each data row, so no two fixtures of a run share a measurement
    // id; the first one is 0x901.
    quint64 m_nextId = 0x900;
};

void TestSolkaHeight::initTestCase()
{
    QVERIFY(m_env.isValid());
    useSolkaProcessing();
}

void TestSolkaHeight::init()
{
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, FixtureMeasurement::kSolkaType, kStart,
                                                     kStart.addSecs(3600));
    m_processor = std::make_unique<HeightProcessor>();
    m_processor->setMeasurement(m_fixture->get());
}

void TestSolkaHeight::cleanup()
{
    settleProcessing();
    // The processor holds the measurement it was given in init(), so it has to go before the
    // fixture that provides it.
    m_processor.reset();
    m_fixture.reset();
}

SolkaKit* TestSolkaHeight::addKit()
{
    return m_fixture->addSolkaKit(uploadedSolkaKit(0x5b1, "kit 5b1", kHip, kBackpack));
}

void TestSolkaHeight::addHeightChunk(quint32 first, const QList<double>& heights)
{
    Track* track = m_fixture->track(kHip, Track::DSP_ABOVE_SEA_LEVEL);
    // A new chunk is started only when the track already has samples, so the first call fills the
    // track from its beginning and a second call leaves a chunk border between the two lists.
    if (track->getNumberOfSamples() > 0)
        track->startNewChunk();
    // 128 sample numbers are 2 s: a list starting at 640 puts its second height at 768.
    for (int i = 0; i < heights.size(); ++i)
        track->addScalarSample(first + quint32(i) * 128, heights.at(i));
}

void TestSolkaHeight::heightAtPressure_data()
{
    QTest::addColumn<double>("pressure");
    QTest::addColumn<double>("height");
    // The barometric formula with 1015.7 hPa, 298.15 K and 0.0065 K/m at the reference.
    const double at900 = (std::pow(1015.7 / 900.0, 0.1902630958) - 1.0) * 298.15 / 0.0065;
    // The formula gives about 1068 m here.
    QTest::newRow("900 hPa") << 900.0 << at900;
    QTest::newRow("reference pressure") << 1015.7 << 0.0;
    // Above the reference the formula would turn negative; the expected height stops at 0 instead.
    // Zero, negative and non-finite pressures below are expected to give 0 as well.
    QTest::newRow("above the reference") << 1100.0 << 0.0;
    QTest::newRow("0 hPa") << 0.0 << 0.0;
    QTest::newRow("negative") << -3.0 << 0.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0.0;
}

void TestSolkaHeight::heightAtPressure()
{
    QFETCH(double, pressure);
    QFETCH(double, height);
    const double computed = SolkaHeight::aboveSeaLevel(pressure);
    // A result that is not a number fails too, since its comparison with the tolerance is false.
    QVERIFY2(std::abs(computed - height) < 1e-9, qPrintable(QString::number(computed)));
    // The expected value comes from the same formula as the tested one, so this range check guards
    // against an error made in both.
    if (pressure == 900.0)
        QVERIFY(computed > 1000.0 && computed < 1100.0);
}

void TestSolkaHeight::heightFollowsTheFilteredPressure()
{
    SolkaKit* kit = addKit();
    Samples pressure { { 0, 1015.7 }, { 128, 950.0 }, { 256, 0.0 }, { 384, 1020.0 }, { 512, 890.5 } };
    QVERIFY(m_fixture->addScalars(kHip, Track::MS5637_PRESS_FILT, pressure));
    QVERIFY(m_processor->calcAboveSeaLevel(kit));
    const Samples heights = samples(Track::DSP_ABOVE_SEA_LEVEL);
    // Equal keys mean that no sample is dropped: the unusable 0.0 at 256 and the 1020.0 above the
    // reference still get a height, namely 0.
    QCOMPARE(heights.keys(), pressure.keys());
    for (quint32 n : pressure.keys())
        QCOMPARE(heights.value(n), SolkaHeight::aboveSeaLevel(pressure.value(n)));
    QVERIFY(heights.value(128) > 500.0);

    // A rerun replaces the heights.
    QVERIFY(m_fixture->addScalars(kHip, Track::MS5637_PRESS_FILT, Samples { { 640, 1000.0 } }));
    QVERIFY(m_processor->calcAboveSeaLevel(kit));
    // Five pressures plus the added one give 6 heights; a rerun that appended to the old heights
    // would leave 11.
    QCOMPARE(samples(Track::DSP_ABOVE_SEA_LEVEL).size(), pressure.size() + 1);
}

void TestSolkaHeight::walkedHeight()
{
    SolkaKit* kit = addKit();
    // Chunk one: 100, 101 (walking), 101 (walking, no change), 100.5 (standing), 99 (walking).
    addHeightChunk(0, { 100.0, 101.0, 101.0, 100.5, 99.0 });
    // Chunk two right after: its first height starts no difference.
    addHeightChunk(640, { 98.0, 99.5 });
    // After a gap of more than 128 sample numbers no difference either; then 129 apart: none; then 128.
    Track* heights = m_fixture->track(kHip, Track::DSP_ABOVE_SEA_LEVEL);
    // No chunk is started here, so the distances alone decide: 2000 lies 1232 after 768, 2129 lies
    // 129 after 2000, and only 2257 is exactly 128 after its neighbour.
    heights->addScalarSample(2000, 97.0);
    heights->addScalarSample(2129, 98.0);
    heights->addScalarSample(2257, 96.0);
    Samples steps { { 0, 4.0 }, { 128, 4.0 }, { 256, 4.0 }, { 384, 0.0 }, { 512, 3.0 },
                    { 640, 2.0 }, { 768, 2.0 }, { 2000, 1.0 }, { 2129, 1.0 }, { 2257, 1.0 } };
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_STEPS_AVG, steps));
    QVERIFY(m_processor->calcHeightDifferenceWalked(kit));
    // The maps are compared exactly, which works because the heights are whole or half numbers.
    // 640 is missing although it lies 128 after 512, because the chunk border separates them.
    QCOMPARE(samples(kDiff), (Samples { { 128, 1.0 }, { 256, 0.0 }, { 384, -0.5 }, { 512, -1.5 }, { 768, 1.5 },
                                        { 2257, -2.0 } }));
    // The zero difference at 256 counts neither as up nor as down, and the -0.5 at 384 is left out
    // of the descents because its step value is 0.
    QCOMPARE(samples(kUp), (Samples { { 128, 1.0 }, { 768, 1.5 } }));
    QCOMPARE(samples(kDown), (Samples { { 512, -1.5 }, { 2257, -2.0 } }));
}

void TestSolkaHeight::fewerStepsThanHeights()
{
    SolkaKit* kit = addKit();
    addHeightChunk(0, { 10.0, 11.0, 12.0, 11.0, 13.0 });
    // The steps sit by position: the first three heights take them, the last two find none.
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_STEPS_AVG, Samples { { 0, 2.0 }, { 128, 2.0 }, { 256, 2.0 } }));
    QVERIFY(m_processor->calcHeightDifferenceWalked(kit));
    // The differences do not need steps: five heights still give four of them, 1, 1, -1 and 2.
    QCOMPARE(samples(kDiff).size(), 4);
    // The descent to 384 and the climb to 512 have no step value, so they are not counted as
    // walked.
    QCOMPARE(samples(kUp), (Samples { { 128, 1.0 }, { 256, 1.0 } }));
    QVERIFY(samples(kDown).isEmpty());
}

void TestSolkaHeight::withoutPressureNothingIsLeft()
{
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_STEPS_TARGET, Samples { { 0, 2.0 } }));
    QVERIFY(m_fixture->addScalars(kBackpack, Track::DSP_SOLKA_COUNTS_X_TARGET, Samples { { 0, 2.0 } }));
    SolkaKit* kit = addKit();
    LogCapture log;
    // The log capture has to exist before the run starts, or the messages counted below would be
    // missed.
    m_processor->startProcessKit(false, kit->getKitIdString());
    QCOMPARE(log.count(" input tracks of Solka calcFilteredPressure not found, aborting."), 1);
    QCOMPARE(log.count(" input tracks of Solka calcAboveSeaLevel not found, aborting."), 1);
    QCOMPARE(log.count(" input tracks of Solka calcHeightDifferenceWalked not found, aborting."), 1);
    // The casts give the list one element type, which the loop needs to deduce it from enum values
    // and quint16 constants together.
    for (quint16 id : { quint16(Track::MS5637_PRESS_MEDIAN), quint16(Track::MS5637_PRESS_FILT),
                        quint16(Track::DSP_ABOVE_SEA_LEVEL), kDiff, kUp, kDown })
        QVERIFY2(!hasTrack(id), qPrintable(QString::number(id)));
}

QTEST_GUILESS_MAIN(TestSolkaHeight)
#include "tst_solkaheight.moc"
