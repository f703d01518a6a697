/*
 * Holds a kit's sensors in two lists: shared pointers that own the copies, and plain pointers that
 * the devices model works on. Clones and stored records are filled in through setRecords, which
 * sets both lists. A sensor removed through the model is dropped from the owning list by
 * listRemovalChanged, which also reports the kit as changed. The model lives in the application's
 * thread while a kit may be read in another, so setRecords leaves the model alone there and
 * getDevicesModel hands it the list later.
 */
#include "orvikkit.h"

#include "devicesmodel.h"
#include "helper.h"
#include "logcategories.h"
#include "movisordevice.h"
#include "streamcheck.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QQmlEngine>
#include <QThread>

namespace {
// The shortest sensor record: version, serial and two empty texts.
constexpr qint64 kMinSensorRecordBytes = 8 + 8 + 4 + 4;
}

OrvikKit::OrvikKit(quint64 kitId, QObject* parent)
    : Kit(kitId, parent)
    , m_devicesModel(new DevicesModel())
{
    setId(kitId);
    m_devicesModel->setBorrowsRecords(true);
    m_devicesModel->setItems(&m_deviceItems);
    connect(m_devicesModel, &StandardModel::modelCountChanged, this, &OrvikKit::devicesChanged);
    // Removing a sensor through the screens changes what the kit stores.
    connect(m_devicesModel, &QAbstractItemModel::modelReset, this, &OrvikKit::listRemovalChanged);
    // The model is made without a parent because an object with a parent cannot be moved to
    // another thread. The move has to start from the thread that made the model, which is the one
    // running this constructor.
    if (QCoreApplication::instance())
        m_devicesModel->moveToThread(QCoreApplication::instance()->thread());
}

OrvikKit::~OrvikKit()
{
    // The model may outlive the kit until its deferred delete: it must not show the kit's list.
    disconnect(m_devicesModel, nullptr, this, nullptr);
    m_devicesModel->setItems(nullptr);
    m_devicesModel->deleteLater();
}

// Compares what the kit owns with what the model still lists. With three records and one removed,
// two are kept, the sizes differ and the change is reported; a reset that removed nothing keeps
// all three and ends without a signal.
void OrvikKit::listRemovalChanged()
{
    QList<QSharedPointer<MovisorDevice>> kept;
    for (const QSharedPointer<MovisorDevice>& record : qAsConst(m_records)) {
        if (m_deviceItems.contains(record.data()))
            kept.append(record);
    }
    if (kept.size() == m_records.size())
        return;
    m_records = kept;
    emit persistentChanged(this);
}

OrvikKit* OrvikKit::clone(const OrvikKit* source)
{
    OrvikKit* copy = qobject_cast<OrvikKit*>(Kit::clone(source));
    if (!copy)
        return nullptr;
    copy->setId(copy->getKitId());
    // Only the pointers are copied. Both kits then refer to the same sensor objects, but adding or
    // removing a sensor in one leaves the lists of the other as they are.
    copy->setRecords(source->m_records);
    return copy;
}

Kit* OrvikKit::createEmpty() const
{
    return new OrvikKit;
}

QString OrvikKit::getLabel() const
{
    return QStringLiteral("ORVIK Kit");
}

QString OrvikKit::getSuffix() const
{
    return QStringLiteral("pwok");
}

void OrvikKit::setRecords(const QList<QSharedPointer<MovisorDevice>>& records)
{
    // Both lists are complete before the model is told, so if setItems resets the model,
    // listRemovalChanged finds them matching and reports no change.
    m_records = records;
    QList<Storable*> items;
    for (const QSharedPointer<MovisorDevice>& record : records)
        items.append(record.data());
    m_deviceItems = items;
    if (m_devicesModel->thread() == QThread::currentThread())
        m_devicesModel->setItems(&m_deviceItems);
}

QList<quint64> OrvikKit::getDeviceSerials() const
{
    QList<quint64> serials;
    for (MovisorDevice* device : getDevices())
        serials.append(device->getDeviceSerial());
    return serials;
}

QList<MovisorDevice*> OrvikKit::getDevices() const
{
    QList<MovisorDevice*> devices;
    for (Storable* item : m_deviceItems) {
        if (auto* device = qobject_cast<MovisorDevice*>(item))
            devices.append(device);
    }
    return devices;
}

void OrvikKit::addDevice(MovisorDevice* device, uchar position)
{
    if (!device || getDeviceSerials().contains(device->getDeviceSerial()))
        return;
    QSharedPointer<MovisorDevice> copy(device->clone());
    // Marked before anything changes on it: the copy never saves over the sensor's own record.
    copy->setKeptInKit(true);
    copy->setDevicePosition(position);
    // The owning pointer is stored before the model gets the plain one, so the kit already holds
    // the copy when listeners of the model react.
    m_records.append(copy);
    m_devicesModel->addDevice(copy.data());
    emit persistentChanged(this);
}

MovisorDevice* OrvikKit::getDeviceBySerial(quint64 serial) const
{
    for (MovisorDevice* device : getDevices()) {
        if (device->getDeviceSerial() == serial)
            return device;
    }
    qCCritical(vnData).noquote() << "Device with id " + Helper::toHex(serial) + " not found, returing NULL";
    return nullptr;
}

QObject* OrvikKit::getDevicesModel()
{
    qCDebug(vnThreading) << " OrvikKit::getDevicesModel() current Thread: " << QThread::currentThread()
                         << " model thread: " << m_devicesModel->thread() << " gui thread is: "
                         << (QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    // Handed over again on each call, as setRecords skips the model when it runs in another
    // thread.
    m_devicesModel->setItems(&m_deviceItems);
    QQmlEngine::setObjectOwnership(m_devicesModel, QQmlEngine::CppOwnership);
    return m_devicesModel;
}

void OrvikKit::writeToStream(QDataStream& stream)
{
    // The list is taken once, so the count written equals the number of records after it.
    // readRecord expects the same fields in the same order.
    const QList<MovisorDevice*> devices = getDevices();
    stream << qint64(Helper::getStorageVersion()) << qint64(m_kitId) << m_attributes << quint32(devices.size());
    for (MovisorDevice* device : devices)
        device->writeToStream(stream);
}

bool OrvikKit::readRecord(QDataStream& stream)
{
    qint64 version = 0;
    qint64 kitId = 0;
    QMap<QString, QVariant> attributes;
    quint32 count = 0;
    stream >> version >> kitId;
    // The checks stop at the first failure, so the attributes are read only after both numbers
    // came through, and the count only after the attributes. The shortest record is 8 + 8 + 4 + 4
    // = 24 bytes, so ten sensors take at least 240.
    if (stream.status() != QDataStream::Ok || !StreamCheck::readVariantMap(stream, attributes)
        || !StreamCheck::readCount(stream, count, kMinSensorRecordBytes)) {
        qCWarning(vnData) << " ORVIK kit record cut short";
        setRecords({});
        return StreamCheck::fail(stream);
    }
    if (!StreamCheck::knownZones(QVariant(attributes))) {
        qCWarning(vnData) << " ORVIK kit record names an unknown time zone";
        setRecords({});
        return StreamCheck::fail(stream);
    }
    // The copies read so far are freed with the list when a later one fails.
    QList<QSharedPointer<MovisorDevice>> records;
    for (quint32 i = 0; i < count; ++i) {
        MovisorDevice* device = MovisorDevice::readKitCopy(stream);
        if (!device) {
            qCWarning(vnData) << " ORVIK kit record holds a corrupt sensor record";
            setRecords({});
            return StreamCheck::fail(stream);
        }
        records.append(QSharedPointer<MovisorDevice>(device));
    }
    // Reached only when every sensor record was read. After a failure above, the sensor list is
    // empty while the kit id and attributes keep their earlier values.
    m_kitId = quint64(kitId);
    m_attributes = attributes;
    setId(m_kitId);
    setRecords(records);
    return true;
}
