#pragma once
// The commands the screens send with one call: state and firmware queries, features, power manager,
// stored settings, power off, reboot, deletions, the event log, the Bluetooth scan and a new
// measurement id. Each makes its messages and queues them with the controller it serves, which owns
// this object and keeps the slots the screens call by name. Called in the GUI thread only.
#include <QString>
#include <QtGlobal>

class AppController;
class Message;
class ParseBtleScan;

class SensorCommands
{
public:
    explicit SensorCommands(AppController* controller);

    void requestDeviceState(quint64 serial);
    void requestDeviceFirmware(quint64 serial);
    // The queries that depend on the firmware the sensor reported.
    void scheduleFirmwareDependentQueries(quint64 serial, const QString& firmware);
    void requestBluetoothAddress(quint64 serial);
    void requestDecaConfig(quint64 serial);
    void setDecaRole(quint64 serial, bool isAnchor);
    void setDeviceFeature(quint64 serial, int featureIndex, bool value);
    void setFeature(int featureIndex, bool value);
    void setPowerManager(int powerManager);
    void storeSettings(quint64 serial);
    void storeSettings();
    void powerOffAllDevices();
    void rebootAllDevicesToFirmware();
    void deleteMeasurementsOnAllDevices();
    // The event log of each online sensor: its entries and its end go to the controller's signals.
    // Each returns the number of sensors asked.
    int requestEventLog();
    int deleteEventLog();
    void startBtleScanning();
    // A listener for the sensor's scan results; the caller adds it to the listening messages.
    ParseBtleScan* makeBtleScan(quint64 serial);
    // New measurement id, made on the host and sent to every online sensor.
    quint64 scheduleSetMeasurementId();

private:
    // Schedules a message made for each online sensor; returns how many.
    template <typename Make>
    int scheduleForOnlineDevices(Make make);
    // Reports the message's end on the controller's event log signal.
    void reportEventLogEnd(Message* message, bool deleted);

    AppController* m_controller = nullptr;
};
