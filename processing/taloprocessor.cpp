/*
 * Makes the running figures of each kit that is not yet up to date, one kit after another in the
 * calling thread. The ground contacts of both feet are copied from the sensors into the kit and
 * cut to the run's times; stride rate and flight time follow from contacts that alternate between
 * the feet, and averages per split follow from those. The steps hand their results on through the
 * kit's tracks, so they must keep their order. What could not be made is gathered as shortfalls
 * and told at the end.
 */
#include "taloprocessor.h"

#include "chunkranges.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "processorcontroller.h"
#include "quaternionprocessor.h"
#include "talokit.h"
#include "track.h"
#include "trackids.h"
#include "trackrangerequests.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Serves as the open end of a sample range and, for the running averages, as a gap limit that is
// never exceeded.
constexpr uint kLastSampleNumber = 0xFFFFFFFFu;
constexpr quint16 kUserTags = 2049;
constexpr uint kStrideRateWindow = 4;
constexpr uint kFlightTimeWindow = 8;

// Every scalar sample of a track, read chunk by chunk.
std::map<uint, double> samplesOf(Track* track)
{
    // The map keeps the samples sorted by number and holds the whole track in memory; of two
    // samples with one number the later one stays.
    std::map<uint, double> samples;
    for (const SampleRange& range : chunkRanges(track)) {
        TrackRangeRequests pins;
        pins.request(track, range.from, range.to);
        const QPair<QList<uint>, QList<double>> pairs = track->getScalarSamplePairs(range.from, range.to);
        for (int i = 0; i < pairs.first.size(); ++i)
            samples[pairs.first.at(i)] = pairs.second.at(i);
    }
    return samples;
}

// A sample number counted from a time span, within the range of sample numbers.
quint32 clampedSampleNumber(qint64 value)
{
    // Without the clamp a negative value would wrap in the cast: -500 would become 4294966796 and
    // lie far behind the recording instead of before it.
    return quint32(std::clamp<qint64>(value, 0, kLastSampleNumber));
}

// A kit as the screens name it: its name, else its id.
QString kitName(const TaloKit* kit)
{
    const QString name = kit->getKitAttribute(TaloKit::ATTR_KIT_NAME).toString();
    return name.isEmpty() ? kit->getKitIdString() : name;
}

}

QString TaloProcessor::name() const
{
    return QStringLiteral("Kit Processor");
}

QString TaloProcessor::shortName() const
{
    return QStringLiteral("TALO");
}

void TaloProcessor::process()
{
    emit processingStarted();
    Measurement* measurement = getMeasurement();
    const QList<quint64> kitIds = measurement ? measurement->getKitIds() : QList<quint64>();
    int current = 0;
    for (quint64 kitId : kitIds) {
        auto* kit = qobject_cast<TaloKit*>(measurement->getKit(kitId));
        if (!kit) {
            // Such a kit is not counted as current, so the closing text cannot claim that every
            // kit is processed already.
            reportShortfall(tr("Kit %1 of the run could not be read").arg(Helper::toHex(kitId)));
            continue;
        }
        if (!kit->isNewerProcessorVersion(ProcessorController::KTaloProcessor)) {
            ++current;
            continue;
        }
        gatherContacts(kit);
        QuaternionProcessor orientation;
        orientation.setMeasurement(measurement);
        orientation.setChunkRegistry(chunkRegistry());
        orientation.setAttribute(QStringLiteral("quatAlgo"), int(QUAT_MAHONY));
        // Missing inputs are not reported by the orientation itself; they are fetched below and
        // worded with the kit's name.
        orientation.setNotesMissingInputs(false);
        orientation.process();
        for (const QString& text : orientation.takeShortfalls())
            reportShortfall(text);
        // The running figures come from the ground contacts: only the orientation is missing.
        const QMap<quint64, QString> without = orientation.sensorsWithoutInputs();
        for (auto it = without.cbegin(); it != without.cend(); ++it) {
            // The orientation is given the whole measurement, so sensors that belong to other kits
            // are passed over here.
            if (it.key() != kit->getLeftSerial() && it.key() != kit->getRightSerial())
                continue;
            reportShortfall(tr("Kit \"%1\": the running figures were made; only sensor %2's orientation was not, "
                               "as %3")
                                    .arg(kitName(kit), Helper::toHex(it.key()), it.value()));
        }
        calcStrideRateAndFlightTime(kit);
        // Reads the filtered stride rate that the call before it writes.
        calcSplitBasedAverages(kit);
        // Stored even when shortfalls were reported, so a kit with a missing figure is not tried
        // again until its version is out of date.
        kit->storeProcessorVersion(ProcessorController::KTaloProcessor);
        kit->setKitState(TaloKit::ATTR_KIT_STATE, TaloKit::STATE_PROCESSED);
    }
    // The empty list is tested first, since with no kits the comparison of 0 with 0 below would
    // report them as processed.
    if (kitIds.isEmpty())
        reportShortfall(tr("The run has no runner's kit to process"));
    else if (current == kitIds.size())
        reportShortfall(tr("Every kit of the run is processed already"));
    reportEnd();
    sendEndText();
}

void TaloProcessor::gatherContacts(TaloKit* kit)
{
    // One copy to make: the contact values and their times on a foot's sensor, and the kit track
    // that takes them.
    struct Row
    {
        quint64 sensor;
        quint16 values;
        quint16 times;
        quint16 kitTrack;
    };
    const Row rows[] = {
        { kit->getLeftSerial(), TrackIds::DSP_GROUND_CONTACT_TIME, TrackIds::DSP_GROUND_CONTACT_TIME_TIME,
          TrackIds::DSP_GROUND_CONTACT_TIME_LEFT },
        { kit->getRightSerial(), TrackIds::DSP_GROUND_CONTACT_TIME, TrackIds::DSP_GROUND_CONTACT_TIME_TIME,
          TrackIds::DSP_GROUND_CONTACT_TIME_RIGHT },
        { kit->getLeftSerial(), TrackIds::DSP_GROUND_CONTACT_TIME_V2, TrackIds::DSP_GROUND_CONTACT_TIME_TIME_V2,
          TrackIds::DSP_GROUND_CONTACT_TIME_LEFT_V2 },
        { kit->getRightSerial(), TrackIds::DSP_GROUND_CONTACT_TIME_V2, TrackIds::DSP_GROUND_CONTACT_TIME_TIME_V2,
          TrackIds::DSP_GROUND_CONTACT_TIME_RIGHT_V2 },
    };
    const quint64 kitId = kit->getKitId();
    for (const Row& row : rows) {
        // A foot without contacts is passed over quietly here; calcStrideRateAndFlightTime reports
        // it when it finds no kit track.
        if (!getMeasurement()->hasDeviceTrack(QString::number(row.sensor, 16), row.values))
            continue;
        CopyTrack(row.sensor, row.values, row.times, kitId, row.kitTrack);
        // Cuts the kit's copy, so the sensor's own track keeps the contacts outside the run.
        cropToRun(kitId, row.kitTrack);
    }
}

void TaloProcessor::cropToRun(quint64 kitId, quint16 trackId)
{
    Measurement* measurement = getMeasurement();
    Track* track = measurement ? measurement->getTrack(kitId, trackId) : nullptr;
    if (!track)
        return;
    const QDateTime runStart = measurement->getAttribute(QString::number(Measurement::ATTR_TALO_RUN_START_TIME),
                                                         QString()).toDateTime();
    const QDateTime runStop = measurement->getAttribute(QString::number(Measurement::ATTR_TALO_RUN_STOP_TIME),
                                                        QString()).toDateTime();
    // A missing attribute gives an invalid time, and then the whole recording counts as the run.
    if (!runStart.isValid() || !runStop.isValid()) {
        qCDebug(vnDsp).noquote() << "no valid run times in measurement" << measurement->getId()
                                 << "; kit track" << trackId << "is left uncut";
        return;
    }
    // Held in 64 bits so that the products below do not overflow. At 200 samples per second, a run
    // starting 90 s into the recording begins at 200 * 90000 / 1000 = 18000, and samples 0 to
    // 17999 go.
    const qint64 rate = measurement->getSamplingRate();
    // A run that begins before the recording or ends after it keeps what the recording has.
    quint32 first = clampedSampleNumber(rate * measurement->getStartTime().msecsTo(runStart) / 1000);
    const quint32 last = clampedSampleNumber(rate * measurement->getStartTime().msecsTo(runStop) / 1000);
    // At least 1, because for 0 the first - 1 below would wrap to the largest number and the whole
    // track would be removed. Sample 0 is therefore dropped in each case.
    first = std::max<quint32>(first, 1);
    track->removeSamples(0, first - 1);
    // For the largest number last + 1 would wrap to 0. The maximum keeps the range from running
    // backwards when the track ends before the run does.
    if (last < kLastSampleNumber)
        track->removeSamples(last + 1, std::max(track->getMaxSampleNumber(), last + 1));
    track->saveAndReleaseAll();
}

// Needs the contacts of both feet, and leaves without touching the output tracks when one is
// missing. A contact's sample number marks its end, so its start is that number less the contact
// time.
void TaloProcessor::calcStrideRateAndFlightTime(TaloKit* kit)
{
    const quint64 kitId = kit->getKitId();
    Track* leftTrack = findTrack(kitId, TrackIds::DSP_GROUND_CONTACT_TIME_LEFT);
    Track* rightTrack = findTrack(kitId, TrackIds::DSP_GROUND_CONTACT_TIME_RIGHT);
    if (!leftTrack || !rightTrack) {
        const quint64 serial = leftTrack ? kit->getRightSerial() : kit->getLeftSerial();
        reportShortfall(tr("Kit \"%1\": the %2 foot's sensor %3 recorded no ground contacts, so there is no stride "
                           "rate or flight time")
                                .arg(kitName(kit), leftTrack ? tr("right") : tr("left"), Helper::toHex(serial)));
        return;
    }
    Track* strideRate = newTrack(kitId, TrackIds::DSP_STRIDE_RATE);
    Track* flightTime = newTrack(kitId, TrackIds::DSP_FLIGHT_TIME);
    if (!strideRate || !flightTime)
        return;
    strideRate->clearSamples();
    flightTime->clearSamples();
    // The loop below compares neighbours and relies on ascending numbers from both feet in one
    // list.
    const QList<uint> events = unionSampleNumbers({ leftTrack, rightTrack }, 0, kLastSampleNumber);
    const std::map<uint, double> left = samplesOf(leftTrack);
    const std::map<uint, double> right = samplesOf(rightTrack);
    QVector<quint32> rateNumbers, flightNumbers;
    QVector<double> rates, flights;
    bool reported = false;
    for (int i = 1; i < events.size(); ++i) {
        const uint s = events.at(i);
        const uint previous = events.at(i - 1);
        // The current contact is the right foot's when it has one here, else the left foot's; the
        // previous one must be the other foot's.
        const bool rightNow = right.count(s) > 0;
        const std::map<uint, double>& current = rightNow ? right : left;
        const std::map<uint, double>& other = rightNow ? left : right;
        const auto p = other.find(previous);
        // Two contacts of the same foot in a row, as after a missed one, give no value.
        if (p == other.end())
            continue;
        const auto c = current.find(s);
        if (c == current.end())
            continue;
        // A left contact ending at 1000 after 250 began at 750; a right one ending at 1350 after
        // 240 began at 1110. The starts lie 360 apart, so the rate is 1000 / 360, about 2.78.
        const double rate = 1000.0 / ((double(s) - c->second) - (double(previous) - p->second));
        // The time from the end of the previous contact to the start of this one: in the same
        // example 1350 - 1000 - 240 = 110.
        const double flight = double(quint32(s - previous)) - c->second;
        // A pair without a time between its contact starts (or without finite contact times) has no
        // value: an infinite one would spoil the running average for the rest of the run.
        if (std::isfinite(rate)) {
            rateNumbers << s;
            rates << rate;
        }
        if (std::isfinite(flight)) {
            flightNumbers << s;
            flights << flight;
        }
        if ((!std::isfinite(rate) || !std::isfinite(flight)) && !reported) {
            qCWarning(vnDsp).noquote() << "kit" << kit->getKitIdString() << ": the contacts at" << previous << "and"
                                       << s << "give no finite stride rate or flight time; left out";
            // One warning per kit is enough; further pairs are left out without a message.
            reported = true;
        }
    }
    if (rates.isEmpty())
        reportShortfall(tr("Kit \"%1\": the two feet's ground contacts never take turns, so there is no stride rate "
                           "or flight time").arg(kitName(kit)));
    else
        strideRate->addScalarSamples(rateNumbers.constData(), rates.constData(), rates.size());
    if (!flights.isEmpty())
        flightTime->addScalarSamples(flightNumbers.constData(), flights.constData(), flights.size());
    // Saved before the averages below, which take these tracks as their input.
    strideRate->saveAndReleaseAll();
    flightTime->saveAndReleaseAll();
    const uint step = getMeasurement()->getSamplingRate();
    runningAverage(kitId, TrackIds::DSP_STRIDE_RATE, TrackIds::DSP_STRIDE_RATE_FILTERED, kLastSampleNumber,
                   kStrideRateWindow, 1, step);
    runningAverage(kitId, TrackIds::DSP_FLIGHT_TIME, TrackIds::DSP_FLIGHT_TIME_FILTERED, kLastSampleNumber,
                   kFlightTimeWindow, 1, step);
}

// Averages the contact times and the filtered stride rate between the user's splits. Fewer than
// two splits enclose no section, and the output track is then neither made nor emptied.
void TaloProcessor::calcSplitBasedAverages(TaloKit* kit)
{
    const quint64 kitId = kit->getKitId();
    Track* left = findTrack(kitId, TrackIds::DSP_GROUND_CONTACT_TIME_LEFT);
    Track* right = findTrack(kitId, TrackIds::DSP_GROUND_CONTACT_TIME_RIGHT);
    Track* strideRate = findTrack(kitId, TrackIds::DSP_STRIDE_RATE_FILTERED);
    Track* tags = findTrack(kitId, kUserTags);
    QList<quint32> splits;
    if (tags) {
        TrackRangeRequests pins;
        pins.request(tags, 0, kLastSampleNumber);
        splits = tags->getVariantMapSamplePairs(0, kLastSampleNumber).first;
    }
    if (splits.size() < 2) {
        qDebug() << "too less splits for calcSplitBasedAverages. returning...";
        return;
    }
    Track* output = newTrack(kitId, TrackIds::DSP_SPLIT_BASED_AVERAGES);
    if (!output)
        return;
    output->clearSamples();
    // The five values are the mean of both feet, left, right, the number of stride rate samples
    // and their average; readers depend on this order.
    const auto averages = [&](uint from, uint to) {
        const double a = calcAverage(left, from, to);
        const double b = calcAverage(right, from, to);
        int count = 0;
        const double f = calcAverage(strideRate, from, to, &count);
        return QList<double> { 0.5 * (a + b), a, b, double(count), f };
    };
    // Sample 0 holds the averages from the first split to the last. With splits at 1000, 61000 and
    // 121000 it covers 1000 to 121000, and the loop adds a row at 1000 and one at 61000, each
    // named by the start of its section.
    output->addVectorSample(0, averages(splits.first(), splits.last()));
    for (int i = 1; i < splits.size(); ++i)
        output->addVectorSample(splits.at(i - 1), averages(splits.at(i - 1), splits.at(i)));
    output->saveAndReleaseAll();
}
