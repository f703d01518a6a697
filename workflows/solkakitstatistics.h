#pragma once
// The statistics of a processed SOLKA measurement that the SOLKA screens show: personal values of
// a soldier, the daily summary, hourly distances and ratios, the heart-rate histogram and zone
// counts, and the kit statistics. Nothing is kept: every call reads the tracks anew and releases
// the chunks it requested before it returns.
#include <QJsonObject>
#include <QStringList>

class Measurement;
class SolkaKit;
class Track;

class SolkaKitStatistics
{
public:
    // A null measurement gives empty results.
    explicit SolkaKitStatistics(Measurement* measurement);

    // The kit's personal value as {"source", "value"}; for a null kit the default with source 2.
    static QJsonObject age(const SolkaKit* kit);
    static QJsonObject height(const SolkaKit* kit);
    static QJsonObject weight(const SolkaKit* kit);
    static QJsonObject restingHeartRate(const SolkaKit* kit);
    static QJsonObject maxHeartRate(const SolkaKit* kit);
    // 0.0 for a null kit.
    static double restingEnergyExpenditure(const SolkaKit* kit);

    // {"labels", "data", "samples", "hrMinMax"} from the daily vectors and the heart rate of the
    // kit's hip sensor, keyed by each day's local noon in seconds since 1970.
    QJsonObject activitiesSummary(const SolkaKit* kit) const;
    // {"distances", "hrValidRatio", "activityRatio"} keyed by the hour of the day "0" to "23": of
    // day dayNumber (from 1), or for dayNumber < 1 the average day of the whole measurement.
    QJsonObject distanceHours(quint64 serial, int dayNumber) const;
    // The share of the heart-rate values of [from, to] in each 5 bpm bin "40" to "200".
    QJsonObject hrHistogram(quint64 serial, uint from, uint to) const;
    // "40", "45", ..., "200".
    static QStringList hrHistogramCategories();
    // How many values of [from, to] of the heart-rate zone track of the measurement's kit fell in
    // each zone; zones "0" to "5" are always there.
    QJsonObject hrZonesHistogram(quint64 kitId, uint from, uint to) const;
    // Active ratio, heart-rate to active ratio and days-OK ratio with two decimals; "-" three
    // times without them.
    QStringList kitStats(const SolkaKit* kit) const;

    // Lowest and highest displayed histogram bin, and the bin width, in bpm.
    static constexpr int kLowestBin = 40;
    static constexpr int kHighestBin = 200;
    static constexpr int kBinWidth = 5;
    // The hourly tracks of the processing that have no catalogue entry.
    static constexpr quint16 kActivityRatioPerHourTrack = 32986;
    static constexpr quint16 kValidHeartRatePerHourTrack = 32987;
    static constexpr quint16 kKitStatisticsTrack = 32988;

private:
    // The track of a device of the measurement; null (and no track list made) for a device that
    // the measurement does not hold.
    Track* deviceTrack(quint64 serial, quint16 trackId) const;

    Measurement* m_measurement = nullptr;
};
