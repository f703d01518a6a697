// SOLKA kit statistics read from the processed tracks of a measurement: the daily summary with its
// heart-rate extremes and day keys, the hourly values of one day and of the average day, the
// heart-rate histogram and zones, the kit statistics, the personal values, bad input, and that no
// call leaves a chunk pinned.
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "helper.h"
#include "measurement.h"
#include "solkakit.h"
#include "solkakitmodel.h"
#include "solkakitstatistics.h"
#include "testenv.h"
#include "track.h"
#include "trackchunk.h"
#include "tracklist.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <time.h>

namespace {

// The serial of the only sensor each fixture gets. Track lookups go by this number, while a kit
// refers to it as hex text in its hip serial attribute.
constexpr quint64 kHip = 0x41b0;
constexpr quint64 kKitId = 0x5a1;
// Upper end for a range that takes in the whole measurement: the largest sample number a uint can
// hold, so no sample lies behind it.
constexpr uint kAll = std::numeric_limits<uint>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Samples of the averaged heart rate stand 2 s apart.
constexpr quint32 kTwoSeconds = 2 * FixtureMeasurement::kSolkaRate;
// Number of components in one vector of the daily statistics track. The summary must give as many
// labels and units, which dayKeysFollowLocalNoon() checks.
constexpr int kDailyColumns = 34;

using Values = QList<double>;
using Bins = QMap<QString, double>;

// Builds a date in 2026 in local time. Its UTC value depends on the TZ rule that main() sets, so
// noon on 27 March is 11:00 UTC and noon on 29 March is 10:00 UTC.
QDateTime local(int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second));
}

// A daily vector whose column k holds k + day / 10.
QList<double> dailyVector(int day)
{
    // The whole part names the column and the tenth names the day, so a value read from the wrong
    // place shows at once: column 33 on day 4 is 33.4, column 2 on day 1 is 2.1.
    QList<double> vector;
    for (int k = 0; k < kDailyColumns; ++k)
        vector.append(k + day / 10.0);
    return vector;
}

QMap<QString, double> numbers(const QJsonObject& object)
{
    QMap<QString, double> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), it.value().toDouble());
    return map;
}

// Hourly values keyed "0", "1", ... in order.
QMap<QString, double> keyed(const Values& values)
{
    // The map sorts its keys as text, so "10" comes before "2". That does no harm, because results
    // are compared key by key and not by position.
    QMap<QString, double> map;
    for (int i = 0; i < values.size(); ++i)
        map.insert(QString::number(i), values.at(i));
    return map;
}

// Calls valueAt with 0 to count - 1. For hourly tracks, index i therefore stands for hour i + 1 of
// the measurement, and i / 24 is the day counted from 0.
Values series(int count, const std::function<double(int)>& valueAt)
{
    Values values;
    for (int i = 0; i < count; ++i)
        values.append(valueAt(i));
    return values;
}

// The key sets must match exactly, so a missing or extra hour or bin fails even if its value would
// be 0. Only the values get a tolerance of 1e-9, which absorbs the rounding of sums and quotients
// such as 1.0 / 3.
bool fuzzyEqual(const QMap<QString, double>& got, const QMap<QString, double>& expected)
{
    if (got.keys() != expected.keys())
        return false;
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (std::abs(got.value(it.key()) - it.value()) > 1e-9)
            return false;
    }
    return true;
}

// Text for the failure message: fuzzyEqual() only returns a bool, so QVERIFY2 needs the actual
// values spelled out to be of use.
QString describe(const QMap<QString, double>& map)
{
    QStringList parts;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        parts.append(it.key() + "=" + QString::number(it.value()));
    return parts.join(", ");
}

// Both are globals because a Qt message handler is a plain function without an object to carry
// state. zones() resets the counter and fills in the handler before each use.
int g_skipLines = 0;
QtMessageHandler g_previousHandler = nullptr;

// Counts the log lines of category vn.Data that mention "skipped" and passes every message on, so
// the test log stays complete. It calls g_previousHandler without a check, so it may only be
// installed by code that stores the handler it replaces, as zones() does.
void countSkipLines(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (qstrcmp(context.category, "vn.Data") == 0 && text.contains(QLatin1String("skipped")))
        ++g_skipLines;
    g_previousHandler(type, context, text);
}

}

// Qt Test runs the private slots in the order of their declaration, initTestCase() first. A slot
// ending in _data supplies the rows for the slot of the same name, which then runs once per row.
// The tests share only the environment and the id counter: each one builds its own measurement, so
// none depends on what another left behind.
class TestSolkaKitStatistics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void heartRateExtremes_data();
    void heartRateExtremes();
    void dayKeysFollowLocalNoon();
    void averageTotalsWeighTheirMinutes_data();
    void averageTotalsWeighTheirMinutes();
    void hoursOfOneDay();
    void averageDay_data();
    void averageDay();
    void histogram_data();
    void histogram();
    void histogramRanges();
    void zones_data();
    void zones();
    void kitStatistics_data();
    void kitStatistics();
    void personalValues();
    void badInputGivesEmptyResults();
    void everyCallReleasesItsChunks();
    void bothKitModelsGiveThem();

private:
    // A measurement of its own id with the SOLKA kit kKitId on the hip sensor kHip.
    std::unique_ptr<FixtureMeasurement> measurement(const QDateTime& start, const QDateTime& stop);
    // Fetches the kit that the measurement holds, not the local one that measurement() built it
    // from. Attributes set on the result are therefore the ones the statistics see. It is null if
    // the measurement has no such kit or the kit is of another type.
    SolkaKit* kitOf(FixtureMeasurement& m) const;

    TestEnv m_env;
    // Raised before each use, so the first measurement gets 0x50a1 and no two tests work on the
    // same id.
    quint64 m_nextId = 0x50a0;
};

// Runs once before the tests. If a check in here fails, Qt Test does not run the other tests,
// which is wanted: without the environment or the time zone rule their results would mean nothing.
void TestSolkaKitStatistics::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Turns off debug output and the warnings of vn.Chunk only. The vn.Data warnings have to stay
    // on, because zones() counts them.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nvn.Chunk.warning=false"));
    Helper::instance().setSetting("selectedApp", 1);
    EditionKits::install();
    // The zone rule must hold here, or every day key below would be off.
    QCOMPARE(local(3, 27, 12).offsetFromUtc(), 3600);
    // The two dates lie on either side of the change on 29 March: one hour ahead of UTC before it,
    // two hours after it. A zone without summer time would pass one of these checks at most.
    QCOMPARE(local(3, 29, 12).offsetFromUtc(), 7200);
}

// Creates the fixture with one sensor and one kit but no tracks. The tests add the tracks they
// need and then call save() before they read statistics.
std::unique_ptr<FixtureMeasurement> TestSolkaKitStatistics::measurement(const QDateTime& start, const QDateTime& stop)
{
    auto m = std::make_unique<FixtureMeasurement>(++m_nextId, FixtureMeasurement::kSolkaType, start, stop);
    m->measurement->addDevice(kHip);
    SolkaKit kit(kKitId);
    // Ties the kit to the sensor. The summary, the zones and the kit statistics are asked for by
    // kit, while their tracks lie under the serial kHip.
    kit.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(kHip));
    m->measurement->createKitForDevice(&kit);
    return m;
}

SolkaKit* TestSolkaKitStatistics::kitOf(FixtureMeasurement& m) const
{
    return qobject_cast<SolkaKit*>(m.measurement->getKit(kKitId));
}

// ---- daily summary --------------------------------------------------------------------------------------

void TestSolkaKitStatistics::heartRateExtremes_data()
{
    QTest::addColumn<Values>("firstDay");
    QTest::addColumn<Values>("secondDay");
    QTest::addColumn<QString>("restingRate");
    // The user's resting rate as the kit attribute stores it, as text. Where it is empty, the
    // default of 57 applies.
    QTest::addColumn<QStringList>("minima");
    QTest::addColumn<QStringList>("maxima");
    // The minimum and maximum over both days. A day whose minimum is "0" must not pull the overall
    // minimum down to 0.
    QTest::addColumn<double>("totalMin");
    QTest::addColumn<double>("totalMax");
    QTest::newRow("no valid heart rate on any day")
            << Values { 0, 0 } << Values { 0 } << "" << QStringList { "0", "0" } << QStringList { "0", "0" } << 0.0
            << 0.0;
    // The second day's 48 lies below the resting rate and is raised to 57. The first day has only
    // zeros, so it reports "0" for both and the overall minimum is 57, not 0.
    QTest::newRow("a day without heart rate leaves the overall minimum alone")
            << Values { 0, 0, 0 } << Values { 48, 90 } << "57" << QStringList { "0", "57" }
            << QStringList { "0", "90" } << 57.0 << 90.0;
    // The first day's 61.25 is above 57 and stays as it is. The second day contains a 0 and
    // reports it as its minimum, yet its maximum is 120.5. The overall minimum comes from the
    // first day alone.
    QTest::newRow("a minimum above the resting rate is kept")
            << Values { 61.25, 70 } << Values { 0, 120.5 } << "57" << QStringList { "61.25", "0" }
            << QStringList { "70", "120.5" } << 61.25 << 120.5;
    // The kit has no resting rate of its own, so 48 is raised to the default 57. The second day
    // has no samples at all and must look just like a day of zeros.
    QTest::newRow("the default resting rate, and a day without samples")
            << Values { 48, 60 } << Values {} << "" << QStringList { "57", "0" } << QStringList { "60", "0" }
            << 57.0 << 60.0;
    // Only minima are raised: on the first day 62 becomes 65 while the maximum stays 64, so a
    // minimum may exceed the maximum. The second day's 70 is above 65 and is kept.
    QTest::newRow("a user resting rate raises the minimum")
            << Values { 62, 64 } << Values { 70 } << "65" << QStringList { "65", "70" } << QStringList { "64", "70" }
            << 65.0 << 70.0;
}

void TestSolkaKitStatistics::heartRateExtremes()
{
    QFETCH(Values, firstDay);
    QFETCH(Values, secondDay);
    QFETCH(QString, restingRate);
    QFETCH(QStringList, minima);
    QFETCH(QStringList, maxima);
    QFETCH(double, totalMin);
    QFETCH(double, totalMax);
    // Starts and stops in the middle of a day, so neither day is complete. The day keys must be
    // local noon all the same.
    auto m = measurement(local(1, 12, 8), local(1, 13, 18));
    kitOf(*m)->setKitAttribute(SolkaKit::ATTR_RESTING_HR_USER, restingRate);
    // Each day's values start at a fixed local time, 9:00 on the first day and 6:00 on the second,
    // and follow 2 s apart. All of them lie before the daily vector that closes their day.
    QMap<quint32, double> heartRate;
    for (int i = 0; i < firstDay.size(); ++i)
        heartRate.insert(m->sampleAt(local(1, 12, 9)) + quint32(i) * kTwoSeconds, firstDay.at(i));
    for (int i = 0; i < secondDay.size(); ++i)
        heartRate.insert(m->sampleAt(local(1, 13, 6)) + quint32(i) * kTwoSeconds, secondDay.at(i));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, heartRate));
    // One vector per day, placed at the day's last second or, on the last day, at the end of the
    // measurement. The summary gets its days from these.
    QVERIFY(m->addVectors(kHip, Track::DSP_SOLKA_DAILY_STAT,
                          { { m->sampleAt(local(1, 12, 23, 59, 59)), dailyVector(1) },
                            { m->sampleAt(local(1, 13, 18)), dailyVector(2) } }));
    QVERIFY(m->save());

    const QJsonObject summary = SolkaKitStatistics(m->measurement.get()).activitiesSummary(kitOf(*m));
    const QJsonObject extremes = summary.value("hrMinMax").toObject();
    const QStringList days { QString::number(local(1, 12, 12).toSecsSinceEpoch()),
                             QString::number(local(1, 13, 12).toSecsSinceEpoch()) };
    // QJsonObject returns its keys sorted. The time stamps have equal length and start with
    // digits, so they come in order of time with "totals" behind them.
    QCOMPARE(extremes.keys(), QStringList(days + QStringList { "totals" }));
    for (int d = 0; d < 2; ++d) {
        // The values per day are strings in the JSON and the totals are numbers. toString() gives
        // an empty text for a number, so this comparison also fixes the type.
        QCOMPARE(extremes.value(days.at(d)).toObject().value("min").toString(), minima.at(d));
        QCOMPARE(extremes.value(days.at(d)).toObject().value("max").toString(), maxima.at(d));
    }
    QCOMPARE(extremes.value("totals").toObject().value("min").toDouble(), totalMin);
    QCOMPARE(extremes.value("totals").toObject().value("max").toDouble(), totalMax);
}

void TestSolkaKitStatistics::dayKeysFollowLocalNoon()
{
    // Over the change to summer time in the night to 29 March.
    auto m = measurement(local(3, 27, 10), local(3, 30, 10));
    // Four calendar days: the first starts at 10:00, the last ends at 10:00, and the two between
    // are full. The one on 29 March is only 23 hours long.
    QVERIFY(m->addVectors(kHip, Track::DSP_SOLKA_DAILY_STAT,
                          { { m->sampleAt(local(3, 27, 23, 59, 59)), dailyVector(1) },
                            { m->sampleAt(local(3, 28, 23, 59, 59)), dailyVector(2) },
                            { m->sampleAt(local(3, 29, 23, 59, 59)), dailyVector(3) },
                            { m->sampleAt(local(3, 30, 10)), dailyVector(4) } }));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, { { 0, 80.0 } }));
    QVERIFY(m->save());

    const QJsonObject summary = SolkaKitStatistics(m->measurement.get()).activitiesSummary(kitOf(*m));
    // The expected keys are built from UTC times, so that they do not pass through the same local
    // time conversion that is under test.
    const auto utcNoon = [](int day, int hour) {
        return QString::number(QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::UTC).toSecsSinceEpoch());
    };
    // Local noon is 11:00 UTC up to 28 March and 10:00 UTC from 29 March on. Adding 24 hours to
    // the previous key would miss the last two days by one hour.
    const QStringList keys { utcNoon(27, 11), utcNoon(28, 11), utcNoon(29, 10), utcNoon(30, 10) };
    const QJsonObject data = summary.value("data").toObject();
    QCOMPARE(data.keys(), QStringList(keys + QStringList { "totals" }));
    QCOMPARE(summary.value("samples").toObject().keys(), keys);

    // The sample range of the short day. From midnight to midnight are 23 hours, so a range
    // computed with 24 hours would reach into 30 March.
    const QJsonObject summerDay = summary.value("samples").toObject().value(keys.at(2)).toObject();
    const qint64 from = summerDay.value("from").toString().toLongLong();
    const qint64 to = summerDay.value("to").toString().toLongLong();
    QCOMPARE(to - from, qint64(23) * 3600 * FixtureMeasurement::kSolkaRate);
    // The measurement begins at 10:00, after that day's midnight. The range of the first day has
    // to start at sample 0 and not at a negative number.
    QCOMPARE(summary.value("samples").toObject().value(keys.at(0)).toObject().value("from").toString(),
             QStringLiteral("0"));

    // Columns per day, their labels and totals.
    QCOMPARE(data.value(keys.at(3)).toObject().value("33").toDouble(), 33.4);
    QCOMPARE(summary.value("labels").toObject().size(), kDailyColumns);
    // Compares with the name the track type itself defines, so the test does not repeat the text.
    QCOMPARE(summary.value("labels").toObject().value("29").toString(),
             std::unique_ptr<Track>(Track::createFromId(Track::DSP_SOLKA_DAILY_STAT))->getComponentName(29));
    // Needed because the comparison above would also hold if both names were empty.
    QVERIFY(!summary.value("labels").toObject().value("29").toString().isEmpty());
    // Each column's unit as the file has it, for the screens to show.
    QCOMPARE(summary.value("units").toObject().size(), kDailyColumns);
    QCOMPARE(summary.value("units").toObject().value("2").toString(), QStringLiteral("min/class"));
    QCOMPARE(summary.value("units").toObject().value("11").toString(), QStringLiteral("kJ/min"));
    // Column 2 holds 2.1, 2.2, 2.3 and 2.4 on the four days, which add up to 9.0.
    QCOMPARE(data.value("totals").toObject().value("2").toDouble(), 4 * 2 + 1.0);
}

void TestSolkaKitStatistics::averageTotalsWeighTheirMinutes_data()
{
    // Two days of activity class 3: its minutes (column 5), its average PAEE (column 14) and its
    // PAEE sum (column 23) on each day.
    QTest::addColumn<Values>("minutes");
    QTest::addColumn<Values>("averages");
    // Text, because the total of an average is a number if the class has minutes and a dash if it
    // has none.
    QTest::addColumn<QString>("averageTotal");
    QTest::addColumn<double>("minutesTotal");
    QTest::newRow("equal averages") << Values { 30, 90 } << Values { 1.2, 1.2 } << "1.2" << 120.0;
    // (30 * 1.0 + 90 * 2.0) / 120 = 1.75. The plain mean of the two days would be 1.5.
    QTest::newRow("weighted by minutes") << Values { 30, 90 } << Values { 1.0, 2.0 } << "1.75" << 120.0;
    // The day with 0 minutes has no weight: 60 * 1.5 / 60 = 1.5. Counting both days equally would
    // give 0.75.
    QTest::newRow("a day without the class") << Values { 0, 60 } << Values { 0.0, 1.5 } << "1.5" << 60.0;
    // With 0 minutes in total there is nothing to divide by. The average becomes a dash, while the
    // total of the minutes is still the number 0.
    QTest::newRow("never measured") << Values { 0, 0 } << Values { 0.0, 0.0 } << "\u2013" << 0.0;
}

void TestSolkaKitStatistics::averageTotalsWeighTheirMinutes()
{
    QFETCH(Values, minutes);
    QFETCH(Values, averages);
    QFETCH(QString, averageTotal);
    QFETCH(double, minutesTotal);
    constexpr int kClass = 3;
    // The three columns of one class lie at the same offset in their blocks. Adding the class to
    // each block's first column gives 5, 14 and 23.
    const int minutesColumn = Track::SOLKAActivityClass0PerDayColumn + kClass;
    const int averageColumn = Track::SOLKAAvgPAEEperActivityClass0PerDayColumn + kClass;
    const int sumColumn = Track::SOLKASumPAEEperActivityClass0PerDayColumn + kClass;
    auto m = measurement(local(5, 4, 8), local(5, 5, 20));
    QMap<quint32, QList<double>> days;
    for (int d = 0; d < 2; ++d) {
        // Every other column stays 0, so a value taken from a neighbouring class shows up as a
        // wrong total.
        QList<double> vector = QVector<double>(kDailyColumns, 0.0).toList();
        vector[minutesColumn] = minutes.at(d);
        vector[averageColumn] = averages.at(d);
        vector[sumColumn] = minutes.at(d) * averages.at(d);
        days.insert(m->sampleAt(local(5, 4 + d, 23, 59, 59)), vector);
    }
    QVERIFY(m->addVectors(kHip, Track::DSP_SOLKA_DAILY_STAT, days));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, { { 0, 80.0 } }));
    QVERIFY(m->save());

    const QJsonObject totals = SolkaKitStatistics(m->measurement.get())
                                       .activitiesSummary(kitOf(*m)).value("data").toObject().value("totals").toObject();
    const QJsonValue average = totals.value(QString::number(averageColumn));
    // Brings both forms to text. QString::number() writes six significant digits, which hides the
    // rounding error of a weighted mean such as 1.2.
    const QString shown = average.isString() ? average.toString() : QString::number(average.toDouble());
    QCOMPARE(shown, averageTotal);
    // Minutes and sums stay sums.
    QCOMPARE(totals.value(QString::number(minutesColumn)).toDouble(), minutesTotal);
    QCOMPARE(totals.value(QString::number(sumColumn)).toDouble(),
             minutes.at(0) * averages.at(0) + minutes.at(1) * averages.at(1));
}

// ---- hourly values ----------------------------------------------------------------------------------------

void TestSolkaKitStatistics::hoursOfOneDay()
{
    auto m = measurement(local(2, 2, 0), local(2, 5, 0));
    // Three full days of hours, where hour h has the distance h. The ratio tracks hold h / 100 and
    // 1 - h / 100, so hour 25 has 0.25 and 0.75 and swapped tracks would be noticed.
    QVERIFY(m->addHours(kHip, Track::DSP_SOLKA_DISTANCE_PER_HOUR, series(72, [](int i) { return i + 1.0; })));
    QVERIFY(m->addHours(kHip, SolkaKitStatistics::kValidHeartRatePerHourTrack,
                        series(72, [](int i) { return (i + 1) / 100.0; })));
    QVERIFY(m->addHours(kHip, SolkaKitStatistics::kActivityRatioPerHourTrack,
                        series(72, [](int i) { return 1.0 - (i + 1) / 100.0; })));
    QVERIFY(m->save());
    SolkaKitStatistics statistics(m->measurement.get());

    // Day 2 is hours 25 to 48.
    const QJsonObject day = statistics.distanceHours(kHip, 2);
    // The keys start again at "0" on each day: hour 25 of the measurement is "0" of day 2 and hour
    // 48 is "23".
    QCOMPARE(numbers(day.value("distances").toObject()), keyed(series(24, [](int k) { return 25.0 + k; })));
    QVERIFY(fuzzyEqual(numbers(day.value("hrValidRatio").toObject()),
                       keyed(series(24, [](int k) { return (25 + k) / 100.0; }))));
    QVERIFY(fuzzyEqual(numbers(day.value("activityRatio").toObject()),
                       keyed(series(24, [](int k) { return 1.0 - (25 + k) / 100.0; }))));

    // A day after the last one has no values.
    const QJsonObject after = statistics.distanceHours(kHip, 4);
    QVERIFY(after.value("distances").toObject().isEmpty());
    QVERIFY(after.value("hrValidRatio").toObject().isEmpty());
}

void TestSolkaKitStatistics::averageDay_data()
{
    // Days count from 1. With 0 or a negative number, distanceHours() combines all days into one.
    QTest::addColumn<int>("dayNumber");
    QTest::addColumn<Values>("distances");
    QTest::addColumn<Values>("validRatios");
    QTest::addColumn<Values>("activityRatios");
    // Distances are added over the days and not divided. In the first row key "0" gets hours 1, 25
    // and 49, which is 75, and key "23" gets 24 + 48 + 72 = 144, both equal to 3 * k + 75.
    QTest::addColumn<Bins>("expectedDistances");
    // Ratios are averaged over the days that have the hour. In the first row that is (0.25 + 0.5 +
    // 0.75) / 3 = 0.5. In the row with 47 hours, key "23" occurs on one day only and is divided by
    // 1; dividing by 2 would show 0.5 for a full ratio.
    QTest::addColumn<Bins>("expectedValid");
    QTest::addColumn<Bins>("expectedActivity");

    // Hour h (from 1) has distance h; the valid ratio is 0.25, 0.5, 0.75 on days 1 to 3, the
    // activity ratio 1 on day 1 only.
    QTest::newRow("three full days: sums of distances, means of ratios")
            << 0 << series(72, [](int i) { return i + 1.0; })
            << series(72, [](int i) { return 0.25 * (i / 24 + 1); })
            << series(72, [](int i) { return i < 24 ? 1.0 : 0.0; })
            << keyed(series(24, [](int k) { return 3.0 * k + 75; })) << keyed(series(24, [](int) { return 0.5; }))
            << keyed(series(24, [](int) { return 1.0 / 3; }));
    // The processing writes hours 1 to 47 over two calendar days: hour 24 of the last day is missing.
    QTest::newRow("two days as processed: every ratio stays 1.0")
            << 0 << series(47, [](int) { return 1.0; }) << series(47, [](int) { return 1.0; })
            << series(47, [](int) { return 1.0; }) << keyed(series(24, [](int k) { return k < 23 ? 2.0 : 1.0; }))
            << keyed(series(24, [](int) { return 1.0; })) << keyed(series(24, [](int) { return 1.0; }));
    // Less than one day of data: each key has a single value, so sum and mean are both that value.
    // Only the keys "0" to "4" may appear, without padding up to 24.
    const Values five { 10, 20, 30, 40, 50 };
    const Values fiveRatios { 0.1, 0.2, 0.3, 0.4, 0.5 };
    QTest::newRow("five values, day 0: each hour its own value")
            << 0 << five << fiveRatios << fiveRatios << keyed(five) << keyed(fiveRatios) << keyed(fiveRatios);
    QTest::newRow("five values, a negative day") << -3 << five << fiveRatios << fiveRatios << keyed(five)
                                                 << keyed(fiveRatios) << keyed(fiveRatios);
    // Two days of distances but only one day of valid ratios: (1 + 0) / 2 = 0.5. The divisor
    // follows the hours that have a distance, not the number of ratios present.
    QTest::newRow("missing ratios count as 0")
            << 0 << series(48, [](int) { return 5.0; }) << series(24, [](int) { return 1.0; }) << Values {}
            << keyed(series(24, [](int) { return 10.0; })) << keyed(series(24, [](int) { return 0.5; }))
            << keyed(series(24, [](int) { return 0.0; }));
}

void TestSolkaKitStatistics::averageDay()
{
    QFETCH(int, dayNumber);
    QFETCH(Values, distances);
    QFETCH(Values, validRatios);
    QFETCH(Values, activityRatios);
    QFETCH(Bins, expectedDistances);
    QFETCH(Bins, expectedValid);
    QFETCH(Bins, expectedActivity);
    auto m = measurement(local(2, 2, 0), local(2, 5, 0));
    QVERIFY(m->addHours(kHip, Track::DSP_SOLKA_DISTANCE_PER_HOUR, distances));
    QVERIFY(m->addHours(kHip, SolkaKitStatistics::kValidHeartRatePerHourTrack, validRatios));
    // For an empty list the track is not created at all. The activity ratio may be absent and then
    // reads as 0 for each hour, whereas missing valid ratios make the whole result empty, as
    // badInputGivesEmptyResults() shows.
    if (!activityRatios.isEmpty())
        QVERIFY(m->addHours(kHip, SolkaKitStatistics::kActivityRatioPerHourTrack, activityRatios));
    QVERIFY(m->save());

    const QJsonObject hours = SolkaKitStatistics(m->measurement.get()).distanceHours(kHip, dayNumber);
    const Bins gotDistances = numbers(hours.value("distances").toObject());
    const Bins gotValid = numbers(hours.value("hrValidRatio").toObject());
    const Bins gotActivity = numbers(hours.value("activityRatio").toObject());
    QVERIFY2(fuzzyEqual(gotDistances, expectedDistances), qPrintable(describe(gotDistances)));
    QVERIFY2(fuzzyEqual(gotValid, expectedValid), qPrintable(describe(gotValid)));
    QVERIFY2(fuzzyEqual(gotActivity, expectedActivity), qPrintable(describe(gotActivity)));
}

// ---- heart rate -------------------------------------------------------------------------------------------

void TestSolkaKitStatistics::histogram_data()
{
    QTest::addColumn<Values>("values");
    // Lists only the bins that are not 0; histogram() adds the others. A share is the bin's count
    // divided by the count of all samples in the range, those without a bin included.
    QTest::addColumn<Bins>("shares");
    QTest::newRow("below the first bin") << Values { 39.9 } << Bins {};
    // Bins are 5 wide and include their lower edge, so 40.0 and 44.99 share the bin "40" while 45
    // would go to the next.
    QTest::newRow("first bin") << Values { 40.0, 44.99 } << Bins { { "40", 1.0 } };
    // 205.0 lies past the top bin and gets none, but it still counts in the divisor: 2 of 3
    // samples.
    QTest::newRow("200.0 to 204.9 in the top bin") << Values { 200.0, 204.9, 205.0 } << Bins { { "200", 2.0 / 3 } };
    // 1,322 and 1,282 would wrap into "40" and "0" in 8 bits.
    QTest::newRow("corrupt values have no bin, but count")
            << Values { 1322, 1282, -7, kNaN, 50 } << Bins { { "50", 0.2 } };
}

void TestSolkaKitStatistics::histogram()
{
    QFETCH(Values, values);
    QFETCH(Bins, shares);
    auto m = measurement(local(2, 2, 0), local(2, 3, 0));
    // Values become samples 2 s apart from the start of the measurement. A map keyed by sample
    // number keeps them in ascending order.
    QMap<quint32, double> samples;
    for (int i = 0; i < values.size(); ++i)
        samples.insert(quint32(i) * kTwoSeconds, values.at(i));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, samples));
    QVERIFY(m->save());

    const QJsonObject histogram = SolkaKitStatistics(m->measurement.get()).hrHistogram(kHip, 0, kAll);
    QStringList keys = histogram.keys();
    QStringList categories = SolkaKitStatistics::hrHistogramCategories();
    // One bin for each step of 5 from 40 to 200: (200 - 40) / 5 + 1 = 33.
    QCOMPARE(categories.size(), 33);
    QCOMPARE(categories.first(), QStringLiteral("40"));
    QCOMPARE(categories.last(), QStringLiteral("200"));
    // The categories come in numeric order but the keys of a JSON object in text order, where
    // "100" stands before "40". Sorting both as text makes the lists comparable.
    std::sort(keys.begin(), keys.end());
    std::sort(categories.begin(), categories.end());
    QCOMPARE(keys, categories);
    Bins expected;
    // Fills in 0 for each bin the row does not name, so the comparison covers all bins and not
    // just the expected ones.
    for (const QString& key : categories)
        expected.insert(key, shares.value(key, 0.0));
    QVERIFY2(fuzzyEqual(numbers(histogram), expected), qPrintable(describe(numbers(histogram))));
}

void TestSolkaKitStatistics::histogramRanges()
{
    auto m = measurement(local(2, 2, 0), local(2, 3, 0));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, { { 0, 60.0 }, { 128, 60.0 }, { 256, 120.0 } }));
    QVERIFY(m->save());
    SolkaKitStatistics statistics(m->measurement.get());
    // The range leaves out sample 0, so one 60 and one 120 remain at 0.5 each. With sample 0
    // included, the shares would be 2/3 and 1/3.
    QCOMPARE(statistics.hrHistogram(kHip, 100, 300).value("60").toDouble(), 0.5);
    QCOMPARE(statistics.hrHistogram(kHip, 100, 300).value("120").toDouble(), 0.5);
    // A reversed range and one behind the last sample hold no samples. Both must still give all 33
    // bins with 0, not an empty object and not the result of a division by 0.
    for (const auto& range : { qMakePair(300u, 100u), qMakePair(1000u, 5000u) }) {
        const QJsonObject histogram = statistics.hrHistogram(kHip, range.first, range.second);
        QCOMPARE(histogram.size(), 33);
        for (const QJsonValue& share : histogram)
            QCOMPARE(share.toDouble(-1), 0.0);
    }
}

void TestSolkaKitStatistics::zones_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<Bins>("counts");
    QTest::addColumn<int>("skipLines");
    // Zones 0 to 5 are in the result even if no sample falls into them.
    const Bins six { { "0", 0 }, { "1", 0 }, { "2", 0 }, { "3", 0 }, { "4", 0 }, { "5", 0 } };
    QTest::newRow("empty range: six zones of 0") << Values {} << six << 0;
    Bins truncated = six;
    truncated["0"] = 1;
    truncated["2"] = 2;
    // Fractions are cut off, not rounded: 2.7 and 2.0 count for zone 2 and 0.5 for zone 0.
    // Rounding would put 2.7 into zone 3.
    QTest::newRow("fractions truncate") << Values { 2.7, 2.0, 0.5 } << truncated << 0;
    Bins seven = six;
    seven["7"] = 1;
    // Zones above 5 are added only when they occur. Here key "7" appears and "6" does not.
    QTest::newRow("a zone above five gets its key") << Values { 7 } << seven << 0;
    Bins third = six;
    third["3"] = 1;
    // Only the 3 is counted. Cut to 8 bits, 257 and 256 would pass for zones 1 and 0, so the check
    // has to come before any narrowing. Four values are dropped, but the log gets one line per
    // call and not one per value.
    QTest::newRow("no zone numbers are skipped with one line")
            << Values { -1, 257, kNaN, 256, 3 } << third << 1;
}

void TestSolkaKitStatistics::zones()
{
    QFETCH(Values, values);
    QFETCH(Bins, counts);
    QFETCH(int, skipLines);
    auto m = measurement(local(2, 2, 0), local(2, 3, 0));
    QMap<quint32, double> samples;
    for (int i = 0; i < values.size(); ++i)
        samples.insert(quint32(i) * kTwoSeconds, values.at(i));
    // Past the range asked for below.
    samples.insert(1000000, 4);
    // Thanks to the extra sample the track exists in every row. The row without values therefore
    // tests an empty range, which gives six zeros; a missing track gives an empty object.
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HR_ZONES, samples));
    QVERIFY(m->save());

    // The counter goes back to 0 for each row, and the handler is in place only during the one
    // call, so messages from building and saving the measurement are not counted.
    g_skipLines = 0;
    g_previousHandler = qInstallMessageHandler(countSkipLines);
    const QJsonObject zones = SolkaKitStatistics(m->measurement.get()).hrZonesHistogram(kKitId, 0, 999999);
    // Has to come before the comparisons: a failing QCOMPARE leaves the function at once and would
    // leave the counting handler installed for the tests that follow.
    qInstallMessageHandler(g_previousHandler);
    QCOMPARE(numbers(zones), counts);
    QCOMPARE(g_skipLines, skipLines);
}

// ---- kit statistics and personal values ---------------------------------------------------------------

void TestSolkaKitStatistics::kitStatistics_data()
{
    QTest::addColumn<QMap<quint32, QList<double>>>("samples");
    QTest::addColumn<QStringList>("texts");
    using Samples = QMap<quint32, QList<double>>;
    // The result always has three texts. Where the values cannot be read, all three are a dash.
    const QStringList none { "-", "-", "-" };
    QTest::newRow("no track") << Samples {} << none;
    QTest::newRow("three values") << Samples { { 1, { 0.5, 0.75, 1.0 } } } << QStringList { "0.50", "0.75", "1.00" };
    // 0.125 is exact in binary and so a true tie; it is expected to round up to 0.13. 0.996 rounds
    // up to 1.00, and a plain 0 is a value and not a dash.
    QTest::newRow("rounded to two decimals") << Samples { { 1, { 0.125, 0.996, 0 } } }
                                             << QStringList { "0.13", "1.00", "0.00" };
    // An incomplete vector counts as no statistics at all: the two values present are not shown
    // next to a dash.
    QTest::newRow("two values") << Samples { { 1, { 0.5, 0.75 } } } << none;
    // Only sample 1 is read. A complete vector at another position must not be picked up instead.
    QTest::newRow("not at sample 1") << Samples { { 3, { 0.5, 0.75, 1.0 } } } << none;
}

void TestSolkaKitStatistics::kitStatistics()
{
    using Samples = QMap<quint32, QList<double>>;
    // The alias is needed here: QFETCH is a macro, and the comma inside the QMap type would split
    // it into two arguments.
    QFETCH(Samples, samples);
    QFETCH(QStringList, texts);
    auto m = measurement(local(2, 2, 0), local(2, 3, 0));
    // Without samples the track is not added, which is what the row "no track" is about.
    if (!samples.isEmpty())
        QVERIFY(m->addVectors(kHip, SolkaKitStatistics::kKitStatisticsTrack, samples));
    QVERIFY(m->save());
    QCOMPARE(SolkaKitStatistics(m->measurement.get()).kitStats(kitOf(*m)), texts);
}

void TestSolkaKitStatistics::personalValues()
{
    using S = SolkaKitStatistics;
    // The result carries a source next to the value: 2 with the defaults used without a kit, 0
    // with a value set on the kit.
    const auto sourced = [](int source, int value) { return QJsonObject { { "source", source }, { "value", value } }; };
    QCOMPARE(S::age(nullptr), sourced(2, 20));
    QCOMPARE(S::height(nullptr), sourced(2, 170));
    QCOMPARE(S::weight(nullptr), sourced(2, 75));
    QCOMPARE(S::restingHeartRate(nullptr), sourced(2, 57));
    // The maximum heart rate follows from the age as 220 - age, here with the default age of 20.
    QCOMPARE(S::maxHeartRate(nullptr), sourced(2, 200));
    // Unlike the other values this one is a bare number without a source, and 0 stands for not
    // known.
    QCOMPARE(S::restingEnergyExpenditure(nullptr), 0.0);

    SolkaKit kit(0x77);
    kit.setKitAttribute(SolkaKit::ATTR_AGE, "30");
    kit.setKitAttribute(SolkaKit::ATTR_WEIGHT, "82");
    kit.setKitAttribute(SolkaKit::ATTR_REE, "1650.5");
    QCOMPARE(S::age(&kit), sourced(0, 30));
    QCOMPARE(S::weight(&kit), sourced(0, 82));
    // 220 - 30 = 190. The source stays 2 although the age was set on the kit, because the maximum
    // itself was not.
    QCOMPARE(S::maxHeartRate(&kit), sourced(2, 190));
    QCOMPARE(S::restingEnergyExpenditure(&kit), 1650.5);
}

// ---- bad input and chunks ----------------------------------------------------------------------------------

void TestSolkaKitStatistics::badInputGivesEmptyResults()
{
    auto m = measurement(local(2, 2, 0), local(2, 4, 0));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, { { 0, 70.0 } }));
    // Distances are present but the track of valid ratios is left out on purpose, so each
    // distanceHours() call below has to come back empty.
    QVERIFY(m->addHours(kHip, Track::DSP_SOLKA_DISTANCE_PER_HOUR, { 1, 2, 3 }));
    // Daily statistics without columns.
    TrackTypeInfo bare = trackTypeInfo(Track::DSP_SOLKA_DAILY_STAT);
    // Gives a daily track that exists and has a sample but no columns. Code that reads a fixed
    // column without looking at the vector's size would run past its end.
    bare.components.clear();
    Track* daily = m->measurement->getDeviceTrackList(kHip)->AddTrack(new Track(bare), false);
    daily->addVectorSample(100, {});
    QVERIFY(m->save());
    SolkaKitStatistics statistics(m->measurement.get());
    // Statistics without a measurement: each call on it must return its empty result and not
    // follow the null pointer.
    SolkaKitStatistics none(nullptr);
    SolkaKit* kit = kitOf(*m);
    SolkaKit stranger(0x99);
    // This kit names a hip sensor that the measurement does not hold, so there are no tracks to
    // find for it.
    stranger.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, "beef");

    QVERIFY(statistics.activitiesSummary(kit).isEmpty());
    QVERIFY(statistics.activitiesSummary(&stranger).isEmpty());
    QVERIFY(statistics.activitiesSummary(nullptr).isEmpty());
    QVERIFY(none.activitiesSummary(kit).isEmpty());
    // The valid heart-rate ratios are missing.
    QVERIFY(statistics.distanceHours(kHip, 1).isEmpty());
    QVERIFY(statistics.distanceHours(kHip, 0).isEmpty());
    // The largest int times 24 hours does not fit into an int, so a day number like this must not
    // be turned into an hour index unchecked.
    QVERIFY(statistics.distanceHours(kHip, std::numeric_limits<int>::max()).isEmpty());
    QVERIFY(none.distanceHours(kHip, 1).isEmpty());
    // An unknown sensor gives an empty object, unlike a known sensor with an empty range, which
    // gives 33 bins of 0.
    QVERIFY(statistics.hrHistogram(0xbeef, 0, kAll).isEmpty());
    QVERIFY(statistics.hrHistogram(0, 0, kAll).isEmpty());
    QVERIFY(none.hrHistogram(kHip, 0, kAll).isEmpty());
    // The kit and its sensor are known here, but the sensor has no zone track. In the next call
    // the kit id itself is unknown.
    QVERIFY(statistics.hrZonesHistogram(kKitId, 0, kAll).isEmpty());
    QVERIFY(statistics.hrZonesHistogram(0x1234, 0, kAll).isEmpty());
    QVERIFY(none.hrZonesHistogram(kKitId, 0, kAll).isEmpty());
    // The kit statistics keep their form even without a measurement or a kit: three dashes, not an
    // empty list.
    QCOMPARE(none.kitStats(kit), QStringList({ "-", "-", "-" }));
    QCOMPARE(statistics.kitStats(nullptr), QStringList({ "-", "-", "-" }));
    // Asking for a sensor the measurement does not hold makes it no track list.
    QCOMPARE(m->measurement->getTrackListSerials(), QList<quint64> { kHip });
}

// Chunks are loaded on demand and counted while in use. A call that forgets to give one back would
// keep it in memory, so the usage counts are checked after each call, including calls that end
// early.
void TestSolkaKitStatistics::everyCallReleasesItsChunks()
{
    auto m = measurement(local(2, 2, 6), local(2, 5, 6));
    // Three days of the 2 s heart rate and zones span two chunks each.
    QVector<quint32> numbers;
    QVector<double> rates;
    QVector<double> zones;
    // Fills the whole measurement: three days at one sample per 2 s make 129,600 samples. The
    // rates run from 50 to 169 and the zones from 0 to 5, over and over.
    for (quint32 n = 0; n < m->sampleAt(local(2, 5, 6)); n += kTwoSeconds) {
        numbers.append(n);
        rates.append(50 + (n / kTwoSeconds) % 120);
        zones.append((n / kTwoSeconds) % 6);
    }
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, numbers, rates));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HR_ZONES, numbers, zones));
    // Three days from 6:00 to 6:00 touch four calendar days, hence four daily vectors.
    QVERIFY(m->addVectors(kHip, Track::DSP_SOLKA_DAILY_STAT,
                          { { m->sampleAt(local(2, 2, 23, 59, 59)), dailyVector(1) },
                            { m->sampleAt(local(2, 3, 23, 59, 59)), dailyVector(2) },
                            { m->sampleAt(local(2, 4, 23, 59, 59)), dailyVector(3) },
                            { m->sampleAt(local(2, 5, 6)), dailyVector(4) } }));
    QVERIFY(m->addHours(kHip, Track::DSP_SOLKA_DISTANCE_PER_HOUR, series(71, [](int) { return 1.0; })));
    QVERIFY(m->addHours(kHip, SolkaKitStatistics::kValidHeartRatePerHourTrack, series(71, [](int) { return 1.0; })));
    QVERIFY(m->addVectors(kHip, SolkaKitStatistics::kKitStatisticsTrack, { { 1, { 0.5, 0.75, 1.0 } } }));
    // The samples must be on disk before the chunks are released below, since afterwards they can
    // only be read from the files.
    QVERIFY(m->save());
    Track* heartRate = m->measurement->getTrack(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s);
    // With a single chunk, an error made when passing from one chunk to the next would go
    // unnoticed.
    QVERIFY(heartRate->getTrackChunks().size() >= 2);
    for (TrackChunk* chunk : heartRate->getTrackChunks())
        heartRate->releaseChunk(chunk);
    // The starting point for the last check of this test: chunks found loaded there were loaded by
    // the calls.
    QCOMPARE(heartRate->getLoadedChunkCount(), 0);

    SolkaKitStatistics statistics(m->measurement.get());
    SolkaKit* kit = kitOf(*m);
    // Each entry also checks its result. A call that returned early without touching a chunk would
    // otherwise pass the pin check for the wrong reason.
    const QList<QPair<QString, std::function<bool()>>> calls {
        { "summary", [&] { return !statistics.activitiesSummary(kit).isEmpty(); } },
        { "one day", [&] { return !statistics.distanceHours(kHip, 2).isEmpty(); } },
        { "average day", [&] { return !statistics.distanceHours(kHip, 0).isEmpty(); } },
        { "histogram", [&] { return !statistics.hrHistogram(kHip, 0, kAll).isEmpty(); } },
        { "histogram over one day", [&] { return !statistics.hrHistogram(kHip, 5000, 5000000).isEmpty(); } },
        { "histogram of a reversed range", [&] { return !statistics.hrHistogram(kHip, 5000000, 5000).isEmpty(); } },
        { "zones", [&] { return !statistics.hrZonesHistogram(kKitId, 0, kAll).isEmpty(); } },
        { "kit statistics", [&] { return statistics.kitStats(kit).first() == "0.50"; } },
        { "hours of a sensor the measurement does not hold",
          [&] { return statistics.distanceHours(0xbac, 1).isEmpty(); } },
    };
    // Checks after each call and not once at the end, so that the message names the call that kept
    // the chunk.
    for (const auto& call : calls) {
        QVERIFY2(call.second(), qPrintable(call.first));
        // Goes through all tracks of the sensor, since one call may read several, as the hourly
        // values do with distances and ratios.
        for (Track* track : m->measurement->getDeviceTrackList(kHip)->getTracks()) {
            for (TrackChunk* chunk : track->getTrackChunks())
                QVERIFY2(chunk->getUsageCount() == 0,
                         qPrintable(call.first + ": a chunk of track " + QString::number(track->getTrackId())
                                    + " is still pinned"));
        }
    }
    // The calls read the heart rate from its chunk files.
    QVERIFY(heartRate->getLoadedChunkCount() >= 2);
}

// The screens call the statistics by name on either SOLKA kit model.
void TestSolkaKitStatistics::bothKitModelsGiveThem()
{
    auto m = measurement(local(2, 2, 0), local(2, 3, 0));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, { { 0, 60.0 }, { 128, 70.0 } }));
    QVERIFY(m->addScalars(kHip, Track::DSP_SOLKA_HR_ZONES, { { 0, 1.0 } }));
    QVERIFY(m->addVectors(kHip, Track::DSP_SOLKA_DAILY_STAT, { { m->sampleAt(local(2, 3, 0)), dailyVector(1) } }));
    QVERIFY(m->addHours(kHip, Track::DSP_SOLKA_DISTANCE_PER_HOUR, { 100, 200 }));
    QVERIFY(m->addHours(kHip, SolkaKitStatistics::kValidHeartRatePerHourTrack, { 1, 1 }));
    QVERIFY(m->addVectors(kHip, SolkaKitStatistics::kKitStatisticsTrack, { { 1, { 0.5, 0.75, 1.0 } } }));
    QVERIFY(m->save());
    // Set on the kit inside the measurement. The library's kit below has the same id but another
    // age, so the answers tell which of the two kits a model used.
    kitOf(*m)->setKitAttribute(SolkaKit::ATTR_AGE, "30");
    kitOf(*m)->setKitAttribute(SolkaKit::ATTR_REE, "1500.25");
    Measurement* data = m->measurement.get();

    SolkaKitModel library;
    auto* own = new SolkaKit(kKitId);
    own->setKitAttribute(SolkaKit::ATTR_AGE, "40");
    own->setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(kHip));
    library.addKit(own);
    // This model is filled from the measurement, whereas the library model gets its kit by
    // addKit().
    SolkaKitModel inMeasurement(nullptr, nullptr, true);
    QVERIFY(inMeasurement.loadKitsForMeasurement(data));
    const QString kit = Helper::toHex(kKitId);
    const QString hip = Helper::toHex(kHip);
    // Invokes a method by its name, as the screens do, so it must be known to the meta-object
    // system with exactly these parameter types. Arguments left out are empty and end the list. If
    // no method matches, the object returned differs from the empty one expected for a null
    // measurement.
    const auto call = [](SolkaKitModel& model, const char* name, QGenericArgument a = {}, QGenericArgument b = {},
                         QGenericArgument c = {}, QGenericArgument d = {}) {
        QJsonObject result;
        const bool ok = QMetaObject::invokeMethod(&model, name, Q_RETURN_ARG(QJsonObject, result), a, b, c, d);
        return ok ? result : QJsonObject { { "not", "invoked" } };
    };
    // The answer for a kit the model does not know: 220 minus the default age of 20, marked as a
    // default. An id that is not hex must give the same.
    const QJsonObject unknownDefault { { "source", 2 }, { "value", 200 } };
    for (SolkaKitModel* model : { &library, &inMeasurement }) {
        QCOMPARE(call(*model, "getMaxHR", Q_ARG(QString, "ffff")), unknownDefault);
        QCOMPARE(call(*model, "getMaxHR", Q_ARG(QString, "not hex")), unknownDefault);
        QVERIFY(!call(*model, "getActivitiesSummary", Q_ARG(Measurement*, data), Q_ARG(QString, kit)).isEmpty());
        // The measurement has two hourly values, so the average day has two keys and not 24.
        QCOMPARE(call(*model, "getDistanceHours", Q_ARG(Measurement*, data), Q_ARG(QString, hip), Q_ARG(int, 0))
                         .value("distances").toObject().size(), 2);
        // Two samples, 60 and 70, fall into different bins and get half each.
        QCOMPARE(call(*model, "getHrHistogram", Q_ARG(Measurement*, data), Q_ARG(QString, hip), Q_ARG(uint, 0),
                      Q_ARG(uint, kAll)).value("60").toDouble(), 0.5);
        QCOMPARE(call(*model, "getHrZonesHistogram", Q_ARG(Measurement*, data), Q_ARG(QString, kit),
                      Q_ARG(uint, 0), Q_ARG(uint, kAll)).value("1").toDouble(), 1.0);
        QCOMPARE(call(*model, "getHrZonesHistogram", Q_ARG(Measurement*, nullptr), Q_ARG(QString, kit),
                      Q_ARG(uint, 0), Q_ARG(uint, kAll)), QJsonObject());
        // Called directly, because the helper above only takes methods that return a QJsonObject.
        QCOMPARE(model->getHrHistogramCategories().size(), 33);
    }
    // Each model answers for its own kits.
    QCOMPARE(call(library, "getMaxHR", Q_ARG(QString, kit)).value("value").toInt(), 180);
    // 220 - 30 for the kit in the measurement. The library's kit with the same id is 40 years old
    // and gives 180.
    QCOMPARE(call(inMeasurement, "getMaxHR", Q_ARG(QString, kit)).value("value").toInt(), 190);
    // Starts at -1, so a call that never writes its result cannot be taken for a valid one.
    double ree = -1;
    QVERIFY(QMetaObject::invokeMethod(&inMeasurement, "getREE", Q_RETURN_ARG(double, ree), Q_ARG(QString, kit)));
    QCOMPARE(ree, 1500.25);
    // The kit statistics reach the views as a role of the model's rows; each model here has its
    // kit in row 0.
    const auto kitStats = [](SolkaKitModel& model) {
        return model.data(model.index(0, 0), SolkaKitModel::KitStatsRole).toStringList();
    };
    QCOMPARE(kitStats(inMeasurement), QStringList({ "0.50", "0.75", "1.00" }));
    // The library holds no measurement.
    QCOMPARE(kitStats(library), QStringList({ "-", "-", "-" }));
}

// A main of its own, since the time zone has to be set before anything asks for local time. The
// rule is one hour ahead of UTC, with summer time from the last Sunday in March to the last Sunday
// in October, which in 2026 starts on 29 March.
int main(int argc, char** argv)
{
    // Day keys follow local time: a fixed rule, so that no zone database is needed.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library read TZ again. The change has to come before the first conversion to
    // local time.
    tzset();
    QCoreApplication app(argc, argv);
    TestSolkaKitStatistics test;
    // Returns the number of failed tests, so the exit code is 0 only if all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_solkakitstatistics.moc"
