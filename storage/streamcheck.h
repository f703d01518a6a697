#pragma once
// Checked reading of stored records: every count and length is checked against the bytes left in
// the stream before anything is allocated, so a corrupt record fails cleanly.
#include <QDataStream>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

#include <QDateTime>

namespace StreamCheck {

// Puts a stream into the one format of all stored records: big-endian, Qt 5.12 layout.
void prepare(QDataStream& stream);

// Bytes the stream can still deliver (unknown for sequential devices: a large number).
qint64 bytesLeft(const QDataStream& stream);

// Marks the stream corrupt (unless it has failed already) and returns false.
bool fail(QDataStream& stream);

// Reads a quint32 count and checks that count items of at least minItemBytes each fit into the
// bytes left; the stream is marked corrupt otherwise.
bool readCount(QDataStream& stream, quint32& count, qint64 minItemBytes);

// A QString or QByteArray whose length is checked before it is read.
bool readString(QDataStream& stream, QString& value);
bool readBytes(QDataStream& stream, QByteArray& value);

// A QVariant of the plain value types, strings, byte arrays and nested lists and maps; other
// types (user types, images ...) are refused.
bool readVariant(QDataStream& stream, QVariant& value);
// The attribute map of a record, streamed as QMap<QString, QVariant>.
bool readVariantMap(QDataStream& stream, QMap<QString, QVariant>& value);
bool readStringList(QDataStream& stream, QStringList& value);

// A QList/QVector of fixed-size values (numbers) streamed with their count.
template <typename Container>
bool readValues(QDataStream& stream, Container& values)
{
    values.clear();
    quint32 count = 0;
    if (!readCount(stream, count, qint64(sizeof(typename Container::value_type))))
        return false;
    values.reserve(int(count));
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        typename Container::value_type v;
        stream >> v;
        values.append(v);
    }
    return stream.status() == QDataStream::Ok;
}

// A QMap of fixed-size keys and values (numbers) streamed with its count.
template <typename Key, typename Value>
bool readValueMap(QDataStream& stream, QMap<Key, Value>& map)
{
    map.clear();
    quint32 count = 0;
    if (!readCount(stream, count, qint64(sizeof(Key) + sizeof(Value))))
        return false;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        Key k;
        Value v;
        stream >> k >> v;
        map.insert(k, v);
    }
    return stream.status() == QDataStream::Ok;
}

// True for a plain file name (no folder part, no "..", no drive or separator) ending in
// "." + suffix: the only form in which a record or archive may name another file.
bool isBareFileName(const QString& name, const QString& suffix);

// A date-time naming a time zone the system does not know cannot even be written back (the
// framework's writer fails on it), so a record holding one is corrupt. Lists and maps are walked.
bool knownZone(const QDateTime& value);
bool knownZones(const QVariant& value);

} // namespace StreamCheck
