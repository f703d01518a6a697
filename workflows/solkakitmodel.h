#pragma once
// The kit model of the SOLKA and MERIDON editions: kits of a hip sensor, a backpack sensor and a belt,
// sorted by name with the live values of their sensors, copies into a measurement, the kit state
// following the sensors through recording, download and processing, the repair of states a program
// stop left behind, and the automatic mode that downloads and processes a finished recording.
#include "kitmodel.h"

#include <QHash>
#include <QJsonObject>
#include <QPair>
#include <QSet>
#include <QStringList>

class SolkaKit;

class SolkaKitModel : public KitModel
{
    Q_OBJECT
    Q_PROPERTY(uchar KitsProcessed READ getKitsProcessed NOTIFY kitStateChanged)
public:
    enum SolkaKitRole {
        KitIDRole = 257,
        KitNameRole = 258,
        KitStateRole = 259,
        HipDeviceRole = 260,
        BackpackDeviceRole = 261,
        HrAddressRole = 262,
        HrNameRole = 263,
        HrTypeRole = 264,
        BackpackOnlineRole = 265,
        HipOnlineRole = 266,
        HipBatteryRole = 267,
        BackpackBatteryRole = 268,
        HipChargingRole = 269,
        BackpackChargingRole = 270,
        SelectedRole = 271,
        RestingEnergyRole = 272,
        KitStatsRole = 273
    };
    Q_ENUM(SolkaKitRole)

    // Attribute of a SOLKA kit holding its heart-rate belt's address.
    static constexpr int kHrAddressAttribute = 4;
    // The date of the measurement record version from which downloads are marked per sensor.
    static constexpr qint64 kUploadMarksVersion = 20170706;

    explicit SolkaKitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                           bool isKitInMeasurement = false, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool isAutomaticMode() const { return m_automaticMode; }
    uchar getKitsProcessed() const;
    // True when the address is the belt of some kit of the model.
    Q_INVOKABLE bool isHrBeltAssigned(QString address) const override;

    // ---- statistics of a processed measurement (kit ids and serials as hexadecimal text) ----
    // The personal values of the kit with that id as {"source", "value"}; defaults for an unknown id.
    Q_INVOKABLE QJsonObject getAge(QString kitID) const;
    Q_INVOKABLE QJsonObject getHeight(QString kitID) const;
    Q_INVOKABLE QJsonObject getWeight(QString kitID) const;
    Q_INVOKABLE QJsonObject getRestingHR(QString kitID) const;
    Q_INVOKABLE QJsonObject getMaxHR(QString kitID) const;
    // 0.0 for an unknown id.
    Q_INVOKABLE double getREE(QString kitID) const;
    Q_INVOKABLE QJsonObject getActivitiesSummary(Measurement* measurement, QString kitID) const;
    Q_INVOKABLE QJsonObject getDistanceHours(Measurement* measurement, QString deviceSerialString, int dayNumber) const;
    Q_INVOKABLE QJsonObject getHrHistogram(Measurement* measurement, QString deviceSerialString, uint from,
                                           uint to) const;
    Q_INVOKABLE QStringList getHrHistogramCategories() const;
    // The kit is the measurement's own copy with that id.
    Q_INVOKABLE QJsonObject getHrZonesHistogram(Measurement* measurement, QString kitID, uint from, uint to) const;
    // The kit statistics texts of the model's measurement; "-" three times without them.
    QStringList getKitStatistics(const Kit* kit) const;

public Q_SLOTS:
    // A new configured kit in the library; its id as hexadecimal text.
    QString createKitQML(QString kitName, QString sensorHip, QString sensorBackpack, QString hrAddress,
                         QString hrName, QString hrType);
    // Sorts by name, case-insensitively; kits of equal names keep their order.
    void reorder() override;
    QString kitStateToString(int state) const override;
    void setData(int row, QVariant value, int role) override;
    void addSelectedKitsToMeasurement(QString measurementID) override;
    void addOnlineKitsToMeasurement(quint64 measurementId) override;
    bool isKitReady(Kit* kit) const override;
    bool isKitRunningInThisMeasurement(Kit* kit) const override;
    void checkIfStateRevert(Measurement* measurement) override;
    void updateKitStateFromDevices(Kit* kit) override;
    void kitUploaded(Kit* kit) override;
    // Makes a processed kit processable again.
    void resetKitProcessed(QString kitID);
    // A download of the model's measurement aborted: a downloading kit holding the sensor is stopped
    // again, and automatic mode does not start its download again on its own.
    void uploadAborted(qulonglong deviceSerial, qulonglong measurementID);

private:
    // A kit of a measurement, remembered for the program's run.
    using KitKey = QPair<quint64, quint64>;
    KitKey keyOf(const Kit* kit) const;
    // Whether automatic mode may move kits of the model on.
    bool drivesAutomatically() const;
    bool stopTimePassed() const;
    // No sensor records, waits, starts up or is out of reach.
    bool sensorsAtRest(Kit* kit) const;
    void startProcessing(Kit* kit);
    // Copies the kit into the measurement as a configured kit; false when the measurement holds it.
    bool copyIntoMeasurement(Kit* kit, Measurement* measurement);
    int stateOf(const Kit* kit) const;
    // A personal value of the kit with that id (hexadecimal text) as the statistics give it.
    template <typename Value>
    Value ofKit(const QString& kitId, Value (*personalValue)(const SolkaKit*)) const;

    bool m_automaticMode = true;
    // While the repair marks the sensors of an old record downloaded.
    bool m_markingUploads = false;
    // Kits whose automatic download aborted, and kits whose processing came back unprocessed.
    QSet<KitKey> m_downloadFailed;
    QSet<KitKey> m_processingFailed;
    // Kits sent to processing, until their state tells the outcome.
    QHash<KitKey, QMetaObject::Connection> m_processing;
};
