#pragma once
// The Bluetooth devices that discovery reported, one item per address.
// Only lookup and adding exist yet; the stored items and the roles come with Bluetooth.
#include <QList>
#include <QObject>
#include <QString>

class Blueman;

class InterfaceItem : public QObject
{
    Q_OBJECT
public:
    InterfaceItem(quint64 address, QString name, Blueman* blueman);

    quint64 getAddress() const { return m_address; }
    QString getName() const { return m_name; }

private:
    quint64 m_address = 0;
    QString m_name;
    Blueman* m_blueman = nullptr;
};

class InterfaceModel : public QObject
{
    Q_OBJECT
public:
    InterfaceModel();
    ~InterfaceModel() override;

    // Takes ownership; new items go to row 0.
    void addItem(InterfaceItem* item);
    InterfaceItem* findItemByAddress(quint64 address) const;
    int rowCount() const { return m_items.size(); }

private:
    QList<InterfaceItem*> m_items;
};
