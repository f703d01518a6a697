/*
 * Condenses a hip sensor's recording into hour and day results, each step reading tracks that an
 * earlier one stored. dayChange goes first and turns the start and stop times into sample numbers
 * of hour ends and day ends. dailyStats then takes the day ends as its grid, fills the hourly
 * tracks, writes one vector per day component by component, and reduces those vectors to three
 * ratios for the kit. Results pass between the steps through the hip's tracks, not through
 * members, so a track must be filled before the step that reads it.
 */
#include "solkadailystatistics.h"

#include "logcategories.h"
#include "processor.h"
#include "solkakitstatistics.h"
#include "solkaminutestatistics.h"
#include "track.h"
#include "trackrangerequests.h"

#include <QDebug>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint kWholeTrack = 0xFFFFFFFFu;
constexpr qint64 kSecondsPerHour = 3600;
constexpr int kHoursPerDay = 24;
constexpr double kMinutesPerHour = 60.0;
const QTime kDayEnd(23, 59, 59);

enum Aggregation { Sum = 0, Mean = 1 };
enum Filter { AllValues = 0, PositiveValues = 1 };

// The 64 Hz sample number of a moment of a recording: its milliseconds from the start times
// 0.064, truncated; 0 up to the start, and the highest sample number beyond it.
uint sampleAt(const QDateTime& start, const QDateTime& moment)
{
    const qint64 ms = start.msecsTo(moment);
    if (ms <= 0)
        return 0;
    // Multiplying before dividing keeps the part of a second: 1500 ms give 96000 / 1000 = 96, not
    // 64. The cap keeps a very long recording from wrapping round in 32 bits.
    return uint(std::min<qint64>(ms * 64 / 1000, kWholeTrack));
}

QDateTime dayEnd(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    return QDateTime(local.date(), kDayEnd, Qt::LocalTime);
}

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

}

SolkaDailyStatistics::SolkaDailyStatistics(Processor& processor, Kit* kit, TrackList* hip)
    : m_processor(processor)
    , m_kit(kit)
    , m_hip(hip)
{
}

bool SolkaDailyStatistics::dayChange(const QDateTime& start, const QDateTime& stop)
{
    // Both outputs are cleared before the times are checked, so a refused recording keeps no day
    // or hour ends of an earlier run.
    Track* days = m_hip.clearedOutput(Track::DSP_SOLKA_DAY_CHANGE);
    Track* hours = m_hip.clearedOutput(Track::DSP_SOLKA_DAILY_HOURS);
    if (!days || !hours)
        return false;
    // Without both times there is no day to count from or to.
    if (!start.isValid() || !stop.isValid()) {
        qCDebug(vnDsp).noquote() << " Start or stop time of measurement not valid, no day changes for "
                + QString::number(m_hip.serial(), 16);
        return false;
    }
    const QDateTime firstDayEnd = dayEnd(start);
    const QDateTime lastDayEnd = dayEnd(stop);
    if (firstDayEnd >= lastDayEnd)
        return false;
    qDebug() << "start: " << firstDayEnd << " stop: " << lastDayEnd;

    QVector<quint32> hourIndices;
    QVector<double> hourEnds;
    // 23 hours before 23:59:59 is 00:59:59, so index 0 is the first hour of the start's day and
    // the indices run on through the following days. For a start at 10:30:00, indices 0 to 9 hold
    // 0 and index 10, ending 10:59:59, holds 1799 s * 64 = 115136.
    QDateTime cursor = firstDayEnd.addSecs(-(kHoursPerDay - 1) * kSecondsPerHour);
    for (quint32 h = 0; cursor <= lastDayEnd; ++h, cursor = cursor.addSecs(kSecondsPerHour)) {
        hourIndices << h;
        hourEnds << double(cursor > start ? sampleAt(start, cursor) : 0);
        qDebug() << "hour " << h << ": " << cursor;
    }
    hours->addScalarSamples(hourIndices.constData(), hourEnds.constData(), hourIndices.size());
    hours->saveAndReleaseAll();

    QVector<quint32> dayEnds;
    QVector<double> dayNumbers;
    int d = 0;
    // Strictly before the stop, so that a stop at exactly 23:59:59 is not entered twice. From
    // Monday 10:30 to Wednesday 08:00 the loop adds the ends of Monday and Tuesday as days 1 and
    // 2, and the stop closes day 3 below.
    for (; firstDayEnd.addDays(d) < stop; ++d) {
        dayEnds << sampleAt(start, firstDayEnd.addDays(d));
        dayNumbers << double(quint8(d + 1));
    }
    dayEnds << sampleAt(start, stop);
    dayNumbers << double(quint8(d + 1));
    days->addScalarSamples(dayEnds.constData(), dayNumbers.constData(), dayEnds.size());
    days->saveAndReleaseAll();
    return true;
}

bool SolkaDailyStatistics::dailyStats()
{
    Track* days = m_hip.input(Track::DSP_SOLKA_DAY_CHANGE);
    Track* daily = m_hip.clearedOutput(Track::DSP_SOLKA_DAILY_STAT);
    if (!days || !daily) {
        qCDebug(vnDsp) << " input track of calcDailyStats not found, abort.";
        return false;
    }
    // The lock spans everything that writes or reads the day vectors until kitStatistics is done;
    // the early return above comes before it, so it does not leave the lock held.
    daily->lockChunkRelease();
    TrackRangeRequests dayRange;
    dayRange.request(days, 0, kWholeTrack);
    const QList<uint> grid = days->getSampleNumbers(0, kWholeTrack);
    dayRange.releaseAll();
    qCDebug(vnDsp) << "Calculate daily stats";

    hourlyValues();
    dailyVectors(grid);
    // Both valid-minute components must be in the vectors before kitStatistics sums them.
    countValidMinutesPerDay(grid, Track::DSP_SOLKA_DAILY_STAT, kHeartRateInterpolatedTrack,
                            Track::SOLKAValidHRPerDayColumn);
    countValidMinutesPerDay(grid, Track::DSP_SOLKA_DAILY_STAT, Track::DSP_SOLKA_COUNTS_RELEVANT,
                            Track::SOLKAValidCountsDayColumn);
    kitStatistics(m_hip.list());

    daily->unlockChunkRelease();
    daily->saveAndReleaseAll();
    return true;
}

// Builds three tracks on one shared hour index. An hour without minutes, or a missing minute
// track, still gets an entry of zeros, so the three stay equally long.
void SolkaDailyStatistics::hourlyValues()
{
    Track* distance = m_hip.clearedOutput(Track::DSP_SOLKA_DISTANCE_PER_HOUR);
    Track* countsShare = m_hip.clearedOutput(SolkaKitStatistics::kActivityRatioPerHourTrack);
    Track* heartRateShare = m_hip.clearedOutput(SolkaKitStatistics::kValidHeartRatePerHourTrack);
    Track* hours = m_hip.input(Track::DSP_SOLKA_DAILY_HOURS);
    if (!distance || !countsShare || !heartRateShare || !hours)
        return;
    Track* minutes = m_hip.input(Track::DSP_SOLKA_60S_STAT);
    TrackRangeRequests hourRange;
    hourRange.request(hours, 0, kWholeTrack);
    const QList<double> hourEnds = hours->getScalarSamplePairs(0, kWholeTrack).second;
    hourRange.releaseAll();

    QVector<quint32> indices;
    QVector<double> distances;
    QVector<double> countsShares;
    QVector<double> heartRateShares;
    for (int h = 1; h < hourEnds.size(); ++h) {
        // A minute belongs to the first hour whose end is not before it; an hour that ends before
        // the start (end 0) holds none.
        const uint previousEnd = uint(hourEnds.at(h - 1));
        const uint end = uint(hourEnds.at(h));
        double hourDistance = 0.0;
        int countsMinutes = 0;
        int heartRateMinutes = 0;
        if (minutes && end > 0) {
            // One past the previous end, so that a minute lying exactly on an hour end is not
            // counted twice; after an end of 0 the range starts at sample 0 itself.
            const uint from = previousEnd == 0 ? 0 : previousEnd + 1;
            TrackRangeRequests requests;
            requests.request(minutes, from, end);
            // A vector with fewer components reads 0 for those it lacks.
            for (const QList<double>& minute : minutes->getVectorSamplePairs(from, end).second) {
                using M = SolkaMinuteStatistics;
                hourDistance += finiteOrZero(minute.value(M::DistanceComponent));
                heartRateMinutes += minute.value(M::HeartRateComponent) > 0.0 ? 1 : 0;
                // The axes are judged by their sum; a NaN on one of them makes the sum NaN, and
                // the minute does not count.
                const double counts = minute.value(M::CountsXComponent) + minute.value(M::CountsYComponent)
                        + minute.value(M::CountsZComponent);
                countsMinutes += counts > 0.0 ? 1 : 0;
            }
        }
        indices << quint32(h);
        distances << hourDistance;
        // 45 minutes with counts give 0.75; more than 60 minute vectors in an hour still give 1.
        countsShares << std::min(1.0, countsMinutes / kMinutesPerHour);
        heartRateShares << std::min(1.0, heartRateMinutes / kMinutesPerHour);
    }
    distance->addScalarSamples(indices.constData(), distances.constData(), indices.size());
    countsShare->addScalarSamples(indices.constData(), countsShares.constData(), indices.size());
    heartRateShare->addScalarSamples(indices.constData(), heartRateShares.constData(), indices.size());
    for (Track* track : { distance, countsShare, heartRateShare })
        track->saveAndReleaseAll();
}

// Has the processor condense each source track onto the day ends, one component of the day vector
// per call.
void SolkaDailyStatistics::dailyVectors(const QList<uint>& grid)
{
    const quint64 hip = m_hip.serial();
    const auto add = [&](quint8 component, quint16 source, Aggregation aggregation, Filter filter, quint8 srcColumn) {
        m_processor.downSample(m_kit, hip, grid, Track::DSP_SOLKA_DAILY_STAT, source, aggregation, filter, component,
                               1.0, srcColumn, false);
    };
    add(Track::SOLKAdistancePerDayColumn, Track::DSP_SOLKA_DISTANCE_PER_2S, Sum, AllValues, 0);
    add(Track::SOLKAPaeePerDayColumn, Track::DSP_SOLKA_PAEE_AC_DEP, Sum, AllValues, 0);
    add(Track::SOLKATotaleePerDayColumn, Track::DSP_SOLKA_TOTAL_EE, Sum, AllValues, 0);
    add(Track::SOLKATotalInclinationColumn, SolkaMinuteStatistics::kWalkedInclinationTrack, Sum, AllValues, 0);
    add(Track::SOLKATotalDeclinationColumn, SolkaMinuteStatistics::kWalkedDeclinationTrack, Sum, AllValues, 0);
    // k picks both the source column and the offset of the destination component, so the columns
    // of the classes must lie consecutively in each of the three groups.
    for (quint8 k = 0; k < SolkaMinuteStatistics::kClasses; ++k) {
        add(quint8(Track::SOLKAActivityClass0PerDayColumn + k), Track::DSP_SOLKA_ACTIVITY_CLASS, Sum, AllValues, k);
        add(quint8(Track::SOLKAAvgPAEEperActivityClass0PerDayColumn + k), Track::DSP_SOLKA_PAEE_PER_ACTIVITY, Mean,
            PositiveValues, k);
        add(quint8(Track::SOLKASumPAEEperActivityClass0PerDayColumn + k), Track::DSP_SOLKA_PAEE_PER_ACTIVITY, Sum,
            PositiveValues, k);
    }
}

// Walks the recording in windows of 38400 samples, starting afresh at each day end. A full day of
// 86400 s has 5529600 samples, thus 144 windows and at most 1440 minutes. The grid must ascend: a
// day end not above the previous one gets 0.
bool SolkaDailyStatistics::countValidMinutesPerDay(const QList<uint>& grid, uint destTrackId, quint16 srcTrackId,
                                                   quint8 component)
{
    Track* source = m_hip.input(srcTrackId);
    Track* destination = source ? m_hip.inputOrOutput(destTrackId) : nullptr;
    if (!source || !destination) {
        qCCritical(vnDsp) << " Input tracks of valid samples not found, aborting. ";
        m_processor.setStepProgress(m_kit, Processor::stepName(m_hip.serial(), destTrackId, component), 100);
        return false;
    }
    const bool vector = destination->getSampleType() == 1;
    // Held in 64 bits because the cursor may step past the highest 32-bit sample number, where a
    // 32-bit one would wrap and keep the loop running.
    quint64 cursor = 0;
    for (uint dayEnd : grid) {
        int windows = 0;
        // Each window covers 600 s from the cursor; the last one of a day may reach past its end.
        for (; cursor < dayEnd; cursor += kValidWindow) {
            const uint from = uint(cursor);
            const uint to = uint(std::min<quint64>(cursor + kValidWindow - 1, kWholeTrack));
            TrackRangeRequests requests;
            requests.request(source, from, to);
            const QList<double> values = source->getScalarSamplePairs(from, to).second;
            // One value above 0 credits the window with its full 10 minutes. With a first day end
            // at 100000, windows start at 0, 38400 and 76800, so that day can reach 30 minutes.
            windows += std::any_of(values.cbegin(), values.cend(), [](double v) { return v > 0.0; }) ? 1 : 0;
        }
        cursor = dayEnd;
        const int minutes = windows * kMinutesPerValidWindow;
        qCDebug(vnDsp) << "Valid samples in minutes per day:" << minutes;
        if (vector)
            destination->addVectorSampleComponent(dayEnd, component, minutes);
        else
            destination->addScalarSample(dayEnd, minutes);
    }
    return true;
}

// Two days with 900 and 100 minutes of counts and 800 and 50 of heart rate give an active ratio of
// 1000 / 2880, about 0.35, a heart-rate ratio of 850 / 1000 = 0.85 and a good-day share of 1 / 2,
// as exactly 100 minutes are not enough.
void SolkaDailyStatistics::kitStatistics(TrackList* hip)
{
    const SensorTracks tracks(hip);
    Track* daily = tracks.input(Track::DSP_SOLKA_DAILY_STAT);
    if (!daily)
        return;
    TrackRangeRequests requests;
    requests.request(daily, 0, kWholeTrack);
    const QList<QList<double>> days = daily->getVectorSamplePairs(0, kWholeTrack).second;
    requests.releaseAll();
    // The minute sums are whole numbers, cut after each day's addition.
    qint64 heartRateMinutes = 0;
    qint64 countsMinutes = 0;
    int goodDays = 0;
    for (const QList<double>& day : days) {
        const double counts = finiteOrZero(day.value(Track::SOLKAValidCountsDayColumn));
        heartRateMinutes = qint64(double(heartRateMinutes) + finiteOrZero(day.value(Track::SOLKAValidHRPerDayColumn)));
        countsMinutes = qint64(double(countsMinutes) + counts);
        goodDays += counts > kGoodDayMinutes ? 1 : 0;
    }
    const int dayCount = days.size();
    // Each day weighs a full 1440 minutes, a partial first or last one too. Without days or counts
    // the ratios are 0 instead of a division by zero.
    const double activeRatio = dayCount > 0 ? double(countsMinutes) / (double(dayCount) * kMinutesPerDay) : 0.0;
    const double heartRateToActive = countsMinutes != 0 ? double(heartRateMinutes) / double(countsMinutes) : 0.0;
    const double goodDayShare = dayCount > 0 ? double(goodDays) / double(dayCount) : 0.0;
    // Made anew in place of an earlier run's, and cleared: the earlier run's chunk files would
    // otherwise be read again with the track, each with a vector at the same sample number.
    Track* statistics = tracks.clearedOutput(SolkaKitStatistics::kKitStatisticsTrack);
    if (!statistics)
        return;
    statistics->addVectorSample(kKitStatisticsSample, { activeRatio, heartRateToActive, goodDayShare });
    statistics->saveAndReleaseAll();
}
