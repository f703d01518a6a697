#include "kitmodel.h"

#include "helper.h"
#include "kit.h"
#include "talokit.h"

KitModel::KitModel(DevicesModel* devicesModel, MeasurementController* measurementController, bool isKitInMeasurement,
                   QObject* parent)
    : m_devicesModel(devicesModel)
    , m_measurementController(measurementController)
    , m_isKitInMeasurement(isKitInMeasurement)
{
    setParent(parent);
}

QVariant KitModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return QVariant();
}

Kit* KitModel::getKitAt(int row) const
{
    if (row < 0 || row >= m_items->size())
        return nullptr;
    return qobject_cast<Kit*>(m_items->at(row));
}

Kit* KitModel::getKitById(quint64 kitId) const
{
    return getKitAt(getKitIndexById(kitId));
}

int KitModel::getKitIndexById(quint64 kitId) const
{
    for (int row = 0; row < m_items->size(); ++row) {
        const Kit* kit = qobject_cast<Kit*>(m_items->at(row));
        if (kit && kit->getKitId() == kitId)
            return row;
    }
    return -1;
}

bool KitModel::isDeviceAssignedToKit(QString serial) const
{
    const quint64 number = Helper::hexToQuint64(serial);
    for (Storable* item : qAsConst(*m_items)) {
        const Kit* kit = qobject_cast<Kit*>(item);
        if (kit && kit->getDeviceSerials().contains(number))
            return true;
    }
    return false;
}

KitModel::KitStateStatus KitModel::isKitOnline(Kit* kit) const
{
    if (!kit)
        return KIT_NONE;
    const QList<quint64> serials = kit->getDeviceSerials();
    int online = 0;
    for (quint64 serial : serials) {
        if (getDeviceData(serial, kDeviceOnlineRole).toBool())
            ++online;
    }
    if (online == 0)
        return KIT_NONE;
    return online == serials.size() ? KIT_FULLY : KIT_PARTLY;
}

int KitModel::isKitOnlineById(quint64 kitId) const
{
    return isKitOnline(getKitById(kitId));
}

quint64 KitModel::kitIdAt(int row) const
{
    const Kit* kit = getKitAt(row);
    return kit ? kit->getKitId() : 0;
}

bool KitModel::isHrBeltAssigned(QString address) const
{
    Q_UNUSED(address)
    return false;
}

QVariant KitModel::getDeviceData(quint64 serial, int role) const
{
    // Stand-in until the devices model lists sensors: every sensor reads as unknown.
    Q_UNUSED(serial)
    Q_UNUSED(role)
    return QVariant(false);
}

void KitModel::setDeviceManager(DeviceManager* deviceManager)
{
    m_deviceManager = deviceManager;
}

void KitModel::addKit(Kit* kit)
{
    if (kit)
        addItem(kit);
}

bool KitModel::getTaloKitSerials(quint64 kitId, quint64* left, quint64* right) const
{
    const auto* kit = qobject_cast<const TaloKit*>(getKitById(kitId));
    if (!kit)
        return false;
    if (left)
        *left = kit->getLeftSerial();
    if (right)
        *right = kit->getRightSerial();
    return true;
}
