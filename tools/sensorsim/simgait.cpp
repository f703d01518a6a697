/*
 * Works out a foot's contacts once, in the constructor, as two ascending lists of sample numbers,
 * and answers later queries by binary search in them. hasSample() tells where a track has
 * something to record, and value() is meant for just those samples. Each duration comes from a
 * hash of the measurement id, the step and a salt, so equal arguments give equal contacts.
 */
#include "simgait.h"

#include <algorithm>

namespace {

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A whole number of milliseconds from min to max, both included, for step k.
qint64 spread(quint64 measurementId, quint64 k, quint64 salt, int min, int max)
{
    // The step is shifted clear of the low byte, where the salt sits, so contact and flight of one
    // step hash differently. For 150 to 300 the remainder by 151 gives 0 to 150.
    return min + qint64(mix(measurementId ^ (k << 8) ^ salt) % quint64(max - min + 1));
}

bool contains(const QVector<quint32>& sorted, quint32 value)
{
    return std::binary_search(sorted.cbegin(), sorted.cend(), value);
}

// The first contact begins this long after the recording starts.
constexpr qint64 kFirstContactMs = 100;

}

SimGait::SimGait(quint64 measurementId, quint16 frequency, quint32 sampleCount, Foot foot)
{
    // At frequency 0 each time would map to sample 0 and the loop below would not end.
    if (frequency == 0)
        return;
    const auto toSample = [frequency](qint64 ms) { return qint64(frequency) * ms / 1000; };
    qint64 beginMs = kFirstContactMs;
    // Step k is the left foot's for even k, the right foot's for odd k.
    for (quint64 k = 0; toSample(beginMs) < qint64(sampleCount); ++k) {
        const qint64 endMs = beginMs + spread(measurementId, k, 0xC0, MinContactMs, MaxContactMs);
        // The other foot's steps still move the clock, so both feet share one timeline.
        if (int(k % 2) == foot) {
            m_begins.append(quint32(toSample(beginMs)));
            if (toSample(endMs) < qint64(sampleCount))
                m_ends.append(quint32(toSample(endMs)));
        }
        beginMs = endMs + spread(measurementId, k, 0xF1, MinFlightMs, MaxFlightMs);
    }
}

bool SimGait::isContactTrack(quint16 trackId)
{
    return trackId == ContactTimeTrack || trackId == ContactStateTrack || trackId == ContactTimeStampTrack;
}

bool SimGait::hasSample(quint16 trackId, quint32 sampleNumber) const
{
    if (trackId == ContactStateTrack)
        return contains(m_begins, sampleNumber) || contains(m_ends, sampleNumber);
    return isContactTrack(trackId) && contains(m_ends, sampleNumber);
}

qint64 SimGait::value(quint16 trackId, quint32 sampleNumber) const
{
    // At a low frequency a contact may begin and end on one sample; the end wins.
    if (trackId == ContactStateTrack)
        return contains(m_ends, sampleNumber) ? 0 : 1;
    if (trackId == ContactTimeStampTrack)
        return sampleNumber;
    const auto end = std::lower_bound(m_ends.cbegin(), m_ends.cend(), sampleNumber);
    if (end == m_ends.cend() || *end != sampleNumber)
        return 0;
    // A contact from sample 10 to 35 gives 25.
    return qint64(sampleNumber) - qint64(m_begins.at(int(end - m_ends.cbegin())));
}
