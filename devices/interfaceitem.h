#pragma once
// One Bluetooth device that discovery reported, kept as a small stored record: name and address.
#include "storable.h"

#include <QString>

class Blueman;

class InterfaceItem : public Storable
{
    Q_OBJECT
public:
    InterfaceItem(quint64 address, QString name, Blueman* blueman);

    QString getLabel() const override;
    // The sanitised name followed by the address, or the address alone for a name with nothing
    // left after sanitising: devices of the same name never share a file.
    QString generateFileName() const override;
    quint8 getState() const override { return 0; }
    QString storagePath() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;

    quint64 getAddress() const { return m_address; }
    QString getName() const { return m_name; }
    // Lower-case hexadecimal, no leading zeros, no separators.
    QString getAddressText() const { return QString::number(m_address, 16); }
    bool isPaired() const;

Q_SIGNALS:
    void loadedInterfaceItemFromDisk(InterfaceItem* loadedItem);

private:
    quint64 m_address = 0;
    QString m_name;
    Blueman* m_blueman = nullptr;
};
