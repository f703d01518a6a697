/*
 * Splits received bytes into sample records and hands each track the positions of its samples.
 * Both parseSamples and countDamagedRecords end in walkRecords, which either stores or only
 * counts. A record is two flag bytes with their CRC, a four-byte sample number, one sample for
 * each flagged track in rising bit order and, on newer firmware, a CRC over number and samples.
 * Tracks must be set first, since their widths give the record's length. The live listener gathers
 * reads in a buffer, cuts packets out of it and passes their contents to parseSamples.
 */
#include "parsedatastream.h"

#include "firmwarestamp.h"
#include "helper.h"
#include "logcategories.h"
#include "track.h"
#include "tracklist.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QThread>

#include <cstring>

ParseDataStream::ParseDataStream(quint64 deviceSerial, quint64 measurementId)
    : Message(deviceSerial)
    , m_measurementId(measurementId)
{
}

quint64 ParseDataStream::firmwareVersion(quint64 deviceSerial)
{
    // An unknown sensor yields 0, which lies below RecordCrcSince, so its records are read as
    // having no CRC of their own.
    QString firmware;
    if (!Helper::deviceInfo(deviceSerial, nullptr, &firmware))
        return 0;
    return FirmwareStamp::of(firmware);
}

namespace {

// Samples of one track found in the records of one call, waiting to be stored together.
struct PendingSamples
{
    static constexpr int Capacity = 128;
    // Only the first count entries are meaningful; the arrays start uninitialised. Offsets point
    // into the buffer of the running call, so nothing may stay pending when that call returns.
    std::array<quint32, Capacity> numbers;
    std::array<quint64, Capacity> offsets;
    int count = 0;
};

}

void ParseDataStream::BeforeComposeHook()
{
}

void ParseDataStream::setTrack(quint8 index, Track* track)
{
    if (index >= MaxTracks)
        return;
    QMutexLocker lock(&m_trackMapMutex);
    m_trackMap[index] = track;
}

void ParseDataStream::DeviceTrackListChanged(qulonglong deviceSerial, qulonglong measurementID, TrackList* trackList)
{
    if (deviceSerial != m_deviceSerial || measurementID != m_measurementId || !trackList)
        return;
    // An index without a track keeps the one set before. setTrack takes the mutex itself, so
    // holding it around this loop would deadlock.
    for (quint8 index = 0; index < MaxTracks; ++index) {
        if (Track* track = trackList->getTrackByIndex(index))
            setTrack(index, track);
    }
}

bool ParseDataStream::parseSamples(const QByteArray& buffer, uint offset, uint length)
{
    // Once per page or packet: the layout cannot change within one.
    return parseSamples(buffer, offset, length, firmwareVersion(m_deviceSerial) > RecordCrcSince);
}

bool ParseDataStream::parseSamples(const QByteArray& buffer, uint offset, uint length, bool recordsHaveCrc)
{
    return walkRecords(buffer, offset, length, recordsHaveCrc, true, nullptr, m_recordsChecked);
}

// Only records whose own CRC fails are counted, so a layout without that CRC gives 0; bad flags
// end the walk uncounted.
int ParseDataStream::countDamagedRecords(const QByteArray& buffer, uint offset, uint length, bool recordsHaveCrc)
{
    int damaged = 0;
    walkRecords(buffer, offset, length, recordsHaveCrc, false, &damaged);
    return damaged;
}

// With tracks 0 and 2 set, 2 and 4 bytes wide, flags 0x0005 give width 6: the record takes 4 + 4 +
// 6 = 14 bytes, or 16 with its CRC, which then covers the 10 bytes from the sample number on.
// Returns true once one sample was collected, even if a later record is damaged.
bool ParseDataStream::walkRecords(const QByteArray& buffer, uint offset, uint length, bool recordsHaveCrc,
                                  bool store, int* damaged, bool checked)
{
    bool result = false;
    if (length == 0 || offset > uint(buffer.size()))
        return false;
    // Records never reach past the packet (or page) they came in, nor past the buffer.
    const quint64 end = qMin(quint64(offset) + length, quint64(buffer.size()));

    std::array<Track*, MaxTracks> tracks {};
    std::array<quint32, MaxTracks> widths {};
    {
        // Pointers and widths are copied once, so the length check and the steps between samples
        // use the same widths, and the map is not locked while tracks store.
        QMutexLocker lock(&m_trackMapMutex);
        for (int i = 0; i < MaxTracks; ++i) {
            tracks[size_t(i)] = m_trackMap[size_t(i)].data();
            widths[size_t(i)] = tracks[size_t(i)] ? tracks[size_t(i)]->getTrackWidth() : 0;
        }
    }

    // Each track's samples are collected and stored together, under one lock of the track.
    std::array<PendingSamples, MaxTracks> pending;
    const auto flush = [&](int i) {
        PendingSamples& samples = pending[size_t(i)];
        if (samples.count > 0)
            tracks[size_t(i)]->parseAndStoreSamples(samples.numbers.data(), samples.offsets.data(), samples.count, buffer);
        samples.count = 0;
    };

    const auto* bytes = reinterpret_cast<const uchar*>(buffer.constData());
    quint64 p = offset;
    // p never passes end: each step forward follows a check of the bytes left, so the unsigned end
    // - p cannot wrap.
    while (p < end) {
        // Flags and their CRC.
        if (end - p < 4 || !checkCrc16(buffer, uint(p), 2)) {
            qCDebug(vnData) << " invalid sampleTrackFlags";
            // Without valid flags the record's length is unknown, so the next record cannot be
            // found and the walk ends; samples already collected are still flushed below.
            break;
        }
        const quint16 flags = quint16(bytes[p] << 8 | bytes[p + 1]);
        p += 4;
        if (flags == 0) {
            qCDebug(vnData) << " invalid sampleTrackFlags";
            break;
        }
        if (end - p < 4)
            break;
        const quint32 sampleNumber = quint32(bytes[p]) << 24 | quint32(bytes[p + 1]) << 16
                | quint32(bytes[p + 2]) << 8 | quint32(bytes[p + 3]);
        const quint64 recordStart = p;
        p += 4;

        quint64 width = 0;
        for (int i = 0; i < MaxTracks; ++i) {
            if (!(flags & (1u << i)))
                continue;
            if (!tracks[size_t(i)])
                qCDebug(vnData) << "track is null!!!";
            width += widths[size_t(i)];
        }
        const quint64 crcBytes = recordsHaveCrc ? 2 : 0;
        // A record cut short by the end of its packet is not stored.
        if (end - p < width + crcBytes) {
            qCDebug(vnData) << " sample record runs past its packet";
            break;
        }

        if (recordsHaveCrc) {
            if (!checked && !checkCrc16(buffer, uint(recordStart), quint16(width + 4))) {
                if (store)
                    qCCritical(vnData) << "sample dropped due to crc16 mismatch!";
                if (damaged)
                    ++*damaged;
                // The flags matched a CRC of their own, so the width holds and the walk can step
                // over just this record.
                p += width + 2;
                continue;
            }
        } else if (store) {
            if (m_lastSampleNumber > sampleNumber) {
                ++m_outOfOrderCount;
                qCCritical(vnChunk) << " uploaded Samplenumbers out of order for the " << m_outOfOrderCount
                                    << " time. maxSampleNumber: " << m_lastSampleNumber;
            }
            m_lastSampleNumber = sampleNumber;
        }

        if (!store) {
            p += width + crcBytes;
            continue;
        }
        for (int i = 0; i < MaxTracks; ++i) {
            Track* track = tracks[size_t(i)];
            if (!(flags & (1u << i)) || !track)
                continue;
            // Each track's sample has exactly its width, whatever the track decoded.
            PendingSamples& samples = pending[size_t(i)];
            samples.numbers[size_t(samples.count)] = sampleNumber;
            samples.offsets[size_t(samples.count)] = p;
            if (++samples.count == PendingSamples::Capacity)
                flush(i);
            p += widths[size_t(i)];
            result = true;
        }
        p += crcBytes;
    }
    for (int i = 0; i < MaxTracks; ++i) {
        if (tracks[size_t(i)])
            flush(i);
    }
    return result;
}

ParseLiveStream::ParseLiveStream(quint64 deviceSerial, quint64 measurementId)
    : ParseDataStream(deviceSerial, measurementId)
    , m_lastPacketTime(QDateTime::currentMSecsSinceEpoch())
{
    m_commandTag = QByteArrayLiteral("<ParseLiveStream>");
    m_answerTag = m_commandTag;
    m_nokTag = m_commandTag;
}

bool ParseLiveStream::tryToParseStream(QByteArray data)
{
    {
        QMutexLocker lock(&m_streamMutex);
        // The whole read is scanned before anything is dropped: a read of any length loses no packet,
        // and what stays afterwards is at most the start of an unfinished one.
        m_streamBuffer.append(data);
        qCDebug(vnLive) << "\t message buffer size after appending: " << m_streamBuffer.size();
        if (findAndParsePackets())
            m_lastPacketTime = QDateTime::currentMSecsSinceEpoch();
    }
    // Emitted after every read, with or without a packet, and outside the lock, so directly
    // connected slots do not run while this call holds m_streamMutex.
    emit PacketComplete();
    return false;
}

// The caller holds m_streamMutex. A packet is AA 55, a length byte, that many bytes of records,
// then BB 66. The start bytes can also occur inside samples, so a start counts only when the end
// bytes sit where its length puts them: with length 20 at i, they are at i + 23 and i + 24, and
// the search goes on at i + 25.
bool ParseLiveStream::findAndParsePackets()
{
    qCDebug(vnThreading) << " FindAndParsePackets in thread: " << QThread::currentThread();
    const QString serial = vnLive().isDebugEnabled() ? Helper::toHex(m_deviceSerial) : QString();
    qCDebug(vnLive).noquote() << serial << "\t message buffer size before parsing: " << m_streamBuffer.size();
    bool result = false;
    // The record layout cannot change within one read.
    const bool recordsHaveCrc = firmwareVersion(m_deviceSerial) > RecordCrcSince;
    const int size = m_streamBuffer.size();
    const auto* b = reinterpret_cast<const uchar*>(m_streamBuffer.constData());
    // The first start whose packet has not fully arrived: kept for the next read.
    int unfinished = -1;
    int i = 0;
    while (i < size) {
        const auto* hit = static_cast<const uchar*>(std::memchr(b + i, 0xAA, size_t(size - i)));
        if (!hit)
            break;
        i = int(hit - b);
        // An AA as the very last byte passes this test, since its 55 may come with the next read.
        if (i + 1 < size && b[i + 1] != 0x55) {
            ++i;
            continue;
        }
        if (i + 3 > size) {
            if (unfinished < 0)
                unfinished = i;
            // At most one byte follows this start, and it is a 55, so stopping here misses no
            // other start.
            break;
        }
        const int length = b[i + 2];
        qCDebug(vnLive) << " found AA55 at " << i << ", length is: " << length;
        const int trailer = i + 3 + length;
        if (size < trailer + 2) {
            // A later packet within these bytes proves this start false; until then it is kept.
            if (unfinished < 0)
                unfinished = i;
            ++i;
            continue;
        }
        if (b[trailer] != 0xBB || b[trailer + 1] != 0x66) {
            ++i;
            continue;
        }
        qCDebug(vnLive).noquote() << serial << "\t packet start at " << i << " packet length: " << length;
        result = parseSamples(m_streamBuffer, uint(i + 3), uint(length), recordsHaveCrc);
        if (result)
            ++m_packetsParsed;
        else
            ++m_packetsFailed;
        unfinished = -1;
        i = trailer + 2;
    }
    // Runs last because b points into this buffer. With 300 bytes, a packet ending at 240 and an
    // unfinished start at 250, the first 250 bytes go and 50 stay; with no unfinished start
    // everything goes.
    m_streamBuffer.remove(0, unfinished < 0 ? size : unfinished);
    qCDebug(vnLive).noquote() << serial << "\t message buffer size after parsing: " << m_streamBuffer.size()
                              << " packet found? " << result << " packets parsed: " << m_packetsParsed
                              << " packets error: " << m_packetsFailed;
    return result;
}
