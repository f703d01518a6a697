/*
 * Reads counts, texts, byte arrays and variants from a QDataStream whose content may be damaged,
 * checking stored lengths against the bytes left before memory is taken for them. A failed check
 * sets the stream's status through fail(), and the false it returns is passed up from reader to
 * reader. Variants recurse: readVariantAt() goes to the list and map readers, which come back to
 * it one level deeper. prepare() belongs before the first read, because the stored form depends on
 * the version and byte order it sets. The last functions judge file names and time zones already
 * read.
 */
#include "streamcheck.h"

#include "logcategories.h"

#include <QIODevice>
#include <QStringList>
#include <QTimeZone>

#include <limits>

namespace {

// Nesting limit of lists and maps inside a variant.
constexpr int kMaxVariantDepth = 16;
// Smallest stored variant: type id and null flag.
constexpr qint64 kMinVariantBytes = 5;
// Smallest stored string: its length field.
constexpr qint64 kMinStringBytes = 4;

bool readVariantAt(QDataStream& stream, QVariant& value, int depth);

bool readVariantListAt(QDataStream& stream, QVariantList& list, int depth)
{
    list.clear();
    quint32 count = 0;
    if (!StreamCheck::readCount(stream, count, kMinVariantBytes))
        return false;
    list.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        QVariant v;
        if (!readVariantAt(stream, v, depth + 1))
            return false;
        list.append(v);
    }
    return true;
}

// Serves QVariantMap and QVariantHash. An entry takes at least 4 + 5 = 9 bytes, so with 90 bytes
// left a count of 11 is refused. A key stored twice keeps the later value.
template <typename Map>
bool readVariantMapAt(QDataStream& stream, Map& map, int depth)
{
    map.clear();
    quint32 count = 0;
    if (!StreamCheck::readCount(stream, count, kMinStringBytes + kMinVariantBytes))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QVariant v;
        if (!StreamCheck::readString(stream, key) || !readVariantAt(stream, v, depth + 1))
            return false;
        map.insert(key, v);
    }
    return true;
}

// Types whose stored form has a fixed, small size or only checked strings inside.
bool isPlainType(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QChar:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUuid:
    case QMetaType::QUrl:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QRect:
    case QMetaType::QRectF:
        return true;
    default:
        return false;
    }
}

// The top value has depth 0 and each list or map adds 1, so a value inside 16 nested containers is
// read and one inside 17 is refused. The limit keeps the recursion from using up the stack.
bool readVariantAt(QDataStream& stream, QVariant& value, int depth)
{
    value = QVariant();
    if (depth > kMaxVariantDepth) {
        qCWarning(vnData) << "Stored value nested too deeply";
        return StreamCheck::fail(stream);
    }
    quint32 type = 0;
    qint8 isNull = 0;
    stream >> type >> isNull;
    if (stream.status() != QDataStream::Ok)
        return false;
    switch (type) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QString: {
        QString s;
        if (!StreamCheck::readString(stream, s))
            return false;
        value = s;
        return true;
    }
    case QMetaType::QByteArray: {
        QByteArray b;
        if (!StreamCheck::readBytes(stream, b))
            return false;
        value = b;
        return true;
    }
    case QMetaType::QStringList: {
        QStringList l;
        if (!StreamCheck::readStringList(stream, l))
            return false;
        value = l;
        return true;
    }
    case QMetaType::QVariantList: {
        QVariantList l;
        if (!readVariantListAt(stream, l, depth))
            return false;
        value = l;
        return true;
    }
    case QMetaType::QVariantMap: {
        QVariantMap m;
        if (!readVariantMapAt(stream, m, depth))
            return false;
        value = m;
        return true;
    }
    case QMetaType::QVariantHash: {
        QVariantHash h;
        if (!readVariantMapAt(stream, h, depth))
            return false;
        value = h;
        return true;
    }
    default:
        break;
    }
    // The variant's header holds no length, so an unsupported type cannot be skipped and ends the
    // reading.
    if (!isPlainType(int(type))) {
        qCWarning(vnData) << "Stored value of unsupported type" << type;
        return StreamCheck::fail(stream);
    }
    QVariant v(int(type), nullptr);
    if (!QMetaType::load(stream, int(type), v.data()))
        return StreamCheck::fail(stream);
    // load() can return true although the stream ran out, so its status is asked too.
    if (stream.status() != QDataStream::Ok)
        return false;
    value = v;
    return true;
}

} // namespace

namespace StreamCheck {

void prepare(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_5_12);
    stream.setByteOrder(QDataStream::BigEndian);
}

// A sequential device knows only what has arrived so far, so it gets the largest value and lengths
// are not limited by it. Without a device 0 is left.
qint64 bytesLeft(const QDataStream& stream)
{
    const QIODevice* device = stream.device();
    if (!device)
        return 0;
    if (device->isSequential())
        return std::numeric_limits<qint64>::max();
    return device->bytesAvailable();
}

// Returns false so that callers can fail and return in one statement. QDataStream keeps the first
// error status, so an earlier ReadPastEnd is not overwritten.
bool fail(QDataStream& stream)
{
    stream.setStatus(QDataStream::ReadCorruptData);
    return false;
}

// minItemBytes is the smallest size of a stored item: with 23 bytes left and 5 per item at most 4
// fit, so a count of 5 is refused. count stays 0 on failure.
bool readCount(QDataStream& stream, quint32& count, qint64 minItemBytes)
{
    count = 0;
    quint32 n = 0;
    stream >> n;
    if (stream.status() != QDataStream::Ok)
        return false;
    const qint64 left = bytesLeft(stream);
    if (minItemBytes > 0 && qint64(n) > left / minItemBytes) {
        qCWarning(vnData) << "Stored count" << n << "exceeds the" << left << "bytes left";
        return fail(stream);
    }
    if (n > quint32(std::numeric_limits<int>::max()))
        return fail(stream);
    count = n;
    return true;
}

// Takes QString's stored form apart by hand, a length in bytes and then UTF-16 units, so that the
// length can be checked before memory is taken. 0xFFFFFFFF stands for a null string, and an odd
// length cannot be whole units.
bool readString(QDataStream& stream, QString& value)
{
    value.clear();
    quint32 bytes = 0;
    stream >> bytes;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (bytes == 0xFFFFFFFFu) {
        value = QString();
        return true;
    }
    if ((bytes & 1u) || qint64(bytes) > bytesLeft(stream)) {
        qCWarning(vnData) << "Stored text of" << bytes << "bytes does not fit the record";
        return fail(stream);
    }
    QByteArray raw(int(bytes), Qt::Uninitialized);
    if (stream.readRawData(raw.data(), int(bytes)) != int(bytes))
        return fail(stream);
    // Units are put together byte by byte, so the machine's own byte order does not matter: 20 AC
    // in a big-endian stream gives 0x20AC, and AC 20 in a little-endian one gives the same.
    value.resize(int(bytes / 2));
    const uchar* p = reinterpret_cast<const uchar*>(raw.constData());
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    for (int i = 0; i < value.size(); ++i) {
        const uchar hi = big ? p[2 * i] : p[2 * i + 1];
        const uchar lo = big ? p[2 * i + 1] : p[2 * i];
        value[i] = QChar(ushort(hi << 8 | lo));
    }
    return true;
}

bool readBytes(QDataStream& stream, QByteArray& value)
{
    value.clear();
    quint32 bytes = 0;
    stream >> bytes;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (bytes == 0xFFFFFFFFu) {
        value = QByteArray();
        return true;
    }
    if (qint64(bytes) > bytesLeft(stream)) {
        qCWarning(vnData) << "Stored data of" << bytes << "bytes does not fit the record";
        return fail(stream);
    }
    value.resize(int(bytes));
    if (stream.readRawData(value.data(), int(bytes)) != int(bytes)) {
        // A short read leaves no half-filled array with the caller.
        value.clear();
        return fail(stream);
    }
    return true;
}

bool readVariant(QDataStream& stream, QVariant& value)
{
    return readVariantAt(stream, value, 0);
}

bool readVariantMap(QDataStream& stream, QMap<QString, QVariant>& value)
{
    return readVariantMapAt(stream, value, 0);
}

// On failure the strings read so far stay in value, so the caller must go by the result.
bool readStringList(QDataStream& stream, QStringList& value)
{
    value.clear();
    quint32 count = 0;
    if (!readCount(stream, count, kMinStringBytes))
        return false;
    value.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        QString s;
        if (!readString(stream, s))
            return false;
        value.append(s);
    }
    return true;
}

// suffix comes without its dot. For "dat", "a.dat" passes, ".dat" fails because something must
// stand before the ending, and "a.DAT" fails because case counts.
bool isBareFileName(const QString& name, const QString& suffix)
{
    if (name.isEmpty() || suffix.isEmpty())
        return false;
    // Separators of either platform, and a colon, which can name a drive on Windows, could let the
    // name point out of its folder.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')) || name.contains(QChar(0)))
        return false;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString ending = QLatin1Char('.') + suffix;
    return name.size() > ending.size() && name.endsWith(ending, Qt::CaseSensitive);
}

// Only a Qt::TimeZone value depends on a zone that the system must know; local, UTC and offset
// times pass.
bool knownZone(const QDateTime& value)
{
    return value.timeSpec() != Qt::TimeZone || value.timeZone().isValid();
}

// Walks into containers and stops at the first date with an unknown zone. An empty container and a
// value of another type pass.
bool knownZones(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QDateTime:
        return knownZone(value.toDateTime());
    case QMetaType::QVariantList:
        for (const QVariant& item : value.toList()) {
            if (!knownZones(item))
                return false;
        }
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!knownZones(it.value()))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            if (!knownZones(it.value()))
                return false;
        }
        return true;
    }
    case QMetaType::QVariant:
        // A variant stored inside a variant.
        return knownZones(value.value<QVariant>());
    default:
        return true;
    }
}

} // namespace StreamCheck
