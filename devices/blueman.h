#pragma once
// Bluetooth discovery. This platform discovers nothing: Bluetooth links come only from the
// addresses of stored sensor records.
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QObject>
#include <QString>

class Blueman : public QObject
{
    Q_OBJECT
public:
    explicit Blueman(QObject* parent = nullptr);

    void startDiscovery();
    // Whether this computer has a Bluetooth adapter at all.
    bool hasAdapter() const;
    bool isScanning() const { return false; }
    bool isPaired(quint64 address) const;
    // Called by a Bluetooth link before each connection attempt.
    void prepareConnectionAttempt();

Q_SIGNALS:
    void newBTinterface(QString identifier);
    // What a discovering platform reports; this one never emits them.
    void btScanStatusChanged();
    void btInterfaceFound(QString name, qulonglong address);

public Q_SLOTS:
    void deviceDiscovered(QBluetoothDeviceInfo info);
    void errorHasHappened(QBluetoothLocalDevice::Error error);
    void discoveryFinished();
    void hostModeStateChanged(QBluetoothLocalDevice::HostMode mode);
};
