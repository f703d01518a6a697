// The heart-rate analyses of a SOLKA kit: the 2 s average and its bounds, the gaps filled and the
// user-tagged periods left out, the resting and maximum rate the kit gets, the zones, the RR
// variability, and what a rerun leaves.
// ctest-timeout: 600
#include "fixturemeasurement.h"
#include "helper.h"
#include "logcapture.h"
#include "measurement.h"
#include "solkaheartrate.h"
#include "solkakit.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "testenv.h"
#include "track.h"
#include "trackids.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QtTest>

#include <cmath>
#include <deque>
#include <limits>

namespace {

// The heart-rate tracks in these tests all sit on this device; the backpack only completes the kit
// that uploadedSolkaKit builds.
constexpr quint64 kHip = 0x4301;
constexpr quint64 kBackpack = 0x4302;
constexpr quint64 kKitId = 0x5b1;
const QDateTime kStart(QDate(2026, 6, 1), QTime(7, 0));

using Samples = QMap<quint32, double>;

// Values every 2 s from `first` on.
Samples every2s(quint32 first, const QList<double>& values)
{
    // Sample numbers run at 64 per second, so a step of 128 is 2 s: three values from 0 on land at
    // 0, 128 and 256.
    Samples samples;
    for (int i = 0; i < values.size(); ++i)
        samples.insert(first + quint32(i) * 128, values.at(i));
    return samples;
}

Samples constant2s(quint32 first, quint32 last, double value)
{
    // `last` gets a value too when it lies on the 2 s grid: 0 to 38400 gives 301 values, not 300.
    // It has to stay at least 128 below the largest quint32, or n would wrap and the loop would
    // not end.
    Samples samples;
    for (quint32 n = first; n <= last; n += 128)
        samples.insert(n, value);
    return samples;
}

// The variability as the RR rules give it: a value after a non-positive one is only remembered,
// the lists hold the last 600 s, the spread is the sample standard deviation.
QMap<quint32, QList<double>> expectedVariability(const Samples& rr)
{
    QMap<quint32, QList<double>> out;
    // Starting at 0 makes the first RR value behave like one that follows a non-positive value: it
    // is remembered and gives no output.
    double p = 0.0;
    std::deque<std::pair<quint32, std::pair<double, double>>> held;
    for (auto it = rr.cbegin(); it != rr.cend(); ++it) {
        const double r = it.value();
        // Written as a negation so that a NaN predecessor is skipped as well. The held list is not
        // cleared here, so older values still count after such a break.
        if (!(p > 0.0)) {
            p = r;
            continue;
        }
        const double d = r - p;
        // Each entry keeps the sample number, the RR value and its difference to the value before,
        // because the spread uses the values and the third result uses the differences.
        held.push_back({ it.key(), { r, d } });
        // An entry exactly 38400 sample numbers (600 s) old stays. The entry just pushed has age
        // 0, so the list cannot run empty here.
        while (held.back().first - held.front().first > 38400)
            held.pop_front();
        const double k = double(held.size());
        double mean = 0.0;
        double squares = 0.0;
        for (const auto& h : held) {
            mean += h.second.first / k;
            squares += h.second.second * h.second.second;
        }
        // The spread needs the finished mean, hence a second pass over the list.
        double q = 0.0;
        for (const auto& h : held)
            q += (mean - h.second.first) * (mean - h.second.first);
        // The three results in track order: the difference, the sample standard deviation of the
        // values, and the root mean square of the differences. A single entry gets spread 0, as k
        // - 1 would divide by zero.
        out.insert(it.key(), { d, held.size() < 2 ? 0.0 : std::sqrt(q / (k - 1.0)), std::sqrt(squares / k) });
        // Runs for non-positive values too. With 790, -5, 820 the -5 yields a difference of -795,
        // and 820 is then only remembered.
        p = r;
    }
    return out;
}

// The tolerance is relative to b above 1 and absolute below, so an expected value of 0 can still
// match. A NaN on either side makes the comparison false.
bool close(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

}

// Qt Test calls init() before and cleanup() after each test function and each data row, so every
// row starts with a new measurement, processor and analysis object. The single steps are called
// directly on m_heartRate; tagAddedAfterFirstRun and rerunGivesTheSameTracks go through the
// processor's startProcessKit instead. Steps read their inputs from tracks, so a test can write
// the track of an earlier step itself and start in the middle of the chain.
class TestSolkaHeartRate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void average2s_data();
    void average2s();
    void averageOverChunksAndLongGaps();
    void averageInputMissing();
    void gapFilling_data();
    void gapFilling();
    void gapAcrossChunkBorderIsLeftOpen();
    void tagIntervals_data();
    void tagIntervals();
    void taggedSamplesLeaveTheFinalRate();
    void tagAddedAfterFirstRun();
    void restingRate();
    void restingRateSkipsTaggedCandidates();
    void restingRateNeedsSixMinutes();
    void restingRateWithoutCandidate();
    void restingTrackEnd_data();
    void restingTrackEnd();
    void relativeRateUsesTheKitsValue();
    void zones_data();
    void zones();
    void variability();
    void variabilityWindowDropsOldest();
    void rerunGivesTheSameTracks();

private:
    // 0 leaves the user's value unset, so that the kit falls back to the value found by the
    // analysis or to its default.
    SolkaKit* addKit(int restingUser = 0, int maxUser = 0);
    Track* track(quint16 id) { return m_fixture->get()->getTrack(kHip, id); }
    Samples samples(quint16 id) { return scalarSamples(track(id)); }
    void newFixture(const QDateTime& stop);

    TestEnv m_env;
    // The order of these three matters: the analysis object is built on the processor, and the
    // processor is given the fixture's measurement. Members are destroyed in reverse order, so
    // each user goes before what it uses.
    std::unique_ptr<FixtureMeasurement> m_fixture;
    std::unique_ptr<SolkaProcessor> m_processor;
    std::unique_ptr<SolkaHeartRate> m_heartRate;
    // Incremented before use, so each fixture gets its own measurement id, also when a test calls
    // newFixture() again after init().
    quint64 m_nextId = 0x900;
};

void TestSolkaHeartRate::initTestCase()
{
    // A failure here makes Qt Test skip all test functions, so none of them runs without a valid
    // environment.
    QVERIFY(m_env.isValid());
    useSolkaProcessing();
}

void TestSolkaHeartRate::newFixture(const QDateTime& stop)
{
    // The old analysis object and processor go first, since the processor still holds the
    // measurement that the next assignment destroys.
    m_heartRate.reset();
    m_processor.reset();
    // The new fixture is built before the assignment releases the old one, so for a moment both
    // exist; the fresh id keeps them apart.
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, FixtureMeasurement::kSolkaType, kStart, stop);
    m_processor = std::make_unique<SolkaProcessor>();
    m_processor->setMeasurement(m_fixture->get());
    m_heartRate = std::make_unique<SolkaHeartRate>(*m_processor);
}

void TestSolkaHeartRate::init()
{
    // Two hours give the end of the resting track that restingRate() expects, 7200 * 64.
    newFixture(kStart.addSecs(7200));
}

void TestSolkaHeartRate::cleanup()
{
    // Has to come before the resets, while the processor and the measurement still exist.
    settleProcessing();
    m_heartRate.reset();
    m_processor.reset();
    m_fixture.reset();
}

SolkaKit* TestSolkaHeartRate::addKit(int restingUser, int maxUser)
{
    SolkaKitFixture kit = uploadedSolkaKit(kKitId, "hr kit", kHip, kBackpack);
    // The user's values go into the description before addSolkaKit creates the kit from it.
    kit.restingHeartRate = restingUser;
    kit.maxHeartRate = maxUser;
    return m_fixture->addSolkaKit(kit);
}

void TestSolkaHeartRate::average2s_data()
{
    // In the first row the window of 256 runs from 128 to 384 and holds only the 250 at 300. The
    // window of 512 runs from 384 to 640 and holds only the 251, so 512 has no value.
    QTest::addColumn<Samples>("input");
    QTest::addColumn<Samples>("expected");
    // Each 2 s value averages the rates within 2 s either side, both ends included.
    QTest::newRow("29 and 251 ignored, 30 and 250 counted")
            << Samples { { 0, 29.0 }, { 64, 30.0 }, { 300, 250.0 }, { 400, 251.0 }, { 700, 80.0 } }
            << Samples { { 0, 30.0 }, { 128, 30.0 }, { 256, 250.0 }, { 384, 250.0 }, { 640, 80.0 } };
    // The window of 256 takes the samples on both its ends, (60 + 90) / 2 = 75. The window of 512
    // takes 90 at its lower end and the 70 at 600, which gives 80.
    QTest::newRow("window ends included")
            << Samples { { 128, 60.0 }, { 384, 90.0 }, { 600, 70.0 } }
            << Samples { { 0, 60.0 }, { 128, 60.0 }, { 256, 75.0 }, { 384, 90.0 }, { 512, 80.0 } };
    // NaN is treated like a rate out of range. The windows of 256 to 768 hold no usable rate: the
    // one of 768 ends at 896, just before the 72 at 900.
    QTest::newRow("a window without a valid rate leaves a gap")
            << Samples { { 0, 70.0 }, { 400, 20.0 }, { 520, std::numeric_limits<double>::quiet_NaN() }, { 900, 72.0 } }
            << Samples { { 0, 70.0 }, { 128, 70.0 }, { 896, 72.0 } };
    // The positions end before the highest sample number, so 256 gets nothing, although its 80
    // still counts in the window of 128: (70 + 80) / 2 = 75.
    QTest::newRow("the last sample number itself has no value") << Samples { { 0, 70.0 }, { 256, 80.0 } }
                                                                  << Samples { { 0, 70.0 }, { 128, 75.0 } };
    // The highest sample number is 0, which leaves no position below it and so an empty result.
    QTest::newRow("samples only at 0") << Samples { { 0, 70.0 } } << Samples {};
}

void TestSolkaHeartRate::average2s()
{
    QFETCH(Samples, input);
    QFETCH(Samples, expected);
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::BLE_HEARTRATE, input));
    QVERIFY(m_heartRate->calcHrAverage2s(kHip));
    // Map comparison is exact for keys and values; a value too many fails just like a wrong
    // average.
    QCOMPARE(samples(TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s), expected);
}

void TestSolkaHeartRate::averageOverChunksAndLongGaps()
{
    // A belt at 1 Hz with hours without a rate, over more than one chunk; the 2 s values as the
    // average's rule gives them, window by window over all rates.
    Samples input;
    // n grows before each insert, so the first rate is at 64 and the window of 0 still finds it.
    quint32 n = 0;
    for (int i = 0; i < 130000; ++i) {
        // Every 20000th step is five hours instead of one second. Six such jumps bring the last
        // sample number to about 15.2 million, far below the quint32 limit.
        n += (i % 20000 == 19999) ? 64 * 3600 * 5 : 64;
        // Every 11th rate is raised to 360 or more, above the upper bound of 250, so the average
        // must leave it out.
        input.insert(n, 60.0 + (i % 37) + (i % 11 == 0 ? 300.0 : 0.0));
    }
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::BLE_HEARTRATE, input));
    // Makes sure the input really spans several chunks; in a single chunk the test would pass
    // without covering the borders.
    QVERIFY(track(TrackIds::BLE_HEARTRATE)->getTrackChunks().size() > 1);
    QVERIFY(m_heartRate->calcHrAverage2s(kHip));
    Samples expected;
    const quint32 highest = input.lastKey();
    for (quint32 s = 0; s < highest; s += 128) {
        double sum = 0.0;
        int count = 0;
        // The lower bound is held at 0 for the first position, where s - 128 would wrap around in
        // unsigned arithmetic. Each window is summed from scratch, which makes this a slow but
        // independent reference.
        for (auto it = input.lowerBound(s >= 128 ? s - 128 : 0); it != input.cend() && it.key() <= s + 128; ++it) {
            if (it.value() >= 30.0 && it.value() <= 250.0) {
                sum += it.value();
                ++count;
            }
        }
        if (count > 0)
            expected.insert(s, sum / count);
    }
    const Samples got = samples(TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s);
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(got.keys(), expected.keys());
    // Compared with a tolerance, because sums formed in another way may differ in the last digits.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(close(got.value(it.key()), it.value()), qPrintable(QString::number(it.key())));
}

void TestSolkaHeartRate::averageInputMissing()
{
    // Any track gives the device a track list; the heart-rate track itself stays missing.
    m_fixture->track(kHip, TrackIds::MS5637_PRESS);
    LogCapture log;
    // The step reports failure but leaves an empty heart-rate track behind.
    QVERIFY(!m_heartRate->calcHrAverage2s(kHip));
    QCOMPARE(log.count(" input tracks of Solka calc HR Average not found, adding empty track"), 1);
    // The later steps find their inputs, empty, and end with empty results.
    TrackList* list = m_fixture->get()->findDeviceTrackList(kHip);
    QVERIFY(list->hasTrack(TrackIds::BLE_HEARTRATE));
    // The failed average step made no 2 s track, so the interpolation logs the same message, adds
    // that track empty and still succeeds. The log count is cumulative, hence 2.
    QVERIFY(m_heartRate->interpolateHeartRate(kHip));
    QCOMPARE(log.count(" input tracks of Solka calc HR Average not found, adding empty track"), 2);
    QVERIFY(list->hasTrack(TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s));
    QVERIFY(samples(SolkaHeartRate::kHrFinal).isEmpty());
    QVERIFY(list->hasTrack(SolkaHeartRate::kHrFinal));
}

void TestSolkaHeartRate::gapFilling_data()
{
    // The rows put the limits between 191 and 192 and between 38463 and 38464 sample numbers,
    // which fits gaps of 3 to 600 whole seconds: 38463 / 64 is 600, 38464 / 64 is 601. Only
    // positions strictly inside the gap are filled, so 38400 gives 299 values.
    QTest::addColumn<quint32>("gap");
    QTest::addColumn<int>("filled");
    QTest::newRow("consecutive") << 128u << 0;
    QTest::newRow("one and a half values") << 192u << 1;
    QTest::newRow("one value missing") << 256u << 1;
    QTest::newRow("just under 3 s") << 191u << 0;
    QTest::newRow("600 s") << 38400u << 299;
    QTest::newRow("600 s and 63 sample numbers") << 38463u << 300;
    QTest::newRow("601 s") << 601u * 64 << 0;
}

void TestSolkaHeartRate::gapFilling()
{
    QFETCH(quint32, gap);
    QFETCH(int, filled);
    const quint32 first = 1280;
    // The third value follows the second by a normal 2 s step, so nothing may be filled after the
    // gap.
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s,
                                  Samples { { first, 60.0 }, { first + gap, 90.0 }, { first + gap + 128, 91.0 } }));
    QVERIFY(m_heartRate->interpolateHeartRate(kHip));
    Samples expected { { first, 60.0 }, { first + gap, 90.0 }, { first + gap + 128, 91.0 } };
    // Filled values sit on the 2 s grid counted from the value before the gap. For a gap of 192
    // the only one is at 1408: 60 + 128 * 30 / 192 = 80. The maps are compared exactly, so the
    // order of the operations matters.
    for (int i = 1; i <= filled; ++i) {
        const quint32 t = first + quint32(i) * 128;
        expected.insert(t, 60.0 + double(t - first) * (90.0 - 60.0) / gap);
    }
    QCOMPARE(samples(SolkaHeartRate::kHrInterpolated), expected);
    // Without user tags the final rate equals the interpolated one.
    QCOMPARE(samples(SolkaHeartRate::kHrFinal), expected);
}

void TestSolkaHeartRate::gapAcrossChunkBorderIsLeftOpen()
{
    Track* average = m_fixture->track(kHip, TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s);
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s, every2s(0, { 60.0, 62.0 })));
    average->startNewChunk();
    // 4 s after the last of the first chunk: filled within a chunk, not across the border.
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s,
                                  Samples { { 128 + 256, 64.0 }, { 128 + 512, 68.0 } }));
    // The gap from 128 to 384 spans the border and the equally long one from 384 to 640 lies
    // inside the second chunk. Only the latter may be filled, with 66 at 512; 256 stays without a
    // value.
    QCOMPARE(average->getTrackChunks().size(), 2);
    QVERIFY(m_heartRate->interpolateHeartRate(kHip));
    QCOMPARE(samples(SolkaHeartRate::kHrInterpolated),
             (Samples { { 0, 60.0 }, { 128, 62.0 }, { 384, 64.0 }, { 512, 66.0 }, { 640, 68.0 } }));
}

void TestSolkaHeartRate::tagIntervals_data()
{
    using Intervals = QList<QPair<quint32, quint32>>;
    QTest::addColumn<QVariantMap>("tag");
    QTest::addColumn<quint32>("at");
    QTest::addColumn<Intervals>("expected");
    // The end is the start plus the length, 1000 + 640 = 1640. A missing, negative or unreadable
    // length counts as 0 and leaves an interval of one sample number.
    QTest::newRow("length") << QVariantMap { { "length", 640 } } << 1000u << Intervals { { 1000, 1640 } };
    QTest::newRow("length as text") << QVariantMap { { "length", "64" } } << 10u << Intervals { { 10, 74 } };
    QTest::newRow("no length") << QVariantMap { { "text", "march" } } << 500u << Intervals { { 500, 500 } };
    QTest::newRow("length no number") << QVariantMap { { "length", "long" } } << 500u << Intervals { { 500, 500 } };
    QTest::newRow("negative length") << QVariantMap { { "length", -64 } } << 500u << Intervals { { 500, 500 } };
    // 0xFFFFFF00 + 0x200 does not fit into 32 bits and would wrap to 0x100, before the start; the
    // end is held at the largest sample number instead.
    QTest::newRow("past the last sample number")
            << QVariantMap { { "length", 0x200 } } << 0xFFFFFF00u << Intervals { { 0xFFFFFF00u, 0xFFFFFFFFu } };
}

void TestSolkaHeartRate::tagIntervals()
{
    using Intervals = QList<QPair<quint32, quint32>>;
    QFETCH(QVariantMap, tag);
    QFETCH(quint32, at);
    QFETCH(Intervals, expected);
    // No tag track exists yet, which has to give an empty list.
    QVERIFY(m_heartRate->getUserTagIntervals(kHip).isEmpty());
    // The map is written straight to the tag track, so that rows can hold lengths of the wrong
    // type or none at all.
    m_fixture->track(kHip, SolkaHeartRate::kUserTagOne)->AddVariantMapSample(at, tag);
    const SolkaHeartRate::TagIntervals intervals = m_heartRate->getUserTagIntervals(kHip);
    Intervals got;
    for (const SolkaHeartRate::TagInterval& interval : intervals)
        got << qMakePair(interval.start, interval.end);
    QCOMPARE(got, expected);
    // Both ends belong to the tag.
    QVERIFY(SolkaHeartRate::isInUserTagIntervals(expected.first().first, intervals));
    QVERIFY(SolkaHeartRate::isInUserTagIntervals(expected.first().second, intervals));
    // Each row starts above 0, so the subtraction cannot wrap.
    QVERIFY(!SolkaHeartRate::isInUserTagIntervals(expected.first().first - 1, intervals));
}

void TestSolkaHeartRate::taggedSamplesLeaveTheFinalRate()
{
    // 2 s values with one gap of 6 s, part of it tagged.
    const Samples average = every2s(0, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69 });
    Samples input = average;
    // Removing 640 and 768 leaves a gap from 512 to 896. Its ends are 64 and 67, so the
    // interpolation gives exactly 65 and 66 again and the result equals the full list.
    input.remove(5 * 128);
    input.remove(6 * 128);
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s, input));
    QVERIFY(m_heartRate->interpolateHeartRate(kHip));
    QCOMPARE(samples(SolkaHeartRate::kHrInterpolated), average);
    QCOMPARE(samples(SolkaHeartRate::kHrFinal), average);

    // The tag covers 256 to 767, so the values 2 to 5 fall out, among them the filled one at 640,
    // while the filled one at 768 just stays.
    QVERIFY(m_fixture->addUserTag(kHip, 2 * 128, "rest", 4 * 128 - 1, {}, 0));
    QVERIFY(m_heartRate->interpolateHeartRate(kHip));
    // Tags affect only the final rate. The interpolated track keeps its values, and the second run
    // replaces the results of the first.
    QCOMPARE(samples(SolkaHeartRate::kHrInterpolated), average);
    Samples untagged = average;
    for (quint32 i : { 2, 3, 4, 5 })
        untagged.remove(i * 128);
    QCOMPARE(samples(SolkaHeartRate::kHrFinal), untagged);
}

void TestSolkaHeartRate::tagAddedAfterFirstRun()
{
    addKit();
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::BLE_HEARTRATE, constant2s(0, 64 * 600, 70.0)));
    QVERIFY(m_fixture->save());
    m_processor->startProcessKit(true, Helper::toHex(kKitId));
    QCoreApplication::sendPostedEvents();
    // The input has 301 values, but the average stops before the last sample number, so 300
    // remain.
    QCOMPARE(samples(SolkaHeartRate::kHrFinal).size(), 300);

    QVERIFY(m_fixture->addUserTag(kHip, 12800, "sport", 6400, {}, 0));
    SolkaProcessor second;
    second.setMeasurement(m_fixture->get());
    second.startProcessKit(true, Helper::toHex(kKitId));
    QCoreApplication::sendPostedEvents();
    const Samples final = samples(SolkaHeartRate::kHrFinal);
    // The tag runs from 12800 to 19200 with both ends included, which is 2 s values 100 to 150, 51
    // in number.
    QCOMPARE(final.size(), 300 - 51);
    for (quint32 n : final.keys())
        QVERIFY2(n < 12800 || n > 12800 + 6400, qPrintable(QString::number(n)));
    QCOMPARE(samples(SolkaHeartRate::kHrInterpolated).size(), 300);
}

void TestSolkaHeartRate::restingRate()
{
    // 20 minutes at 80 with 60 s at 61.4 from minute 8: the lowest 60 s mean, and 2 s at 205.
    SolkaKit* kit = addKit();
    // 3840 sample numbers are one minute, so the low stretch covers the 30 values from 30720 up to
    // but not including 34560.
    Samples final = constant2s(0, 20 * 3840, 80.0);
    for (quint32 n = 8 * 3840; n < 9 * 3840; n += 128)
        final.insert(n, 61.4);
    final.insert(15 * 3840, 205.0);
    QVERIFY(m_fixture->addScalars(kHip, SolkaHeartRate::kHrFinal, final));
    QVERIFY(m_heartRate->calcRestingHeartRate(kit));
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM).toDouble(), 61.4);
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_MAX_HEART_RATE_SYSTEM).toDouble(), 205.0);
    // The kit reports the values found (the maximum above its age estimate of 200).
    QCOMPARE(kit->getRestingHeartRate().value("source").toInt(), int(SolkaKit::VALUE_SYSTEM));
    // The attribute keeps 61.4, while the kit reports a whole number; the resting track and the
    // zones use the reported 61.
    QCOMPARE(kit->getRestingHeartRate().value("value").toInt(), 61);
    QCOMPARE(kit->getMaxHeartRate().value("value").toInt(), 205);
    // The resting rate is constant, so its track needs just two points: 0 and the end of the
    // two-hour measurement.
    QCOMPARE(samples(TrackIds::DSP_SOLKA_HEARTRATE_RESTING_HR), (Samples { { 0, 61.0 }, { 7200 * 64, 61.0 } }));

    // The zones that follow use these values: 61 + f × (205 − 61).
    QVERIFY(m_heartRate->calcHrZones(kHip, kit));
    const Samples zones = samples(TrackIds::DSP_SOLKA_HR_ZONES);
    // The top bound is 61 + 0.9 * 144 = 190.6, so 205 is in zone 5. The lowest bound is 133, so 80
    // is in zone 0.
    QCOMPARE(zones.value(15 * 3840), 5.0);
    QCOMPARE(zones.value(0), 0.0);
    QCOMPARE(zones.size(), final.size());
}

void TestSolkaHeartRate::restingRateSkipsTaggedCandidates()
{
    SolkaKit* kit = addKit();
    Samples final = constant2s(0, 20 * 3840, 80.0);
    for (quint32 n = 8 * 3840; n < 9 * 3840; n += 128)
        final.insert(n, 60.0);
    QVERIFY(m_fixture->addScalars(kHip, SolkaHeartRate::kHrFinal, final));
    // Every candidate that would start within the low minute is tagged.
    QVERIFY(m_fixture->addUserTag(kHip, 8 * 3840 - 3839, "sleep", 2 * 3840, {}, 0));
    QVERIFY(m_heartRate->calcRestingHeartRate(kit));
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM).toDouble(), 80.0);
}

void TestSolkaHeartRate::restingRateNeedsSixMinutes()
{
    SolkaKit* kit = addKit();
    // Values set beforehand show that a refused run leaves both attributes as they were.
    kit->setKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM, 66);
    kit->setKitAttribute(SolkaKit::ATTR_MAX_HEART_RATE_SYSTEM, 190);
    // The last value is at 22912, one step short of six minutes (23040).
    QVERIFY(m_fixture->addScalars(kHip, SolkaHeartRate::kHrFinal, constant2s(0, 23040 - 128, 50.0)));
    QVERIFY(!m_heartRate->calcRestingHeartRate(kit));
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM).toInt(), 66);
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_MAX_HEART_RATE_SYSTEM).toInt(), 190);
    QVERIFY(!m_fixture->get()->findDeviceTrackList(kHip)->hasTrack(TrackIds::DSP_SOLKA_HEARTRATE_RESTING_HR));
}

void TestSolkaHeartRate::restingRateWithoutCandidate()
{
    // Ten minutes with a value every 8 s: no 180 s holds 90 values.
    SolkaKit* kit = addKit();
    kit->setKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM, 66);
    Samples final;
    // The data span ten minutes and so pass the six-minute limit, but a 180 s stretch holds only
    // about 23 values.
    for (quint32 n = 0; n <= 38400; n += 512)
        final.insert(n, 70.0);
    QVERIFY(m_fixture->addScalars(kHip, SolkaHeartRate::kHrFinal, final));
    QVERIFY(m_heartRate->calcRestingHeartRate(kit));
    // Unlike the run that is too short, this one succeeds and overwrites the earlier 66 with 0.
    // The kit takes 0 as no value and reports its default, which also goes into the resting track.
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM), QVariant(0));
    QCOMPARE(kit->getRestingHeartRate().value("value").toInt(), SolkaKit::DefaultRestingHeartRate);
    QCOMPARE(samples(TrackIds::DSP_SOLKA_HEARTRATE_RESTING_HR).first(), 57.0);
}

void TestSolkaHeartRate::restingTrackEnd_data()
{
    QTest::addColumn<qint64>("stopSeconds");
    QTest::addColumn<Samples>("expected");
    // The second point is the length of the measurement in sample numbers. A stop at or before the
    // start leaves only the point at 0. Three years would need about 6.05 billion sample numbers,
    // so the end is held at the largest quint32.
    QTest::newRow("one hour") << qint64(3600) << Samples { { 0, 72.0 }, { 3600 * 64, 72.0 } };
    QTest::newRow("stop at the start") << qint64(0) << Samples { { 0, 72.0 } };
    QTest::newRow("stop before the start") << qint64(-60) << Samples { { 0, 72.0 } };
    QTest::newRow("beyond the last sample number") << qint64(3) * 365 * 86400
                                                   << Samples { { 0, 72.0 }, { 0xFFFFFFFFu, 72.0 } };
}

void TestSolkaHeartRate::restingTrackEnd()
{
    QFETCH(qint64, stopSeconds);
    QFETCH(Samples, expected);
    // Replaces the fixture made by init(), so it has to come before the kit and the rates are
    // added.
    newFixture(kStart.addSecs(stopSeconds));
    SolkaKit* kit = addKit(72);
    QVERIFY(m_fixture->addScalars(kHip, SolkaHeartRate::kHrFinal, constant2s(0, 12 * 3840, 75.0)));
    QVERIFY(m_heartRate->calcRestingHeartRate(kit));
    QCOMPARE(samples(TrackIds::DSP_SOLKA_HEARTRATE_RESTING_HR), expected);
    // The user's value wins over the one found.
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM).toDouble(), 75.0);
}

void TestSolkaHeartRate::relativeRateUsesTheKitsValue()
{
    SolkaKit* kit = addKit();
    // Gives the device a track list without the final rate, the input this step needs; it then
    // fails instead of adding an empty track.
    m_fixture->track(kHip, TrackIds::BLE_HEARTRATE);
    {
        LogCapture log;
        QVERIFY(!m_heartRate->calcRelativeHeartRate(kit));
        QCOMPARE(log.count(" input tracks of Solka calc HR Averag not found, aborting."), 1);
    }
    QVERIFY(m_fixture->addScalars(kHip, SolkaHeartRate::kHrFinal,
                                  Samples { { 0, 50.0 }, { 128, 57.0 }, { 256, 90.5 } }));
    // With neither a user's nor a found value the default of 57 applies: 90.5 - 57 = 33.5. Rates
    // below the resting rate give 0, not a negative number.
    QVERIFY(m_heartRate->calcRelativeHeartRate(kit));
    QCOMPARE(samples(TrackIds::DSP_SOLKA_HEARTRATE_RELATIVE_HR),
             (Samples { { 0, 0.0 }, { 128, 0.0 }, { 256, 33.5 } }));
    // A found value replaces the default, and the next run overwrites the track: 90.5 - 60 = 30.5.
    kit->setKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM, 60);
    QVERIFY(m_heartRate->calcRelativeHeartRate(kit));
    QCOMPARE(samples(TrackIds::DSP_SOLKA_HEARTRATE_RELATIVE_HR).value(256), 30.5);
}

void TestSolkaHeartRate::zones_data()
{
    QTest::addColumn<int>("resting");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<double>>("values");
    // Resting 60, maximum 200: the bounds 130, 144, 158, 172 and 186.
    QTest::newRow("bounds") << 60 << 200 << QList<double> { 40, 129.9, 130, 143.9, 144, 158, 171.9, 172, 186, 230 };
    // With no reserve all five bounds fall on 70, so 69.9 is zone 0 and every rate from 70 on is
    // zone 5.
    QTest::newRow("maximum equal to resting") << 70 << 70 << QList<double> { 69.9, 70, 71, 150 };
}

void TestSolkaHeartRate::zones()
{
    QFETCH(int, resting);
    QFETCH(int, maximum);
    QFETCH(QList<double>, values);
    SolkaKit* kit = addKit(resting, maximum);
    QVERIFY(m_fixture->addScalars(kHip, SolkaHeartRate::kHrFinal, every2s(0, values)));
    QVERIFY(m_heartRate->calcHrZones(kHip, kit));
    const double reserve = maximum - resting;
    Samples expected;
    for (int i = 0; i < values.size(); ++i) {
        // The zone is the number of bounds reached, and a rate on a bound belongs to the higher
        // zone: with 60 and 200, 143.9 gives 1 and 144 gives 2.
        int zone = 0;
        for (double fraction : { 0.5, 0.6, 0.7, 0.8, 0.9 })
            zone += values.at(i) >= resting + fraction * reserve ? 1 : 0;
        expected.insert(quint32(i) * 128, zone);
    }
    QCOMPARE(samples(TrackIds::DSP_SOLKA_HR_ZONES), expected);
}

void TestSolkaHeartRate::variability()
{
    SolkaKit* kit = addKit();
    m_fixture->track(kHip, TrackIds::BLE_HEARTRATE);
    {
        LogCapture log;
        QVERIFY(!m_heartRate->calcHeartRateVariability(kit));
        QCOMPARE(log.count(" input tracks of calcHeartRateVariability not found, aborting."), 1);
    }
    // One non-positive value: appended with its difference; the value after it is only remembered.
    const Samples rr { { 64, 800.0 }, { 128, 810.0 }, { 192, 790.0 }, { 256, -5.0 }, { 320, 820.0 },
                       { 384, 830.0 }, { 448, 845.0 }, { 512, 0.0 }, { 576, 0.0 }, { 640, 805.0 }, { 704, 812.0 } };
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::BLE_RR_INTERVAL, rr));
    QVERIFY(m_heartRate->calcHeartRateVariability(kit));
    const QMap<quint32, QList<double>> expected = expectedVariability(rr);
    // 64, 320, 576 and 640 are remembered only.
    QCOMPARE(expected.keys(), (QList<quint32> { 128, 192, 256, 384, 448, 512, 704 }));
    // The difference is -5 - 790. The non-positive value also enters the lists and so affects the
    // spread of later values.
    QCOMPARE(expected.value(256).at(0), -795.0);
    const QMap<uint, QList<double>> got = trackSamples(track(TrackIds::DSP_SOLKA_HR_VARIABILITY));
    QCOMPARE(got.keys(), expected.keys());
    for (quint32 n : expected.keys()) {
        QCOMPARE(got.value(n).size(), 3);
        // The components are the difference, the spread and the root mean square of the
        // differences, as in expectedVariability().
        for (int c = 0; c < 3; ++c)
            QVERIFY2(close(got.value(n).at(c), expected.value(n).at(c)),
                     qPrintable(QStringLiteral("%1/%2: %3 %4").arg(n).arg(c).arg(got.value(n).at(c)).arg(expected.value(n).at(c))));
    }
}

void TestSolkaHeartRate::variabilityWindowDropsOldest()
{
    // An RR value every 100 s for an hour, over two chunks: the lists keep 600 s (seven values).
    SolkaKit* kit = addKit();
    Samples rr;
    // Steps of 6400 are 100 s, and the entry exactly 600 s old still counts, hence seven values.
    // Value 20 is an outlier raised by 3000.
    for (quint32 i = 0; i < 40; ++i)
        rr.insert(100 + i * 6400, 700.0 + 37.0 * ((i * 7) % 11) + (i == 20 ? 3000.0 : 0.0));
    Track* input = m_fixture->track(kHip, TrackIds::BLE_RR_INTERVAL);
    int i = 0;
    for (auto it = rr.cbegin(); it != rr.cend(); ++it, ++i) {
        // The new chunk begins with the 18th value, when the lists are full, so both they and the
        // previous value have to carry over the border.
        if (i == 17)
            input->startNewChunk();
        input->addScalarSample(it.key(), it.value());
    }
    QVERIFY(m_heartRate->calcHeartRateVariability(kit));
    const QMap<quint32, QList<double>> expected = expectedVariability(rr);
    const QMap<uint, QList<double>> got = trackSamples(track(TrackIds::DSP_SOLKA_HR_VARIABILITY));
    QCOMPARE(got.keys(), expected.keys());
    for (quint32 n : expected.keys()) {
        for (int c = 0; c < 3; ++c)
            QVERIFY2(close(got.value(n).at(c), expected.value(n).at(c)), qPrintable(QString::number(n)));
    }
    // The outlier at 20 leaves the spread once it is more than 600 s old.
    const quint32 outlier = 100 + 20 * 6400;
    // Six steps later the outlier is exactly 600 s old and still in the list; one step more and it
    // is dropped.
    QVERIFY(got.value(outlier + 6 * 6400).at(1) > 500.0);
    QVERIFY(got.value(outlier + 7 * 6400).at(1) < 300.0);
}

void TestSolkaHeartRate::rerunGivesTheSameTracks()
{
    // The wearer's own resting rate: the relative rate of a rerun does not change with the one found.
    addKit(65);
    Samples rate;
    Samples rr;
    for (quint32 n = 0; n < 64 * 1800; n += 64) {
        // Every 110 s a rate is raised by 400, out of the valid range, so the average has invalid
        // rates to skip in both runs.
        rate.insert(n, 70.0 + 20.0 * std::sin(n / 9000.0) + (n % 7040 == 0 ? 400.0 : 0.0));
        rr.insert(n + 7, 850.0 + 40.0 * std::cos(n / 3000.0));
    }
    // Without the rates of this minute the 2 s values jump from 57600 to 61312, a gap of 58 s that
    // the interpolation fills with 28 values.
    for (quint32 n = 64 * 900; n < 64 * 960; n += 64)
        rate.remove(n);
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::BLE_HEARTRATE, rate));
    QVERIFY(m_fixture->addScalars(kHip, TrackIds::BLE_RR_INTERVAL, rr));
    QVERIFY(m_fixture->addUserTag(kHip, 64 * 300, "rest", 64 * 120, {}, 0));
    QVERIFY(m_fixture->save());
    // The order counts: the last check reads the average at index 0 and the interpolated rate at
    // index 1.
    const QList<quint16> results { TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s, SolkaHeartRate::kHrInterpolated,
                                   SolkaHeartRate::kHrFinal, TrackIds::DSP_SOLKA_HEARTRATE_RELATIVE_HR,
                                   TrackIds::DSP_SOLKA_HEARTRATE_RESTING_HR, TrackIds::DSP_SOLKA_HR_ZONES,
                                   TrackIds::DSP_SOLKA_HR_VARIABILITY };
    QList<QMap<uint, QList<double>>> first;
    for (int run = 0; run < 2; ++run) {
        // Each run has its own processor, so only the measurement and its tracks carry over from
        // the first run to the second.
        SolkaProcessor processor;
        processor.setMeasurement(m_fixture->get());
        processor.startProcessKit(true, Helper::toHex(kKitId));
        QCoreApplication::sendPostedEvents();
        for (int i = 0; i < results.size(); ++i) {
            const QMap<uint, QList<double>> got = trackSamples(track(results.at(i)));
            // Two empty tracks would compare equal, so each result has to hold values before the
            // runs are compared.
            QVERIFY2(!got.isEmpty(), qPrintable(QString::number(results.at(i))));
            if (run == 0)
                first << got;
            else
                QCOMPARE(got, first.at(i));
        }
    }
    // The interpolation filled the missing minute.
    QVERIFY(first.at(1).size() > first.at(0).size());
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSolkaHeartRate)
#include "tst_solkaheartrate.moc"
