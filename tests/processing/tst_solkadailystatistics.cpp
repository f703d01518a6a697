// The last analyses of a SOLKA kit run: the one-minute vectors, the one-hot minutes and energy per
// activity class, the day and hour ends, the hourly values, the day vectors with their valid
// minutes, and the kit statistics; on inputs written as the earlier analyses leave them, and in a
// whole kit run on a synthetic day of recordings, read back as the SOLKA screens read them.
// ctest-timeout: 600
#include "fixturemeasurement.h"
#include "helper.h"
#include "measurement.h"
#include "poolwait.h"
#include "solkadailystatistics.h"
#include "solkakit.h"
#include "solkakitstatistics.h"
#include "solkaminutestatistics.h"
#include "solkaprocessingfixture.h"
#include "solkaprocessor.h"
#include "solkaprofiles.h"
#include "testenv.h"
#include "track.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QJsonObject>
#include <QtTest>

#include <ctime>

namespace {

constexpr quint64 kHip = 0x6101;
constexpr quint64 kBackpack = 0x6102;
constexpr quint64 kKit = 0x6a1;
constexpr quint64 kDayHip = 0x6201;
constexpr quint64 kDayBackpack = 0x6202;
constexpr quint64 kDayKit = 0x6b1;
constexpr uint kMinute = SolkaProfiles::kMinute;
constexpr uint kTwoSeconds = SolkaProfiles::kTwoSeconds;
// Number of components in a day vector: kitStatistics() builds its vectors with this size, and
// threeDays() requires it of the computed ones.
constexpr int kDayVectorSize = 34;

using Samples = QMap<quint32, double>;
using Vectors = QMap<uint, QList<double>>;

// The analyses of the end of a kit run, callable one by one; in a whole run the fixture's tracks
// stand for the results of the earlier analyses.
class MinutesAndDays : public SolkaProcessor
{
public:
    using SolkaProcessor::calcDailyStats;
    using SolkaProcessor::calcDayChange;
    using SolkaProcessor::calcMinutesPerActivityClass;
    using SolkaProcessor::calcOneMinuteAverages;

protected:
    // These earlier analyses report success and write nothing, so a run started with
    // startProcessKit() goes on to the last ones and finds the fixture's tracks unchanged.
    bool calcBackpackCounts(SolkaKit*, bool) override { return true; }
    bool calcHipCounts(SolkaKit*, bool) override { return true; }
    bool calcHipVecMagAndSteps(SolkaKit*, bool) override { return true; }
    bool calcHrAverage2s(quint64) override { return true; }
    bool interpolateHeartRate(quint64) override { return true; }
    bool calcRelativeHeartRate(SolkaKit*) override { return true; }
    bool calcRestingHeartRate(SolkaKit*) override { return true; }
    bool calcHrZones(quint64, SolkaKit*) override { return true; }
    bool calcHeartRateVariability(SolkaKit*) override { return true; }
    bool calcAboveSeaLevel(SolkaKit*) override { return true; }
    bool calcHeightDifferenceWalked(SolkaKit*) override { return true; }
    bool calcSpeed(SolkaKit*) override { return true; }
    bool calcRestingEnergyExpenditure(SolkaKit*) override { return true; }
    bool calcClass2s(SolkaKit*) override { return true; }
    bool calcClass60s(SolkaKit*, quint16) override { return true; }
};

// What down-sampling onto the grid gives: each source sample goes to the first grid point not
// below it; the last source sample closes its interval without being counted. A grid point past
// the source's end gets nothing, so its component of a vector reads 0.
Samples downSampled(const QList<uint>& grid, const Samples& source, int mode, bool positiveOnly, double divisor = 1.0)
{
    // Mode 0 gives the sum, 1 the mean of the values that passed, or 0 if none did, and any other
    // the sum over the divisor. For the grid 100, 200 and the source 50: 1, 100: 2, 150: 3, 200: 4
    // the sums are 1 + 2 = 3 at 100 and 3 at 200, as the 4 only closes the interval.
    Samples out;
    double sum = 0.0;
    int kept = 0;
    int d = 0;
    const QList<quint32> numbers = source.keys();
    for (int i = 0; i < numbers.size() && d < grid.size(); ++i) {
        const uint s = numbers.at(i);
        const double v = source.value(s);
        // A value left out by positiveOnly adds neither to the sum nor to the number the mean is
        // divided by, but its sample can still close an interval.
        const bool passes = !positiveOnly || v > 0.0;
        // A sample exactly on the grid point still belongs to it; the first one beyond closes it.
        // The last source sample closes the current point wherever it lies.
        if (grid.at(d) < s || i == numbers.size() - 1) {
            out[grid.at(d++)] = mode == 0 ? sum : mode == 1 ? (kept > 0 ? sum / kept : 0.0) : sum / divisor;
            while (d < grid.size() && grid.at(d) < s)
                out[grid.at(d++)] = 0.0;
            // The sample that closed one interval is the first of the next, so the sum starts with
            // its value and not with 0.
            sum = passes ? v : 0.0;
            kept = passes ? 1 : 0;
        } else if (passes) {
            sum += v;
            ++kept;
        }
    }
    // Fills in the grid points the source did not reach and leaves the others as they are.
    for (uint g : grid)
        out.insert(g, out.value(g, 0.0));
    return out;
}

// Takes one component out of all vectors, keyed by sample number. A vector too short for the
// component gives 0.
Samples column(const Vectors& vectors, int component)
{
    Samples out;
    for (auto it = vectors.constBegin(); it != vectors.constEnd(); ++it)
        out.insert(it.key(), it.value().value(component));
    return out;
}

// A local time in May 2026. The rule set in main() has no clock change in that month, so each of
// these days has 24 hours.
QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 5, day), QTime(hour, minute), Qt::LocalTime);
}

}

// Most tests write the inputs of one analysis to the hip, call it through MinutesAndDays and
// compare the track it leaves with values worked out here. makeKit() has to come first, as
// processor(), kit() and the hip accessors read m_fixture.
class TestSolkaDailyStatistics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void oneMinuteVector_data();
    void oneMinuteVector();
    void minutesPerClass();
    void dayAndHourEnds_data();
    void dayAndHourEnds();
    void validMinutes_data();
    void validMinutes();
    void kitStatistics_data();
    void kitStatistics();
    void threeDays();
    void rerunGivesTheSameTracks();
    void wholeKitRunReadByTheScreens();

private:
    void makeKit(const QDateTime& start, const QDateTime& stop);
    TrackList* hip() const { return m_fixture->get()->getDeviceTrackList(kHip); }
    // Null for a track that the hip does not have, so that a test can look at a result that may
    // not have been written.
    Track* hipTrack(quint16 id) const { return hip()->hasTrack(id) ? hip()->getTrack(id, false) : nullptr; }
    std::unique_ptr<MinutesAndDays> processor() const;
    SolkaKit* kit() const { return qobject_cast<SolkaKit*>(m_fixture->get()->getKit(kKit)); }

    TestEnv m_env;
    std::unique_ptr<FixtureMeasurement> m_fixture;
    // Raised before each new fixture, so no two of them share a measurement id.
    quint64 m_nextId = 0x600;
};

void TestSolkaDailyStatistics::initTestCase()
{
    QVERIFY(m_env.isValid());
    useSolkaProcessing(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));
}

void TestSolkaDailyStatistics::cleanup()
{
    settleProcessing();
    m_fixture.reset();
}

// Replaces the fixture with one measurement from start to stop that holds a hip and a backpack.
// Either time may be invalid, which dayAndHourEnds() makes use of.
void TestSolkaDailyStatistics::makeKit(const QDateTime& start, const QDateTime& stop)
{
    m_fixture = std::make_unique<FixtureMeasurement>(++m_nextId, FixtureMeasurement::kSolkaType, start, stop);
    QVERIFY(m_fixture->addSolkaKit(uploadedSolkaKit(kKit, QStringLiteral("kit"), kHip, kBackpack)));
    // The hip has a track list, as after an upload.
    QVERIFY(m_fixture->get()->getDeviceTrackList(kHip));
}

// Gives a new processor on the current measurement. The caller owns it and must let it go before
// cleanup() frees the fixture.
std::unique_ptr<MinutesAndDays> TestSolkaDailyStatistics::processor() const
{
    auto p = std::make_unique<MinutesAndDays>();
    p->setMeasurement(m_fixture->get());
    return p;
}

void TestSolkaDailyStatistics::oneMinuteVector_data()
{
    QTest::addColumn<bool>("useTarget");
    QTest::newRow("sensor's counts") << true;
    QTest::newRow("computed counts") << false;
}

// The grid is the class track's sample numbers, with one vector for each. The expected components
// come from downSampled() on the same source tracks, each with the mode that belongs to it: sums
// for distance and climb, means for counts, steps and altitude.
void TestSolkaDailyStatistics::oneMinuteVector()
{
    QFETCH(bool, useTarget);
    makeKit(at(4, 8), at(4, 9));
    // Three minutes and a last short one of 10 values.
    const quint32 minutes = 3;
    QVERIFY(SolkaProfiles::analysisResults(*m_fixture, kHip, minutes));
    const quint32 shortMinute = 3 * kMinute + 10 * kTwoSeconds;
    // As the class track gives the grid, this one sample adds the short minute to it.
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_CLASS_60s, Samples { { shortMinute, 2.0 } }));
    // The 3.5 lies inside the short minute. The 1.0 is the last sample, which closes the minute
    // without being counted.
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_SPEED, Samples { { shortMinute - 100, 3.5 }, { shortMinute, 1.0 } }));
    // A minute whose heart rate is 0 throughout is 0, not a mean over nothing.
    QMap<quint32, double> heartRate;
    // The minute that ends at 2 * kMinute takes the samples after kMinute up to and including 2 *
    // kMinute, and exactly these are 0. The others run from 80 to 84.
    for (uint n = 0; n <= shortMinute; n += kTwoSeconds)
        heartRate.insert(n, n > kMinute && n <= 2 * kMinute ? 0.0 : 80.0 + (n / kTwoSeconds) % 5);
    QVERIFY(m_fixture->addScalars(kHip, 32991, heartRate));

    auto p = processor();
    QVERIFY(p->calcOneMinuteAverages(kit(), useTarget));
    const Vectors vectors = trackSamples(hipTrack(Track::DSP_SOLKA_60S_STAT));
    const QList<uint> grid = scalarSamples(hipTrack(Track::DSP_SOLKA_CLASS_60s)).keys();
    QCOMPARE(vectors.keys(), grid);
    // Eleven components: speed, heart rate, distance, three axes of counts, backpack counts,
    // steps, altitude, inclination and declination.
    for (const QList<double>& v : vectors)
        QCOMPARE(v.size(), 11);

    const auto source = [this](quint16 id) { return scalarSamples(hipTrack(id)); };
    using M = SolkaMinuteStatistics;
    // A full minute has 30 values of 2 s, so the sum over 30 is its mean speed.
    const Samples speed = downSampled(grid, source(Track::DSP_SOLKA_SPEED), 2, false, 30.0);
    QCOMPARE(column(vectors, M::SpeedComponent), speed);
    // The short minute's speed is its sum over 30 as well, not its mean.
    QVERIFY(speed.value(shortMinute) > 0.0);
    // 3.5 / 30 is about 0.12, while the mean over the short minute's own values would be 3.5.
    QVERIFY(speed.value(shortMinute) < 0.5);
    // Only heart rates above 0 count, so gaps in the signal do not pull the mean down.
    const Samples hr = downSampled(grid, source(32991), 1, true);
    QCOMPARE(column(vectors, M::HeartRateComponent), hr);
    QCOMPARE(hr.value(2 * kMinute), 0.0);
    QCOMPARE(column(vectors, M::DistanceComponent), downSampled(grid, source(Track::DSP_SOLKA_DISTANCE_PER_2S), 0, false));
    // The choice of source affects the three hip axes only; the backpack counts come from the same
    // track in both rows.
    const quint16 countsX = useTarget ? Track::DSP_SOLKA_COUNTS_X_TARGET : Track::DSP_SOLKA_COUNTS_X;
    // The track ids of the three axes follow one another, and so do their components in the
    // vector, so one offset serves both.
    for (int axis = 0; axis < 3; ++axis)
        QCOMPARE(column(vectors, M::CountsXComponent + axis), downSampled(grid, source(quint16(countsX + axis)), 1, false));
    QCOMPARE(column(vectors, M::BackpackCountsComponent),
             downSampled(grid, source(Track::DSP_SOLKA_COUNTS_BACKPACK), 1, false));
    QCOMPARE(column(vectors, M::StepsComponent), downSampled(grid, source(Track::DSP_SOLKA_STEPS_AVG), 1, false));
    QCOMPARE(column(vectors, M::AltitudeComponent), downSampled(grid, source(Track::DSP_ABOVE_SEA_LEVEL), 1, false));
    QCOMPARE(column(vectors, M::InclinationComponent), downSampled(grid, source(32992), 0, false));
    QCOMPARE(column(vectors, M::DeclinationComponent), downSampled(grid, source(32993), 0, false));
}

// Each minute gives two vectors of nine, one with a 1 at its class and one with its energy there.
// The minute at kMinute has class 7 and energy 4.5, so index 7 holds 1 and 4.5 and the other
// entries are 0.
void TestSolkaDailyStatistics::minutesPerClass()
{
    makeKit(at(4, 8), at(4, 9));
    // Includes 0 and 8, the first and the last index of a vector of nine.
    const Samples classes { { kMinute, 7.0 }, { 2 * kMinute, 0.0 }, { 3 * kMinute, 8.0 }, { 4 * kMinute, 3.0 } };
    // One energy value short: the last minute gets none.
    const Samples energy { { kMinute, 4.5 }, { 2 * kMinute, 0.5 }, { 3 * kMinute, 2.25 } };
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_CLASS_60s, classes));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_PAEE_AC_DEP, energy));
    auto p = processor();
    QVERIFY(p->calcMinutesPerActivityClass(kit()));
    const Vectors hot = trackSamples(hipTrack(Track::DSP_SOLKA_ACTIVITY_CLASS));
    const Vectors spent = trackSamples(hipTrack(Track::DSP_SOLKA_PAEE_PER_ACTIVITY));
    QCOMPARE(hot.keys(), classes.keys());
    QCOMPARE(spent.keys(), classes.keys());
    for (quint32 minute : classes.keys()) {
        const int k = int(classes.value(minute));
        QList<double> oneHot = QVector<double>(9, 0.0).toList();
        oneHot[k] = 1.0;
        QList<double> energyAt = QVector<double>(9, 0.0).toList();
        // The last minute has no energy value. Its energy vector must still be written, with 0 at
        // index 3 as well.
        energyAt[k] = energy.value(minute, 0.0);
        QCOMPARE(hot.value(minute), oneHot);
        QCOMPARE(spent.value(minute), energyAt);
    }
}

// The days are the calendar days touched, not spans of 24 hours: from 22:00 on the 4th to 00:30 on
// the 7th makes four. A recording within one day, or one without a start or a stop, gives none.
void TestSolkaDailyStatistics::dayAndHourEnds_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("stop");
    QTest::addColumn<int>("days");
    QTest::newRow("same day") << at(4, 0) << at(4, 23, 59) << 0;
    QTest::newRow("10:00 to 08:00 the next day") << at(4, 10) << at(5, 8) << 2;
    QTest::newRow("over three midnights") << at(4, 22) << at(7, 0, 30) << 4;
    QTest::newRow("no start") << QDateTime() << at(5, 8) << 0;
    QTest::newRow("no stop") << at(4, 10) << QDateTime() << 0;
}

// The day track holds day numbers at the sample numbers of the day ends. The hour track is the
// other way round: its sample number is the hour's index and its value the sample number at which
// the hour ends.
void TestSolkaDailyStatistics::dayAndHourEnds()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, stop);
    QFETCH(int, days);
    makeKit(start, stop);
    auto p = processor();
    // The call reports failure when there is no day end to write.
    QCOMPARE(p->calcDayChange(kHip), days > 0);
    const Samples dayEnds = scalarSamples(hipTrack(Track::DSP_SOLKA_DAY_CHANGE));
    const Samples hourEnds = scalarSamples(hipTrack(Track::DSP_SOLKA_DAILY_HOURS));
    QCOMPARE(dayEnds.size(), days);
    if (days == 0) {
        QVERIFY(hourEnds.isEmpty());
        // No day vector, and kit statistics of nothing.
        QVERIFY(!p->calcDailyStats(kit()) || trackSamples(hipTrack(Track::DSP_SOLKA_DAILY_STAT)).isEmpty());
        // The kit statistics are written even without a day, as three zeros at sample number 1.
        QCOMPARE(trackSamples(hipTrack(SolkaKitStatistics::kKitStatisticsTrack)).value(1),
                 (QList<double> { 0.0, 0.0, 0.0 }));
        return;
    }
    // Milliseconds since the start at 64 samples a second. From 10:00 to 23:59:59 are 50399 s,
    // which gives 3225536.
    const auto sampleOf = [&start](const QDateTime& t) { return double(start.msecsTo(t) * 64 / 1000); };
    Samples expectedDays;
    // All days but the last end at 23:59:59, and their values count from 1.
    for (int d = 0; d < days - 1; ++d)
        expectedDays.insert(quint32(sampleOf(QDateTime(start.date().addDays(d), QTime(23, 59, 59)))), d + 1);
    // The last day ends with the recording and not at midnight: 10:00 to 08:00 is 79200 s, so day
    // 2 stands at 5068800.
    expectedDays.insert(quint32(sampleOf(stop)), days);
    QCOMPARE(dayEnds, expectedDays);
    // Every hour of the start day to the stop day, 0 for the hour ends before the start.
    QCOMPARE(hourEnds.size(), 24 * days);
    for (int h = 0; h < hourEnds.size(); ++h) {
        // Index 0 ends at 00:59:59 of the start day. With a start at 10:00 the indexes 0 to 9 hold
        // 0, and index 10 ends 3599 s after the start, at 230336.
        const QDateTime end = QDateTime(start.date(), QTime(0, 59, 59)).addSecs(3600 * h);
        QCOMPARE(hourEnds.value(quint32(h)), end > start ? sampleOf(end) : 0.0);
    }
}

void TestSolkaDailyStatistics::validMinutes_data()
{
    QTest::addColumn<QList<uint>>("dayEnds");
    QTest::addColumn<Samples>("values");
    QTest::addColumn<QList<double>>("minutes");
    // A day is cut into windows of this many samples, and a window with at least one value above 0
    // counts as 10 minutes. In the row aligned at the previous day end a border at 50000 + w parts
    // 86000 from 90000, which gives 20; windows counted from 0 would hold both in one.
    const uint w = SolkaDailyStatistics::kValidWindow;
    QTest::newRow("one value in a window") << QList<uint> { 3 * w } << Samples { { w + 500, 4.0 } }
                                           << QList<double> { 10 };
    QTest::newRow("zeros and negatives are not valid")
            << QList<uint> { 3 * w } << Samples { { 10, 0.0 }, { w + 10, -3.0 } } << QList<double> { 0 };
    // A second value in the same window adds nothing.
    QTest::newRow("two values, one window") << QList<uint> { 3 * w } << Samples { { 10, 1.0 }, { w - 10, 1.0 } }
                                            << QList<double> { 10 };
    // A value exactly on a border belongs to one window only, so the result is 10 and not 20.
    QTest::newRow("window ends before the next starts")
            << QList<uint> { 3 * w } << Samples { { w, 1.0 } } << QList<double> { 10 };
    // The second day's windows start at the first day's end, not on the first day's grid.
    QTest::newRow("aligned at the previous day end")
            << QList<uint> { 50000, 50000 + 2 * w } << Samples { { 86000, 1.0 }, { 90000, 1.0 } }
            << QList<double> { 0, 20 };
    // The first day's last window reaches past its end into the second day.
    QTest::newRow("last window past the day end")
            << QList<uint> { 50000, 50000 + 2 * w } << Samples { { 60000, 1.0 } } << QList<double> { 10, 10 };
}

// Calls the counting alone, with day ends given by the row, so they need not match the start and
// stop of the measurement.
void TestSolkaDailyStatistics::validMinutes()
{
    QFETCH(QList<uint>, dayEnds);
    QFETCH(Samples, values);
    QFETCH(QList<double>, minutes);
    makeKit(at(4, 8), at(6, 8));
    QVERIFY(m_fixture->addScalars(kHip, Track::DSP_SOLKA_COUNTS_RELEVANT, values));
    auto p = processor();
    SolkaDailyStatistics days(*p, kit(), hip());
    QVERIFY(days.countValidMinutesPerDay(dayEnds, Track::DSP_SOLKA_DAILY_STAT, Track::DSP_SOLKA_COUNTS_RELEVANT,
                                         Track::SOLKAValidCountsDayColumn));
    const Vectors daily = trackSamples(hipTrack(Track::DSP_SOLKA_DAILY_STAT));
    // A day without any valid minute still gets its vector, with 0 in this column.
    QCOMPARE(daily.keys(), dayEnds);
    QCOMPARE(column(daily, Track::SOLKAValidCountsDayColumn).values(), minutes);
    // A missing source writes nothing.
    QVERIFY(!days.countValidMinutesPerDay(dayEnds, Track::DSP_SOLKA_DAILY_STAT, 32985, 1));
}

// The three results are the counts minutes over 1440 for each day, the heart-rate minutes over the
// counts minutes, and the share of days with more than 100 counts minutes.
void TestSolkaDailyStatistics::kitStatistics_data()
{
    QTest::addColumn<QList<QList<double>>>("days");
    QTest::addColumn<QList<double>>("statistics");
    // Valid counts minutes and valid heart-rate minutes of each day.
    QTest::newRow("no days") << QList<QList<double>> {} << QList<double> { 0, 0, 0 };
    QTest::newRow("exactly 100 minutes is not a good day")
            << QList<QList<double>> { { 100, 50 } } << QList<double> { 100.0 / 1440, 0.5, 0 };
    // Valid minutes come in steps of 10, so 110 is the first number above the limit of 100 that
    // the counting can give.
    QTest::newRow("110 minutes is") << QList<QList<double>> { { 110, 110 } } << QList<double> { 110.0 / 1440, 1, 1 };
    // 360 + 720 + 0 are 1080 of 4320 minutes, a quarter. The heart rate has 600 of those 1080, and
    // two of the three days are above 100.
    QTest::newRow("a quarter of three days")
            << QList<QList<double>> { { 360, 300 }, { 720, 300 }, { 0, 0 } } << QList<double> { 0.25, 600.0 / 1080, 2.0 / 3 };
    // The heart-rate ratio would divide by 0 counts minutes here and has to come out as 0.
    QTest::newRow("no counts") << QList<QList<double>> { { 0, 300 }, { 0, 20 } } << QList<double> { 0, 0, 0 };
    // Fractions are cut off with each day added: 100.5 and 100.9 give 200 and not 201, and 10.7
    // twice gives 20. The limit for a good day is compared before the cut, as 100.5 and 100.9 both
    // pass it.
    QTest::newRow("sums are whole minutes")
            << QList<QList<double>> { { 100.5, 10.7 }, { 100.9, 10.7 } } << QList<double> { 200.0 / 2880, 20.0 / 200, 1 };
}

// Writes day vectors with only the two columns that matter set, and takes the statistics from them
// without running the earlier analyses.
void TestSolkaDailyStatistics::kitStatistics()
{
    QFETCH(QList<QList<double>>, days);
    QFETCH(QList<double>, statistics);
    makeKit(at(4, 8), at(6, 8));
    Vectors daily;
    for (int d = 0; d < days.size(); ++d) {
        QList<double> vector = QVector<double>(kDayVectorSize, 0.0).toList();
        vector[Track::SOLKAValidCountsDayColumn] = days.at(d).at(0);
        vector[Track::SOLKAValidHRPerDayColumn] = days.at(d).at(1);
        // 5529600 is 86400 s at 64 samples a second, so the vectors lie one day apart.
        daily.insert(uint(1000 + d * 5529600), vector);
    }
    // Makes the track even for the row without days, where there is no vector to add.
    m_fixture->track(kHip, Track::DSP_SOLKA_DAILY_STAT);
    QVERIFY(m_fixture->addVectors(kHip, Track::DSP_SOLKA_DAILY_STAT, daily));
    SolkaDailyStatistics::kitStatistics(hip());
    const Vectors stats = trackSamples(hipTrack(SolkaKitStatistics::kKitStatisticsTrack));
    // The statistics are one vector at sample number 1, which is where the other tests look for
    // them.
    QCOMPARE(stats.keys(), QList<uint> { 1 });
    QCOMPARE(stats.value(1).size(), 3);
    // qFuzzyCompare() cannot compare with 0, and several expected values are 0, so 1 is added to
    // both sides.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(qFuzzyCompare(1.0 + stats.value(1).at(i), 1.0 + statistics.at(i)),
                 qPrintable(QString::number(stats.value(1).at(i))));
}

// Runs the four last analyses by hand on 60 hours of results and checks the day vectors, the
// hourly tracks and the kit statistics against sums over the tracks they are made from.
void TestSolkaDailyStatistics::threeDays()
{
    // From 06:00 of one day to 18:00 two days later: three days.
    const QDateTime start = at(4, 6);
    const QDateTime stop = at(6, 18);
    makeKit(start, stop);
    const quint32 minutes = quint32(start.secsTo(stop) / 60);
    QVERIFY(SolkaProfiles::analysisResults(*m_fixture, kHip, minutes));
    auto p = processor();
    // The order matters: the day statistics read the minute vectors, the minutes per class and the
    // day ends, which the three calls before write.
    QVERIFY(p->calcOneMinuteAverages(kit(), true));
    QVERIFY(p->calcMinutesPerActivityClass(kit()));
    QVERIFY(p->calcDayChange(kHip));
    QVERIFY(p->calcDailyStats(kit()));

    // The day ends are the grid for all day sums below.
    const QList<uint> grid = scalarSamples(hipTrack(Track::DSP_SOLKA_DAY_CHANGE)).keys();
    QCOMPARE(grid.size(), 3);
    const Vectors daily = trackSamples(hipTrack(Track::DSP_SOLKA_DAILY_STAT));
    QCOMPARE(daily.keys(), grid);
    for (const QList<double>& day : daily)
        QCOMPARE(day.size(), kDayVectorSize);

    // The day sums from the input and minute tracks.
    const auto source = [this](quint16 id) { return scalarSamples(hipTrack(id)); };
    const Vectors hot = trackSamples(hipTrack(Track::DSP_SOLKA_ACTIVITY_CLASS));
    const Vectors spent = trackSamples(hipTrack(Track::DSP_SOLKA_PAEE_PER_ACTIVITY));
    QCOMPARE(column(daily, Track::SOLKAdistancePerDayColumn), downSampled(grid, source(Track::DSP_SOLKA_DISTANCE_PER_2S), 0, false));
    QCOMPARE(column(daily, Track::SOLKAPaeePerDayColumn), downSampled(grid, source(Track::DSP_SOLKA_PAEE_AC_DEP), 0, false));
    QCOMPARE(column(daily, Track::SOLKATotaleePerDayColumn), downSampled(grid, source(Track::DSP_SOLKA_TOTAL_EE), 0, false));
    QCOMPARE(column(daily, Track::SOLKATotalInclinationColumn), downSampled(grid, source(32992), 0, false));
    QCOMPARE(column(daily, Track::SOLKATotalDeclinationColumn), downSampled(grid, source(32993), 0, false));
    double classMinutes = 0.0;
    for (int k = 0; k < 9; ++k) {
        // The class vectors hold a 1 at the minute's class, so summing one component over a day
        // counts the minutes in that class.
        const Samples minutesOfK = downSampled(grid, column(hot, k), 0, false);
        QCOMPARE(column(daily, Track::SOLKAActivityClass0PerDayColumn + k), minutesOfK);
        // Minutes of other classes have 0 in this component. Taking only values above 0 makes this
        // the mean energy of the minutes spent in the class.
        QCOMPARE(column(daily, Track::SOLKAAvgPAEEperActivityClass0PerDayColumn + k),
                 downSampled(grid, column(spent, k), 1, true));
        QCOMPARE(column(daily, Track::SOLKASumPAEEperActivityClass0PerDayColumn + k),
                 downSampled(grid, column(spent, k), 0, true));
        for (double m : minutesOfK)
            classMinutes += m;
    }
    // Every minute but the very last one (which only closes its day) is in one class.
    QCOMPARE(classMinutes, double(minutes - 1));
    // A recorded day must have some valid minutes, and no more than a day holds.
    for (const QList<double>& day : daily) {
        QVERIFY(day.at(Track::SOLKAValidCountsDayColumn) > 0.0);
        QVERIFY(day.at(Track::SOLKAValidCountsDayColumn) <= 1440.0);
        QVERIFY(day.at(Track::SOLKAValidHRPerDayColumn) > 0.0);
    }

    // Hourly values for every hour after the first of the start day to the end of the stop day.
    const Samples distances = scalarSamples(hipTrack(Track::DSP_SOLKA_DISTANCE_PER_HOUR));
    const Samples countsShares = scalarSamples(hipTrack(SolkaKitStatistics::kActivityRatioPerHourTrack));
    const Samples heartRateShares = scalarSamples(hipTrack(SolkaKitStatistics::kValidHeartRatePerHourTrack));
    // Three days have 72 hour ends, and the 71 intervals between them each give a value.
    QCOMPARE(distances.size(), 3 * 24 - 1);
    QCOMPARE(countsShares.keys(), distances.keys());
    QCOMPARE(heartRateShares.keys(), distances.keys());
    double hourlyDistance = 0.0;
    for (double d : distances)
        hourlyDistance += d;
    double minuteDistance = 0.0;
    for (double d : column(trackSamples(hipTrack(Track::DSP_SOLKA_60S_STAT)), SolkaMinuteStatistics::DistanceComponent))
        minuteDistance += d;
    QVERIFY(minuteDistance > 0.0);
    // The same distance added up by hours and by minutes; only the order of the additions may make
    // a difference, so the comparison is not exact.
    QVERIFY(qFuzzyCompare(hourlyDistance, minuteDistance));
    // Asks for at least one hour that is covered in part, which shares of only 0 or 1 would not
    // show.
    bool someCoverage = false;
    for (const Samples* shares : { &countsShares, &heartRateShares }) {
        for (double share : *shares) {
            QVERIFY(share >= 0.0 && share <= 1.0);
            someCoverage = someCoverage || (share > 0.0 && share < 1.0);
        }
    }
    QVERIFY(someCoverage);
    // Before the start (00:00 to 06:00) nothing was recorded.
    QCOMPARE(distances.value(1), 0.0);
    // Index 8 ends at 08:59:59, well after the start at 06:00.
    QVERIFY(distances.value(8) > 0.0);

    // The kit ratios are fractions.
    const QList<double> stats = trackSamples(hipTrack(SolkaKitStatistics::kKitStatisticsTrack)).value(1);
    QCOMPARE(stats.size(), 3);
    double counted = 0.0;
    double heartRate = 0.0;
    for (const QList<double>& day : daily) {
        counted += day.at(Track::SOLKAValidCountsDayColumn);
        heartRate += day.at(Track::SOLKAValidHRPerDayColumn);
    }
    // The first ratio divides by all three days in full, although the first starts at 06:00 and
    // the last stops at 18:00, so it stays below 1.
    QVERIFY(qFuzzyCompare(stats.at(0), counted / (3 * 1440.0)));
    QVERIFY(stats.at(0) > 0.0 && stats.at(0) < 1.0);
    QVERIFY(qFuzzyCompare(stats.at(1), heartRate / counted));
    // All three days have more than 100 valid counts minutes.
    QCOMPARE(stats.at(2), 1.0);
}

// Two runs through startProcessKit() must leave equal tracks, and a third on changed input must
// leave nothing of the first two in the kit statistics, in memory or on disk.
void TestSolkaDailyStatistics::rerunGivesTheSameTracks()
{
    // Eight hours across midnight. Within a single calendar day there would be no day ends, and
    // the day tracks would be empty.
    const QDateTime start = at(4, 20);
    const QDateTime stop = at(5, 4);
    makeKit(start, stop);
    QVERIFY(SolkaProfiles::analysisResults(*m_fixture, kHip, quint32(start.secsTo(stop) / 60)));
    QVERIFY(m_fixture->save());
    const QList<quint16> results { Track::DSP_SOLKA_60S_STAT,        Track::DSP_SOLKA_ACTIVITY_CLASS,
                                   Track::DSP_SOLKA_PAEE_PER_ACTIVITY, Track::DSP_SOLKA_DAY_CHANGE,
                                   Track::DSP_SOLKA_DAILY_HOURS,      Track::DSP_SOLKA_DISTANCE_PER_HOUR,
                                   SolkaKitStatistics::kActivityRatioPerHourTrack,
                                   SolkaKitStatistics::kValidHeartRatePerHourTrack,
                                   Track::DSP_SOLKA_DAILY_STAT,       SolkaKitStatistics::kKitStatisticsTrack };
    QMap<quint16, Vectors> first;
    for (int run = 0; run < 2; ++run) {
        auto p = processor();
        p->startProcessKit(true, Helper::toHex(kKit));
        // The pools are waited for first and the posted events delivered afterwards, so events
        // posted by the workers are included before the state and the tracks are read.
        waitForPools();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(kit()->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_PROCESSED));
        for (quint16 id : results) {
            const Vectors samples = trackSamples(hipTrack(id));
            // Two empty tracks would compare as equal, so each result must hold something in both
            // runs.
            QVERIFY2(!samples.isEmpty(), qPrintable(QString::number(id)));
            if (run == 0)
                first.insert(id, samples);
            else
                QCOMPARE(samples, first.value(id));
        }
    }
    // The second run has replaced the one vector and not added another.
    QCOMPARE(trackSamples(hipTrack(SolkaKitStatistics::kKitStatisticsTrack)).size(), 1);

    // A run on changed inputs: the stored kit statistics are this run's alone, the earlier run's
    // do not come back when the track is read from disk again.
    hipTrack(SolkaDailyStatistics::kHeartRateInterpolatedTrack)->clearSamples();
    auto p = processor();
    p->startProcessKit(true, Helper::toHex(kKit));
    settleProcessing();
    const QList<double> now = trackSamples(hipTrack(SolkaKitStatistics::kKitStatisticsTrack)).value(1);
    QCOMPARE(now.size(), 3);
    // Without heart rates the second ratio drops to 0, while the first still has the counts.
    QCOMPARE(now.at(1), 0.0);
    QVERIFY(now.at(0) > 0.0);
    // A separate track object, owned here, that finds its data by track id, measurement id and
    // device serial. It shares no samples with the track in memory, so what it loads is what was
    // stored.
    std::unique_ptr<Track> stored(Track::createFromId(SolkaKitStatistics::kKitStatisticsTrack));
    stored->setMeasurementId(m_fixture->get()->getId());
    stored->setDeviceSerial(kHip);
    QVERIFY(stored->loadFromDisk());
    // The whole range of sample numbers, so that a vector left at any other number would show up
    // as well.
    const auto pairs = stored->getVectorSamplePairs(0, 0xFFFFFFFFu);
    QCOMPARE(pairs.first, QList<uint> { 1 });
    QCOMPARE(pairs.second.value(0), now);
}

// The only test here that runs the plain SolkaProcessor, with none of the earlier analyses
// replaced. It reads the results through SolkaKitStatistics and checks sizes and totals rather
// than single values.
void TestSolkaDailyStatistics::wholeKitRunReadByTheScreens()
{
    // 24 hours from 06:00: two calendar days.
    const QDateTime start(QDate(2026, 5, 4), QTime(6, 0), Qt::LocalTime);
    // A fixture of its own, local to the test, so m_fixture stays empty and cleanup() has nothing
    // to free.
    FixtureMeasurement fixture(0x6b00, FixtureMeasurement::kSolkaType, start, start.addSecs(24 * 3600));
    SolkaKitFixture kitFixture = uploadedSolkaKit(kDayKit, QStringLiteral("day kit"), kDayHip, kDayBackpack);
    kitFixture.age = 30;
    kitFixture.weight = 80;
    kitFixture.height = 180;
    QVERIFY(SolkaProfiles::recordedKit(fixture, kitFixture, 24, false, false));
    QVERIFY(fixture.save());
    Measurement* measurement = fixture.get();
    auto* kit = qobject_cast<SolkaKit*>(measurement->getKit(kDayKit));
    QVERIFY(kit);

    SolkaProcessor processor;
    processor.setMeasurement(measurement);
    processor.startProcessKit(false, Helper::toHex(kDayKit));
    // The kit state, the tracks and the statistics below are read only after the processing has
    // settled.
    settleProcessing();
    QCOMPARE(kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), int(SolkaKit::STATE_PROCESSED));
    QCOMPARE(kit->getValue(SolkaProcessor::kProcessorId), 1.011);

    TrackList* hip = measurement->getDeviceTrackList(kDayHip);
    // Takes the place of the member of the same name, which reads m_fixture and the other hip
    // serial.
    const auto hipTrack = [hip](quint16 id) { return hip->hasTrack(id) ? hip->getTrack(id, false) : nullptr; };
    const SolkaKitStatistics statistics(measurement);

    const QStringList ratios = statistics.kitStats(kit);
    QCOMPARE(ratios.size(), 3);
    for (const QString& ratio : ratios) {
        bool number = false;
        const double value = ratio.toDouble(&number);
        QVERIFY2(number, qPrintable(ratio));
        QVERIFY(value >= 0.0);
    }

    // Hour index h (from 1) ends at hh:59:59 of the start day: the recording covers day 1's hours
    // from 06:00 and day 2's up to 06:00.
    for (int day = 1; day <= 2; ++day) {
        // Day 1 has the 18 hours from 06:00 to midnight, day 2 the 6 hours up to 06:00.
        const QJsonObject distances = statistics.distanceHours(kDayHip, day).value("distances").toObject();
        QVERIFY2(distances.size() >= (day == 1 ? 18 : 6), qPrintable(QString::number(distances.size())));
    }
    QCOMPARE(statistics.distanceHours(kDayHip, 0).value("distances").toObject().size(), 24);

    const int dayVectors = trackSamples(hipTrack(Track::DSP_SOLKA_DAILY_STAT)).size();
    // 24 hours from 06:00 touch two calendar days, so there cannot be more vectors than that.
    QVERIFY(dayVectors <= 2);
    if (hipTrack(Track::DSP_SOLKA_HEARTRATE_AVG_2s)) {
        const QJsonObject summary = statistics.activitiesSummary(kit);
        // One entry per day and the totals.
        QCOMPARE(summary.value("data").toObject().size(), dayVectors + 1);
    }

    // The sample number at the end of the recording, so the histogram covers all of it.
    const uint last = fixture.sampleAt(start.addSecs(24 * 3600));
    const QJsonObject zones = statistics.hrZonesHistogram(kDayKit, 0, last);
    double counted = 0.0;
    for (const QJsonValue& count : zones)
        counted += count.toDouble();
    // Each sample of the zones track must be counted in exactly one zone, so the counts add up to
    // the number of samples.
    QCOMPARE(counted, double(scalarSamples(hipTrack(Track::DSP_SOLKA_HR_ZONES)).size()));
}

// Written out in place of a QTest main macro because the time zone has to be set before the
// application object and the first local date-time.
int main(int argc, char** argv)
{
    // Day ends are local date-times: a fixed rule, so that no zone database is needed.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library take over the changed TZ. The rule is one hour ahead of UTC, with summer
    // time from the last Sunday in March to the last Sunday in October.
    tzset();
    QCoreApplication app(argc, argv);
    TestSolkaDailyStatistics test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_solkadailystatistics.moc"
