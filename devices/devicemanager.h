#pragma once
// Registry of the known sensors: owns the filtered sensor lists of the screens, looks sensors up,
// adds records when links report new sensors, marks them online and offline, applies what the
// sensors report to their records, passes connect, disconnect and write requests to the interface
// manager and re-reads the stored records.
#include "movisordevice.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class DevicesModel;
class FilteredDevicesModel;
class FilteredHrBeltModel;
class FilteredKitsModel;
class HrBeltModel;
class InterfaceManager;
class KitLookup;
class StandardModel;
class MeasurementController;

class DeviceManager : public QObject
{
    Q_OBJECT
public:
    // A null devices or belt model is replaced by one of the manager's own. The kit model (the
    // running edition's, which also answers the kit lookups of the sensor views) may be null: then
    // the kit and belt views are not built and no sensor counts as assigned to a kit.
    explicit DeviceManager(MeasurementController* measurementController = nullptr,
                           DevicesModel* devicesModel = nullptr, StandardModel* kitModel = nullptr,
                           HrBeltModel* hrBeltModel = nullptr);
    ~DeviceManager() override;

    MovisorDevice* getDeviceBySerial(quint64 serial);
    MovisorDevice* getDeviceAt(int index);
    bool isDeviceOnline(quint64 serial);
    QList<MovisorDevice*> getAllDevices() const;
    QList<quint64> getOnlineSerials() const;
    // Online sensors of the running edition's type (every online sensor with "ShowAllDeviceTypes").
    QList<MovisorDevice*> getConnectableDevices() const;
    // True when it created a record.
    bool addDeviceByBtAddress(QString btAddress);
    // True when a record was found (and completed), false when it created one.
    bool addDeviceBySerial(quint64 serial, QString btAddress);
    void setDeviceOnline(quint64 serial, bool online);
    void writeToDevice(quint64 serial, QByteArray frame);
    void clearReceiveBuffers(quint64 serial);
    // True while anything listens to receivedDataFromDevice (the raw bytes of every read).
    bool hasRawDataListeners() const { return m_rawDataListeners.loadRelaxed() > 0; }
    void tryConnectToDeviceBySerial(quint64 serial);
    void setInterfaceManager(InterfaceManager* interfaceManager);
    InterfaceManager* getInterfaceManager() const { return m_interfaceManager; }

    DevicesModel* getDevicesModel() const { return m_devicesModel; }
    HrBeltModel* getHrBeltModel() const { return m_hrBeltModel; }
    FilteredDevicesModel* getOnlineDevicesModel() const { return m_onlineDevicesModel; }
    FilteredDevicesModel* getOfflineDevicesModel() const { return m_offlineDevicesModel; }
    FilteredDevicesModel* getUnassignedDevicesModel() const { return m_unassignedDevicesModel; }
    FilteredDevicesModel* getDecaUnassignedAnchorsModel() const { return m_decaUnassignedAnchorsModel; }
    FilteredDevicesModel* getDecaTagsModel() const { return m_decaTagsModel; }
    // The belt and kit views (null without a kit model).
    FilteredHrBeltModel* getUnassignedHrBeltsModel() const { return m_unassignedHrBeltsModel; }
    FilteredKitsModel* getKitsOnlineModel() const { return m_kitsOnlineModel; }
    FilteredKitsModel* getKitsAvailableModel() const { return m_kitsAvailableModel; }
    FilteredKitsModel* getKitsFilteredModel() const { return m_kitsFilteredModel; }

Q_SIGNALS:
    void receivedMessageFromDevice(qulonglong currentDeviceSerial, QByteArray dataReceived);
    void receivedDataFromDevice(qulonglong currentDeviceSerial, QByteArray dataReceived);
    void deviceConnected(qulonglong deviceSerial);
    void deviceDisconnected(qulonglong deviceSerial);
    void deviceAdded(qulonglong deviceSerial);
    void deviceAdded(QString BluetoothAddress);
    void requeryAllDevices();
    // A reload's list is whole: every stored record it found is listed.
    void storedRecordsReloaded();

public Q_SLOTS:
    bool addDevice(MovisorDevice* device);
    void updateDeviceState(qulonglong devserial, MovisorDevice::DeviceState state);
    void updateDeviceFirmware(qulonglong devserial, QString firmware);
    void updateDeviceBatVoltage(qulonglong devserial, ushort BatteryVoltage);
    void updateDeviceMemoryLevel(qulonglong devserial, uint lastAddress);
    void updateIsCharging(qulonglong devserial, bool isCharging);
    void updateDeviceLabel(qulonglong devserial, QString DeviceLabel);
    void updateDecaEUI(qulonglong devserial, qulonglong decaEUI);
    void updateDecaNID(qulonglong devserial, qulonglong decaNID);
    void tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress, QString UsbPort);
    void tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress);
    void tryConnectToDevice(QString DeviceSerialString);
    void tryConnectAllDevices();
    void disconnectDeviceQml(QString deviceSerial);
    void disconnectDevice(qulonglong serial);
    void updateDeviceBTLEaddress(qulonglong devserial, qulonglong address);
    void updateDeviceFeatures(qulonglong devserial, qulonglong features);
    void updateDeviceBtAddress(qulonglong devserial, qulonglong address);
    void updateChargingCurrent(qulonglong devserial, uchar chargingCurrent);
    // Drops every link, empties the list and reads the stored records again (a change of session).
    void reloadStorables();
    // Reads the stored records again without touching a link: online sensors keep their objects,
    // the others are listed anew from their records (after a sync brought new ones).
    void reloadStoredRecords();
    void reloadStorablesFinished();

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    void scanStoredRecords();
    // Lists a record the scan read; an online sensor's object, kept through a reload, takes it
    // instead when it is newer.
    void addStoredRecord(MovisorDevice* record);

    DevicesModel* m_devicesModel = nullptr;
    HrBeltModel* m_hrBeltModel = nullptr;
    FilteredDevicesModel* m_onlineDevicesModel = nullptr;
    FilteredDevicesModel* m_offlineDevicesModel = nullptr;
    FilteredDevicesModel* m_unassignedDevicesModel = nullptr;
    FilteredDevicesModel* m_decaUnassignedAnchorsModel = nullptr;
    FilteredDevicesModel* m_decaTagsModel = nullptr;
    FilteredHrBeltModel* m_unassignedHrBeltsModel = nullptr;
    FilteredKitsModel* m_kitsOnlineModel = nullptr;
    FilteredKitsModel* m_kitsAvailableModel = nullptr;
    FilteredKitsModel* m_kitsFilteredModel = nullptr;
    InterfaceManager* m_interfaceManager = nullptr;
    // Counted here: asking Qt whether a signal is connected takes a lock on every read.
    QAtomicInt m_rawDataListeners = 0;
};
