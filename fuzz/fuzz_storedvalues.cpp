// Feeds arbitrary bytes to the checked readers of stored records (and the sample decoder): they
// must fail cleanly, never allocate beyond the input's size, never read past the end, never crash.
#include "chunksamples.h"
#include "scaledvalue.h"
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
    switch (data[0] % 8) {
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
    case 5: {
        // A chunk's sample maps; what decodes must encode to the same bytes, in one array and
        // streamed in blocks.
        ChunkSamples samples;
        int offset = 0;
        if (samples.decodeNumericMaps(bytes, offset)) {
            const QByteArray again = samples.encodeNumericMaps();
            QByteArray streamed;
            QBuffer out(&streamed);
            out.open(QIODevice::WriteOnly);
            QDataStream outStream(&out);
            samples.writeNumericMaps(outStream);
            if (again != bytes.left(offset) || streamed != again || outStream.status() != QDataStream::Ok)
                __builtin_trap();
        }
        break;
    }
    case 6: {
        ChunkSamples samples;
        samples.readVariantMaps(stream);
        break;
    }
    case 7: {
        // Device sample values of every width at every offset of the record.
        for (int width = 0; width <= 9; ++width) {
            quint64 offset = 0;
            bool ok = true;
            while (ok) {
                readScaledValue(width, (data[0] & 0x80) != 0, 0.5, bytes, offset, &ok);
                if (offset > quint64(bytes.size()))
                    __builtin_trap();
            }
        }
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
