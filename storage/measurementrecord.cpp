// The stored record of a measurement and its version gates.
#include "measurement.h"

#include "helper.h"
#include "logcategories.h"
#include "streamcheck.h"
#include "videomapping.h"

#include <QDataStream>
#include <QTimeZone>

#include <algorithm>

namespace {

// Versions from which (>=) or above which (>) a field is in the record.
constexpr qint64 kLabelAbove = 20140409;
constexpr qint64 kStopTimeAbove = 20160706;
constexpr qint64 kDevicesSince = 20160624;
constexpr qint64 kUploadedDevicesSince = 20170706;
constexpr qint64 kKitIdsSince = 20170201;
constexpr qint64 kBtIdentificationsSince = 20160706;
constexpr qint64 kMeasurementTypeSince = 20161104;
constexpr qint64 kVideoMappingsSince = 20170826;
constexpr qint64 kChangeTimeSince = 20171220;
constexpr qint64 kStatusSince = 20180606;
// Smallest stored video mapping: version, measurement id, URL length, offset.
constexpr qint64 kMinVideoMappingBytes = 8 + 8 + 4 + 4;

using StoredAddresses = QMap<qint64, qint32>;

// The casts keep the bit pattern, so nothing is lost through the signed types: address 4294967295
// is stored as -1, and fromStored turns it back.
StoredAddresses toStored(const QMap<quint64, quint32>& addresses)
{
    StoredAddresses stored;
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it)
        stored.insert(qint64(it.key()), qint32(it.value()));
    return stored;
}

QMap<quint64, quint32> fromStored(const StoredAddresses& stored)
{
    QMap<quint64, quint32> addresses;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        addresses.insert(quint64(it.key()), quint32(it.value()));
    return addresses;
}

// A set as its count and members, ascending, so that its bytes never depend on the hash seed.
void writeSet(QDataStream& stream, const QSet<quint64>& set)
{
    QList<quint64> members = set.values();
    std::sort(members.begin(), members.end());
    stream << qint32(members.size());
    for (quint64 member : qAsConst(members))
        stream << qint64(member);
}

// The set is replaced only after the members were read successfully; repeated members fall
// together.
bool readSet(QDataStream& stream, QSet<quint64>& set)
{
    QList<qint64> members;
    if (!StreamCheck::readValues(stream, members))
        return false;
    set.clear();
    for (qint64 member : qAsConst(members))
        set.insert(quint64(member));
    return true;
}

// A date-time that streams well but names an unknown zone also counts as a failed read, and so the
// whole record is refused.
bool readDateTime(QDataStream& stream, QDateTime& value)
{
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (StreamCheck::knownZone(value))
        return true;
    qCWarning(vnData) << " Stored date-time names an unknown time zone";
    return StreamCheck::fail(stream);
}

bool readAttributes(QDataStream& stream, QMap<QString, QVariant>& attributes)
{
    if (!StreamCheck::readVariantMap(stream, attributes))
        return false;
    if (StreamCheck::knownZones(QVariant(attributes)))
        return true;
    qCWarning(vnData) << " Stored attribute names an unknown time zone";
    return StreamCheck::fail(stream);
}

bool readVideoMappings(QDataStream& stream, QList<VideoMapping*>& mappings)
{
    quint32 count = 0;
    if (!StreamCheck::readCount(stream, count, kMinVideoMappingBytes))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        VideoMapping* mapping = nullptr;
        stream >> mapping;
        if (!mapping) {
            // Emptied as well as deleted, because operator>> deletes whatever is left in this same
            // list after a failed read.
            qDeleteAll(mappings);
            mappings.clear();
            return false;
        }
        mappings.append(mapping);
    }
    return true;
}

// Every field of the record; filled by the reader and handed over whole only when it succeeded.
struct RecordFields
{
    qint64 version = 0;
    qint64 id = 0;
    StoredAddresses startAddresses;
    StoredAddresses stopAddresses;
    QString appName;
    QString setupName;
    QString label;
    QString userName;
    QDateTime startTime;
    QDateTime stopTime;
    qint16 samplingRate = 0;
    StoredAddresses uploadAddresses;
    QMap<QString, QVariant> attributes;
    QSet<quint64> devices;
    QSet<quint64> uploadedDevices;
    QSet<quint64> kitIds;
    QStringList btIdentifications;
    qint32 measurementType = 0;
    // Plain pointers that the struct does not free itself: operator>> either deletes them or hands
    // them to adoptVideoMappings.
    QList<VideoMapping*> videoMappings;
    QDateTime localChangeTime;
    qint8 status = 0;
};

bool ok(const QDataStream& stream)
{
    return stream.status() == QDataStream::Ok;
}

// Reads in exactly the order operator<< writes; one read too many or too few would shift
// everything after it. The gates do not rise in record order: version 20170301 holds kit ids but
// not the uploaded devices that otherwise stand before them. On false, f may be partly filled and
// must not be used as a record.
bool readFields(QDataStream& stream, RecordFields& f)
{
    const auto addresses = [&stream](StoredAddresses& map) { return StreamCheck::readValueMap(stream, map); };
    const auto text = [&stream](QString& value) { return StreamCheck::readString(stream, value); };
    stream >> f.version >> f.id;
    if (!ok(stream) || !addresses(f.startAddresses) || !addresses(f.stopAddresses) || !text(f.appName)
        || !text(f.setupName))
        return false;
    const qint64 v = f.version;
    if (v > kLabelAbove && !text(f.label))
        return false;
    if (!text(f.userName))
        return false;
    if (!readDateTime(stream, f.startTime) || (v > kStopTimeAbove && !readDateTime(stream, f.stopTime)))
        return false;
    stream >> f.samplingRate;
    if (!ok(stream) || !addresses(f.uploadAddresses))
        return false;
    if (v > kLabelAbove && !readAttributes(stream, f.attributes))
        return false;
    if (v >= kDevicesSince && !readSet(stream, f.devices))
        return false;
    if (v >= kUploadedDevicesSince && !readSet(stream, f.uploadedDevices))
        return false;
    if (v >= kKitIdsSince && !readSet(stream, f.kitIds))
        return false;
    if (v >= kBtIdentificationsSince && !StreamCheck::readStringList(stream, f.btIdentifications))
        return false;
    if (v >= kMeasurementTypeSince)
        stream >> f.measurementType;
    // On a broken stream this block and the change time are skipped without returning; the check
    // at the end then gives the verdict, also for the measurement type read just before.
    if (v >= kVideoMappingsSince && ok(stream) && !readVideoMappings(stream, f.videoMappings))
        return false;
    if (v >= kChangeTimeSince && ok(stream) && !readDateTime(stream, f.localChangeTime))
        return false;
    if (v >= kStatusSince)
        stream >> f.status;
    return ok(stream);
}

}

// Writes its fields without gates, under the current storage version. That version must therefore
// not lie below the highest gate, 20180606, or the reader would skip fields that are present. A
// new field needs its own newer gate and the same place in writer and reader.
QDataStream& operator<<(QDataStream& stream, const Measurement& m)
{
    stream << qint64(Helper::getStorageVersion()) << qint64(m.getId()) << toStored(m.m_startAddresses)
           << toStored(m.m_stopAddresses) << m.m_appName << m.m_setupName << m.m_label << m.m_userName
           << m.m_startTime << m.m_stopTime << qint16(m.m_samplingRate) << toStored(m.m_uploadAddresses)
           << m.m_attributes;
    writeSet(stream, m.m_devices);
    writeSet(stream, m.m_uploadedDevices);
    writeSet(stream, m.m_kitIds);
    // The mapping count goes out as a signed 32-bit number and is read back as an unsigned one of
    // the same four bytes.
    stream << m.m_btIdentifications << qint32(m.m_measurementType) << qint32(m.m_videoMappings.size());
    for (const VideoMapping* mapping : m.m_videoMappings)
        stream << *mapping;
    stream << m.m_localChangeTime << qint8(m.m_status);
    return stream;
}

// Reads into local fields first, so that a cut or corrupt record leaves the measurement as it was;
// only a complete one is copied over, by the same version gates.
QDataStream& operator>>(QDataStream& stream, Measurement& m)
{
    RecordFields f;
    if (!readFields(stream, f)) {
        // Needed when the mappings were read but a later field, such as the change time, failed.
        qDeleteAll(f.videoMappings);
        qCWarning(vnData).noquote() << " Measurement record cut short or corrupt, version" << f.version
                                    << "id" << Helper::toHex(quint64(f.id));
        StreamCheck::fail(stream);
        return stream;
    }
    const qint64 v = f.version;
    m.m_fileVersion = v;
    m.setId(quint64(f.id));
    m.m_startAddresses = fromStored(f.startAddresses);
    m.m_stopAddresses = fromStored(f.stopAddresses);
    m.m_appName = f.appName;
    m.m_setupName = f.setupName;
    // Fields that the record's version lacks keep the value the measurement already has instead of
    // taking the default in f; the same goes for the gated fields below.
    if (v > kLabelAbove) {
        m.m_label = f.label;
        m.m_attributes = f.attributes;
    }
    m.m_userName = f.userName;
    m.m_startTime = f.startTime;
    if (v > kStopTimeAbove)
        m.m_stopTime = f.stopTime;
    // The same 16 bits read as unsigned: a rate of 40000 is stored as -25536 and comes back as
    // 40000.
    m.m_samplingRate = quint16(f.samplingRate);
    m.m_uploadAddresses = fromStored(f.uploadAddresses);
    if (v >= kDevicesSince)
        m.m_devices = f.devices;
    if (v >= kUploadedDevicesSince)
        m.m_uploadedDevices = f.uploadedDevices;
    if (v >= kKitIdsSince)
        m.m_kitIds = f.kitIds;
    if (v >= kBtIdentificationsSince)
        m.m_btIdentifications = f.btIdentifications;
    if (v >= kMeasurementTypeSince)
        m.m_measurementType = f.measurementType;
    // The mappings are handed over here and not deleted on this path. Below the gate the list was
    // never filled, so nothing is left behind.
    if (v >= kVideoMappingsSince)
        m.adoptVideoMappings(f.videoMappings);
    if (v >= kChangeTimeSince)
        m.m_localChangeTime = f.localChangeTime;
    if (v >= kStatusSince)
        m.m_status = quint8(f.status);
    return stream;
}
