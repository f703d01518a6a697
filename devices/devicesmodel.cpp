/*
 * Presents sensor records as rows, with a role for each property that QML reads, and finds rows by
 * serial. The records are in m_items; m_rowIndex is a cache from serial to row that row changes
 * mark as stale and the next rowOfSerial() rebuilds. getDataBySerial() and setDataBySerial() turn
 * hex text into a row with getRowBySerial() and then use data() or setData(). The cache is filled
 * inside const methods without a lock, so lookups by row belong in one thread.
 */
#include "devicesmodel.h"

#include "helper.h"
#include "logcategories.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "movisordevice.h"

#include <QQmlEngine>
#include <QVector3D>

namespace {
constexpr quint64 kBluetoothEnabledBit = 0x80000;
}

DevicesModel::DevicesModel(QObject* parent)
{
    setParent(parent);
    setEraseOnRemove(true);
    // Only a mark is set, so a hundred inserts in a row cost one rebuild at the next lookup. Qt
    // calls slots in the order they were connected, so the mark is in place before slots that
    // views connect later run. Serials that change in place send none of these signals;
    // rowOfSerial() copes with them.
    const auto stale = [this] { m_rowIndexStale = true; };
    connect(this, &QAbstractItemModel::rowsInserted, this, stale);
    connect(this, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(this, &QAbstractItemModel::rowsMoved, this, stale);
    connect(this, &QAbstractItemModel::modelReset, this, stale);
    connect(this, &QAbstractItemModel::layoutChanged, this, stale);
    qCDebug(vnData) << " In DevicesModel constructor.  pointer: " << static_cast<void*>(this);
}

DevicesModel::~DevicesModel()
{
    // The model owns the records it lists, unless they are borrowed.
    if (!m_borrowsRecords)
        qDeleteAll(*m_items);
}

// One flag covers the whole list, so it belongs before the first record: switched on later, it
// would leave owned records undeleted; switched off later, the destructor would delete borrowed
// ones.
void DevicesModel::setBorrowsRecords(bool borrows)
{
    m_borrowsRecords = borrows;
    setEraseOnRemove(!borrows);
}

QVariant DevicesModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= m_items->size())
        return QVariant();
    const MovisorDevice* device = qobject_cast<const MovisorDevice*>(m_items->at(index.row()));
    if (!device)
        return QVariant();
    switch (role) {
    case BtAddressRole: return device->getBtAddress();
    case UsbPortRole: return device->getUsbPort();
    case BtConnRole: return device->isBtConnected();
    case UsbConnRole: return device->isUsbConnected();
    case StateRole: return int(device->getDeviceState());
    case StateStringRole: return device->getStateString();
    case DeviceSerialRole: return Helper::toHex(device->getDeviceSerial());
    case OnlineRole: return device->isOnline();
    case FirmwareRole: return device->getFirmware();
    case BtIdentificationRole: return device->getBtIdentification();
    // Dividing by 1000.0 keeps the fraction, which is cut to two decimals: 3712 becomes 3.71.
    case BatteryVoltageRole: return QString::number(device->getBatteryVoltage() / 1000.0, 'f', 2);
    case MemoryLevelRole: return int(device->getMemoryLevel());
    case IsChargingRole: return device->isCharging();
    case ChargingCurrentRole: return int(device->getChargingCurrent());
    case DeviceLabel: return device->getDeviceLabel();
    // As text, every digit survives; QML numbers are doubles, which hold whole numbers exactly
    // only up to 2^53.
    case DecaNID: return QString::number(device->getDecaNID());
    case DecaEUI: return QString::number(device->getDecaEUI());
    case DeviceFeatures: return qulonglong(device->getDeviceFeatures());
    case DeviceRole: return int(device->getDecaRole());
    case DecaAddress: return int(device->getDecaAddress());
    case DevicePosition: return int(device->getDevicePosition());
    case DeviceLocation: return device->getDeviceLocation();
    case WifiConnected: return device->isWifiConnected();
    case WifiQuality: return int(device->getWifiQuality());
    case PingTime: return device->getPingTime();
    case LastCalibration: return device->getLastCalibration();
    // The result is the masked bit, 0 or 524288, not a bool: it suits a truth test, not a
    // comparison with true or 1.
    case BluetoothEnabled: return qulonglong(device->getDeviceFeatures() & kBluetoothEnabledBit);
    default: return QVariant();
    }
}

// QML delegates bind to these names, and some differ from the enumerators: DeviceSerialRole is
// read as Name, LastCalibration as LastCalib. A role added to data() cannot be read by name until
// it is listed here.
QHash<int, QByteArray> DevicesModel::roleNames() const
{
    static const QHash<int, QByteArray> names {
        { BtAddressRole, "BtAddress" },
        { UsbPortRole, "UsbPort" },
        { BtConnRole, "BtConnected" },
        { UsbConnRole, "UsbConnected" },
        { StateRole, "DevState" },
        { StateStringRole, "DevStateString" },
        { DeviceSerialRole, "Name" },
        { OnlineRole, "Online" },
        { FirmwareRole, "Firmware" },
        { BtIdentificationRole, "BtIdentification" },
        { BatteryVoltageRole, "BatteryVoltage" },
        { MemoryLevelRole, "MemoryLevel" },
        { IsChargingRole, "IsCharging" },
        { ChargingCurrentRole, "ChargingCurrent" },
        { DeviceLabel, "DeviceLabel" },
        { DecaNID, "DecaNID" },
        { DecaEUI, "DecaEUI" },
        { DeviceFeatures, "DeviceFeatures" },
        { DeviceRole, "DeviceRole" },
        { DecaAddress, "DecaAddress" },
        { DevicePosition, "DevicePosition" },
        { DeviceLocation, "DeviceLocation" },
        { WifiConnected, "WifiConnected" },
        { WifiQuality, "WifiQuality" },
        { PingTime, "PingTime" },
        { LastCalibration, "LastCalib" },
        { BluetoothEnabled, "BluetoothEnabled" },
    };
    return names;
}

void DevicesModel::addDevice(MovisorDevice* device)
{
    if (m_borrowsRecords)
        appendItem(device);
    else
        addItem(device);
    // The per-device measurements model is made by the measurement controller once it exists.
}

// The row has to lie within the list, as QList::at() requires it. Null means that the item is not
// a MovisorDevice.
MovisorDevice* DevicesModel::deviceAt(int row) const
{
    return qobject_cast<MovisorDevice*>(m_items->at(row));
}

MovisorDevice* DevicesModel::getDeviceBySerial(quint64 serial) const
{
    for (Storable* item : qAsConst(*m_items)) {
        auto* device = qobject_cast<MovisorDevice*>(item);
        if (device && device->getDeviceSerial() == serial)
            return device;
    }
    qCDebug(vnData).noquote() << "Device with serial " + QString::number(serial) + " not found.";
    return nullptr;
}

// Accepts only the spelling that Helper::toHex() writes, the text data() gives for
// DeviceSerialRole. Text that parses to a listed number but is written otherwise gives -1, like
// text that does not parse.
int DevicesModel::getRowBySerial(QString serial) const
{
    bool ok = false;
    const quint64 number = Helper::hexToQuint64(serial, &ok);
    const int row = ok ? rowOfSerial(number) : -1;
    return row >= 0 && Helper::toHex(number) == serial ? row : -1;
}

// Two attempts are enough, as the second works on a fresh index. Say row 3 changed its serial from
// 5 to 7 in place. Asked for 5, the index names row 3, the check fails, the rebuilt index has no 5
// and the walk ends in -1. Asked for 7, the index has nothing and the walk finds row 3. An unknown
// serial therefore costs a full walk.
int DevicesModel::rowOfSerial(quint64 serial) const
{
    // A hit is checked against the record, so a serial changed in place is found again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_rowIndexStale)
            rebuildRowIndex();
        const int row = m_rowIndex.value(serial, -1);
        if (row < 0)
            break;
        const MovisorDevice* device = row < m_items->size() ? deviceAt(row) : nullptr;
        if (device && device->getDeviceSerial() == serial)
            return row;
        m_rowIndexStale = true;
    }
    // A record that learnt its serial in place (listed by its Bluetooth address) is not indexed
    // under it yet.
    for (int row = 0; row < m_items->size(); ++row) {
        const MovisorDevice* device = deviceAt(row);
        if (device && device->getDeviceSerial() == serial) {
            m_rowIndexStale = true;
            return row;
        }
    }
    return -1;
}

void DevicesModel::rebuildRowIndex() const
{
    m_rowIndex.clear();
    m_rowIndex.reserve(m_items->size());
    // The first row wins, as a walk from the top would find it.
    for (int row = m_items->size() - 1; row >= 0; --row) {
        // QHash::insert() replaces the value of a key it has: with serial 0 in rows 2 and 5, row 5
        // goes in first and row 2 then overwrites it.
        if (const MovisorDevice* device = deviceAt(row))
            m_rowIndex.insert(device->getDeviceSerial(), row);
    }
    m_rowIndexStale = false;
}

void DevicesModel::setMeasurementController(MeasurementController* measurementController)
{
    m_measurementController = measurementController;
}

QObject* DevicesModel::getMeasurementsOnDeviceModel(QString DeviceSerialString)
{
    qCDebug(vnData) << " getMeasurementsOnDeviceModel for dev serial: " << DeviceSerialString;
    const quint64 serial = Helper::hexToQuint64(DeviceSerialString);
    if (serial == 0) {
        qCDebug(vnData) << " MeasurementsModel requested for invalid device serial!!! ";
        return nullptr;
    }
    // The list the allocation-table reads fill; without a measurement controller (models on their
    // own), the record's own empty list.
    QObject* model = nullptr;
    if (m_measurementController) {
        model = m_measurementController->getMeasurementsModelForDevice(serial);
    } else if (MovisorDevice* device = getDeviceBySerial(serial)) {
        model = device->getMeasurementsOnDeviceModel();
    }
    // An object without a parent that an invokable method returns to QML would otherwise belong to
    // the QML engine, which could collect it while C++ code still refers to it.
    if (model)
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The value comes back as text whatever the role: a boolean arrives as true or false in letters,
// and QML counts both as true because neither string is empty.
QString DevicesModel::getDataBySerial(QString serial, int role)
{
    const int row = getRowBySerial(serial);
    if (row < 0)
        return QString();
    return data(index(row, 0), role).toString();
}

// Gives one entry per row in row order; an item that is not a MovisorDevice yields an empty
// string, so positions still match rows.
QStringList DevicesModel::getSerials()
{
    QStringList serials;
    for (int row = 0; row < m_items->size(); ++row)
        serials << data(index(row, 0), DeviceSerialRole).toString();
    return serials;
}

// Only the label and the location can be written; other roles are logged and left alone. An empty
// label is replaced by the default made from the serial. A location that cannot be converted to a
// vector is stored as (0, 0, 0) rather than refused.
void DevicesModel::setData(int row, QVariant value, int roleName)
{
    if (row < 0 || row >= m_items->size())
        return;
    MovisorDevice* device = deviceAt(row);
    qCDebug(vnData) << "Set value in Devicesmodel. Role: " << roleName << " value: " << value
                    << " index: " << row << " deivce: " << device;
    if (!device)
        return;
    if (roleName == DeviceLabel) {
        QString label = value.toString();
        if (label.isEmpty())
            label = MovisorDevice::defaultLabel(device->getDeviceSerial());
        device->setDeviceLabel(label);
    } else if (roleName == DeviceLocation) {
        device->setDeviceLocation(value.canConvert<QVector3D>() ? value.value<QVector3D>() : QVector3D());
    }
}

void DevicesModel::setDataBySerial(QString deviceSerial, QVariant value, int roleName)
{
    const int row = getRowBySerial(deviceSerial);
    if (row < 0) {
        qCDebug(vnData) << "ERROR: Device with serial " << deviceSerial << " not found in model";
        return;
    }
    setData(row, value, roleName);
}
