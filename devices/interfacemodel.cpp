#include "interfacemodel.h"

#include "logcategories.h"

InterfaceItem::InterfaceItem(quint64 address, QString name, Blueman* blueman)
    : m_address(address)
    , m_name(name)
    , m_blueman(blueman)
{
}

InterfaceModel::InterfaceModel()
{
    qCDebug(vnBluetooth) << " In InterfaceModel constructor.  pointer: " << this;
}

InterfaceModel::~InterfaceModel()
{
    qDeleteAll(m_items);
}

void InterfaceModel::addItem(InterfaceItem* item)
{
    m_items.prepend(item);
}

InterfaceItem* InterfaceModel::findItemByAddress(quint64 address) const
{
    // The last row holding the address is the earliest added.
    for (int row = m_items.size() - 1; row >= 0; --row) {
        if (m_items.at(row)->getAddress() == address)
            return m_items.at(row);
    }
    return nullptr;
}
