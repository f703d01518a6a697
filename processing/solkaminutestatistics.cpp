/*
 * Condenses the hip's tracks onto the minutes of the 60 s class track, without which both methods
 * return false. oneMinuteAverages has Processor::downSample fill one component after another of a
 * single vector track, while minutesPerActivityClass builds its vectors itself, chunk by chunk.
 * Neither reads the other's output. The heart rate, inclination and declination tracks carry the
 * ids that SolkaHeartRate and SolkaHeight write, so those analyses have to run before
 * oneMinuteAverages.
 */
#include "solkaminutestatistics.h"

#include "chunkranges.h"
#include "logcategories.h"
#include "processor.h"
#include "track.h"
#include "trackrangerequests.h"

#include <QVector>

#include <cmath>

namespace {

constexpr uint kWholeTrack = 0xFFFFFFFFu;

enum Aggregation { Sum = 0, Mean = 1, SumOverDivisor = 2 };
enum Filter { AllValues = 0, PositiveValues = 1 };

// One row for each component: its place in the vector, the track it comes from and how downSample
// is to condense it.
struct MinuteSource
{
    quint8 component;
    quint16 trackId;
    Aggregation aggregation;
    Filter filter;
};

}

SolkaMinuteStatistics::SolkaMinuteStatistics(Processor& processor, Kit* kit, TrackList* hip)
    : m_processor(processor)
    , m_kit(kit)
    , m_hip(hip)
{
}

bool SolkaMinuteStatistics::oneMinuteAverages(bool useTarget)
{
    Track* classes = m_hip.input(Track::DSP_SOLKA_CLASS_60s);
    // Cleared also when the classes are missing, so that no earlier run's minutes come back.
    Track* minutes = m_hip.clearedOutput(Track::DSP_SOLKA_60S_STAT);
    if (!classes || !minutes) {
        qCDebug(vnDsp) << " input track of calcOneMinuteAverages not found, abort.";
        return false;
    }
    TrackRangeRequests classRange;
    classRange.request(classes, 0, kWholeTrack);
    const QList<uint> grid = classes->getSampleNumbers(0, kWholeTrack);
    // Held over all the passes below, as each one adds a component to the same vectors, and lifted
    // before the save. The early return lies above it, so the lock is not left behind.
    minutes->lockChunkRelease();
    qCDebug(vnDsp) << "Calculate one minute averages";

    // Y and Z are reached as X + 1 and X + 2, so both groups of track ids must keep the three in a
    // row.
    const quint16 countsX = useTarget ? Track::DSP_SOLKA_COUNTS_X_TARGET : Track::DSP_SOLKA_COUNTS_X;
    // In this order; steps and backpack counts change places.
    const MinuteSource sources[] = {
        { HeartRateComponent, kHeartRateFinalTrack, Mean, PositiveValues },
        { SpeedComponent, Track::DSP_SOLKA_SPEED, SumOverDivisor, AllValues },
        { DistanceComponent, Track::DSP_SOLKA_DISTANCE_PER_2S, Sum, AllValues },
        { CountsXComponent, countsX, Mean, AllValues },
        { CountsYComponent, quint16(countsX + 1), Mean, AllValues },
        { CountsZComponent, quint16(countsX + 2), Mean, AllValues },
        { StepsComponent, Track::DSP_SOLKA_STEPS_AVG, Mean, AllValues },
        { BackpackCountsComponent, Track::DSP_SOLKA_COUNTS_BACKPACK, Mean, AllValues },
        { AltitudeComponent, Track::DSP_ABOVE_SEA_LEVEL, Mean, AllValues },
        { InclinationComponent, kWalkedInclinationTrack, Sum, AllValues },
        { DeclinationComponent, kWalkedDeclinationTrack, Sum, AllValues },
    };
    for (const MinuteSource& source : sources) {
        // A sum over 30 treats missing 2 s values as 0: 15 speeds of 4 give 60 / 30 = 2, where
        // their mean would be 4.
        const double divisor = source.component == SpeedComponent ? kTwoSecondValuesPerMinute : 1.0;
        m_processor.downSample(m_kit, m_hip.serial(), grid, Track::DSP_SOLKA_60S_STAT, source.trackId,
                               source.aggregation, source.filter, source.component, divisor, 0, false);
    }
    classRange.releaseAll();
    minutes->unlockChunkRelease();
    minutes->saveAndReleaseAll();
    return true;
}

bool SolkaMinuteStatistics::minutesPerActivityClass()
{
    const QString step = Processor::stepName(m_hip.serial(), Track::DSP_SOLKA_ACTIVITY_CLASS, 0);
    Track* classes = m_hip.input(Track::DSP_SOLKA_CLASS_60s);
    Track* energy = m_hip.input(Track::DSP_SOLKA_PAEE_AC_DEP);
    Track* oneHot = m_hip.clearedOutput(Track::DSP_SOLKA_ACTIVITY_CLASS);
    Track* energyPerClass = m_hip.clearedOutput(Track::DSP_SOLKA_PAEE_PER_ACTIVITY);
    // The energy is not required: without it the classes are still written and the energy vectors
    // stay all zero.
    if (!classes || !oneHot || !energyPerClass) {
        qCDebug(vnDsp) << " input track of calcMinutesPerActivityClass not found, abort.";
        m_processor.setStepProgress(m_kit, step, 100);
        return false;
    }
    const QVector<SampleRange> ranges = chunkRanges(classes);
    const quint64 chunkSize = classes->getMaxNumberOfSamplesPerChunk();
    // Counts each range as a full chunk. With 2 ranges of 100 samples it is 200, so the progress
    // below runs from 0 to 99 / 200, falls back to 0 and then runs to 198 / 200.
    const quint64 total = chunkSize * quint64(ranges.size());
    for (int j = 0; j < ranges.size(); ++j) {
        const SampleRange& range = ranges.at(j);
        TrackRangeRequests requests;
        requests.request(classes, range.from, range.to);
        requests.request(energy, range.from, range.to);
        const auto minuteClasses = classes->getScalarSamplePairs(range.from, range.to);
        // The energy of a minute is taken at the same position of the range; a shorter energy
        // track gives 0 for the minutes it lacks.
        const QList<double> energies = energy ? energy->getScalarSamplePairs(range.from, range.to).second
                                              : QList<double>();
        const int count = minuteClasses.first.size();
        // A flat array with nine places for each minute: class 3 in minute 2 sits at 2 * 9 + 3 =
        // 21.
        QVector<double> hot(count * kClasses, 0.0);
        QVector<double> spent(count * kClasses, 0.0);
        for (int i = 0; i < count; ++i) {
            // The range is tested before the conversion, because turning NaN or a huge value into
            // int is undefined. Fractions are cut off, so 3.7 counts as class 3.
            const double value = minuteClasses.second.at(i);
            // A class that is not one of 0 to 8 leaves the minute all zero.
            const int k = std::isfinite(value) && value >= 0.0 && value < kClasses ? int(value) : -1;
            if (k >= 0) {
                hot[i * kClasses + k] = 1.0;
                spent[i * kClasses + k] = energies.value(i, 0.0);
            }
            // The progress of the minutes per class as it always went: it wanders within 0..100.
            m_processor.setStepProgress(
                    m_kit, step, quint8(Processor::progressPercent(quint64(i) * quint64(j + 1), total)));
        }
        // Both outputs carry the sample numbers of the classes; the energy track's own numbers are
        // not looked at.
        const QVector<quint32> numbers = QVector<quint32>::fromList(minuteClasses.first);
        if (count > 0) {
            oneHot->addVectorSamples(numbers.constData(), hot.constData(), kClasses, count);
            energyPerClass->addVectorSamples(numbers.constData(), spent.constData(), kClasses, count);
        }
    }
    oneHot->saveAndReleaseAll();
    energyPerClass->saveAndReleaseAll();
    m_processor.setStepProgress(m_kit, step, 100);
    return true;
}
