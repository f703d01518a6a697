#pragma once
// The kit model of the ORVIK edition: kits sorted by id, the live values of the connected sensors
// mirrored into the kits' sensor copies, kit states following the sensors, and the number of
// sensors over all kits.
#include "kitmodel.h"

class OrvikKit;

class OrvikKitModel : public KitModel
{
    Q_OBJECT
    Q_PROPERTY(int DevicesCount READ getDevicesCount NOTIFY deviceCountChanged)
public:
    enum OrvikKitRole { KitIDRole = 257, SelectedRole = 258, RangeConfig = 259 };
    Q_ENUM(OrvikKitRole)

    explicit OrvikKitModel(DevicesModel* devicesModel = nullptr, MeasurementController* measurementController = nullptr,
                           bool isKitInMeasurement = false, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The sensors of all kits of the model.
    int getDevicesCount() const;

public Q_SLOTS:
    // Sorts by the kit id's hexadecimal text ("10" before "9"); equal ids keep their order.
    void reorder() override;
    void setData(int row, QVariant value, int role) override;
    void updateKitStateFromDevices(Kit* kit) override;
    void kitUploaded(Kit* kit) override;
    // Mirrors the changed sensor into the kits holding it and moves their states; no aggregates.
    void update(const QModelIndex& indexStart, const QModelIndex& indexEnd, const QVector<int>& foo) override;
    // Mirrors every sensor of every kit.
    void updateAllDevices();
    // Copies the kit into the measurement; the copy's id, or "" for an unknown kit or measurement or
    // a kit the measurement already holds.
    QString addKitToMeasurement(QString kitID, QString measurementID);
    // "0" for an empty model.
    QString getFirstKitID() const;

Q_SIGNALS:
    void deviceCountChanged();

private:
    // The live values of the sensor into every kit's copy of it.
    void syncDeviceIntoKits(quint64 serial);
    QList<OrvikKit*> kitsHolding(quint64 serial) const;
    // Recounts the sensors; reported when asked to or when the number changed.
    void recountDevices(bool always);

    int m_devicesCount = 0;
};
