#pragma once
// Stored record of one heart-rate belt seen in a sensor's scan: address, name, connection type,
// signal strength and when it was last seen.
#include "storable.h"

#include <QDateTime>
#include <QString>

class HrBeltDevice : public Storable
{
    Q_OBJECT
public:
    HrBeltDevice();
    HrBeltDevice(QDateTime lastUpdate, quint64 address, qint8 rssi, QString connType, QString name);

    QString getLabel() const override;
    QString generateFileName() const override;
    QString storagePath() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;

    // Takes a new report in memory; nothing is saved or announced.
    void update(QDateTime lastUpdate, qint8 rssi);

    QDateTime getLastUpdate() const { return m_lastUpdate; }
    quint64 getAddress() const { return m_address; }
    qint8 getRssi() const { return m_rssi; }
    QString getConnType() const { return m_connType; }
    QString getName() const { return m_name; }
    // The address in upper-case hexadecimal, no separators, no leading zeros.
    QString getAddressText() const;
    int getSecondsSinceLastUpdate() const;

Q_SIGNALS:
    void loadedHrBeltDeviceFromDisk(HrBeltDevice* loadedHrBeltDevice);

private:
    bool readRecord(QDataStream& stream);

    QDateTime m_lastUpdate;
    quint64 m_address = 0;
    qint8 m_rssi = 0;
    QString m_connType;
    QString m_name;
};
