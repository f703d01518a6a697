// The measurement's track ids, sample queries and user annotations, as the screens ask for them.
#include "measurement.h"

#include "helper.h"
#include "logcategories.h"
#include "track.h"
#include "tracklist.h"

namespace {

// Upper limit for a read that is not bounded by a sample number; getAnnotationsQml() also puts it
// in place of a 0 to 0 range.
constexpr uint kWholeTrack = 0xFFFFFFFFu;
// Same number as kWholeTrack in another role: the lowest sample number when no track was found,
// and, as an argument of getScalarSampleQML(), the request for the track's highest sample.
constexpr uint kNoSample = 0xFFFFFFFFu;
const QString kValue = QStringLiteral("value");
const QString kFound = QStringLiteral("found");
// Track ids that do not come from a track list, such as a recording sensor's Bluetooth identification.
const QString kAppendedTrackIds = QStringLiteral("MeasurementTrackIDs");

// A miss carries value 0, which is also a possible extreme, so callers have to look at found
// before they use value.
QVariantMap extremeResult(double value, bool found)
{
    if (!found)
        return { { kValue, 0 }, { kFound, false } };
    return { { kValue, value }, { kFound, true } };
}

}

// The device is its serial in hex, while the ids come back as decimal strings. A device without a
// track list gives an empty list.
QStringList Measurement::getTrackIDsForDevice(const QString& device)
{
    QStringList ids;
    TrackList* trackList = getDeviceTrackList(Helper::hexToQuint64(device));
    if (!trackList)
        return ids;
    for (quint16 id : trackList->getTrackIds())
        ids.append(QString::number(id));
    return ids;
}

// Joins the ids of all devices and then the appended ones, each kept at its first place: devices
// with 2, 5 and 5, 7 and an appended 7 give 2, 5, 7.
QStringList Measurement::getTrackIDsForMeasurement()
{
    QStringList ids;
    for (quint64 serial : getDeviceSerials()) {
        for (const QString& id : getTrackIDsForDevice(Helper::toHex(serial))) {
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    for (const QString& id : getAttribute(kAppendedTrackIds).toStringList()) {
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

void Measurement::appendMeasurementTrackId(const QString& trackId)
{
    // The return inside the lambda leaves only the lambda, so this flag tells the code after it
    // whether the id was new. A repeated id changes nothing and emits no signal.
    bool added = false;
    changeRecord([&] {
        QStringList appended = getAttribute(kAppendedTrackIds).toStringList();
        if (appended.contains(trackId))
            return;
        appended.append(trackId);
        Storable::setAttribute(kAppendedTrackIds, appended);
        added = true;
    });
    if (!added)
        return;
    emit persistentChanged(this);
    emit trackIDsChanged();
}

bool Measurement::hasDeviceTrack(const QString& dev, quint16 trackId)
{
    if (dev.isEmpty())
        return false;
    TrackList* trackList = getDeviceTrackList(Helper::hexToQuint64(dev));
    return trackList && trackList->hasTrack(trackId);
}

// True for an empty id list, even when the device is unknown, since no id is there to fail.
bool Measurement::hasDeviceTracks(const QString& dev, const QList<quint16>& ids)
{
    for (quint16 id : ids) {
        if (!hasDeviceTrack(dev, id))
            return false;
    }
    return true;
}

// Track 0 asks across all tracks. The result is 0 when no track is found, the same as for a track
// whose highest number is 0.
uint Measurement::getMaxSample(quint16 trackId)
{
    return sampleNumberBound(trackId, true);
}

// Unlike getMaxSample(), a miss can be told apart here: it gives 0xFFFFFFFF.
uint Measurement::getMinSample(quint16 trackId)
{
    return sampleNumberBound(trackId, false);
}

// Folds the tracks' bounds over every track list, starting from the value that any real bound
// replaces. Tracks covering 10 to 90 and 25 to 60 give 90 for the highest and 10 for the lowest.
uint Measurement::sampleNumberBound(quint16 trackId, bool highest) const
{
    uint result = highest ? 0 : kNoSample;
    const auto take = [&](Track* track) {
        result = highest ? qMax(result, track->getMaxSampleNumber()) : qMin(result, track->getMinSampleNumber());
    };
    for (quint64 serial : getTrackListSerials()) {
        TrackList* trackList = trackListOf(serial);
        if (!trackList)
            continue;
        if (trackId == 0) {
            for (Track* track : trackList->getTracks())
                take(track);
        } else if (Track* track = trackList->hasTrack(trackId) ? trackList->getTrack(trackId) : nullptr) {
            take(track);
        } else {
            // A device without this track is only logged; the other devices still count towards
            // the result.
            qDebug() << (highest ? "Track for maxSample not found!" : "Track for minSample not found!");
        }
    }
    return result;
}

QVariantMap Measurement::getMaxSampleValue(const QString& dev, int trackId, uint from, uint to)
{
    Track* track = hasDeviceTrack(dev, quint16(trackId)) ? getTrack(Helper::hexToQuint64(dev), quint16(trackId))
                                                          : nullptr;
    // Stays false when the device lacks the track, so that case reaches the caller as a miss and
    // not as a value of 0.
    bool found = false;
    const double value = track ? track->getMaxSampleValue(from, to, &found) : 0.0;
    return extremeResult(value, found);
}

QVariantMap Measurement::getMinSampleValue(const QString& dev, int trackId, uint from, uint to)
{
    Track* track = hasDeviceTrack(dev, quint16(trackId)) ? getTrack(Helper::hexToQuint64(dev), quint16(trackId))
                                                          : nullptr;
    bool found = false;
    const double value = track ? track->getMinSampleValue(from, to, &found) : 0.0;
    return extremeResult(value, found);
}

// Reads one sample; a missing device or track gives 0.0, which the caller cannot tell from a
// stored 0.
double Measurement::getScalarSampleQML(const QString& dev, quint16 trackId, uint sampleNumber)
{
    TrackList* trackList = getDeviceTrackList(Helper::hexToQuint64(dev));
    Track* track = trackList && trackList->hasTrack(trackId) ? trackList->getTrack(trackId) : nullptr;
    if (!track)
        return 0.0;
    // Settled once, so that the request, the read and the release below all name the same sample
    // even if the track grows meanwhile.
    const uint n = sampleNumber == kNoSample ? track->getMaxSampleNumber() : sampleNumber;
    track->requestData(n, n);
    const double value = track->getScalarSample(n, nullptr, nullptr, kWholeTrack, Track::Backward, nullptr);
    track->releaseData(n, n);
    return value;
}

// Has no shortcut to the last sample as getScalarSampleQML() has: the number is used as given. A
// missing track gives an empty list.
QList<double> Measurement::getVectorSampleQML(const QString& dev, quint16 trackId, uint sampleNumber)
{
    TrackList* trackList = getDeviceTrackList(Helper::hexToQuint64(dev));
    Track* track = trackList && trackList->hasTrack(trackId) ? trackList->getTrack(trackId) : nullptr;
    if (!track)
        return {};
    track->requestData(sampleNumber, sampleNumber);
    const QList<double> value = track->getVectorSample(sampleNumber, nullptr, nullptr, kWholeTrack, QList<double>());
    track->releaseData(sampleNumber, sampleNumber);
    return value;
}

uint Measurement::getNumberOfSamplesQML(const QString& deviceSerial, uint trackId)
{
    // Checked before the narrowing to 16 bits, where 65537 would turn into 1 and count another
    // track's samples.
    if (trackId > 0xFFFF)
        return 0;
    Track* track = getTrack(Helper::hexToQuint64(deviceSerial), quint16(trackId));
    return track ? track->getNumberOfSamples() : 0;
}

QDateTime Measurement::getSampleDateTime(int sampleNumber, bool relative) const
{
    // Widened before the multiplication, since an int would overflow above sample 2147483. At a
    // rate of 100, sample 250 gives 2500 ms; fractions of a millisecond are dropped.
    qint64 ms = qint64(sampleNumber) * 1000 / qint64(getSamplingRate());
    // A relative time counts from the epoch instead of the measurement's start, so it is an
    // elapsed time in the form of a date.
    if (!relative)
        ms += m_startTime.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// Gives the sample numbers at which the day begins and ends. With a start at 10:00:00 and a rate
// of 100, the first day gives 0 and 5040100, the 50401 seconds up to 00:00:01 of the next day.
QList<quint32> Measurement::getDayStartSampleNumbers(QDateTime day) const
{
    const qint64 rate = getSamplingRate();
    // Sample numbers never lie before the start: a time before it counts as the start.
    const auto sampleAt = [this, rate](const QDateTime& time) {
        // The limit is applied while the number is still signed; a negative one would wrap to a
        // huge quint32.
        return quint32(qMax<qint64>(0, m_startTime.secsTo(time) * rate));
    };
    day.setTime(QTime(0, 0, 1));
    if (day < m_startTime)
        day = m_startTime;
    const quint32 first = sampleAt(day);
    // Set again because day may have become the start time above; the end is then the next day's
    // 00:00:01, not 24 hours after the start.
    day.setTime(QTime(0, 0, 1));
    day = day.addDays(1);
    // A measurement still running has no stop time: the whole day counts.
    if (m_stopTime.isValid() && m_stopTime < day)
        day = m_stopTime;
    return { first, sampleAt(day) };
}

// ---- user annotations ---------------------------------------------------------------------------------

void Measurement::insertUserAnnotationQml(const QString& deviceSerial, quint16 trackId, uint sampleNumber,
                                          const QVariantMap& annotation)
{
    insertUserAnnotation(Helper::hexToQuint64(deviceSerial), trackId, sampleNumber, annotation);
}

void Measurement::insertUserAnnotation(quint64 serial, quint16 trackId, uint sampleNumber,
                                       const QVariantMap& annotation)
{
    TrackList* trackList = getDeviceTrackList(serial);
    Track* track = trackList ? trackList->getTrack(trackId, true) : nullptr;
    if (!track)
        return;
    // Saved right after the sample is added; without a track list or track the annotation is
    // dropped silently.
    track->AddVariantMapSample(sampleNumber, annotation);
    track->saveAndReleaseAll();
}

QVariantList Measurement::getAnnotationsQml(const QString& deviceSerialString, quint16 trackId, uint from, uint to)
{
    QVariantList annotations;
    TrackList* trackList = getDeviceTrackList(Helper::hexToQuint64(deviceSerialString));
    Track* track = trackList ? trackList->getTrack(trackId, true) : nullptr;
    if (!track)
        return annotations;
    // Both ends at 0 mean the whole track, so this pair cannot ask for sample 0 alone.
    if (from == 0 && to == 0)
        to = kWholeTrack;
    track->requestData(from, to);
    const auto pairs = track->getVariantMapSamplePairs(from, to);
    track->releaseData(from, to);
    // Numbers and maps come as two parallel lists; stopping at the shorter one keeps each
    // annotation with its own number.
    for (int i = 0; i < pairs.first.size() && i < pairs.second.size(); ++i) {
        QVariantMap annotation = pairs.second.at(i);
        // Replaces an entry of the same name that the annotation may already have.
        annotation.insert(QStringLiteral("sampleNumber"), pairs.first.at(i));
        annotations.append(annotation);
    }
    return annotations;
}

void Measurement::deleteUserAnnotationQml(const QString& deviceSerialString, quint16 trackId, uint sampleNumber)
{
    TrackList* trackList = getDeviceTrackList(Helper::hexToQuint64(deviceSerialString));
    Track* track = trackList ? trackList->getTrack(trackId, true) : nullptr;
    if (track)
        track->removeSample(sampleNumber);
}

void Measurement::deleteAllUserAnnotations(const QString& deviceSerialString, quint16 trackId)
{
    TrackList* trackList = getDeviceTrackList(Helper::hexToQuint64(deviceSerialString));
    Track* track = trackList ? trackList->getTrack(trackId, true) : nullptr;
    if (!track)
        return;
    track->clearSamples();
    track->saveAndReleaseAll();
}
