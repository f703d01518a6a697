#pragma once
// Owns every link to every sensor: runs them in one worker thread, learns the sensor behind each
// link by asking its serial, cuts each link's bytes into frames for its sensor and writes frames
// to a sensor through its best connected link.
#include "framecutter.h"
#include "remoteinterface.h"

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
class GetSerial;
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
    // Serial queries sent on one connection when answers fail to parse (the first one included).
    static constexpr int SerialQueryAttempts = 4;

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
    void connectAllInterfaces();
    void disconnectAllInterfaces();
    void queryConnectedInterface(QString Identifier);
    void releaseBtConnectionAttemptSemaphore();

protected:
    QTimer m_scanTimer;

private:
    // What one link has received: its frame cutter, the bytes received in all and the stream
    // position from which the pending serial query reads its answer.
    struct LinkReceive
    {
        FrameCutter cutter;
        qint64 received = 0;
        qint64 handshakeFrom = 0;
    };

    void addMapping(RemoteInterface* link, quint64 serial);
    void removeMapping(RemoteInterface* link, quint64 serial);
    void removeAllMappings(RemoteInterface* link);
    void handleSerialReply(const QString& identifier, const QByteArray& buffer);
    void bindToSerial(RemoteInterface* link, quint64 serial);
    void checkDeviceStillConnected(quint64 serial);
    LinkReceive& receiveBuffer(const QString& identifier);
    static QByteArray handshakeBytes(const LinkReceive& receive);
    void startSerialQuery(const QString& identifier, int attempt);
    void serialQueryFailed(GetSerial* query, int attempt);
    void sendSerialQuery(GetSerial* query);
    void resendSerialQuery();
    void dropSerialQuery(GetSerial* query);
    void dropSerialQueries(const QString& identifier);
    // Appends bytes to the link's combined comm log and to the log of their direction, as switched.
    void logTraffic(RemoteInterface* link, const QByteArray& bytes, bool received);
    // Unmaps a link everywhere and deletes it in its own thread.
    void retireLink(RemoteInterface* link);
    void connectLink(RemoteInterface* link, bool connectBurst);
    static void notice(const QString& text, double progress);

    QThread* m_interfaceThread = nullptr;
    QPointer<DeviceManager> m_deviceManager;
    QMap<QString, RemoteInterface*> m_unconnectedInterfaces;
    QMap<QString, RemoteInterface*> m_connectedInterfaces;
    QMultiMap<quint64, RemoteInterface*> m_interfacesBySerial;
    QMap<RemoteInterface*, quint64> m_serialByInterface;
    QList<GetSerial*> m_pendingSerialQueries;
    QHash<QString, LinkReceive> m_receiveBuffers;
    bool m_writeCommLog = true;
    bool m_writeInCommLog = true;
    bool m_writeOutCommLog = true;
    Blueman* m_blueman = nullptr;
    WifiReceiver* m_wifiReceiver = nullptr;
    // Guards the link maps (connected, unconnected, by serial, serial by link), the receive buffers
    // and the comm logs. Every change of them takes it; so does every reader outside the manager's
    // thread (writes to a sensor may come from any thread). Recursive: a frame's receivers may
    // clear buffers or write while a chunk is handled.
    QRecursiveMutex m_dataMutex;
    InterfaceModel* m_interfaceModel = nullptr;
    // One Bluetooth connection attempt at a time: kept at its one unit and released after each
    // attempt, for the discovery that will acquire it before opening a link.
    QSemaphore* m_btConnectionAttemptSemaphore = nullptr;
    BluetoothLinkFactory m_bluetoothLinkFactory;
};
