#pragma once
// Owns every link to every sensor: runs them in one worker thread, binds each link to the sensor
// its serial handshake names, cuts each link's bytes into frames for its sensor and writes frames
// to a sensor through its best connected link.
#include "deliverybatcher.h"
#include "framecutter.h"
#include "remoteinterface.h"
#include "serialhandshake.h"
#include "store.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QTimer>
#include <functional>

class Blueman;
class DeviceManager;
class InterfaceModel;
class QSemaphore;
class QThread;
class WifiReceiver;

class InterfaceManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString btScanStatus READ getBtScanStatus NOTIFY btScanStatusChanged)
public:
    static constexpr int ScanInterval = 5000;
    static constexpr int BtConnectionAttemptRelease = 2000;
    static constexpr int SerialQueryAttempts = SerialHandshake::Attempts;
    // Longest a link's received bytes are handled in one go before other events get their turn.
    static constexpr int MaxDeliveryMs = 5;

    // Builds a Bluetooth link for an address (the manager registers and owns it).
    using BluetoothLinkFactory = std::function<RemoteInterface*(quint64 address, Blueman* blueman)>;

    explicit InterfaceManager(QObject* parent = nullptr);
    ~InterfaceManager() override;

    void setDeviceManager(DeviceManager* deviceManager);
    void setBluetoothLinkFactory(BluetoothLinkFactory factory) { m_bluetoothLinkFactory = factory; }
    bool knowsInterface(const QString& identifier) const;
    bool hasInterface(const QString& identifier) const;
    void clearReceiveBuffer(quint64 serial);
    void dropAllInterfaces();
    QThread* interfaceThread() const { return m_interfaceThread; }
    // The serials a link is bound to (empty while unbound).
    QList<quint64> serialsOfInterface(const QString& identifier) const;
    InterfaceModel* interfaceModel() const { return m_interfaceModel; }
    // The WiFi bridges' receiver; none unless "Network/WifiReceiverActive" was set at start.
    WifiReceiver* wifiReceiver() const { return m_wifiReceiver; }

    virtual void writeToDevice(quint64 serial, QByteArray frame);
    virtual void writeToInterface(QString identifier, QByteArray frame);
    virtual int numberOfConnectedInterfaces();
    virtual bool isBtScanning();
    virtual QString getBtScanStatus();

Q_SIGNALS:
    void btScanStatusChanged();
    void numberOfConnectedInterfacesChanged();
    // A scan could not start, with the reason for the user.
    void btScanFailed(QString reason);

public Q_SLOTS:
    virtual void startScan();
    virtual void stopScan();
    void InterfaceDisconnected(QString identifier);
    void registerBluetoothDevice(qulonglong BtAddress, qulonglong DeviceSerial);
    virtual void scanBluetoothInterfaces();
    // Kept: screens call it by name; Bluetooth links here come only from stored sensor records.
    void tryKnownBluetooth();
    void btInterfaceFound(QString name, qulonglong address);
    // Kept: screens call it by name; this platform pairs outside the program.
    void startPairing(QString BtAddress);
    // Every overload stays: screens pass the serial as hex text, callers in C++ as a number, with or
    // without the addresses, and reach them by name.
    void tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress, QString UsbPort);
    void tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress);
    void tryConnectToDevice(QString DeviceSerialString);
    void disconnectAllInterfacesOfDevice(QString DeviceSerialString);
    void tryConnectToDevice(qulonglong DeviceSerial, QString BluetoothAddressStr, QString UsbPort);
    void tryConnectToDevice(qulonglong DeviceSerial, QString BluetoothAddressStr);
    void tryConnectToDevice(qulonglong DeviceSerial);
    bool registerNewInterface(RemoteInterface* theInterface);
    void interfaceConnected(QString Identifier);
    void InterfaceFailedToConnect(QString InterfaceIdentifier);
    bool transferDataFromInterface(QString InterfaceIdentifier, QByteArray Data);
    // Hands what a link gathered since it last announced (RemoteInterface::takeUndelivered) to
    // transferDataFromInterface, and what it gathers meanwhile, until it holds nothing more; after
    // MaxDeliveryMs the rest is handled in a queued call, so that the event loop gets its turn.
    void transferUndelivered(QString InterfaceIdentifier);
    // The same for several links, a chunk list of each in turn. Links announced while a queued rest
    // waits join that rest, so that one turn of the event loop delivers for MaxDeliveryMs at most,
    // however many announcements it holds.
    void transferUndeliveredOf(QStringList identifiers);
    void connectAllInterfaces();
    void disconnectAllInterfaces();
    void queryConnectedInterface(QString Identifier);
    void releaseBtConnectionAttemptSemaphore();

protected:
    QTimer m_scanTimer;

private:
    // What one link has received: its frame cutter and the bytes received in all.
    struct LinkReceive
    {
        FrameCutter cutter;
        qint64 received = 0;
    };

    void addMapping(RemoteInterface* link, quint64 serial);
    void removeMapping(RemoteInterface* link, quint64 serial);
    void removeAllMappings(RemoteInterface* link);
    void serialLearned(const QString& identifier, quint64 serial);
    void bindToSerial(RemoteInterface* link, quint64 serial);
    void checkDeviceStillConnected(quint64 serial);
    // Unmaps a link everywhere and deletes it in its own thread.
    void retireLink(RemoteInterface* link);
    void connectLink(RemoteInterface* link, bool connectBurst);
    // Delivers for the links of m_undeliveredLinks in turns, for MaxDeliveryMs at most.
    void deliverUndelivered();
    static void notice(const QString& text, double progress);

    QThread* m_interfaceThread = nullptr;
    // Lives in m_interfaceThread: the links announce their bytes to it, and it hands them on here.
    DeliveryBatcher* m_batcher = nullptr;
    QPointer<DeviceManager> m_deviceManager;
    QMap<QString, RemoteInterface*> m_unconnectedInterfaces;
    QMap<QString, RemoteInterface*> m_connectedInterfaces;
    QMultiMap<quint64, RemoteInterface*> m_interfacesBySerial;
    QMap<RemoteInterface*, quint64> m_serialByInterface;
    QHash<QString, LinkReceive> m_receiveBuffers;
    // Links whose bytes wait for a delivery, in turn order, each once; and whether a queued call
    // already comes for them.
    QStringList m_undeliveredLinks;
    bool m_deliveryQueued = false;
    // Read once at the start: which comm logs the links write.
    const Store::CommLogSwitches m_commLogSwitches = Store::CommLogSwitches::fromSettings();
    Blueman* m_blueman = nullptr;
    WifiReceiver* m_wifiReceiver = nullptr;
    // Guards the link maps (connected, unconnected, by serial, serial by link), the receive buffers
    // and the links' writes to their comm logs. Every change of them takes it; so does every
    // reader outside the manager's thread (writes to a sensor may come from any thread).
    // Recursive: a frame's receivers may clear buffers or write while a chunk is handled.
    QRecursiveMutex m_dataMutex;
    // Used in the manager's thread only, like the slots that drive it; it sends through
    // writeToInterface().
    SerialHandshake m_handshake;
    InterfaceModel* m_interfaceModel = nullptr;
    // One Bluetooth connection attempt at a time: kept at its one unit and released after each
    // attempt, for the discovery that will acquire it before opening a link.
    QSemaphore* m_btConnectionAttemptSemaphore = nullptr;
    BluetoothLinkFactory m_bluetoothLinkFactory;
};
