#pragma once
// The heart-rate belts ever seen, as a table model: most recently seen first, strongest signal
// first among belts seen in the same second. Takes the belts that the sensors' scans report.
#include "standardmodel.h"

#include <QVariant>

class HrBeltDevice;

class HrBeltModel : public StandardModel
{
    Q_OBJECT
public:
    enum HrRole {
        BtAddressRole = 257,
        NameRole = 258,
        RssiRole = 259,
        TypeRole = 260,
        LastUpdateRole = 261,
        SecondsSinceLastUpdate = 262,
        DisplayRole = 263
    };
    Q_ENUM(HrRole)

    explicit HrBeltModel(QObject* parent = nullptr);
    ~HrBeltModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The data of the belt whose upper-case address text equals btAddr, else that of row 0.
    Q_INVOKABLE QVariant getDataByBtAddress(QString btAddr, int role);
    HrBeltDevice* getBeltByAddress(quint64 address);
    HrBeltDevice* beltAt(int row) const;

    // The list order: later whole second first, then the stronger signal (a strict weak order).
    static bool isBefore(const HrBeltDevice* a, const HrBeltDevice* b);

public Q_SLOTS:
    void reorder() override;
    void addHrBelt(HrBeltDevice* belt);
    void HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name);
    // Removes (and erases) every belt of that name.
    void deleteHrBelt(QString hrBeltName);
    void reloadStorables();

private:
    void dropAll();
};
