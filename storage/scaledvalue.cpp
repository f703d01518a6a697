/*
 * Decodes a big-endian integer into a double and scales it, moving the offset only after the width
 * and the remaining length have been checked.
 */
#include "scaledvalue.h"

#include <QtEndian>

namespace {

template <typename T>
T readBigEndian(const uchar* data)
{
    return qFromBigEndian<T>(data);
}

quint64 readUnsigned(const uchar* data, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | data[i];
    return value;
}

}

double readScaledValue(int width, bool isSigned, double scale, const QByteArray& buffer,
                       quint64& offset, bool* ok)
{
    if (ok)
        *ok = false;
    if (!isReadableWidth(width))
        return 0;
    const quint64 size = quint64(buffer.size());
    // Subtracting avoids the overflow that offset + width could have; the first test keeps the
    // difference from wrapping.
    if (offset > size || size - offset < quint64(width))
        return 0;

    const auto* data = reinterpret_cast<const uchar*>(buffer.constData()) + offset;
    double value = 0;
    switch (width) {
    case 1:
        value = isSigned ? double(qint8(data[0])) : double(data[0]);
        break;
    case 2:
        value = isSigned ? double(readBigEndian<qint16>(data)) : double(readBigEndian<quint16>(data));
        break;
    case 3: {
        const quint32 raw = quint32(readUnsigned(data, 3));
        // Bit 23 is the sign: 0xFFFFFF gives 16777215 - 16777216 = -1, while 0x7FFFFF stays
        // 8388607.
        value = isSigned && (raw & 0x800000u) ? double(qint32(raw) - 0x1000000) : double(raw);
        break;
    }
    case 4:
        value = isSigned ? double(readBigEndian<qint32>(data)) : double(readBigEndian<quint32>(data));
        break;
    case 5:
        value = double(readUnsigned(data, 5));
        break;
    case 8:
        // A double holds integers exactly only up to 2^53, so larger values may be rounded.
        value = isSigned ? double(readBigEndian<qint64>(data)) : double(readBigEndian<quint64>(data));
        break;
    }
    offset += quint64(width);
    if (ok)
        *ok = true;
    return value * scale;
}

bool isReadableWidth(int width)
{
    return width == 1 || width == 2 || width == 3 || width == 4 || width == 5 || width == 8;
}
