/*
 * Presents the kits to the screens and carries sensor changes into them. For a changed sensor row,
 * update reads the serial, has syncDeviceIntoKits copy the live values into each kit holding that
 * sensor, then moves the kit's state and reports its row as changed. Changes to the model's rows
 * lead back to recountDevices, which remembers the last number so that a mere row change is
 * announced only when the number of sensors differs.
 */
#include "orvikkitmodel.h"

#include "devicesmodel.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "movisordevice.h"
#include "orvikkit.h"

#include <QQmlEngine>

#include <algorithm>

OrvikKitModel::OrvikKitModel(DevicesModel* devicesModel, MeasurementController* measurementController,
                             bool isKitInMeasurement, QObject* parent)
    : KitModel(devicesModel, measurementController, isKitInMeasurement, parent)
{
    // Inserted rows, removed rows and resets announce the count even when the number is the same
    // as before.
    const auto structural = [this] { recountDevices(true); };
    connect(this, &QAbstractItemModel::rowsInserted, this, structural);
    connect(this, &QAbstractItemModel::rowsRemoved, this, structural);
    connect(this, &QAbstractItemModel::modelReset, this, structural);
    // A kit saved after its sensor list changed shows as a changed row.
    connect(this, &QAbstractItemModel::dataChanged, this, [this] { recountDevices(false); });
}

QHash<int, QByteArray> OrvikKitModel::roleNames() const
{
    return { { KitIDRole, "KitID" }, { SelectedRole, "KitSelected" }, { RangeConfig, "SensorRange" } };
}

QVariant OrvikKitModel::data(const QModelIndex& index, int role) const
{
    const Kit* kit = getKitAt(index.row());
    if (!index.isValid() || !kit)
        return QVariant();
    switch (role) {
    case KitIDRole: return kit->getKitIdString();
    case SelectedRole: return kit->isSelected();
    case RangeConfig: return kit->getKitAttribute(OrvikKit::ATTR_KIT_SENSOR_CONFIG).toInt();
    default: return QVariant();
    }
}

int OrvikKitModel::getDevicesCount() const
{
    int count = 0;
    // Counts places in kits, not distinct sensors: kits with 3 and 2 sensors give 5 even when one
    // sensor is in both.
    for (Storable* item : qAsConst(*m_items)) {
        if (const Kit* kit = qobject_cast<Kit*>(item))
            count += kit->getDeviceSerials().size();
    }
    return count;
}

void OrvikKitModel::recountDevices(bool always)
{
    const int count = getDevicesCount();
    if (!always && count == m_devicesCount)
        return;
    m_devicesCount = count;
    emit deviceCountChanged();
}

void OrvikKitModel::setData(int row, QVariant value, int role)
{
    Kit* kit = getKitAt(row);
    if (!kit)
        return;
    qCDebug(vnData).noquote() << "Set value in Orvik Kitsmodel. Role: " << role << " value: " << value.toString()
                              << " index: " << row << " Kit: " << kit->getKitIdString();
    // Only the selection and the range configuration can be written through the model; other
    // roles, the kit id among them, change nothing.
    if (role == SelectedRole)
        kit->setSelected(value.toBool());
    else if (role == RangeConfig)
        kit->setKitAttribute(OrvikKit::ATTR_KIT_SENSOR_CONFIG, value);
}

void OrvikKitModel::reorder()
{
    qCInfo(vnData) << " Before ordering Orvik Kits Model";
    // Sorting moves kits to other rows, so views have to drop the indexes they hold; a reset makes
    // them do so. The end of the reset also triggers a recount through modelReset.
    beginResetModel();
    std::stable_sort(m_items->begin(), m_items->end(), [](const Storable* a, const Storable* b) {
        const auto* left = qobject_cast<const Kit*>(a);
        const auto* right = qobject_cast<const Kit*>(b);
        return left && right && left->getKitIdString().toLower() < right->getKitIdString().toLower();
    });
    endResetModel();
    qCInfo(vnData) << " After ordering Orvik Kits Model";
}

QString OrvikKitModel::addKitToMeasurement(QString kitID, QString measurementID)
{
    Kit* kit = getKitByIdString(kitID);
    Measurement* measurement = m_measurementController
            ? m_measurementController->getMeasurement(Helper::hexToQuint64(measurementID))
            : nullptr;
    if (!kit || !measurement)
        return QString();
    MeasurementKit* copy = measurement->createKitForDevice(kit);
    return copy ? Helper::toHex(copy->getKitId()) : QString();
}

QString OrvikKitModel::getFirstKitID() const
{
    const Kit* kit = getKitAt(0);
    return kit ? kit->getKitIdString() : QStringLiteral("0");
}

// Goes through all kits because one sensor can be in several. Entries that are not an OrvikKit are
// passed over.
QList<OrvikKit*> OrvikKitModel::kitsHolding(quint64 serial) const
{
    QList<OrvikKit*> kits;
    for (Storable* item : qAsConst(*m_items)) {
        auto* kit = qobject_cast<OrvikKit*>(item);
        if (kit && kit->getDeviceSerials().contains(serial))
            kits.append(kit);
    }
    return kits;
}

void OrvikKitModel::syncDeviceIntoKits(quint64 serial)
{
    const MovisorDevice* live = m_devicesModel ? m_devicesModel->getDeviceBySerial(serial) : nullptr;
    if (!live)
        return;
    for (OrvikKit* kit : kitsHolding(serial)) {
        MovisorDevice* copy = kit->getDeviceBySerial(serial);
        // Skips a copy that is the live record itself, which has nothing to take over.
        if (!copy || copy == live)
            continue;
        // The copy is an object of its own, so each live value has to be carried over here; one
        // that is not listed stays as the copy has it. The body position is left out on purpose of
        // the kit: addDevice sets it for each kit's copy.
        copy->setState(live->getDeviceState());
        copy->setOnline(live->isOnline());
        copy->setUsbConnected(live->isUsbConnected());
        copy->setBtConnected(live->isBtConnected());
        copy->setWifiConnected(live->isWifiConnected());
        copy->setBatteryVoltage(live->getBatteryVoltage());
        copy->newWifiLinkQuality(live->getWifiQuality());
        copy->newPingTime(live->getPingTime());
        copy->setDeviceFeatures(live->getDeviceFeatures());
        copy->setMemoryLevel(live->getMemoryLevel());
    }
}

void OrvikKitModel::updateAllDevices()
{
    // A sensor held by two kits is collected twice. The second pass only repeats the same copying,
    // so the list needs no clearing of duplicates.
    QList<quint64> serials;
    for (Storable* item : qAsConst(*m_items)) {
        if (const Kit* kit = qobject_cast<Kit*>(item))
            serials += kit->getDeviceSerials();
    }
    for (quint64 serial : qAsConst(serials))
        syncDeviceIntoKits(serial);
}

void OrvikKitModel::update(const QModelIndex& indexStart, const QModelIndex& indexEnd, const QVector<int>& foo)
{
    Q_UNUSED(indexEnd)
    Q_UNUSED(foo)
    if (!indexStart.isValid())
        return;
    // The sensor is identified by its serial, since a row number of the devices model says nothing
    // about the rows of this one.
    const quint64 serial = Helper::hexToQuint64(indexStart.data(DevicesModel::DeviceSerialRole).toString());
    // The copies take the live values first, so the state step and the views that redraw
    // afterwards find the new ones.
    syncDeviceIntoKits(serial);
    for (OrvikKit* kit : kitsHolding(serial)) {
        updateKitStateFromDevices(kit);
        // The kit's own row is looked up for the report; a kit that is not in the list gives -1
        // and is not reported. The empty role list tells views that all roles may have changed.
        const int row = m_items->indexOf(kit);
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, 0), {});
    }
}

void OrvikKitModel::updateKitStateFromDevices(Kit* kit)
{
    moveStateWithSensors(kit, true);
}

void OrvikKitModel::kitUploaded(Kit* kit)
{
    setKitStateIfChanged(kit, OrvikKit::ATTR_KIT_STATE, OrvikKit::STATE_UPLOADED);
}
