/*
 * Sorts a recording into activity classes at two time scales and derives energy values from them.
 * calcClass2s() brings steps, counts and heart rate onto one grid and classes each point.
 * calcClass60s() takes those stored classes as its own grid, so it has to run after it; it gathers
 * points in a MinuteTally and has closeMinute() turn each full tally into a class and energies.
 * The classes of the two minutes before and the sport intervals from user tags also shape a
 * minute's result.
 */
#include "solkaactivityclasses.h"

#include "gridvalues.h"
#include "kit.h"
#include "logcategories.h"
#include "measurement.h"
#include "processor.h"
#include "samplebatch.h"
#include "solkaenergy.h"
#include "track.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr quint32 kLastSampleNumber = 0xFFFFFFFFu;
constexpr qint64 kSamplesPerSecond = 64;
// A value at a grid point may come from a sample up to this far before it.
constexpr quint32 kValueReach = 128;
// The 2 s rules' thresholds: counts, step rates (per second) and relative heart rates.
constexpr double kRunningCounts = 220.0;
constexpr double kRunningStepRate = 2.3;
constexpr double kWalkingCounts = 50.0;
constexpr double kWalkingStepRate = 1.0;
constexpr double kBackpackCounts = 50.0;
constexpr double kHandlingCounts = 200.0;
constexpr double kHandlingHeartRate = 50.0;
constexpr double kHandlingHeartRateLimit = 140.0;
// The minute rules' shares of the grid points.
constexpr double kMostOfMinute = 0.67;
constexpr double kMixedHandling = 0.35;
constexpr double kMixedMotion = 0.25;

const QString kName = QStringLiteral("SolkaActivityClasses");

// A stored class as an index; -1 for a value that is no number.
int classIndex(double value)
{
    // Clamped before the cast, so a huge value cannot overflow int: 2.9 gives 2 and -7.0 gives -1.
    // MinuteTally::add() leaves indexes outside its histogram uncounted.
    return std::isfinite(value) ? int(std::trunc(std::max(-1.0, std::min(value, double(1 << 20))))) : -1;
}

// A kit list of a tag: a string list, or a list whose every entry is a string.
bool kitList(const QVariant& value, QStringList* kits)
{
    if (value.userType() == QMetaType::QStringList) {
        *kits = value.toStringList();
        return true;
    }
    if (value.userType() != QMetaType::QVariantList)
        return false;
    const QVariantList entries = value.toList();
    for (const QVariant& entry : entries) {
        // Entries before the first non-string one are already in the list by then, so the list is
        // of use only when the result is true.
        if (entry.userType() != QMetaType::QString)
            return false;
        kits->append(entry.toString());
    }
    return true;
}

// A tag's duration in sample numbers: 0 when it is no number or not above 0.
quint32 tagDuration(const QVariant& value)
{
    bool ok = false;
    const double duration = value.toDouble(&ok);
    // The negated comparison also turns NaN into 0.
    if (!ok || !(duration > 0.0))
        return 0;
    // Fractions are cut off, and the cap keeps an oversized or infinite duration within quint32.
    return quint32(std::min(std::trunc(duration), double(kLastSampleNumber)));
}

bool inside(const QList<SolkaActivityClasses::Interval>& intervals, quint32 s)
{
    // Both ends belong to the interval, so a tag of duration 0 still covers its own start.
    return std::any_of(intervals.cbegin(), intervals.cend(),
                       [s](const SolkaActivityClasses::Interval& i) { return i.first <= s && s <= i.second; });
}

}

void SolkaActivityClasses::MinuteTally::add(int activityClass, double counts, double relativeHeartRate)
{
    // A point without a valid class still raises points below, and so lowers the share of every
    // class in the minute.
    if (activityClass >= 0 && activityClass < kClassCount)
        ++histogram[activityClass];
    if (std::isfinite(counts))
        countsSum += counts;
    // Points without a usable heart rate stay out of both sum and count, so they do not pull the
    // mean down.
    if (relativeHeartRate > 0.0 && std::isfinite(relativeHeartRate)) {
        heartRateSum += relativeHeartRate;
        ++heartRateCount;
    }
    ++points;
}

qint64 SolkaActivityClasses::recordingLength(const Measurement* measurement)
{
    const QDateTime start = measurement->getStartTime();
    const QDateTime stop = measurement->getStopTime();
    // A negative length stands for unknown; calcClass2s() writes no points for it.
    if (!start.isValid() || !stop.isValid())
        return -1;
    // Counted in whole seconds: ten minutes give 600 * 64 = 38400 sample numbers.
    return (stop.toSecsSinceEpoch() - start.toSecsSinceEpoch()) * kSamplesPerSecond;
}

int SolkaActivityClasses::classOfPoint(double counts, double backpackCounts, double stepRate, double relativeHeartRate)
{
    // Asked first, because whatever passes the running limits passes the lower walking limits too.
    if (counts >= kRunningCounts && stepRate >= kRunningStepRate)
        return 6;
    // Counts of 60 at 1.2 steps per second give class 2, or 3 if the backpack's counts reach 50.
    if (counts >= kWalkingCounts && stepRate >= kWalkingStepRate)
        return backpackCounts >= kBackpackCounts ? 3 : 2;
    // Few steps with a raised heart rate: counts of 120, a step rate of 0.3 and a heart rate of 80
    // give 4, while a heart rate of 140 gives 0.
    if (counts < kHandlingCounts && stepRate < kWalkingStepRate && relativeHeartRate > kHandlingHeartRate)
        return relativeHeartRate < kHandlingHeartRateLimit ? 4 : 0;
    return 0;
}

SolkaActivityClasses::Minute SolkaActivityClasses::closeMinute(const MinuteTally& tally, int previous,
                                                               int beforePrevious, bool inSport, double restingEnergy)
{
    // At least 1, so that an empty tally does not divide by zero.
    const double k = std::max(1, tally.points);
    const double meanHeartRate = tally.heartRateCount > 0 ? tally.heartRateSum / tally.heartRateCount : 0.0;
    // Scaled from the points present to a full minute, so a short last tally compares with the
    // others: a sum of 500 over 10 points counts as 50 for each of kPointsPerMinute points.
    const double countsPerMinute = tally.countsSum / k * kPointsPerMinute;
    const auto share = [&tally, k](int activityClass) { return tally.histogram[activityClass] / k; };
    // Running in either of the two minutes before bars the mixed rule for class 4, but not the
    // later rule that asks for a 0.67 share of it.
    const bool runningBefore = previous == 6 || beforePrevious == 6;
    Minute minute;
    // The first rule that fits wins. Of 30 points, 21 exceed the 0.67 share and 20 do not; 11
    // points of class 4 with 8 of class 2 (0.367 and 0.267) meet the mixed rule.
    if (share(2) > kMostOfMinute)
        minute.activityClass = 2;
    else if (share(3) > kMostOfMinute)
        minute.activityClass = 3;
    else if (share(6) > kMostOfMinute)
        minute.activityClass = 6;
    else if (share(4) > kMixedHandling && (share(2) > kMixedMotion || share(6) > kMixedMotion) && !runningBefore)
        minute.activityClass = 4;
    else if (share(4) > kMostOfMinute && countsPerMinute > 0.0)
        minute.activityClass = 4;
    // Taken from the class the shares gave, before the sport class replaces it below, so a sport
    // minute keeps the energy of its motion.
    double energy = SolkaEnergy::activityEnergy(minute.activityClass, meanHeartRate, countsPerMinute);
    if (inSport)
        minute.activityClass = kSportClass;
    // The negation catches NaN as well. A minute without any heart rate gets no activity energy,
    // and its total is the resting energy alone.
    if (!(energy > 0.0) || meanHeartRate == 0.0)
        energy = 0.0;
    minute.energy = energy;
    minute.total = energy + restingEnergy;
    // A minute still at class 0 takes its class from its energy, which therefore has to be final
    // by now.
    if (minute.activityClass == 0)
        minute.activityClass = SolkaEnergy::energyClass(energy);
    return minute;
}

QList<SolkaActivityClasses::Interval> SolkaActivityClasses::kitTagIntervals(Kit* kit)
{
    QList<Interval> intervals;
    Measurement* measurement = m_processor.getMeasurement();
    if (!measurement || !kit)
        return intervals;
    bool ok = false;
    // Tags are optional: without the track the list stays empty and no minute counts as sport.
    Track* tags = m_processor.getInputTracks(measurement->getId(), { kUserTagTrack }, kName, &ok).value(kUserTagTrack);
    if (!tags)
        return intervals;
    const QString kitId = kit->getKitIdString();
    const auto samples = tags->getVariantMapSamplePairs(0, kLastSampleNumber);
    for (int i = 0; i < samples.first.size(); ++i) {
        const QVariantMap& tag = samples.second.at(i);
        QStringList kits;
        if (!kitList(tag.value(QStringLiteral("kitIDs")), &kits) || !kits.contains(kitId))
            continue;
        const quint32 start = samples.first.at(i);
        // Added in 64 bits and then capped, so a tag near the end does not wrap round: 0xFFFFFFF0
        // plus 64 ends at 0xFFFFFFFF.
        const quint32 end = quint32(std::min<quint64>(quint64(start) + tagDuration(tag.value(QStringLiteral("duration"))),
                                                      kLastSampleNumber));
        intervals.append({ start, end });
    }
    return intervals;
}

bool SolkaActivityClasses::calcClass2s(quint64 hipSerial, qint64 recordingLength)
{
    bool ok = false;
    const auto inputs = m_processor.getInputTracks(
            hipSerial, { Track::DSP_SOLKA_STEPS_AVG, Track::DSP_SOLKA_COUNTS_RELEVANT }, kName, &ok);
    if (!ok) {
        qCDebug(vnDsp) << " input tracks of Solka 2s classes not found, aborting.";
        return false;
    }
    // Both optional: without them no point is a march with backpack or material handling.
    Track* backpack = m_processor.getInputTracks(hipSerial, { Track::DSP_SOLKA_COUNTS_BACKPACK }, kName, &ok)
                              .value(Track::DSP_SOLKA_COUNTS_BACKPACK);
    Track* heartRate = m_processor.getInputTracks(hipSerial, { Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR }, kName, &ok)
                               .value(Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR);
    // The next test of ok comes after this call and not after the two look-ups above, so a missing
    // optional track does not stop the run.
    const auto outputs = m_processor.createOutputTracks(hipSerial, { Track::DSP_SOLKA_CLASS_2s }, kName, &ok);
    if (!ok)
        return false;
    m_processor.clearTracks(outputs);
    Track* classes = outputs.first();
    GridValues steps(kValueReach), counts(kValueReach), backpackCounts(kValueReach), relativeHeartRate(kValueReach);
    // One grid from the start: blocks only bound what is read at once.
    const quint64 last = quint64(std::min<qint64>(recordingLength, kLastSampleNumber));
    // At least one grid step, so the loop moves on even if dataWindow() gives 0.
    const quint64 block = std::max<quint32>(m_processor.dataWindow(), kGridStep);
    // The 64-bit counter can pass the last sample number without wrapping, which ends the loop. A
    // negative length would become a huge last in the unsigned conversion, hence the test of its
    // sign here.
    for (quint64 from = 0; recordingLength >= 0 && from <= last; from += block) {
        const quint32 to = quint32(std::min(last, from + block - 1));
        steps.read(inputs.value(Track::DSP_SOLKA_STEPS_AVG), quint32(from), to);
        counts.read(inputs.value(Track::DSP_SOLKA_COUNTS_RELEVANT), quint32(from), to);
        backpackCounts.read(backpack, quint32(from), to);
        relativeHeartRate.read(heartRate, quint32(from), to);
        SampleBatch points;
        // Rounds the block's start up to a multiple of the grid step, so the points do not depend
        // on the block size. With a step of 128, a block from 1000 begins at 1024.
        for (quint64 s = (from + kGridStep - 1) / kGridStep * kGridStep; s <= to; s += kGridStep) {
            const quint32 n = quint32(s);
            // Half the stored step value is the rate per second that the thresholds expect: 5
            // becomes 2.5, which passes 2.3.
            points.add(n, classOfPoint(counts.at(n), backpackCounts.at(n), steps.at(n) * 0.5,
                                       relativeHeartRate.at(n)));
        }
        points.flushTo(classes);
    }
    m_processor.saveAndReleaseTracks(outputs);
    return true;
}

bool SolkaActivityClasses::calcClass60s(Kit* kit, quint64 hipSerial, quint16 countsTrackId, double restingEnergy)
{
    bool ok = false;
    const auto inputs = m_processor.getInputTracks(
            hipSerial, { Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR, countsTrackId, Track::DSP_SOLKA_CLASS_2s }, kName, &ok);
    if (!ok) {
        qCDebug(vnDsp) << " input tracks of Solka calcClass60s not found, aborting.";
        return false;
    }
    const QList<quint16> outputIds { Track::DSP_SOLKA_CLASS_60s, Track::DSP_SOLKA_PAEE_AC_DEP, Track::DSP_SOLKA_TOTAL_EE };
    const auto outputs = m_processor.createOutputTracks(hipSerial, outputIds, kName, &ok);
    if (!ok)
        return false;
    m_processor.clearTracks(outputs);
    const QString step = Processor::stepName(hipSerial, Track::DSP_SOLKA_TOTAL_EE, 0);
    // The order matters: the code below takes heart rate, counts and classes by index 0, 1 and 2.
    const QList<Track*> tracks { inputs.value(Track::DSP_SOLKA_HEARTRATE_RELATIVE_HR), inputs.value(countsTrackId),
                                 inputs.value(Track::DSP_SOLKA_CLASS_2s) };
    // The grid is every sample of the 2 s classes, and their values the classes at its points.
    // Read span by span into arrays sized once: a week holds some 300,000 points.
    struct Grid
    {
        std::vector<quint32> first;
        std::vector<double> second;
    } grid;
    grid.first.reserve(tracks.at(2)->getNumberOfSamples());
    grid.second.reserve(grid.first.capacity());
    tracks.at(2)->visitScalarSamples(0, kLastSampleNumber, [&grid](const ChunkSamples::ScalarSpan& span) {
        grid.first.insert(grid.first.end(), span.numbers, span.numbers + span.count);
        grid.second.insert(grid.second.end(), span.values, span.values + span.count);
    });
    const QList<Interval> sport = kitTagIntervals(kit);
    const int gridSize = int(grid.first.size());
    // Counts grid points here, not sample numbers as in calcClass2s().
    const int block = int(std::max<quint32>(m_processor.dataWindow(), 1));
    GridValues heartRate(kValueReach), counts(kValueReach);
    // The tally and the two earlier classes live outside the block loop, so a minute that runs
    // across two blocks comes out as it would in one.
    MinuteTally tally;
    int previous = 0;
    int beforePrevious = 0;
    for (int first = 0; first < gridSize; first += block) {
        const int end = std::min(gridSize, first + block);
        m_processor.setStepProgress(kit, step, quint8(Processor::progressPercent(quint64(first), quint64(gridSize))));
        const quint32 from = grid.first[size_t(first)];
        const quint32 last = grid.first[size_t(end - 1)];
        const quint32 to = quint32(std::min<quint64>(quint64(last) + kValueReach, kLastSampleNumber));
        m_processor.requestTracksData(tracks, from, to);
        heartRate.read(tracks.at(0), from, last);
        counts.read(tracks.at(1), from, last);
        SampleBatch classes, energies, totals;
        for (int i = first; i < end; ++i) {
            const quint32 s = grid.first[size_t(i)];
            tally.add(classIndex(grid.second[size_t(i)]), counts.at(s), heartRate.at(s));
            // A minute is a number of points, not a stretch of time, so a gap in the grid makes it
            // span longer. The last grid point closes whatever has been gathered, even if it is
            // fewer points.
            if (tally.points < kPointsPerMinute && i + 1 < gridSize)
                continue;
            // The minute is stamped with its last point s, and that point alone decides whether it
            // lies within sport.
            const Minute minute = closeMinute(tally, previous, beforePrevious, inside(sport, s), restingEnergy);
            // Moved along before previous is overwritten; the other way round both would hold the
            // new class.
            beforePrevious = previous;
            previous = minute.activityClass;
            classes.add(s, minute.activityClass);
            energies.add(s, minute.energy);
            totals.add(s, minute.total);
            tally = MinuteTally();
        }
        // Uses the bounds of the request above, so that each request is matched by its release.
        m_processor.releaseTracksData(tracks, from, to);
        classes.flushTo(outputs.value(Track::DSP_SOLKA_CLASS_60s));
        energies.flushTo(outputs.value(Track::DSP_SOLKA_PAEE_AC_DEP));
        totals.flushTo(outputs.value(Track::DSP_SOLKA_TOTAL_EE));
    }
    m_processor.saveAndReleaseTracks(outputs);
    m_processor.setStepProgress(kit, step, 100);
    return true;
}
