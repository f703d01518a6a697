#pragma once
// Registry of the known sensors: looks them up by serial, adds records when links report new
// sensors, marks them online and offline and passes frames to the interface manager.
// Only what the interface manager needs exists yet; the models come with the device records.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class DevicesModel;
class HrBeltModel;
class InterfaceManager;
class KitModel;
class MeasurementController;
class MovisorDevice;

class DeviceManager : public QObject
{
    Q_OBJECT
public:
    explicit DeviceManager(MeasurementController* measurementController = nullptr,
                           DevicesModel* devicesModel = nullptr, KitModel* kitModel = nullptr,
                           HrBeltModel* hrBeltModel = nullptr);
    ~DeviceManager() override;

    MovisorDevice* getDeviceBySerial(quint64 serial);
    bool isDeviceOnline(quint64 serial);
    QList<MovisorDevice*> getAllDevices() const { return m_devices; }
    bool addDeviceByBtAddress(QString btAddress);
    bool addDeviceBySerial(quint64 serial, QString btAddress);
    void setDeviceOnline(quint64 serial, bool online);
    void writeToDevice(quint64 serial, QByteArray frame);
    void clearReceiveBuffers(quint64 serial);
    void setInterfaceManager(InterfaceManager* interfaceManager);
    InterfaceManager* getInterfaceManager() const { return m_interfaceManager; }

Q_SIGNALS:
    void receivedMessageFromDevice(qulonglong currentDeviceSerial, QByteArray dataReceived);
    void receivedDataFromDevice(qulonglong currentDeviceSerial, QByteArray dataReceived);
    void deviceConnected(qulonglong deviceSerial);
    void deviceDisconnected(qulonglong deviceSerial);
    void deviceAdded(qulonglong deviceSerial);
    void deviceAdded(QString BluetoothAddress);
    void requeryAllDevices();

private:
    QList<MovisorDevice*> m_devices;
    InterfaceManager* m_interfaceManager = nullptr;
};
