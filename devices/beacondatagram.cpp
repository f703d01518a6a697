/*
 * Converts beacon reports between a BeaconDatagram and the bytes that travel in a UDP datagram:
 * two length-prefixed texts with an eight-byte time stamp between them, closed by one signed byte.
 * parse() reads the fields in order and measures the bytes left before each one, filling a local
 * record that is copied out only at the end. encode() streams the same fields in the same order,
 * so a change to the layout has to be made in both.
 */
#include "beacondatagram.h"

#include <QDataStream>
#include <QtEndian>

namespace {
constexpr quint32 kNullText = 0xFFFFFFFFu;

// Reads a length-prefixed UTF-16BE text, checking the length against the bytes left before
// touching them.
bool readText(QDataStream& stream, qint64 bytesLeft, QString* text)
{
    // The prefix alone takes four bytes, so "AB" needs eight: a length of 4, then two UTF-16
    // units.
    if (bytesLeft < 4)
        return false;
    quint32 length = 0;
    stream >> length;
    if (length == kNullText) {
        *text = QString();
        return true;
    }
    if (length % 2 != 0 || qint64(length) > bytesLeft - 4)
        return false;
    QByteArray raw(int(length), Qt::Uninitialized);
    if (stream.readRawData(raw.data(), raw.size()) != raw.size())
        return false;
    QString result(raw.size() / 2, Qt::Uninitialized);
    const uchar* src = reinterpret_cast<const uchar*>(raw.constData());
    for (int i = 0; i < result.size(); ++i)
        result[i] = QChar(qFromBigEndian<quint16>(src + 2 * i));
    // A zero length must stay empty but not null, because encode() writes null as kNullText and
    // empty as 0.
    if (result.isNull())
        result = QLatin1String("");
    *text = result;
    return true;
}
}

bool BeaconDatagram::parse(const QByteArray& data, BeaconDatagram* out)
{
    if (!out || data.size() > kMaxSize)
        return false;
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_12);
    const auto left = [&stream]() { return stream.device()->bytesAvailable(); };

    BeaconDatagram record;
    if (!readText(stream, left(), &record.anchor) || left() < 8)
        return false;
    stream >> record.timeStamp;
    // Exactly one byte, the signal strength, may remain here.
    if (!readText(stream, left(), &record.tag) || left() != 1)
        return false;
    qint8 rssi = 0;
    stream >> rssi;
    if (stream.status() != QDataStream::Ok)
        return false;
    record.rssi = schar(rssi);
    *out = record;
    return true;
}

QByteArray BeaconDatagram::encode() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_12);
    stream << anchor << timeStamp << tag << qint8(rssi);
    return data;
}
