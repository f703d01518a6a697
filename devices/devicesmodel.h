#pragma once
// The list of all known sensor records as a table model for the screens, newest first.
#include "standardmodel.h"

#include <QHash>
#include <QStringList>
#include <QVariant>

class MeasurementController;
class MovisorDevice;

class DevicesModel : public StandardModel
{
    Q_OBJECT
public:
    enum DeviceRoles {
        BtAddressRole = 257,
        UsbPortRole = 258,
        BtConnRole = 259,
        UsbConnRole = 260,
        StateRole = 261,
        StateStringRole = 262,
        DeviceSerialRole = 263,
        OnlineRole = 264,
        FirmwareRole = 265,
        BtIdentificationRole = 266,
        BatteryVoltageRole = 267,
        MemoryLevelRole = 268,
        IsChargingRole = 269,
        ChargingCurrentRole = 270,
        DeviceLabel = 271,
        DecaNID = 272,
        DecaEUI = 273,
        DeviceFeatures = 274,
        DeviceRole = 275,
        DecaAddress = 276,
        DecaAnchorPosition = 277,
        DevicePosition = 278,
        DeviceLocation = 279,
        WifiConnected = 280,
        WifiQuality = 281,
        PingTime = 282,
        LastCalibration = 283,
        BluetoothEnabled = 284
    };
    Q_ENUM(DeviceRoles)

    explicit DevicesModel(QObject* parent = nullptr);
    ~DevicesModel() override;

    // A model listing records held elsewhere (a kit's sensor copies): it neither deletes nor erases
    // them, and appends new records so that rows keep the order of adding.
    void setBorrowsRecords(bool borrows);
    bool borrowsRecords() const { return m_borrowsRecords; }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    using StandardModel::setData;

    // Inserts the record as row 0 (as the last row when the model borrows its records).
    void addDevice(MovisorDevice* device);
    // The record of a valid row.
    MovisorDevice* deviceAt(int row) const;
    MovisorDevice* getDeviceBySerial(quint64 serial) const;
    // Row whose serial text equals the argument exactly (lower-case hexadecimal), or -1.
    Q_INVOKABLE int getRowBySerial(QString serial) const;
    // Row of the record with that serial, or -1; answered from an index that follows the rows.
    int rowOfSerial(quint64 serial) const;
    void setMeasurementController(MeasurementController* measurementController);

    Q_INVOKABLE QObject* getMeasurementsOnDeviceModel(QString DeviceSerialString);
    Q_INVOKABLE QString getDataBySerial(QString serial, int role);
    Q_INVOKABLE QStringList getSerials();

public Q_SLOTS:
    // Only the label and the location can be set from the screens.
    void setData(int row, QVariant value, int roleName);
    void setDataBySerial(QString deviceSerial, QVariant value, int roleName);

private:
    void rebuildRowIndex() const;

    MeasurementController* m_measurementController = nullptr;
    // Serial to row; rebuilt on first use after rows were added, removed or reordered.
    mutable QHash<quint64, int> m_rowIndex;
    mutable bool m_rowIndexStale = true;
    bool m_borrowsRecords = false;
};
