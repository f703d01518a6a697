/*
 * Turns the tracks written by the processing into JSON objects and texts: daily summaries, hourly
 * values, heart-rate histograms and kit statistics. The queries find their track through
 * deviceTrack, which gives null for an unknown sensor or a null measurement, and then return an
 * empty object or dashes. Scalar ranges are read through valuesIn, vectors with a
 * TrackRangeRequests object held around the read. The personal values need no measurement and fall
 * back to an empty SolkaKit, so their defaults are defined in one place.
 */
#include "solkakitstatistics.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementkit.h"
#include "solkakit.h"
#include "track.h"
#include "trackrangerequests.h"

#include <QDateTime>
#include <QMap>
#include <QVector>

#include <cmath>
#include <limits>

namespace {

// Serves as the upper bound for reading to the end of a track and as the largest hour number
// distanceHours can address.
constexpr uint kWholeTrack = std::numeric_limits<uint>::max();
constexpr int kHoursPerDay = 24;
// The processing writes the kit statistics as one vector at this sample number.
constexpr uint kKitStatisticsSample = 1;
constexpr int kKitStatisticsValues = 3;
// Heart-rate zone numbers are 8-bit; the zones 0 to 5 are always reported.
constexpr int kZoneLimit = 256;
constexpr int kReportedZones = 6;
// A daily vector stands at the day's last second or at the stop; 10 s before it lies in its day.
constexpr int kDayKeyLeadSeconds = 10;
// The daily vector's columns of the activity classes: minutes, then average PAEE, per class.
constexpr int kActivityClasses = 9;
// Class c is read at the first column plus c, so the nine minute columns and the nine average
// columns must each stay consecutive in Track.
constexpr int kFirstMinutesColumn = Track::SOLKAActivityClass0PerDayColumn;
constexpr int kFirstAverageColumn = Track::SOLKAAvgPAEEperActivityClass0PerDayColumn;
// The overall minimum starts above every heart rate the processing writes.
constexpr double kNoMinimum = 255.0;

// Has to match the key under which SolkaKit returns its personal values; the resting heart rate is
// read with it.
const QString kValue = QStringLiteral("value");
const QString kMin = QStringLiteral("min");
const QString kMax = QStringLiteral("max");
const QString kTotals = QStringLiteral("totals");

QString shortText(double value)
{
    return QString::number(value, 'g', 6);
}

// The extremes of one day's heart rate in one pass; 0.0 each without a finite value.
struct DayExtremes
{
    double min = 0.0;
    double max = 0.0;
};

DayExtremes extremesOf(const QList<double>& values)
{
    DayExtremes extremes;
    // Tells the first finite value from the initial 0.0, which would otherwise remain the minimum.
    // The values NaN, 62, 58, 71 give 58 and 71.
    bool any = false;
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        extremes.min = any ? qMin(extremes.min, v) : v;
        extremes.max = any ? qMax(extremes.max, v) : v;
        any = true;
    }
    return extremes;
}

// The scalar values of [from, to], their chunks requested and released around the read; none for
// a null track or a range with from > to.
QList<double> valuesIn(Track* track, uint from, uint to)
{
    if (!track || from > to)
        return {};
    // The result is built before this object goes out of scope, so the chunks stay requested
    // during the read.
    TrackRangeRequests requests;
    requests.request(track, from, to);
    return track->getScalarSamplePairs(from, to).second;
}

// The keys are numbers as text, where "10" sorts before "2"; readers should look values up by key
// and not rely on order.
QJsonObject numberedObject(const QMap<int, double>& values)
{
    QJsonObject object;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        object.insert(QString::number(it.key()), it.value());
    return object;
}

}

// Null is accepted here, and deviceTrack and hrZonesHistogram check for it.
SolkaKitStatistics::SolkaKitStatistics(Measurement* measurement)
    : m_measurement(measurement)
{
}

// ---- personal values -------------------------------------------------------------------------------

// A kit without attributes gives the defaults.
QJsonObject SolkaKitStatistics::age(const SolkaKit* kit)
{
    return kit ? kit->getAge() : SolkaKit().getAge();
}

QJsonObject SolkaKitStatistics::height(const SolkaKit* kit)
{
    return kit ? kit->getHeight() : SolkaKit().getHeight();
}

QJsonObject SolkaKitStatistics::weight(const SolkaKit* kit)
{
    return kit ? kit->getWeight() : SolkaKit().getWeight();
}

QJsonObject SolkaKitStatistics::restingHeartRate(const SolkaKit* kit)
{
    return kit ? kit->getRestingHeartRate() : SolkaKit().getRestingHeartRate();
}

QJsonObject SolkaKitStatistics::maxHeartRate(const SolkaKit* kit)
{
    return kit ? kit->getMaxHeartRate() : SolkaKit().getMaxHeartRate();
}

// Has no personal default, unlike the values above; 0.0 stands for no kit.
double SolkaKitStatistics::restingEnergyExpenditure(const SolkaKit* kit)
{
    return kit ? kit->getREE() : 0.0;
}

// ---- tracks --------------------------------------------------------------------------------------------

Track* SolkaKitStatistics::deviceTrack(quint64 serial, quint16 trackId) const
{
    // Serial 0 means the kit has no such sensor.
    if (!m_measurement || serial == 0)
        return nullptr;
    // A sensor is accepted from either the device list or the track list; for others the
    // measurement is not asked for a track.
    if (!m_measurement->getDeviceSerials().contains(serial) && !m_measurement->getTrackListSerials().contains(serial))
        return nullptr;
    return m_measurement->getTrack(serial, trackId);
}

// ---- daily summary ------------------------------------------------------------------------------------

QJsonObject SolkaKitStatistics::activitiesSummary(const SolkaKit* kit) const
{
    // The summary belongs to one kit's hip sensor and needs both its daily and its heart-rate
    // track; without either it is empty. Once both were found, m_measurement is known to be set,
    // and the loop uses it unchecked.
    if (!kit)
        return {};
    const quint64 hip = kit->getHipSerial();
    Track* daily = deviceTrack(hip, Track::DSP_SOLKA_DAILY_STAT);
    Track* heartRate = deviceTrack(hip, Track::DSP_SOLKA_HEARTRATE_AVG_2s);
    if (!daily || !heartRate)
        return {};
    const int components = daily->getNumberOfComponents();
    if (components == 0) {
        qCWarning(vnData).noquote() << " Daily statistics of " + Helper::toHex(hip) + " have no columns.";
        return {};
    }
    // Held as a double, because qMax below needs both arguments of the same type.
    const double restingRate = kit->getRestingHeartRate().value(kValue).toInt();

    TrackRangeRequests requests;
    requests.request(daily, 0, kWholeTrack);
    const auto days = daily->getVectorSamplePairs(0, kWholeTrack);

    QVector<double> totals(components, 0.0);
    // The averages of a class weighted by its minutes of each day.
    QVector<double> weightedAverages(kActivityClasses, 0.0);
    QJsonObject data;
    QJsonObject samples;
    QJsonObject hrMinMax;
    double overallMin = kNoMinimum;
    double overallMax = 0.0;
    for (int d = 0; d < days.first.size(); ++d) {
        const uint n = days.first.at(d);
        const QList<double>& vector = days.second.at(d);
        QJsonObject day;
        for (int k = 0; k < components; ++k) {
            // A vector shorter than the column count gives 0 for its missing columns, so they add
            // nothing to the totals.
            const double value = vector.value(k, 0.0);
            day.insert(QString::number(k), value);
            totals[k] += value;
        }
        // Multiplies each day's average by the minutes behind it, ready for the division after the
        // loop; a missing column contributes 0.
        for (int c = 0; c < kActivityClasses; ++c)
            weightedAverages[c] += vector.value(kFirstAverageColumn + c, 0.0) * vector.value(kFirstMinutesColumn + c, 0.0);
        // The key is the noon of the day the vector describes, in seconds since the epoch. A time
        // of Tuesday 00:00:00 becomes Monday 23:59:50 and gives Monday's noon; without the lead
        // the values would be filed under Tuesday.
        QDateTime noon = m_measurement->getSampleDateTime(int(n)).addSecs(-kDayKeyLeadSeconds);
        noon.setTime(QTime(12, 0));
        const QString key = QString::number(noon.toSecsSinceEpoch());
        data.insert(key, day);

        const QList<quint32> range = m_measurement->getDayStartSampleNumbers(noon);
        // value() gives 0 for a bound the list does not hold.
        const uint from = range.value(0);
        const uint to = range.value(1);
        samples.insert(key, QJsonObject { { QStringLiteral("from"), QString::number(from) },
                                          { QStringLiteral("to"), QString::number(to) } });

        // One day at a time keeps at most two chunks of a long heart-rate track in memory.
        DayExtremes extremes = extremesOf(valuesIn(heartRate, from, to));
        // A minimum of 0 means the day had no usable value and must not pull the overall minimum
        // down. A real one is raised to the resting rate: with 57 at rest, a measured 51 is
        // reported as 57.
        if (extremes.min > 0) {
            extremes.min = qMax(restingRate, extremes.min);
            overallMin = qMin(overallMin, extremes.min);
        }
        if (extremes.max > 0 && extremes.max > overallMax)
            overallMax = extremes.max;
        // The days' extremes are written as texts, while the totals further down are numbers.
        hrMinMax.insert(key, QJsonObject { { kMin, shortText(extremes.min) }, { kMax, shortText(extremes.max) } });
    }
    requests.releaseAll();

    QJsonObject labels;
    QJsonObject units;
    QJsonObject totalsObject;
    for (int k = 0; k < components; ++k) {
        labels.insert(QString::number(k), daily->getComponentName(k));
        units.insert(QString::number(k), daily->getComponentUnit(quint8(k)));
        totalsObject.insert(QString::number(k), totals.at(k));
    }
    // An average's total is the mean over the minutes its class was measured (a dash without
    // any): the sum of the days' averages says nothing.
    for (int c = 0; c < kActivityClasses && kFirstAverageColumn + c < components; ++c) {
        // This replaces the plain sum stored above. With 10 minutes at 2 and 30 minutes at 4 the
        // total is (20 + 120) / 40 = 3.5, not 6 or the unweighted 3. The column checks keep at()
        // inside a track with fewer columns.
        const double minutes = kFirstMinutesColumn + c < components ? totals.at(kFirstMinutesColumn + c) : 0.0;
        const QJsonValue total = minutes > 0.0 ? QJsonValue(weightedAverages.at(c) / minutes)
                                               : QJsonValue(QStringLiteral("\u2013"));
        totalsObject.insert(QString::number(kFirstAverageColumn + c), total);
    }
    // The totals sit beside the day keys in the same object, so code that walks over the days must
    // treat this key separately. The same holds for hrMinMax.
    data.insert(kTotals, totalsObject);
    // The start value is still there when no day had a usable minimum; 0.0 is then reported.
    if (overallMin == kNoMinimum)
        overallMin = 0.0;
    hrMinMax.insert(kTotals, QJsonObject { { kMin, overallMin }, { kMax, overallMax } });
    return { { QStringLiteral("labels"), labels },
             { QStringLiteral("units"), units },
             { QStringLiteral("data"), data },
             { QStringLiteral("samples"), samples },
             { QStringLiteral("hrMinMax"), hrMinMax } };
}

// ---- hourly values -------------------------------------------------------------------------------------

QJsonObject SolkaKitStatistics::distanceHours(quint64 serial, int dayNumber) const
{
    Track* distance = deviceTrack(serial, Track::DSP_SOLKA_DISTANCE_PER_HOUR);
    Track* validHeartRate = deviceTrack(serial, kValidHeartRatePerHourTrack);
    if (!distance || !validHeartRate)
        return {};
    // This track is optional: valuesIn returns an empty list for null, so a single day gets no
    // activity ratios and the average day gets zeros.
    Track* activity = deviceTrack(serial, kActivityRatioPerHourTrack);
    uint first = 0;
    uint last = kWholeTrack;
    if (dayNumber >= 1) {
        // Hours are numbered from 1: day 2 covers the samples 25 to 48. Computed in 64 bits, as 24
        // times a large day number would overflow an int; days past the sample number range give
        // an empty object. A day number below 1 selects the average day over the whole track.
        const qint64 lastHour = qint64(kHoursPerDay) * dayNumber;
        if (lastHour > qint64(kWholeTrack))
            return {};
        first = uint(lastHour - kHoursPerDay + 1);
        last = uint(lastHour);
    }
    const QList<double> distances = valuesIn(distance, first, last);
    const QList<double> validRatios = valuesIn(validHeartRate, first, last);
    const QList<double> activityRatios = valuesIn(activity, first, last);

    QMap<int, double> distanceOut;
    QMap<int, double> validOut;
    QMap<int, double> activityOut;
    if (dayNumber >= 1) {
        // The keys count from 0 within the day, so sample 25 of day 2 appears under "0".
        for (int i = 0; i < distances.size(); ++i)
            distanceOut.insert(i, distances.at(i));
        for (int i = 0; i < validRatios.size(); ++i)
            validOut.insert(i, validRatios.at(i));
        for (int i = 0; i < activityRatios.size(); ++i)
            activityOut.insert(i, activityRatios.at(i));
    } else {
        // The average day: distances add up over the days, each hour's ratios are the mean of the
        // values that hour received (the last day is mostly shorter), a missing ratio counting as 0.
        QMap<int, int> received;
        // The position in the list gives the hour of the day. With 30 recorded hours, the hours 0
        // to 5 receive two values and 6 to 23 one. Distances of 400 and 300 in one hour give 700,
        // ratios of 0.8 and 0.6 give 0.7. The distances decide how many hours count.
        for (int i = 0; i < distances.size(); ++i) {
            const int hour = i % kHoursPerDay;
            distanceOut[hour] += distances.at(i);
            validOut[hour] += validRatios.value(i, 0.0);
            activityOut[hour] += activityRatios.value(i, 0.0);
            ++received[hour];
        }
        // Only hours that received a value are in the map, so the divisor is at least 1.
        for (auto it = received.constBegin(); it != received.constEnd(); ++it) {
            validOut[it.key()] /= it.value();
            activityOut[it.key()] /= it.value();
        }
    }
    return { { QStringLiteral("distances"), numberedObject(distanceOut) },
             { QStringLiteral("hrValidRatio"), numberedObject(validOut) },
             { QStringLiteral("activityRatio"), numberedObject(activityOut) } };
}

// ---- heart rate ----------------------------------------------------------------------------------------

QJsonObject SolkaKitStatistics::hrHistogram(quint64 serial, uint from, uint to) const
{
    Track* heartRate = deviceTrack(serial, Track::DSP_SOLKA_HEARTRATE_AVG_2s);
    if (!heartRate)
        return {};
    const QList<double> values = valuesIn(heartRate, from, to);

    constexpr int bins = (kHighestBin - kLowestBin) / kBinWidth + 1;
    QVector<int> counts(bins, 0);
    for (double v : values) {
        // Every value counts in the total; only a finite one inside the displayed bins has a bin.
        if (!std::isfinite(v))
            continue;
        // Rounds down to the lower edge of the bin: a width of 10 would put 87 into bin 80. The
        // range check comes before the conversion to int, as a double too large for int has no
        // defined result.
        const double bin = kBinWidth * std::trunc(v / kBinWidth);
        if (bin >= kLowestBin && bin <= kHighestBin)
            ++counts[int(bin - kLowestBin) / kBinWidth];
    }
    // Values without a bin are part of the total, so the shares can add up to less than 1. An
    // empty range gives 0.0 for each bin instead of a division by zero.
    const double total = values.size();
    QJsonObject histogram;
    for (int i = 0; i < bins; ++i)
        histogram.insert(QString::number(kLowestBin + i * kBinWidth), total > 0 ? counts.at(i) / total : 0.0);
    return histogram;
}

QStringList SolkaKitStatistics::hrHistogramCategories()
{
    // Walks the same bins as hrHistogram, so each text is also a key of its result.
    QStringList categories;
    for (int bin = kLowestBin; bin <= kHighestBin; bin += kBinWidth)
        categories.append(QString::number(bin));
    return categories;
}

QJsonObject SolkaKitStatistics::hrZonesHistogram(quint64 kitId, uint from, uint to) const
{
    // Takes the kit held by the measurement, so the hip serial is the one stored there even if the
    // library kit was edited later.
    const MeasurementKit* kit = m_measurement ? m_measurement->getKit(kitId) : nullptr;
    if (!kit)
        return {};
    const quint64 hip = Helper::hexToQuint64(kit->getKitAttribute(SolkaKit::ATTR_HIP_SERIAL).toString());
    Track* zones = deviceTrack(hip, Track::DSP_SOLKA_HR_ZONES);
    if (!zones)
        return {};
    const QList<double> values = valuesIn(zones, from, to);

    QMap<int, double> counts;
    // Zones that do not occur are still reported, as 0. A higher zone appears just when it occurs:
    // a value of 7 adds the key "7".
    for (int zone = 0; zone < kReportedZones; ++zone)
        counts.insert(zone, 0.0);
    int skipped = 0;
    for (double v : values) {
        // Counts values, not shares as in hrHistogram. A fraction is cut off, so 2.7 counts for
        // zone 2; negative, non-finite and too large values are left out and reported once in the
        // log.
        if (std::isfinite(v) && v >= 0 && v < kZoneLimit)
            counts[int(v)] += 1.0;
        else
            ++skipped;
    }
    if (skipped > 0)
        qCWarning(vnData).noquote() << " Heart-rate zones of " + Helper::toHex(hip) + ": skipped"
                                    << skipped << "values that are no zone number.";
    return numberedObject(counts);
}

// ---- kit statistics ------------------------------------------------------------------------------------

QStringList SolkaKitStatistics::kitStats(const SolkaKit* kit) const
{
    // Three dashes, one for each statistics value, so callers get three texts in either case.
    const QStringList none { QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-") };
    Track* stats = kit ? deviceTrack(kit->getHipSerial(), kKitStatisticsTrack) : nullptr;
    if (!stats)
        return none;
    TrackRangeRequests requests;
    requests.request(stats, kKitStatisticsSample, kKitStatisticsSample);
    bool exact = false;
    const QList<double> values = stats->getVectorSample(kKitStatisticsSample, &exact);
    requests.releaseAll();
    // A vector that is not exactly at the requested sample, or has another length, is not taken
    // for the kit statistics.
    if (!exact || values.size() != kKitStatisticsValues)
        return none;
    QStringList texts;
    for (double v : values)
        texts.append(QString::number(v, 'f', 2));
    return texts;
}
