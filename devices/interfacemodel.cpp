/*
 * Serves the listed Bluetooth devices to views by role and fills the list from stored items.
 * Loading looks up each item's address first, so a device that is already listed does not get a
 * second row.
 */
#include "interfacemodel.h"

#include "logcategories.h"

InterfaceModel::InterfaceModel()
{
    qCDebug(vnBluetooth) << " In InterfaceModel constructor.  pointer: " << this;
    setEraseOnRemove(true);
}

InterfaceModel::~InterfaceModel()
{
    // Items are only ever added to the model's own list.
    qDeleteAll(*m_items);
}

QVariant InterfaceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items->size())
        return QVariant();
    const auto* item = qobject_cast<const InterfaceItem*>(m_items->at(index.row()));
    if (!item)
        return QVariant();
    switch (role) {
    case Address:
        return item->getAddressText();
    case Name:
        return item->getName();
    case IsPaired:
        return item->isPaired();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> InterfaceModel::roleNames() const
{
    return { { Address, "Address" }, { Name, "Name" }, { IsPaired, "IsPaired" } };
}

InterfaceItem* InterfaceModel::findItemByAddress(quint64 address) const
{
    InterfaceItem* found = nullptr;
    // No early exit, so the last match wins: with the address in rows 0 and 2, row 2 is returned.
    for (Storable* storable : qAsConst(*m_items)) {
        auto* item = qobject_cast<InterfaceItem*>(storable);
        if (item && item->getAddress() == address)
            found = item;
    }
    return found;
}

void InterfaceModel::loadStoredItems(Blueman* blueman)
{
    // A local helper that only runs the scan and signals each loaded item; its connection ends
    // with it on return.
    InterfaceItem scanner(0, QString(), blueman);
    connect(&scanner, &InterfaceItem::loadedInterfaceItemFromDisk, this, [this](InterfaceItem* item) {
        if (findItemByAddress(item->getAddress())) {
            // The handler owns what it receives: a duplicate is deleted here, a listed item by the
            // destructor.
            delete item;
            return;
        }
        addItem(item);
    });
    scanner.scanFolder();
}
