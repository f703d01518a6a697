// Feeds arbitrary bytes to the checked readers of stored records: they must fail cleanly, never
// allocate beyond the input's size, never crash.
#include "streamcheck.h"

#include <QBuffer>
#include <QDataStream>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    StreamCheck::prepare(stream);
    switch (data[0] % 5) {
    case 0: {
        QMap<QString, QVariant> map;
        StreamCheck::readVariantMap(stream, map);
        break;
    }
    case 1: {
        QStringList list;
        StreamCheck::readStringList(stream, list);
        break;
    }
    case 2: {
        QVector<double> values;
        StreamCheck::readValues(stream, values);
        break;
    }
    case 3: {
        QMap<quint32, qint64> map;
        StreamCheck::readValueMap(stream, map);
        break;
    }
    default: {
        QVariant value;
        StreamCheck::readVariant(stream, value);
        break;
    }
    }
    return 0;
}
