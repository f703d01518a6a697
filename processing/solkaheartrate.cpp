/*
 * Turns the belt's heart rate and RR intervals into derived tracks and kit values. The rate goes
 * through a chain: calcHrAverage2s averages it on a 2 s grid, interpolateHeartRate fills gaps and
 * writes the final rate without the tagged periods, and the resting, relative and zone steps read
 * that final track. calcRelativeHeartRate and calcHrZones take the resting rate from the kit, so
 * calcRestingHeartRate has to run before them if its result is to count. calcHeartRateVariability
 * stands apart and needs only the RR track. The rate and RR tracks are read a chunk at a time, so
 * state that spans chunks is kept in small windows.
 */
#include "solkaheartrate.h"

#include "logcategories.h"
#include "measurement.h"
#include "solkakit.h"
#include "solkaprocessor.h"
#include "track.h"
#include "trackchunkreader.h"
#include "trackids.h"

#include <QDateTime>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace {

// Sample numbers of the sensors' 64 Hz clock.
constexpr quint32 kTwoSeconds = 128;
constexpr quint32 kSampleRate = 64;
constexpr quint32 kThreeMinutes = 11520;
constexpr quint32 kSixMinutes = 23040;
constexpr quint32 kTenMinutes = 38400;
constexpr quint64 kLastSampleNumber = 0xFFFFFFFFu;

// Heart rates the 2 s average takes, in beats per minute.
constexpr double kLowestRate = 30.0;
constexpr double kHighestRate = 250.0;
// Gaps filled: 3 to 600 whole seconds.
constexpr quint32 kShortestFilledGap = 3;
// Both limits are compared with whole seconds after an integer division, so a gap of 191 numbers
// (2 s) stays open and one of 38463 (600 s) is still filled.
constexpr quint32 kLongestFilledGap = 600;
// A resting-rate candidate: 90 samples in each neighbourhood, the mean over the first 30 after it.
constexpr size_t kNeighbourhoodSamples = 90;
// Must not exceed kNeighbourhoodSamples, whose check is what keeps the summing loop inside the
// window.
constexpr size_t kRestingSamples = 30;
// Lies above kHighestRate, so a mean of real averages is below it and the value can mark that no
// candidate was found.
constexpr double kNoRestingRate = 255.0;
// The zone bounds as fractions of the heart-rate reserve above rest, highest first.
constexpr double kZoneFractions[] = { 0.9, 0.8, 0.7, 0.6, 0.5 };

const char* const kAverageInputMissing =
        " input tracks of Solka calc HR Average not found, adding empty track for remainder of classification to work.";

// A missing or non-numeric "value" comes out as 0.
double kitValue(const QJsonObject& value)
{
    return value.value(QStringLiteral("value")).toDouble();
}

// Collects a derived track's samples and writes them in blocks.
class ScalarWriter
{
public:
    explicit ScalarWriter(Track* track)
        : m_track(track)
    {
    }
    // Samples short of a full block are written only here, so a writer has to go out of scope
    // before its track is saved; its users put it in an inner block for that reason. The track is
    // not owned and must outlive the writer.
    ~ScalarWriter() { flush(); }
    void add(quint32 sampleNumber, double value)
    {
        m_numbers.append(sampleNumber);
        m_values.append(value);
        if (m_numbers.size() >= kBlock)
            flush();
    }
    void flush()
    {
        if (!m_numbers.isEmpty())
            m_track->addScalarSamples(m_numbers.constData(), m_values.constData(), m_numbers.size());
        m_numbers.clear();
        m_values.clear();
    }

private:
    static constexpr int kBlock = 65536;
    Track* m_track;
    QVector<quint32> m_numbers;
    QVector<double> m_values;
};

// Feeds the samples of a track one at a time, in rising order, a chunk at a time.
class SampleStream
{
public:
    explicit SampleStream(Track* track)
        : m_reader(track)
    {
    }
    // The next sample, without taking it; false when none is left.
    bool peek(quint32* sampleNumber, double* value)
    {
        // A loop rather than a single test, so that a chunk without samples is passed over until a
        // value or the end comes.
        while (m_at >= m_numbers.size()) {
            m_at = 0;
            if (!m_reader.next(&m_numbers, &m_values))
                return false;
        }
        *sampleNumber = m_numbers.at(m_at);
        *value = m_values.at(m_at);
        return true;
    }
    // Valid only after a peek that returned true. It just moves the position; the next peek loads
    // a chunk if one is needed.
    void take() { ++m_at; }

private:
    TrackChunkReader m_reader;
    QVector<quint32> m_numbers;
    QVector<double> m_values;
    int m_at = 0;
};

struct Sample
{
    quint32 number;
    double value;
};

}

SolkaHeartRate::SolkaHeartRate(SolkaProcessor& processor)
    : m_processor(processor)
{
}

// ---- user tags ------------------------------------------------------------------------------------

SolkaHeartRate::TagIntervals SolkaHeartRate::getUserTagIntervals(quint64 serial)
{
    TagIntervals intervals;
    Track* tags = m_processor.findTrack(serial, kUserTagOne);
    // No tag track means no tagged periods, not a failure.
    if (!tags)
        return intervals;
    const QPair<QList<quint32>, QList<QVariantMap>> pairs = tags->getVariantMapSamplePairs();
    // Walked to the shorter of the two lists, so a number without its map, or the reverse, is
    // dropped.
    for (int i = 0; i < std::min(pairs.first.size(), pairs.second.size()); ++i) {
        bool ok = false;
        const qlonglong length = pairs.second.at(i).value(QStringLiteral("length")).toLongLong(&ok);
        // Widened to 64 bits before the length is added: a start of 4294967000 with length 1000
        // gives 4294968000, which the cap brings to 4294967295.
        const quint64 start = pairs.first.at(i);
        // A tag running past the last sample number ends there rather than wrapping below its start.
        const quint64 end = std::min(start + quint64(ok && length > 0 ? length : 0), kLastSampleNumber);
        intervals.append({ quint32(start), quint32(end) });
    }
    return intervals;
}

// Tests the intervals one after another, so they may overlap and come in any order. An empty list
// gives false.
bool SolkaHeartRate::isInUserTagIntervals(quint32 sampleNumber, const TagIntervals& intervals)
{
    return std::any_of(intervals.cbegin(), intervals.cend(), [sampleNumber](const TagInterval& interval) {
        return interval.start <= sampleNumber && sampleNumber <= interval.end;
    });
}

// ---- 2 s average and gaps -------------------------------------------------------------------------

bool SolkaHeartRate::calcHrAverage2s(quint64 hipSerial)
{
    Track* input = m_processor.findTrack(hipSerial, TrackIds::BLE_HEARTRATE);
    if (!input) {
        qCDebug(vnDsp) << kAverageInputMissing;
        m_processor.newTrack(hipSerial, TrackIds::BLE_HEARTRATE);
        return false;
    }
    Track* output = m_processor.newTrack(hipSerial, TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s);
    if (!output)
        return false;
    output->clearSamples();
    // A track without samples, or with its only sample at number 0, gives an empty saved output
    // and still returns true.
    const quint64 highest = input->getNumberOfSamples() > 0 ? input->getMaxSampleNumber() : 0;
    if (highest == 0) {
        output->saveAndReleaseAll();
        return true;
    }
    {
        ScalarWriter writer(output);
        SampleStream stream(input);
        // Holds the samples from 2 s before to 2 s after s, both ends included, so neighbouring
        // averages share samples. For s = 256 that is 128 to 384; at s = 0 the lower end stays 0
        // instead of wrapping.
        std::deque<Sample> window;
        quint32 n = 0;
        double v = 0.0;
        // s has 64 bits so that a step close to the last sample number cannot wrap round to 0 and
        // keep the loop going.
        for (quint64 s = 0; s < highest; s += kTwoSeconds) {
            const quint64 from = s >= kTwoSeconds ? s - kTwoSeconds : 0;
            // The first sample beyond the window is only peeked at and stays in the stream for a
            // later s.
            while (stream.peek(&n, &v) && n <= s + kTwoSeconds) {
                window.push_back({ n, v });
                stream.take();
            }
            while (!window.empty() && window.front().number < from)
                window.pop_front();
            double sum = 0.0;
            int count = 0;
            for (const Sample& sample : window) {
                // NaN fails both bounds.
                if (sample.value >= kLowestRate && sample.value <= kHighestRate) {
                    sum += sample.value;
                    ++count;
                }
            }
            // A window without a value from 30 to 250 writes nothing, which leaves the gap that
            // interpolateHeartRate looks for. With 70, 74 and 0 the 0 is left out and the mean is
            // 72.
            if (count > 0)
                writer.add(quint32(s), sum / count);
            // Across a stretch without samples: on to the last window before the next sample.
            if (window.empty() && stream.peek(&n, &v) && n > s + 2 * kTwoSeconds) {
                // For s = 0 and the next sample at 1000, next is 872 / 128 * 128 = 768. The window
                // at 768 ends at 896 and is empty; the one at 896 ends at 1024 and takes the
                // sample. The test above also keeps the subtraction from wrapping.
                const quint64 next = (quint64(n) - kTwoSeconds) / kTwoSeconds * kTwoSeconds;
                if (next > s + kTwoSeconds)
                    s = next - kTwoSeconds;
            }
        }
    }
    output->saveAndReleaseAll();
    return true;
}

bool SolkaHeartRate::interpolateHeartRate(quint64 hipSerial)
{
    Track* input = m_processor.findTrack(hipSerial, TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s);
    if (!input) {
        qCDebug(vnDsp) << kAverageInputMissing;
        // An empty track takes the place of missing averages, so the run goes on and gives empty
        // results instead of failing.
        input = m_processor.newTrack(hipSerial, TrackIds::DSP_SOLKA_HEARTRATE_AVG_2s);
    }
    const TagIntervals tags = getUserTagIntervals(hipSerial);
    Track* interpolated = m_processor.newTrack(hipSerial, kHrInterpolated);
    // A new track in place of the last run's: nothing of that run is read again.
    Track* final = m_processor.newTrack(hipSerial, kHrFinal);
    if (!input || !interpolated || !final)
        return false;
    interpolated->clearSamples();
    int filled = 0;
    {
        ScalarWriter all(interpolated);
        ScalarWriter untagged(final);
        // Filled points pass through here like measured ones, so those inside a user tag are also
        // kept out of the final rate.
        const auto add = [&](quint32 n, double v) {
            all.add(n, v);
            if (!isInUserTagIntervals(n, tags))
                untagged.add(n, v);
        };
        TrackChunkReader reader(input);
        QVector<quint32> numbers;
        QVector<double> values;
        while (reader.next(&numbers, &values)) {
            // Gaps between two chunks are left open.
            for (int i = 0; i < numbers.size(); ++i) {
                const quint32 n = numbers.at(i);
                const double v = values.at(i);
                add(n, v);
                if (i + 1 >= numbers.size())
                    continue;
                // The unsigned difference relies on the numbers rising within a chunk.
                const quint32 gap = numbers.at(i + 1) - n;
                const quint32 seconds = gap / kSampleRate;
                if (seconds < kShortestFilledGap || seconds > kLongestFilledGap)
                    continue;
                const double rise = values.at(i + 1) - v;
                // Points are set every 2 s after n and stay below the next sample, which the next
                // pass adds itself. From 100 at 0 to 104 at 256 there is one point, at 128: 100 +
                // 128 * 4 / 256 = 102.
                for (quint64 t = quint64(n) + kTwoSeconds; t < numbers.at(i + 1); t += kTwoSeconds) {
                    add(quint32(t), v + double(t - n) * rise / gap);
                    ++filled;
                }
            }
        }
    }
    qDebug() << "*** totally interpolated " << filled << " samples ";
    interpolated->saveAndReleaseAll();
    final->saveAndReleaseAll();
    return true;
}

// ---- relative and resting rate, zones --------------------------------------------------------------

bool SolkaHeartRate::calcRelativeHeartRate(SolkaKit* kit)
{
    const quint64 hip = kit->getHipSerial();
    Track* final = m_processor.findTrack(hip, kHrFinal);
    if (!final) {
        qCDebug(vnDsp) << " input tracks of Solka calc HR Averag not found, aborting.";
        return false;
    }
    const double resting = kitValue(kit->getRestingHeartRate());
    // With no resting rate in the kit this is 0, and the relative rate then equals the final rate.
    qDebug() << " Resting heart rate for calculating relative heart rate: " << resting;
    return mapFinalRate(hip, TrackIds::DSP_SOLKA_HEARTRATE_RELATIVE_HR,
                        [resting](double rate) { return std::max(0.0, rate - resting); });
}

bool SolkaHeartRate::calcRestingHeartRate(SolkaKit* kit)
{
    const quint64 hip = kit->getHipSerial();
    Track* final = m_processor.findTrack(hip, kHrFinal);
    if (!final) {
        qCDebug(vnDsp) << " input tracks of Solka calcRestingHeartRate not found, aborting.";
        return false;
    }
    if (final->getNumberOfSamples() < 2) {
        qCDebug(vnDsp) << " number of samples of ble heart rate track too low, calcRestingHeartRate aborting.";
        return false;
    }
    const quint32 highest = final->getMaxSampleNumber();
    // Leaves room for 3 minutes on both sides of at least one candidate, and keeps highest -
    // kThreeMinutes in the loop below from wrapping.
    if (highest < kSixMinutes)
        return false;
    const TagIntervals tags = getUserTagIntervals(hip);

    // The samples within 180 s either side of the candidate t, read as t moves on.
    double lowest = kNoRestingRate;
    double maximum = 0.0;
    bool anyValue = false;
    std::deque<Sample> window;
    SampleStream stream(final);
    quint32 n = 0;
    double v = 0.0;
    // Expects n and v from a peek that has just succeeded. Until a real number has come, maximum
    // takes whatever is read; afterwards NaN fails the comparison and cannot replace it.
    const auto take = [&] {
        window.push_back({ n, v });
        if (!anyValue || v > maximum)
            maximum = v;
        anyValue = anyValue || !std::isnan(v);
        stream.take();
    };
    // The window is brought up to date before any continue, so a skipped candidate leaves no stale
    // samples for the next one.
    for (quint32 t = kThreeMinutes; t <= highest - kThreeMinutes; t += kTwoSeconds) {
        while (stream.peek(&n, &v) && quint64(n) <= quint64(t) + kThreeMinutes)
            take();
        while (!window.empty() && window.front().number < t - kThreeMinutes)
            window.pop_front();
        // The final rate has no samples inside a tag, but a candidate in a very short tag could
        // still have enough neighbours, so t itself is tested.
        if (isInUserTagIntervals(t, tags))
            continue;
        const auto byNumber = [](const Sample& sample, quint32 number) { return sample.number < number; };
        // A sample exactly at t counts for both sides. On a full 2 s grid each side then holds 91
        // samples, so one may be missing per side, while two missing on one side rule the
        // candidate out.
        const auto after = std::lower_bound(window.cbegin(), window.cend(), t, byNumber);
        const auto before = std::upper_bound(window.cbegin(), window.cend(), t,
                                             [](quint32 number, const Sample& s) { return number < s.number; });
        if (size_t(before - window.cbegin()) < kNeighbourhoodSamples
            || size_t(window.cend() - after) < kNeighbourhoodSamples)
            continue;
        double sum = 0.0;
        // Samples are counted, not timed: one missing on the 2 s grid stretches the averaged span
        // by 2 s.
        for (auto it = after; it != after + kRestingSamples; ++it)
            sum += it->value;
        lowest = std::min(lowest, sum / kRestingSamples);
    }
    // Fewer than 128 sample numbers can lie past the last candidate's window. They are read so
    // that maximum covers the whole track.
    while (stream.peek(&n, &v))
        take();

    // Without a candidate the resting rate is stored as 0, while the maximum is stored as found.
    // Both are set before the output track is made, so they remain even if that fails.
    kit->setKitAttribute(SolkaKit::ATTR_RESTING_HR_SYSTEM, lowest < kNoRestingRate ? QVariant(lowest) : QVariant(0));
    kit->setKitAttribute(SolkaKit::ATTR_MAX_HEART_RATE_SYSTEM, QVariant(maximum));

    Track* output = m_processor.newTrack(hip, TrackIds::DSP_SOLKA_HEARTRATE_RESTING_HR);
    if (!output)
        return false;
    output->clearSamples();
    // Read through the kit and not taken from lowest, so the track shows the value that the
    // relative rate and the zones work with.
    const double resting = kitValue(kit->getRestingHeartRate());
    output->addScalarSample(0, resting);
    // A stop time that is missing or before sample 0 has no sample of its own.
    Measurement* measurement = m_processor.getMeasurement();
    // An hour gives 3600 * 64 = 230400. The product is formed in 64 bits and capped before it is
    // narrowed.
    const qint64 seconds = measurement->getSampleDateTime(0).secsTo(measurement->getStopTime());
    if (seconds > 0)
        output->addScalarSample(quint32(std::min<quint64>(quint64(seconds) * kSampleRate, kLastSampleNumber)),
                                resting);
    output->saveAndReleaseAll();
    return true;
}

bool SolkaHeartRate::calcHrZones(quint64 hipSerial, SolkaKit* kit)
{
    Track* final = m_processor.findTrack(hipSerial, kHrFinal);
    if (!final) {
        qCDebug(vnDsp) << " input tracks of Solka calc HR Zones not found, aborting.";
        return false;
    }
    const double maximum = kitValue(kit->getMaxHeartRate());
    const double resting = kitValue(kit->getRestingHeartRate());
    const double reserve = maximum - resting;
    return mapFinalRate(hipSerial, TrackIds::DSP_SOLKA_HR_ZONES, [resting, reserve](double rate) {
        // Counts down until a bound is reached, which needs kZoneFractions in falling order and
        // five entries long. With rest 60 and maximum 180 the bounds are 168, 156, 144, 132 and
        // 120: a rate of 150 misses two and stops at 144 as zone 3, and 119 misses all five for
        // zone 0. NaN also ends at 0.
        int zone = 5;
        for (double fraction : kZoneFractions) {
            if (rate >= resting + fraction * reserve)
                break;
            --zone;
        }
        return double(zone);
    });
}

bool SolkaHeartRate::mapFinalRate(quint64 hipSerial, quint16 outputId, const std::function<double(double)>& map)
{
    Track* final = m_processor.findTrack(hipSerial, kHrFinal);
    // Created only when the final rate exists, so a missing input leaves an earlier output
    // untouched.
    Track* output = final ? m_processor.newTrack(hipSerial, outputId) : nullptr;
    if (!output)
        return false;
    output->clearSamples();
    {
        ScalarWriter writer(output);
        TrackChunkReader reader(final);
        QVector<quint32> numbers;
        QVector<double> values;
        while (reader.next(&numbers, &values)) {
            for (int i = 0; i < numbers.size(); ++i)
                writer.add(numbers.at(i), map(values.at(i)));
        }
    }
    output->saveAndReleaseAll();
    return true;
}

// ---- variability ----------------------------------------------------------------------------------

bool SolkaHeartRate::calcHeartRateVariability(SolkaKit* kit)
{
    const quint64 hip = kit->getHipSerial();
    Measurement* measurement = m_processor.getMeasurement();
    TrackList* list = measurement ? measurement->findDeviceTrackList(hip) : nullptr;
    Track* input = list ? m_processor.findTrack(hip, TrackIds::BLE_RR_INTERVAL) : nullptr;
    if (!input) {
        qCDebug(vnDsp) << " input tracks of calcHeartRateVariability not found, aborting.";
        return false;
    }
    Track* output = m_processor.newTrack(hip, TrackIds::DSP_SOLKA_HR_VARIABILITY);
    if (!output)
        return false;
    output->clearSamples();

    // The RR values and their successive differences of the last 600 s, with running sums. The
    // values are summed less the first one held, which keeps the spread exact for values far from 0.
    struct Held
    {
        quint32 number;
        double shifted;
        double difference;
    };
    // Lives across chunks together with the sums and previous, so the window and the differences
    // run on over chunk borders. Only the output lists start afresh with each chunk.
    std::deque<Held> held;
    double shift = 0.0;
    double sum = 0.0;
    double sumOfSquares = 0.0;
    double differenceSquares = 0.0;
    double previous = 0.0;
    QVector<quint32> numbers;
    QVector<double> values;
    QVector<quint32> outNumbers;
    QVector<double> outValues;
    TrackChunkReader reader(input);
    while (reader.next(&numbers, &values)) {
        outNumbers.clear();
        outValues.clear();
        for (int i = 0; i < numbers.size(); ++i) {
            const double r = values.at(i);
            // A value that is no finite number is no interval: passed over, as if never sent.
            if (!std::isfinite(r))
                continue;
            // After a value that is not positive, a value is only remembered.
            if (!(previous > 0.0)) {
                // The first value comes here because previous starts at 0. A value of 0 or below
                // that follows a positive one is still counted, but the value after it lands here,
                // so no difference is taken from it.
                previous = r;
                continue;
            }
            const double d = r - previous;
            // True only once: the newest entry is never dropped, so held does not become empty
            // again and all sums keep the same shift.
            if (held.empty())
                shift = r;
            const Held entry { numbers.at(i), r - shift, d };
            held.push_back(entry);
            sum += entry.shifted;
            sumOfSquares += entry.shifted * entry.shifted;
            differenceSquares += d * d;
            // The newest entry is at distance 0 from itself, so at least one stays and k cannot be
            // 0. An entry leaves the sums with exactly what it added.
            while (held.back().number - held.front().number > kTenMinutes) {
                const Held& first = held.front();
                sum -= first.shifted;
                sumOfSquares -= first.shifted * first.shifted;
                differenceSquares -= first.difference * first.difference;
                held.pop_front();
            }
            // For 800, 810, 790 the first is only remembered. At 810 the output is 10, 0, 10. At
            // 790 the shifted values are 0 and -20, so spread is sqrt((400 - 400 / 2) / 1) = 14.14
            // and rmssd is sqrt((100 + 400) / 2) = 15.81.
            const double k = double(held.size());
            // The sample standard deviation; rounding never makes it the root of a negative number.
            const double spread = held.size() < 2 ? 0.0
                                                  : std::sqrt(std::max(0.0, (sumOfSquares - sum * sum / k) / (k - 1.0)));
            const double rmssd = std::sqrt(std::max(0.0, differenceSquares / k));
            outNumbers.append(numbers.at(i));
            // Three values for each number, in this order, to match the 3 passed to
            // addVectorSamples.
            outValues << d << spread << rmssd;
            previous = r;
        }
        if (!outNumbers.isEmpty())
            output->addVectorSamples(outNumbers.constData(), outValues.constData(), 3, outNumbers.size());
    }
    output->saveAndReleaseAll();
    return true;
}
