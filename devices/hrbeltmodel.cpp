/*
 * Keeps the belts in one list, answers a view's questions about them by role, and takes in new
 * reports. A scan report enters through HeartBeltFound, which refreshes the belt listed under that
 * address or creates, saves and adds a new one; records read from disk arrive through addHrBelt.
 * Both paths end in reorder, so a row number holds only until the next report. The model owns its
 * belts and deletes them in the destructor, after a successful removal in deleteHrBelt, and in
 * dropAll before a reload.
 */
#include "hrbeltmodel.h"

#include "helper.h"
#include "hrbeltdevice.h"
#include "logcategories.h"

#include <algorithm>

HrBeltModel::HrBeltModel(QObject* parent)
{
    setParent(parent);
    setEraseOnRemove(true);
}

HrBeltModel::~HrBeltModel()
{
    qDeleteAll(*m_items);
}

HrBeltDevice* HrBeltModel::beltAt(int row) const
{
    // An invalid index has row -1 and ends here, so data() answers it with an empty QVariant; so
    // does row 0 of an empty list.
    if (row < 0 || row >= m_items->size())
        return nullptr;
    return qobject_cast<HrBeltDevice*>(m_items->at(row));
}

QVariant HrBeltModel::data(const QModelIndex& index, int role) const
{
    const HrBeltDevice* belt = beltAt(index.row());
    if (!belt)
        return QVariant();
    switch (role) {
    case BtAddressRole: return belt->getAddressText();
    case NameRole: return belt->getName();
    case RssiRole: return int(belt->getRssi());
    case TypeRole: return belt->getConnType();
    case LastUpdateRole: return belt->getLastUpdate();
    case SecondsSinceLastUpdate: return belt->getSecondsSinceLastUpdate();
    case DisplayRole:
        return belt->getName() + QLatin1Char('_') + belt->getAddressText() + QLatin1Char('_') + belt->getConnType();
    default: return QVariant();
    }
}

QHash<int, QByteArray> HrBeltModel::roleNames() const
{
    static const QHash<int, QByteArray> names {
        { BtAddressRole, "BtAddress" },
        { NameRole, "Name" },
        { RssiRole, "Rssi" },
        { TypeRole, "Type" },
        { LastUpdateRole, "LastUpdate" },
        { SecondsSinceLastUpdate, "SecondsSinceLastUpdate" },
        { DisplayRole, "DisplayName" },
    };
    return names;
}

QVariant HrBeltModel::getDataByBtAddress(QString btAddr, int role)
{
    for (int row = 0; row < m_items->size(); ++row) {
        const HrBeltDevice* belt = beltAt(row);
        if (belt && belt->getAddressText() == btAddr)
            return data(index(row, 0), role);
    }
    // An unknown address falls back to the first belt; with an empty list the result is an empty
    // QVariant.
    return data(index(0, 0), role);
}

HrBeltDevice* HrBeltModel::getBeltByAddress(quint64 address)
{
    // The search compares text: address 0xA1B2 becomes "A1B2", so a belt is found only if its
    // label is the bare hexadecimal address.
    const QString text = QString::number(address, 16).toUpper();
    for (int row = 0; row < m_items->size(); ++row) {
        HrBeltDevice* belt = beltAt(row);
        if (belt && belt->getLabel().toUpper() == text)
            return belt;
    }
    qCCritical(vnData).noquote() << "HR Belt Device with Bluetooth Adress " + text + " not found.";
    return nullptr;
}

bool HrBeltModel::isBefore(const HrBeltDevice* a, const HrBeltDevice* b)
{
    // Whole seconds since the epoch, so that "seen in the same second" is an equivalence.
    const qint64 secondsA = a->getLastUpdate().isValid() ? a->getLastUpdate().toSecsSinceEpoch() : 0;
    // A missing time counts as 0, behind belts with a real date. Belts seen at 12:00:05.100 with
    // -50 and at 12:00:05.900 with -70 tie on the second, and -50 > -70 puts the first one ahead.
    const qint64 secondsB = b->getLastUpdate().isValid() ? b->getLastUpdate().toSecsSinceEpoch() : 0;
    if (secondsA != secondsB)
        return secondsA > secondsB;
    return a->getRssi() > b->getRssi();
}

void HrBeltModel::reorder()
{
    qCInfo(vnData) << " Before ordering HeartRateBelt Model";
    // Sorting the list directly tells the views nothing, so the reset around it makes them read
    // the rows anew.
    beginResetModel();
    std::sort(m_items->begin(), m_items->end(), [](const Storable* a, const Storable* b) {
        const auto* beltA = qobject_cast<const HrBeltDevice*>(a);
        const auto* beltB = qobject_cast<const HrBeltDevice*>(b);
        // Anything that is not a belt gathers at the end.
        if (!beltA || !beltB)
            return beltA && !beltB;
        return isBefore(beltA, beltB);
    });
    endResetModel();
    qCInfo(vnData) << " After ordering HeartRateBelt Model";
}

void HrBeltModel::addHrBelt(HrBeltDevice* belt)
{
    // The same object must be caught here: the address test below would take it for a duplicate
    // and delete the listed belt.
    if (!belt || m_items->contains(belt))
        return;
    // A belt reported while the stored ones were read (or a stale second file) keeps its one row.
    const bool listed = std::any_of(m_items->cbegin(), m_items->cend(), [belt](const Storable* item) {
        const auto* other = qobject_cast<const HrBeltDevice*>(item);
        return other && other->getAddress() == belt->getAddress();
    });
    if (listed) {
        qCWarning(vnData).noquote() << "Heart-rate belt " + belt->getAddressText()
                + " is listed already; second record not added";
        belt->deleteLater();
        return;
    }
    addItem(belt);
    reorder();
}

void HrBeltModel::HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name)
{
    // The low byte is read as a signed number, so "-60" and its unsigned form "196" both give -60.
    // Text that is no number gives 0.
    const qint8 rssi = qint8(quint8(Rssi.toInt() & 0xFF));
    const QDateTime now = QDateTime::currentDateTime();
    const quint64 address = Helper::hexToQuint64(QString(BtAddress).remove(QLatin1Char(':')));
    if (address == 0) {
        qCWarning(vnData).noquote() << "Invalid heartrate belt, adress 0: " + Name;
        return;
    }
    if (HrBeltDevice* belt = getBeltByAddress(address)) {
        // update() announces nothing itself, so ItemChanged has to follow it.
        belt->update(now, rssi);
        ItemChanged(belt);
    } else {
        auto* fresh = new HrBeltDevice(now, address, rssi, ConnType, Name);
        fresh->saveToDisk();
        addItem(fresh);
        qCInfo(vnData) << "Storing new Heartrate belt";
    }
    reorder();
}

void HrBeltModel::deleteHrBelt(QString hrBeltName)
{
    // The loop walks a copy, because removeItem takes entries out of the model's own list.
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        auto* belt = qobject_cast<HrBeltDevice*>(item);
        if (belt && belt->getName() == hrBeltName) {
            // A belt whose file could not be erased stays listed (and alive).
            if (removeItem(belt))
                belt->deleteLater();
        }
    }
}

void HrBeltModel::reloadStorables()
{
    dropAll();
    auto* prototype = new HrBeltDevice();
    connect(prototype, &HrBeltDevice::loadedHrBeltDeviceFromDisk, this, &HrBeltModel::addHrBelt);
    prototype->startScan(true);
}

void HrBeltModel::dropAll()
{
    const QList<Storable*> items = *m_items;
    clear();
    for (Storable* item : items)
        item->deleteLater();
}
