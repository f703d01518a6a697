#pragma once
// The Bluetooth devices that discovery reported, one item per address, for the screens.
#include "interfaceitem.h"
#include "standardmodel.h"

#include <QHash>
#include <QVariant>

class Blueman;

class InterfaceModel : public StandardModel
{
    Q_OBJECT
public:
    enum Roles { Address = Qt::UserRole + 1, Name, IsPaired };

    InterfaceModel();
    // Frees the items still listed.
    ~InterfaceModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The last row (the earliest added) whose item has the address.
    InterfaceItem* findItemByAddress(quint64 address) const;
    // Adds the items stored in the interfaces folder whose address is not listed yet.
    void loadStoredItems(Blueman* blueman);
};
