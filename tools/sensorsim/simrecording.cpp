/*
 * Computes a recording on demand from its public fields; apart from the gait's contacts, no
 * samples are stored. hasSample() decides which tracks have a value at a sample number and
 * componentValue() hashes that value, so repeated calls agree as long as the fields stay
 * unchanged. record() turns both into bytes, which dataPages() packs into flash pages and
 * livePackets() into framed packets, while csv() writes the values a host should end up with. The
 * fields are to pass isValid() before records are built, and stepAs() comes after the id,
 * frequency and length are set.
 */
#include "simrecording.h"

#include "crc16.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>
#include <QtAlgorithms>
#include <QtEndian>

namespace {

// T alone decides how many bytes go out, so callers name it where a plain literal would be an int,
// as in append<quint16>(bytes, 1).
template <typename T>
void append(QByteArray& bytes, T value)
{
    char raw[sizeof(T)];
    qToBigEndian(value, raw);
    bytes.append(raw, int(sizeof(T)));
}

// The CRC is taken over everything from `from` to the current end before its own bytes are added.
void appendCrc(QByteArray& bytes, int from)
{
    append(bytes, Crc16::arc(bytes, from, bytes.size() - from));
}

bool validWidth(int width)
{
    return width == 1 || width == 2 || width == 4 || width == 5 || width == 8;
}

// Tracks the sensor sends as unsigned numbers whatever the recording says: the belt's heart rate and
// RR interval, and the hip counts computed in the firmware.
bool sentUnsigned(quint16 id)
{
    return id == 1552 || id == 1553 || (id >= 32970 && id <= 32972);
}

bool isTargetCount(quint16 id)
{
    return id >= 32970 && id <= 32972;
}

// Target counts stay below this bound; those above kMaxCount are faulty readings.
constexpr quint64 kCountBound = 1100;
// Generated counts run from 0 to 1099, so 1001 to 1099 turn up now and then and are what
// storedValue() cuts.
constexpr qint64 kMaxCount = 1000;

quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}

quint8 SimRecording::Track::dataWidth() const
{
    if (!visible)
        return 0;
    int width = 0;
    for (quint8 w : componentWidths)
        width += w;
    return quint8(width);
}

bool SimRecording::parseTracks(const QString& text, QString* error)
{
    QVector<Track> parsed;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        Track track;
        bool ok = parts.size() <= 5;
        track.id = quint16(parts.value(0).toUShort(&ok));
        if (ok && parts.size() > 1) {
            // Given widths replace the default single width of 2 rather than adding to it.
            track.componentWidths.clear();
            for (const QString& width : parts.at(1).split(QLatin1Char('/'))) {
                bool widthOk = false;
                track.componentWidths.append(quint8(width.toUShort(&widthOk)));
                // Each conversion sets its own flag, so a later good width cannot hide an earlier
                // bad one.
                ok = ok && widthOk;
            }
        }
        if (ok && parts.size() > 2)
            track.downSampling = parts.at(2).toUShort(&ok);
        if (ok && parts.size() > 3)
            track.configIndex = quint8(parts.at(3).toUShort(&ok));
        if (ok && parts.size() > 4) {
            const QString flags = parts.at(4);
            // A field that is present must not be empty, so reaching the flags means spelling out
            // widths, down-sampling and config first, as in "272:2:1:2:i".
            ok = !flags.isEmpty();
            for (const QChar flag : flags) {
                if (flag == QLatin1Char('u'))
                    track.isSigned = false;
                else if (flag == QLatin1Char('i'))
                    track.visible = false;
                else
                    ok = false;
            }
        }
        if (!ok) {
            if (error)
                *error = QStringLiteral("bad track \"%1\"").arg(item);
            return false;
        }
        parsed.append(track);
    }
    // Text that does not parse leaves the previous tracks in place; from here on the new ones are
    // set, even if isValid() then returns false.
    tracks = parsed;
    return isValid(error);
}

bool SimRecording::isValid(QString* error) const
{
    QString problem;
    if (tracks.isEmpty() || tracks.size() > MaxTracks)
        problem = QStringLiteral("a recording needs 1 to 16 tracks");
    else if (baseFrequency == 0)
        problem = QStringLiteral("the base frequency must not be 0");
    else if (lossPercent > 100)
        problem = QStringLiteral("the loss must be 0 to 100 percent");
    for (const Track& track : tracks) {
        if (track.downSampling == 0 || track.componentWidths.isEmpty())
            problem = QStringLiteral("track %1: down-sampling and widths must not be empty or 0").arg(track.id);
        for (quint8 width : track.componentWidths) {
            if (!validWidth(width))
                problem = QStringLiteral("track %1: widths are 1, 2, 4, 5 or 8").arg(track.id);
        }
    }
    // The largest record must fit a page.
    int record = 10;
    // The 10 bytes are the flags (2), their CRC (2), the sample number (4) and the record CRC (2),
    // which is counted even when recordCrc is off.
    for (const Track& track : tracks)
        record += track.dataWidth();
    if (problem.isEmpty() && record > PageSize)
        problem = QStringLiteral("a record does not fit a page");
    // On success this clears the caller's text, as the problem is then empty.
    if (error)
        *error = problem;
    return problem.isEmpty();
}

int SimRecording::sentTracks() const
{
    int sent = 0;
    for (const Track& track : tracks)
        sent += track.visible ? 1 : 0;
    return sent;
}

// The contacts are a snapshot: changing the id, frequency or length afterwards needs another call,
// or the gait no longer matches the recording.
void SimRecording::stepAs(SimGait::Foot foot)
{
    footSensor = true;
    gait = SimGait(measurementId, baseFrequency, sampleCount(), foot);
}

bool SimRecording::isGaitTrack(int track) const
{
    return footSensor && SimGait::isContactTrack(tracks.at(track).id);
}

bool SimRecording::hasSample(int track, quint32 sampleNumber) const
{
    if (track < 0 || track >= tracks.size() || !tracks.at(track).visible)
        return false;
    // A contact is recorded at the sample where it begins or ends, whatever the down-sampling.
    if (isGaitTrack(track))
        return gait.hasSample(tracks.at(track).id, sampleNumber) && !isLost(sampleNumber);
    // At down-sampling 4 a track has samples at 0, 4 and 8, and sample number 8 is its k = 2.
    // Counting losses in k gives tracks of any rate the same share, whereas contacts above are
    // lost by plain sample number.
    const quint16 downSampling = tracks.at(track).downSampling;
    return sampleNumber % downSampling == 0 && !isLost(sampleNumber / downSampling);
}

// At 30 percent the count k * 30 / 100 steps up after k = 3, 6 and 9, so 3 of the first 10 are
// lost. The products are 64-bit because k times 100 can exceed 32 bits.
bool SimRecording::isLost(quint32 k) const
{
    // Lost where the running count of losses steps up: exactly the share, evenly spread.
    return lossPercent != 0 && (quint64(k) + 1) * lossPercent / 100 > quint64(k) * lossPercent / 100;
}

qint64 SimRecording::componentValue(int track, int component, quint32 sampleNumber) const
{
    const Track& t = tracks.at(track);
    if (isGaitTrack(track))
        return gait.value(t.id, sampleNumber);
    const int width = t.componentWidths.at(component);
    const bool isSigned = t.isSigned && !sentUnsigned(t.id);
    // Sample number, track and component sit in separate bit ranges, so two components of a sample
    // do not share a hash input.
    const quint64 h = mix(quint64(sampleNumber) << 16 ^ quint64(track) << 8 ^ quint64(component) ^ measurementId);
    if (isTargetCount(t.id) && width >= 2)
        return qint64(h % kCountBound);
    // Width 8 is handled first, since the mask below would shift by 64, which is undefined. The
    // unsigned case drops one bit to stay non-negative in a qint64.
    if (width == 8)
        return isSigned ? qint64(h) : qint64(h >> 1);
    const int bits = width * 8;
    const quint64 value = h & ((quint64(1) << bits) - 1);
    // A set top bit means a negative number: at width 2, 65534 becomes -2.
    if (isSigned && width != 5 && (value >> (bits - 1)))
        return qint64(value) - (qint64(1) << bits);
    return qint64(value);
}

// For a target count of 1050 the record carries 1050 and the CSV 1000.
qint64 SimRecording::storedValue(int track, int component, quint32 sampleNumber) const
{
    const qint64 value = componentValue(track, component, sampleNumber);
    return isTargetCount(tracks.at(track).id) ? qMin(value, kMaxCount) : value;
}

quint16 SimRecording::flagsOf(quint32 sampleNumber) const
{
    quint16 flags = 0;
    int bit = 0;
    for (int i = 0; i < tracks.size(); ++i) {
        if (!tracks.at(i).visible)
            continue;
        if (hasSample(i, sampleNumber))
            flags = quint16(flags | (1u << bit));
        // Moves on for each visible track, with or without a sample, so a track keeps its bit in
        // all records. With the second of three tracks invisible, the third has bit 1.
        ++bit;
    }
    return flags;
}

QByteArray SimRecording::header() const
{
    QByteArray bytes;
    append<quint16>(bytes, HeaderMagic);
    append<quint16>(bytes, 1);
    append<quint16>(bytes, baseFrequency);
    append<quint64>(bytes, measurementId);
    append<quint32>(bytes, 0);
    appendCrc(bytes, 0);
    // The first 20 bytes end with their own CRC; the second CRC covers only what follows, from the
    // serial to the last track.
    const int dynamicStart = bytes.size();
    append<quint64>(bytes, deviceSerial);
    // Invisible tracks are counted and listed too, with data width 0, although they have no flag
    // bit in the records.
    append<quint16>(bytes, quint16(tracks.size()));
    for (const Track& track : tracks) {
        append<quint16>(bytes, track.id);
        append<quint8>(bytes, track.dataWidth());
        append<quint16>(bytes, track.downSampling);
        append<quint8>(bytes, track.configIndex);
    }
    appendCrc(bytes, dynamicStart);
    return bytes;
}

QByteArray SimRecording::record(quint32 sampleNumber) const
{
    const quint16 flags = flagsOf(sampleNumber);
    if (flags == 0)
        return QByteArray();
    QByteArray bytes;
    append<quint16>(bytes, flags);
    appendCrc(bytes, 0);
    // The flags have their own CRC, so the record CRC starts behind it, at byte 4, and covers the
    // sample number and the values.
    const int covered = bytes.size();
    append<quint32>(bytes, sampleNumber);
    for (int i = 0; i < tracks.size(); ++i) {
        if (!hasSample(i, sampleNumber))
            continue;
        for (int c = 0; c < tracks.at(i).componentWidths.size(); ++c) {
            const quint64 value = quint64(componentValue(i, c, sampleNumber));
            const int width = tracks.at(i).componentWidths.at(c);
            // Highest byte first, down from the component's width; a negative value keeps its
            // two's complement form in the bytes written.
            for (int b = width - 1; b >= 0; --b)
                bytes.append(char(quint8(value >> (8 * b))));
        }
    }
    if (recordCrc)
        appendCrc(bytes, covered);
    return bytes;
}

QVector<QByteArray> SimRecording::dataPages() const
{
    QVector<QByteArray> pages;
    QByteArray page;
    const auto closePage = [&] {
        page.append(QByteArray(PageSize - page.size(), char(0xFF)));
        pages.append(page);
        page.clear();
    };
    const quint32 count = sampleCount();
    for (quint32 n = 0; n < count; ++n) {
        const QByteArray bytes = record(n);
        // A sample number without a record yields no bytes and changes nothing here. Records of 12
        // bytes fill a page up to 2040, and the next one starts a new page.
        if (page.size() + bytes.size() > PageSize)
            closePage();
        page.append(bytes);
    }
    if (!page.isEmpty())
        closePage();
    return pages;
}

// Call it again with the same `from` to continue the stream. Sample numbers without a record are
// passed over without counting towards `maxRecords`, and an empty result with `from` at
// sampleCount() means the recording is used up.
QByteArray SimRecording::livePackets(quint32& from, int maxRecords, qint64* samples) const
{
    QByteArray out;
    QByteArray payload;
    const auto closePacket = [&] {
        out.append(char(0xAA)).append(char(0x55)).append(char(quint8(payload.size())));
        out.append(payload).append(char(0xBB)).append(char(0x66));
        payload.clear();
    };
    const quint32 count = sampleCount();
    for (int records = 0; from < count && records < maxRecords; ++from) {
        const QByteArray bytes = record(from);
        if (bytes.isEmpty())
            continue;
        // The length byte cannot describe such a record, so it is left out and counts neither as a
        // record nor in `samples`.
        if (bytes.size() > MaxPacketPayload)
            continue;
        if (payload.size() + bytes.size() > MaxPacketPayload)
            closePacket();
        payload.append(bytes);
        ++records;
        // Each set flag bit stands for one track's sample in this record.
        if (samples)
            *samples += qPopulationCount(flagsOf(from));
    }
    if (!payload.isEmpty())
        closePacket();
    return out;
}

QString SimRecording::csv() const
{
    QString text;
    QTextStream out(&text);
    out << "sample,track,values\n";
    const quint32 count = sampleCount();
    for (quint32 n = 0; n < count; ++n) {
        for (int i = 0; i < tracks.size(); ++i) {
            // The same test as in record(), so lost samples and invisible tracks have no line here
            // either.
            if (!hasSample(i, n))
                continue;
            out << n << ',' << tracks.at(i).id;
            for (int c = 0; c < tracks.at(i).componentWidths.size(); ++c)
                out << ',' << storedValue(i, c, n);
            out << '\n';
        }
    }
    out.flush();
    return text;
}

bool SimRecording::writeCsv(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(csv().toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
