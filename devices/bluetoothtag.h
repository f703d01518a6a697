#pragma once
// A Bluetooth tag as the screens show it: address, name, last report time and signal strength.
#include <QDateTime>
#include <QObject>
#include <QString>

class BluetoothTag : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Address READ address NOTIFY addressChanged)
    Q_PROPERTY(QString Name READ name NOTIFY nameChanged)
    Q_PROPERTY(quint64 timeStamp READ timeStamp NOTIFY timeChanged)
    Q_PROPERTY(QDateTime LastScan READ lastScan NOTIFY timeChanged)
    Q_PROPERTY(int RSSI READ rssi NOTIFY rssiChanged)
    Q_PROPERTY(QString RSSIString READ rssiString NOTIFY rssiChanged)
public:
    BluetoothTag() = default;
    BluetoothTag(const QString& address, quint64 timeStamp, int rssi);

    QString address() const { return m_address; }
    QString name() const { return m_name; }
    // Seconds since the epoch.
    quint64 timeStamp() const { return m_timeStamp; }
    QDateTime lastScan() const;
    int rssi() const { return m_rssi; }
    QString rssiString() const { return QString::number(m_rssi); }

    void setAddress(const QString& address);
    void setName(const QString& name);
    void setTimeStamp(quint64 timeStamp);
    void setRSSI(int rssi);

    // Order of the unknown-tag list: known beacon makes first, then recently seen ones, then the
    // weaker signal first. nowSecs is the current time in seconds since the epoch.
    static bool lessThan(const BluetoothTag* a, const BluetoothTag* b, qint64 nowSecs);
    static bool lessThan(const BluetoothTag* a, const BluetoothTag* b);

signals:
    void addressChanged();
    void nameChanged();
    void timeChanged();
    void rssiChanged();

private:
    QString m_address;
    QString m_name;
    quint64 m_timeStamp = 0;
    int m_rssi = 0;
};
