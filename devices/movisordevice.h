#pragma once
// Record and live state of one known sensor: identity, links and what it last reported.
// Only the identity and link state exist yet; the stored record comes with the device records.
#include <QObject>
#include <QString>

class MovisorDevice : public QObject
{
    Q_OBJECT
public:
    enum DeviceState {
        STATE_INIT = 0,
        STATE_HW_ERROR = 1,
        STATE_IDLE = 2,
        STATE_WAIT_RECORD = 3,
        STATE_RUNNING = 4,
        STATE_PAUSED = 5,
        STATE_LOW_BATTERY = 6,
        STATE_NOT_CONNECTED = 7
    };
    Q_ENUM(DeviceState)

    MovisorDevice();
    MovisorDevice(quint64 serial, QString btAddress);

    quint64 getDeviceSerial() const { return m_serial; }
    QString getBtAddress() const { return m_btAddress; }
    bool isOnline() const { return m_online; }
    bool isUsbConnected() const { return m_usbConnected; }
    bool isBtConnected() const { return m_btConnected; }
    bool isWifiConnected() const { return m_wifiConnected; }
    double getPingTime() const { return m_pingTime; }
    qint8 getWifiQuality() const { return m_wifiConnected ? m_wifiQuality : qint8(0); }

    void setDeviceSerial(quint64 serial);
    void setBtAddress(QString btAddress);
    void setUsbConnected(bool connected);
    void setBtConnected(bool connected);
    void setWifiConnected(bool connected);
    void setOnline(bool online);

Q_SIGNALS:
    void connected(MovisorDevice* device);
    void disconnected(MovisorDevice* device);
    void volatileChanged(QObject* item);

public Q_SLOTS:
    void newWifiLinkQuality(qint8 quality);
    void newPingTime(double time);

private:
    bool m_usbConnected = false;
    bool m_btConnected = false;
    bool m_wifiConnected = false;
    QString m_btAddress = QStringLiteral("-");
    quint64 m_serial = 0;
    qint8 m_wifiQuality = 0;
    double m_pingTime = 0;
    bool m_online = false;
};
