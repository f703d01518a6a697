#pragma once
// A gzip body that is small on the wire and huge once inflated, as a hostile server sends it, and
// the process's peak resident memory, to see what such a body made the program hold.
#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <zlib.h>

// The bytes deflated in one call: windowBits as zlib takes them (negative for a raw stream, above
// 15 for gzip), ended by flush (Z_FINISH, or Z_FULL_FLUSH for a piece that stands alone).
inline QByteArray deflated(const QByteArray& bytes, int windowBits, int flush)
{
    z_stream stream {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, flush);
    out.truncate(int(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END || (flush != Z_FINISH && result == Z_OK) ? out : QByteArray();
}

// The bytes as one gzip stream.
inline QByteArray gzipOf(const QByteArray& bytes)
{
    return deflated(bytes, MAX_WBITS + 16, Z_FINISH);
}

// A gzip stream of that many mebibytes of zeros: one compressed mebibyte, flushed so that it stands
// alone, repeated (about a thousandth of the inflated size).
inline QByteArray gzipBomb(int mebibytes)
{
    const QByteArray zeros(1 << 20, '\0');
    const QByteArray block = deflated(zeros, -MAX_WBITS, Z_FULL_FLUSH);
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), uInt(zeros.size()));
    uLong crc = 0;
    QByteArray body("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    body.reserve(body.size() + mebibytes * block.size() + 16);
    for (int i = 0; i < mebibytes; ++i) {
        body += block;
        crc = crc32_combine(crc, blockCrc, z_off_t(zeros.size()));
    }
    // The last block: final, fixed codes, empty.
    body += QByteArray("\x03\x00", 2);
    char trailer[8];
    qToLittleEndian<quint32>(quint32(crc), trailer);
    qToLittleEndian<quint32>(quint32(quint64(mebibytes) << 20), trailer + 4);
    return body + QByteArray(trailer, 8);
}

// The answer of a server that sends the body with that coding whatever the request asked.
inline QByteArray encodedResponse(const QByteArray& coding, const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: " + coding
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Peak resident memory in bytes (VmHWM), -1 when unknown.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak anew at the present resident size; false where the kernel does not allow it.
inline bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}
