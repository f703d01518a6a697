#pragma once
// The kit model of the TALO edition: kits sorted by name with the live values of their two
// sensors, copies into a measurement for a run, the kit state following the sensors, and the
// per-split averages of a processed run.
#include "kitmodel.h"

#include <QJsonObject>

class TaloKitModel : public KitModel
{
    Q_OBJECT
public:
    enum TaloKitRole {
        KitIDRole = 257,
        KitNameRole = 258,
        KitStateRole = 259,
        KitLeftDeviceRole = 260,
        KitRightDeviceRole = 261,
        KitLeftOnlineRole = 262,
        KitRightOnlineRole = 263,
        KitLeftBatteryRole = 264,
        KitRightBatteryRole = 265,
        KitLeftMemoryRole = 266,
        KitRightMemoryRole = 267,
        KitSelectedRole = 268
    };
    Q_ENUM(TaloKitRole)

    explicit TaloKitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                          bool isKitInMeasurement = false, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public Q_SLOTS:
    // Sorts by name, case-insensitively; kits of equal names keep their order.
    void reorder() override;
    // Copies at uploaded or later whose sensor data are gone fall back to stopped.
    void checkIfStateRevert(Measurement* measurement) override;
    void setData(int row, QVariant value, int role) override;
    void updateKitStateFromDevices(Kit* kit) override;
    void kitUploaded(Kit* kit) override;

    // A new configured kit in the library; its id as hexadecimal text.
    QString createKitQML(QString kitName, QString sensorLeft, QString sensorRight);
    // Sets the library kit back to configured and copies it into the measurement; the copy's id, or
    // "" for an unknown kit, no measurement, or a kit the measurement already holds.
    QString addKitToMeasurement(Measurement* measurement, QString kitID);
    // The averages per run section stored for the kit: "gct" and "steps" as JSON array texts; {}
    // when the kit id, the measurement or the track is missing.
    QJsonObject getSplitBasedModels(Measurement* measurement, QString kitIDString);
    // The running figures processing stored for the kit: per filtered track ("strideRate",
    // "flightTime") an object with "samples" and their "mean"; a track the kit lacks (or one
    // without samples) is left out.
    QJsonObject getRunningFigures(Measurement* measurement, QString kitIDString);
};
