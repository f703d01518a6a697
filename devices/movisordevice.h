#pragma once
// Stored record and live state of one known sensor: identity, what it last reported about itself,
// how it is linked, its label, body position and last calibration.
#include "storable.h"

#include <QDateTime>
#include <QString>
#include <QVector3D>

class QAbstractItemModel;

class MovisorDevice : public Storable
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

    enum DecaRole { ROLE_TAG = 0, ROLE_ANCHOR = 1, ROLE_TIMEMASTER = 2 };
    Q_ENUM(DecaRole)

    enum DecaAnchorPosition {
        DECA_ANCHOR_POS_UNDEFINED = 0,
        DECA_ANCHOR_POS_TOP_LEFT = 1,
        DECA_ANCHOR_POS_TOP_CENTER = 2,
        DECA_ANCHOR_POS_TOP_RIGHT = 3,
        DECA_ANCHOR_POS_BOTTOM_LEFT = 4,
        DECA_ANCHOR_POS_BOTTOM_CENTER = 5,
        DECA_ANCHOR_POS_BOTTOM_RIGHT = 6,
        DECA_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER = 7
    };
    Q_ENUM(DecaAnchorPosition)

    enum HumanDevicePosition {
        HUMAN_POS_UNDEFINED = 0,
        HUMAN_POS_LEFT_HAND = 1,
        HUMAN_POS_RIGHT_HAND = 2,
        HUMAN_POS_RIGHT_FOOT = 3,
        HUMAN_POS_LEFT_SHIN = 4,
        HUMAN_POS_RIGHT_SHIN = 5,
        HUMAN_POS_LEFT_FOOT = 6,
        HUMAN_POS_RIGHT_LEG = 7,
        HUMAN_POS_LEFT_LEG = 8
    };
    Q_ENUM(HumanDevicePosition)

    // Index of the device-type letter in the firmware text.
    static constexpr int TypeLetterIndex = 12;

    MovisorDevice();
    MovisorDevice(quint64 serial, QString btAddress);
    ~MovisorDevice() override;

    // A copy of the record without feature word, last calibration and charging current.
    MovisorDevice* clone() const;
    // Takes what the user set in a record saved later than this object's (one a sync brought): the
    // label, the texts, the placement and the role; the link, the firmware and the radio ids stay
    // as this object knows them. False, changing nothing, for a record no newer.
    bool takeNewerRecord(const MovisorDevice& record);
    // A copy held by a kit is stored only inside the kit's record: it never writes, moves or erases
    // a file of its own, so it cannot overwrite the sensor's record.
    void setKeptInKit(bool keptInKit) { m_keptInKit = keptInKit; }
    bool isKeptInKit() const { return m_keptInKit; }
    // Reads a kit's copy of a sensor record from the stream, without handing its serial, label and
    // firmware to the parsers' map; null (stream marked corrupt) for a record that cannot be one.
    static MovisorDevice* readKitCopy(QDataStream& stream);

    // The device-type letter of a firmware text, or "" when the text is too short to carry one.
    static QString deviceTypeLetter(const QString& firmware);
    // "Movisor " + the last four hexadecimal digits of the serial.
    static QString defaultLabel(quint64 serial);

    QString getLabel() const override;
    QString generateFileName() const override;
    QString storagePath() const override;
    QString getTypeName() const override;
    QString getSuffix() const override;
    QString getSubFolder() const override;
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override;
    void writeToStream(QDataStream& stream) override;

    quint64 getDeviceSerial() const { return m_serial; }
    QString getBtAddress() const { return m_btAddress; }
    QString getUsbPort() const { return m_usbPort; }
    QString getFirmware() const { return m_firmware; }
    QString getDeviceLabel() const { return m_label; }
    QString getSpareText1() const { return m_spareText1; }
    QString getSpareText2() const { return m_spareText2; }
    quint64 getDecaNID() const { return m_decaNID; }
    quint64 getDecaEUI() const { return m_decaEUI; }
    uchar getDecaRole() const { return m_decaRole; }
    quint64 getDeviceFeatures() const { return m_features; }
    uchar getDevicePosition() const { return m_position; }
    QVector3D getDeviceLocation() const { return m_location; }
    QDateTime getLastCalibration() const { return m_lastCalibration; }
    DeviceState getDeviceState() const { return m_state; }
    ushort getBatteryVoltage() const { return m_batteryVoltage; }
    uchar getMemoryLevel() const { return m_memoryLevel; }
    double getPingTime() const { return m_pingTime; }
    bool isOnline() const { return m_online; }
    bool isUsbConnected() const { return m_usbConnected; }
    bool isBtConnected() const { return m_btConnected; }
    bool isWifiConnected() const { return m_wifiConnected; }
    bool isCharging() const { return m_isCharging; }
    uchar getChargingCurrent() const { return m_isCharging ? m_chargingCurrent : uchar(0); }
    qint8 getWifiQuality() const { return m_wifiConnected ? m_wifiQuality : qint8(0); }
    QString getStateString() const;
    // "0012F3-AB12" for the address text "0012f3ab12cd".
    QString getBtIdentification() const;
    // The low byte of the EUI for tags and time masters, the second byte for anchors.
    uchar getDecaAddress() const;

    void setBtAddress(QString btAddress);
    void setDeviceSerial(quint64 serial);
    void setFirmware(QString firmware);
    void setDeviceLabel(QString label);
    void setDevicePosition(uchar position);
    void setDecaNID(quint64 decaNID);
    void setDecaEUI(quint64 decaEUI);
    void setDeviceFeatures(quint64 features);
    void setDeviceLocation(QVector3D location);
    void setBatteryVoltage(ushort batteryVoltage);
    void setMemoryLevel(uchar memoryLevel);
    // Fill level from the last written flash address (lun << 24 | block << 8 | page), 0..100.
    void setMemoryLevelFromAddress(uint lastAddress);
    void setIsCharging(bool isCharging);
    void setChargingCurrent(uchar chargingCurrent);
    void setUsbConnected(bool connected);
    void setBtConnected(bool connected);
    void setWifiConnected(bool connected);
    void setOnline(bool online);
    void setState(DeviceState state);

    Q_INVOKABLE QObject* getMeasurementsOnDeviceModel();

public Q_SLOTS:
    // Nothing is written while the serial is 0, so nothing is erased either.
    bool saveToDisk() override;
    bool eraseFromDisk() override;
    void updateLastCalibration();
    void newWifiLinkQuality(qint8 quality);
    void newPingTime(double time);

Q_SIGNALS:
    void loadedDeviceFromDisk(MovisorDevice* loadedDevice);
    void foundKnownBluetoothAddress(qulonglong btAddress, qulonglong deviceSerial);
    void connected(MovisorDevice* device);
    void disconnected(MovisorDevice* device);
    void newDeviceState(MovisorDevice::DeviceState state);
    void deviceIdle();
    void deviceRunning();

private:
    // Reads the record into this object; false (stream marked corrupt) for a record that cannot
    // be one of ours.
    bool readRecord(QDataStream& stream, bool publish = true);
    // Hands serial, label and firmware to the serial map that parser threads read.
    void publishInfo() const;
    // After the serial or address (and with them the file name) changed: writes the record under
    // its new name, then removes oldFile; a failed write keeps oldFile.
    void moveRecordFrom(const QString& oldFile);

    bool m_usbConnected = false;
    bool m_btConnected = false;
    bool m_wifiConnected = false;
    QString m_btAddress = QStringLiteral("-");
    QString m_usbPort = QStringLiteral("-");
    QString m_firmware = QStringLiteral("0");
    QString m_retiredText;
    QString m_label = QStringLiteral("-");
    QString m_spareText1 = QStringLiteral("-");
    QString m_spareText2 = QStringLiteral("-");
    quint64 m_decaNID = 0;
    quint64 m_decaEUI = 0;
    uchar m_decaRole = ROLE_TAG;
    quint64 m_features = 0;
    uchar m_position = HUMAN_POS_UNDEFINED;
    QVector3D m_location;
    QDateTime m_lastCalibration;
    DeviceState m_state = STATE_NOT_CONNECTED;
    quint64 m_serial = 0;
    ushort m_batteryVoltage = 4000;
    uchar m_memoryLevel = 0;
    qint8 m_wifiQuality = 0;
    double m_pingTime = 0;
    bool m_isCharging = false;
    uchar m_chargingCurrent = 0;
    bool m_online = false;
    bool m_keptInKit = false;
    QAbstractItemModel* m_measurementsOnDevice = nullptr;
};
