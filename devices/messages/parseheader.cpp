/*
 * Searches received bytes for a measurement header and announces what it describes. scanForHeader
 * tries the places that hold the magic; parseStaticHeader checks the fixed part, lets
 * parseDynamicHeader read one block per device and checks the CRC behind all of them. Signals go
 * out only after both CRCs match and headerBelongs agrees: base frequency first, then the tracks,
 * then completion. The live listener repeats the scan on its buffer, so a header split between two
 * reads can be found once its rest arrives.
 */
#include "parseheader.h"

#include "helper.h"
#include "logcategories.h"

#include <QMutexLocker>
#include <QThread>

ParseHeader::ParseHeader(quint64 deviceSerial)
    : Message(deviceSerial)
{
    m_commandTag = QByteArrayLiteral("<NeverNeededAsItIsAListenerMesssage>");
}

void ParseHeader::BeforeComposeHook()
{
}

bool ParseHeader::scanForHeader(const QByteArray& buffer)
{
    if (buffer.size() <= 16)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(buffer.constData());
    bool found = false;
    for (int k = 0; k + 17 <= buffer.size(); ++k) {
        // Only a magic can start a header; the check spares the full read elsewhere.
        if (bytes[k] != quint8(Magic >> 8) || bytes[k + 1] != quint8(Magic & 0xFF))
            continue;
        // The scan goes on after a hit, so further valid headers in the same buffer are announced
        // too, in order of position.
        if (parseStaticHeader(buffer, uint(k)))
            found = true;
    }
    return found;
}

bool ParseHeader::parseStaticHeader(const QByteArray& buffer, uint offset)
{
    uint p = offset;
    bool ok = true;
    bool read = false;
    const quint16 magic = readU16(buffer, p, &read);
    ok = ok && read;
    const quint16 devices = readU16(buffer, p, &read);
    ok = ok && read;
    const quint16 frequency = readU16(buffer, p, &read);
    ok = ok && read;
    const quint64 id = readU64(buffer, p, &read);
    ok = ok && read;
    const quint32 reserved = readU32(buffer, p, &read);
    ok = ok && read;
    // Magic, device count, frequency, id and reserved value take 2 + 2 + 2 + 8 + 4 = 18 bytes, all
    // covered by the CRC in the last 2 of the 20.
    if (!ok || magic != Magic || !checkCrc16(buffer, offset, StaticHeaderSize - 2))
        return false;
    p += 2;
    // Set before the device headers are read, so that an override of headerBelongs can decide by
    // these members.
    m_magic = magic;
    m_numberOfDevices = devices;
    m_baseFrequency = frequency;
    m_measurementId = id;
    m_reservedValue = reserved;
    qCDebug(vnData).noquote() << "Parsed static header. measurementID: " + Helper::toHex(id)
                              << " baseFrequency:  " << frequency << " number of devices: " << devices;

    // Every device header must lie whole within the buffer: the count alone never drives the loop.
    const uint dynamicStart = p;
    uint parsed = 0;
    bool headersOk = true;
    for (uint device = 0; device < devices; ++device) {
        const uint used = parseDynamicHeader(buffer, p);
        // Zero can only mean failure, as even a device without tracks takes 10 bytes.
        if (used == 0) {
            headersOk = false;
            break;
        }
        p += used;
        ++parsed;
    }
    const uint dynamicLength = p - dynamicStart;
    // The length is cast to 16 bits for the CRC check, so a longer block is refused first: 10922
    // tracks make 65542 bytes, which the cast would cut to 6.
    headersOk = headersOk && dynamicLength <= 0xFFFF && checkCrc16(buffer, dynamicStart, quint16(dynamicLength));
    qCDebug(vnData) << "Nr of dynamic headers parsed: " << parsed << " Headers ok?: " << headersOk;
    if (!headersOk || !headerBelongs()) {
        // Tracks of a refused header must not stay readable through getHeaderTracks.
        m_tracks.clear();
        return false;
    }

    emit BaseFrequencyFound(m_deviceId, m_measurementId, m_baseFrequency);
    for (const HeaderTrack& track : qAsConst(m_tracks)) {
        qCDebug(vnData).noquote() << "Track: " + Helper::toHex(track.trackId) << " downSampling: "
                                  << track.downSampling << " dataWidth: " << track.dataWidth
                                  << " configIndex: " << track.configIndex;
        emit DeviceTrackFound(m_deviceId, m_measurementId, track.trackId, track.dataWidth, track.downSampling,
                              track.configIndex);
    }
    emit deviceTracksComplete(m_deviceId, m_measurementId);
    return true;
}

uint ParseHeader::parseDynamicHeader(const QByteArray& buffer, uint offset)
{
    const quint64 left = offset <= uint(buffer.size()) ? quint64(buffer.size()) - offset : 0;
    if (left < quint64(DynamicHeaderSize))
        return 0;
    uint p = offset;
    const quint64 deviceId = readU64(buffer, p);
    const quint16 count = readU16(buffer, p);
    // The count is checked against the bytes left before m_tracks reserves room or an entry is
    // read; 3 tracks need 10 + 18 = 28 bytes.
    if (left - DynamicHeaderSize < quint64(count) * TrackEntrySize)
        return 0;
    m_deviceId = deviceId;
    m_numberOfTracks = count;
    qCDebug(vnData).noquote() << "Dynamic header. DeviceID: " + Helper::toHex(deviceId) << " Number of Tracks: "
                              << count;
    // Replaces the tracks of the device before, so after several device headers only the last
    // one's tracks are announced.
    m_tracks.clear();
    m_tracks.reserve(count);
    for (quint16 i = 0; i < count; ++i) {
        HeaderTrack track;
        track.trackId = readU16(buffer, p);
        track.dataWidth = readU8(buffer, p);
        track.downSampling = readU16(buffer, p);
        track.configIndex = readU8(buffer, p);
        m_tracks.append(track);
    }
    qCDebug(vnData) << "Dynamic header. parsed number of tracks: " << m_tracks.size();
    return p - offset;
}

LiveStreamParseHeader::LiveStreamParseHeader(quint64 deviceSerial)
    : ParseHeader(deviceSerial)
{
    m_commandTag = QByteArrayLiteral("<LiveStreamParseHeader>");
    m_answerTag = m_commandTag;
    m_nokTag = m_commandTag;
}

bool LiveStreamParseHeader::tryToParseStream(QByteArray data)
{
    QMutexLocker lock(&m_streamMutex);
    qCDebug(vnThreading) << " try parse stream in thread: " << QThread::currentThread();
    // The whole read is scanned before the buffer is bounded: a read may hold the header followed
    // by more than a buffer's worth of samples, and cutting its front would lose the header and,
    // with it, every sample of the stream.
    m_streamBuffer.append(data);
    // Runs under the mutex, signals included, so slots connected directly are called while it is
    // held.
    m_finished = scanForHeader(m_streamBuffer);
    if (m_finished)
        qCDebug(vnLive) << " Stream header parsed successfully";
    else
        boundStreamBuffer();
    return m_finished;
}
