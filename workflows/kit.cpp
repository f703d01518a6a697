/*
 * Keeps a kit's id, attributes and processor values, and turns them into a versioned binary record
 * and back. Changes to attributes or processor versions emit persistentChanged, while the
 * selection only emits volatileChanged. The version at the head of a record decides which later
 * fields readRecord() expects, so that method and writeToStream() have to change together. A read
 * fills either this kit or a fresh one from createEmpty(), and the reading kit announces the
 * result.
 */
#include "kit.h"

#include "handedhook.h"
#include "helper.h"
#include "logcategories.h"
#include "streamcheck.h"

#include <QDataStream>
#include <QDateTime>

namespace {
const QString kKitsMapKey = QStringLiteral("KitsMap");
constexpr quint64 kValuesAfter = 20180225;
constexpr quint64 kChangeTimeSince = 20190107;
HandedHook<Kit::ProcessorVersionSource> g_versionSource;
}

Kit::Kit(quint64 kitId, QObject* parent)
    : MeasurementKit(parent)
    , m_kitId(kitId)
{
}

void Kit::setProcessorVersionSource(ProcessorVersionSource source)
{
    g_versionSource.set(std::move(source));
}

double Kit::currentProcessorVersion(quint16 processorId)
{
    // Held in a local so that the test and the call use the same source, even if another is set in
    // between.
    const ProcessorVersionSource source = g_versionSource.get();
    return source ? source(processorId) : 0.0;
}

QString Kit::getKitIdString() const
{
    return Helper::toHex(m_kitId);
}

QVariant Kit::getKitAttribute(int attribute) const
{
    const QVariantMap map = getAttribute(kKitsMapKey).toMap();
    // The fallback "" turns into 0 with toInt(), so a kit whose state was never stored reads as
    // state 0.
    return map.value(QString::number(attribute), QVariant(QString()));
}

QString Kit::getKitAttributeQML(int kitAttribute) const
{
    return getKitAttribute(kitAttribute).toString();
}

void Kit::setKitAttributeQML(int kitAttribute, const QString& value)
{
    setKitAttribute(kitAttribute, QVariant(value));
}

void Kit::setKitState(int attribute, int state)
{
    setKitAttribute(attribute, QVariant(state));
    saveToDiskImmediate();
    // Sent last, so that a receiver asking the kit already reads the new state.
    emit kitStateChanged(state);
}

void Kit::setSelected(bool selected)
{
    m_selected = selected;
    emit volatileChanged(this);
}

double Kit::getValue(quint16 key) const
{
    return m_values.value(key, 0.0);
}

bool Kit::isValueSet(quint16 key) const
{
    const auto it = m_values.constFind(key);
    return it != m_values.cend() && it.value() != 0.0;
}

bool Kit::isNewerProcessorVersion(quint16 processorId) const
{
    const double current = currentProcessorVersion(processorId);
    const auto it = m_values.constFind(processorId);
    // A processor never applied counts as 0.0: a current 1.2 is newer than no entry, but 0.0, the
    // answer without a source, is not.
    return current > (it == m_values.cend() ? 0.0 : it.value());
}

void Kit::storeProcessorVersion(quint16 processorId)
{
    m_values.insert(processorId, currentProcessorVersion(processorId));
    emit persistentChanged(this);
}

void Kit::setKitAttribute(int attribute, const QVariant& value)
{
    if (getKitAttribute(attribute) == value)
        return;
    QVariantMap map = getAttribute(kKitsMapKey).toMap();
    map.insert(QString::number(attribute), value);
    // toMap() gave a copy, so without writing it back the change would be lost.
    setAttribute(kKitsMapKey, map);
    emit persistentChanged(this);
}

bool Kit::isStateAtLeast(int kitState, int requestedState) const
{
    return kitState >= requestedState;
}

QList<quint64> Kit::getDeviceSerials() const
{
    return {};
}

// Drops zeros and keeps duplicates: {5, 0, 7} gives {5, 7}.
QList<quint64> Kit::setSerials(std::initializer_list<quint64> serials)
{
    QList<quint64> set;
    for (quint64 serial : serials) {
        if (serial != 0)
            set.append(serial);
    }
    return set;
}

Kit* Kit::clone(const Kit* source)
{
    if (!source)
        return nullptr;
    // The virtual createEmpty() gives the copy its source's class. Values, selection and
    // measurement folder are not taken over.
    Kit* copy = source->createEmpty();
    if (!copy)
        return nullptr;
    copy->m_kitId = source->m_kitId;
    copy->m_attributes = source->getAttributes();
    return copy;
}

void Kit::setInMeasurement(bool inMeasurement)
{
    m_inMeasurement = inMeasurement;
}

void Kit::setStoragePath(const QString& folder)
{
    m_measurementFolder = folder;
}

QString Kit::getLabel() const
{
    return QStringLiteral("Kit Name");
}

QString Kit::generateFileName() const
{
    return Helper::sanitizeName(Helper::toHex(m_kitId));
}

QString Kit::storagePath() const
{
    // A folder given to setStoragePath() has no effect until setInMeasurement(true).
    return m_inMeasurement ? m_measurementFolder : Helper::instance().getKitsPath();
}

QString Kit::getTypeName() const
{
    return QStringLiteral("Kit");
}

QString Kit::getSuffix() const
{
    return QStringLiteral("none");
}

QString Kit::getSubFolder() const
{
    return QStringLiteral("Kits/");
}

Kit* Kit::createEmpty() const
{
    return new Kit(0);
}

void Kit::writeToStream(QDataStream& stream)
{
    stream << qint64(Helper::getStorageVersion()) << qint64(m_kitId) << m_attributes;
    stream << quint32(m_values.size());
    for (auto it = m_values.cend(); it != m_values.cbegin();) {
        --it;
        // Keys above 32767 go out negative and come back through the quint16 cast in readRecord():
        // 40000 is written as -25536 and read as 40000 again.
        stream << qint16(it.key()) << it.value();
    }
    stream << m_localChangeTime;
}

bool Kit::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    Kit* target = inPlace ? this : createEmpty();
    if (!target)
        return false;
    target->setLoadLevel(m_loadLevel);
    // The result is not used here; a failed read reaches completeRead() through the stream's
    // status.
    target->readRecord(stream);
    return completeRead(stream, target, inPlace, loaded, [this, target] {
        emit loadedKitFromDisk(target);
        emit measurementKitLoaded(target);
    });
}

bool Kit::readRecord(QDataStream& stream)
{
    qint64 version = 0;
    qint64 kitId = 0;
    QMap<QString, QVariant> attributes;
    stream >> version >> kitId;
    if (stream.status() != QDataStream::Ok || !StreamCheck::readVariantMap(stream, attributes)) {
        qCWarning(vnData) << " Kit record cut short";
        return StreamCheck::fail(stream);
    }
    // Assigned only once both were read in full, so a record cut short before this point leaves
    // the kit as it was.
    m_kitId = quint64(kitId);
    m_attributes = attributes;
    // Version 20180225 has neither values nor change time, 20181001 would have values only, and
    // 20190107 has both. Note that this bound is exclusive and the next one inclusive.
    if (quint64(version) > kValuesAfter) {
        m_values.clear();
        quint32 count = 0;
        // One entry takes 10 bytes, 2 for the qint16 key and 8 for the double, so three entries
        // need 30.
        if (!StreamCheck::readCount(stream, count, 2 + 8)) {
            m_values.clear();
            return false;
        }
        for (quint32 i = 0; i < count; ++i) {
            qint16 key = 0;
            double value = 0;
            stream >> key >> value;
            if (stream.status() != QDataStream::Ok) {
                m_values.clear();
                return false;
            }
            m_values.insert(quint16(key), value);
        }
    }
    if (quint64(version) >= kChangeTimeSince)
        stream >> m_localChangeTime;
    if (!StreamCheck::knownZone(m_localChangeTime) || !StreamCheck::knownZones(QVariant(m_attributes))) {
        qCWarning(vnData) << " Kit record names an unknown time zone";
        m_values.clear();
        return StreamCheck::fail(stream);
    }
    setId(m_kitId);
    // Also catches a change time that was cut short, which nothing above tests.
    return stream.status() == QDataStream::Ok;
}
