/*
 * Keeps the registered sensor links, moves bytes between them and the device manager, and knows
 * which link belongs to which device serial. A link enters through registerNewInterface, waits in
 * m_unconnectedInterfaces and moves to m_connectedInterfaces once it reports a connection; the
 * handshake then learns its serial and bindToSerial ties it to a device. Received bytes come
 * through the batcher to deliverUndelivered and are cut into frames, while outgoing frames pass
 * through writeToInterface. Links and batcher live in a worker thread, so work for them is posted
 * there, and the maps are changed under m_dataMutex.
 */
#include "interfacemanager.h"

#include "blueman.h"
#include "btinterface.h"
#include "devicemanager.h"
#include "helper.h"
#include "interfacemodel.h"
#include "logcategories.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "store.h"
#include "wifireceiver.h"
#include "workerthreads.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QVarLengthArray>
#include <algorithm>

namespace {

bool boolSetting(const char* key, bool fallback)
{
    const QVariant value = Helper::instance().getSetting(QLatin1String(key));
    return value.isValid() ? value.toBool() : fallback;
}

}

InterfaceManager::InterfaceManager(QObject* parent)
    : QObject(parent)
    , m_handshake([this](const QString& identifier,
                         const QByteArray& frame) { writeToInterface(identifier, frame); },
                  [this](const QString& identifier) {
                      RemoteInterface* link = m_connectedInterfaces.value(identifier);
                      return link && link->isConnected();
                  })
{
    connect(&m_handshake, &SerialHandshake::serialLearned, this, &InterfaceManager::serialLearned);
    m_blueman = new Blueman;
    // This platform's discovery never emits them; a discovering one reports through the same two.
    connect(m_blueman, &Blueman::btScanStatusChanged, this, &InterfaceManager::btScanStatusChanged);
    connect(m_blueman, &Blueman::btInterfaceFound, this, &InterfaceManager::btInterfaceFound);

    if (boolSetting("Network/WifiReceiverActive", false)) {
        m_wifiReceiver = new WifiReceiver;
        // A link the manager refuses is the receiver's to delete: do it here.
        connect(m_wifiReceiver, &WifiReceiver::newWifiInterFace, this,
                [this](RemoteInterface* link) {
                    if (!registerNewInterface(link))
                        link->deleteLater();
                });
    }

    m_interfaceModel = new InterfaceModel;
    m_interfaceModel->loadStoredItems(m_blueman);
    m_bluetoothLinkFactory = [](quint64 address, Blueman* blueman) -> RemoteInterface* {
        return new BTinterface(address, blueman);
    };

    // The first timeout comes after one millisecond; startScan then stretches the interval to
    // ScanInterval.
    m_scanTimer.setInterval(1);
    connect(&m_scanTimer, &QTimer::timeout, this, &InterfaceManager::startScan);
    m_scanTimer.start();

    m_btConnectionAttemptSemaphore = new QSemaphore(1);

    m_interfaceThread = new QThread;
    m_interfaceThread->setObjectName(QStringLiteral("InterfacesWorkerThread"));
    m_batcher = new DeliveryBatcher;
    m_batcher->moveToThread(m_interfaceThread);
    // The batcher works in the worker thread; the queued connection makes the delivery run in the
    // manager's thread.
    connect(m_batcher, &DeliveryBatcher::deliver, this, &InterfaceManager::transferUndeliveredOf,
            Qt::QueuedConnection);
    m_interfaceThread->start(QThread::InheritPriority);
}

InterfaceManager::~InterfaceManager()
{
    qCDebug(vnData) << " Interface manager destructor.";
    m_scanTimer.stop();
    // No bridge reports or new bridge links from here on.
    delete m_wifiReceiver;
    m_wifiReceiver = nullptr;
    // keys() returns a copy, needed because InterfaceDisconnected edits the map. Bluetooth links
    // only move to the unconnected map there, which is why the loop over the remaining links comes
    // second.
    const QStringList connected = m_connectedInterfaces.keys();
    for (const QString& identifier : connected)
        InterfaceDisconnected(identifier);
    // Links still registered (unconnected ones, Bluetooth links) go with the thread.
    const QList<RemoteInterface*> remaining = m_unconnectedInterfaces.values();
    for (RemoteInterface* link : remaining)
        retireLink(link);
    m_handshake.stopAll();
    // No delivery may reach a manager that is being torn down. The batcher itself has to be
    // deleted in its own thread, hence deleteLater.
    m_batcher->disconnect(this);
    m_batcher->deleteLater();
    // Deferred deletions posted to the worker thread run before it finishes; the thread is stopped
    // before it is deleted.
    WorkerThreads::stop(m_interfaceThread);
    delete m_interfaceThread;
    delete m_interfaceModel;
    // Stored items and Bluetooth links were given this pointer, so the Blueman goes after them.
    delete m_blueman;
    delete m_btConnectionAttemptSemaphore;
}

void InterfaceManager::setDeviceManager(DeviceManager* deviceManager)
{
    m_deviceManager = deviceManager;
}

bool InterfaceManager::knowsInterface(const QString& identifier) const
{
    return m_connectedInterfaces.contains(identifier) || m_unconnectedInterfaces.contains(identifier);
}

bool InterfaceManager::hasInterface(const QString& identifier) const
{
    return m_connectedInterfaces.contains(identifier);
}

// Returns at most one serial, and none until the link has been bound. Unconnected links are
// searched too, since a Bluetooth link keeps its serial between connections.
QList<quint64> InterfaceManager::serialsOfInterface(const QString& identifier) const
{
    RemoteInterface* link = m_connectedInterfaces.value(identifier);
    if (!link)
        link = m_unconnectedInterfaces.value(identifier);
    if (!link || !m_serialByInterface.contains(link))
        return {};
    return { m_serialByInterface.value(link) };
}

int InterfaceManager::numberOfConnectedInterfaces()
{
    return m_connectedInterfaces.size();
}

bool InterfaceManager::isBtScanning()
{
    return m_blueman->isScanning();
}

QString InterfaceManager::getBtScanStatus()
{
    qCDebug(vnBluetooth) << " request status ....";
    return isBtScanning() ? tr("Scanning") : tr("Scan");
}

void InterfaceManager::startScan()
{
    m_scanTimer.setInterval(ScanInterval);
}

void InterfaceManager::stopScan()
{
    m_scanTimer.stop();
}

void InterfaceManager::scanBluetoothInterfaces()
{
    if (!m_blueman->hasAdapter()) {
        qCWarning(vnBluetooth) << "Bluetooth scan refused: no Bluetooth adapter found";
        emit btScanFailed(tr("No Bluetooth adapter was found on this computer, so no sensor can be found over "
                             "Bluetooth. Connect the sensors over USB."));
        return;
    }
    if (!m_blueman->isScanning())
        m_blueman->startDiscovery();
}

void InterfaceManager::notice(const QString& text, double progress)
{
    NotificationHub::instance()->sendProgressConnection(text, progress);
}

// Takes over the link only when it returns true. On false, for null or for an identifier already
// in either map, nothing has been done with the link and the caller still has to delete it.
bool InterfaceManager::registerNewInterface(RemoteInterface* theInterface)
{
    if (!theInterface)
        return false;
    const bool autoWifi = boolSetting("Interfaces/AutoConnectWifi", false);
    const bool autoBluetooth = boolSetting("Interfaces/AutoConnectBluetooth", false);
    const bool autoUsb = boolSetting("Interfaces/AutoConnectUsb", true);
    const QString identifier = theInterface->getIdentifier();
    if (knowsInterface(identifier))
        return false;
    const RemoteInterface::InterfaceType type = theInterface->getType();
    if (type == RemoteInterface::Bluetooth && m_deviceManager)
        m_deviceManager->addDeviceByBtAddress(identifier);
    {
        QMutexLocker lock(&m_dataMutex);
        m_unconnectedInterfaces.insert(identifier, theInterface);
    }
    theInterface->startInThread(m_interfaceThread, identifier + QStringLiteral("_Thread"));
    // Queued, because the link emits from the worker thread while these slots change the manager's
    // maps. Unique, so that a repeated connect would not run a slot twice.
    const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(theInterface, &RemoteInterface::didConnect, this, &InterfaceManager::interfaceConnected,
            unique);
    connect(theInterface, &RemoteInterface::didDisconnect, this,
            &InterfaceManager::InterfaceDisconnected, unique);
    connect(theInterface, &RemoteInterface::failedToConnect, this,
            &InterfaceManager::InterfaceFailedToConnect, unique);
    // With none of the three settings stored, only a USB link gets true here.
    theInterface->setAutoConnect((type == RemoteInterface::USB && autoUsb)
                                 || (type == RemoteInterface::WiFi && autoWifi)
                                 || (type == RemoteInterface::Bluetooth && autoBluetooth));
    // Comes last, so that the signals are connected and the auto-connect choice is made before the
    // link starts its work.
    QMetaObject::invokeMethod(theInterface, [theInterface] { theInterface->init(); });
    return true;
}

void InterfaceManager::interfaceConnected(QString Identifier)
{
    notice(QStringLiteral("Interface connected: ") + Identifier, 1.0);
    queryConnectedInterface(Identifier);
}

// Moves a link into connected use and starts its handshake. A repeated report finds the link no
// longer in the unconnected map and returns, so the handshake is not started a second time.
void InterfaceManager::queryConnectedInterface(QString Identifier)
{
    RemoteInterface* link = m_unconnectedInterfaces.value(Identifier);
    if (!link) {
        qCDebug(vnBluetooth)
            << " Tried to query interface which was not found in unconnected interfaces: "
            << Identifier;
        return;
    }
    // The report was queued, so the link may have dropped again before it is handled here.
    if (!link->isConnected())
        return;
    qCDebug(vnData) << " interface " << Identifier << " connected.";
    {
        // One lock covers both changes, so no other holder of the mutex finds the link in both
        // maps.
        QMutexLocker lock(&m_dataMutex);
        m_connectedInterfaces.insert(Identifier, link);
        m_unconnectedInterfaces.remove(Identifier);
        // A reconnecting link starts with an empty buffer.
        m_receiveBuffers.remove(Identifier);
    }
    // Both in the links' thread: the batcher hands the manager the bytes of all links at once.
    connect(link, &RemoteInterface::undeliveredWaiting, m_batcher, &DeliveryBatcher::linkWaiting,
            Qt::UniqueConnection);
    connect(link, QOverload<QString>::of(&RemoteInterface::dataReceived), m_batcher,
            &DeliveryBatcher::linkRead, Qt::UniqueConnection);
    // Every chunk from here on is acknowledged as it is handled.
    link->setFlowControlled(true);
    // A streaming link reads on the batcher's beat, set in the links' thread where both live.
    QMetaObject::invokeMethod(link, [link, beat = m_batcher] { link->setReadBeat(beat); });

    // Comes last because the handshake sends through writeToInterface, which finds only links in
    // the connected map.
    m_handshake.start(Identifier);
}

// Handles one chunk of one link: acknowledges it, logs it, offers it raw and cuts it into frames.
// Returns false for a link that is not connected and for an empty chunk. Bytes that do not yet
// complete a frame stay in the link's cutter, where the next chunk continues them.
bool InterfaceManager::transferDataFromInterface(QString InterfaceIdentifier, QByteArray Data)
{
    // Held to the end, through the emits as well. A slot called directly may come back into a
    // method that locks again, which works only with a recursive mutex.
    QMutexLocker lock(&m_dataMutex);
    RemoteInterface* link = m_connectedInterfaces.value(InterfaceIdentifier);
    if (!link) {
        // A chunk still queued from a link that has been retired or has disconnected since.
        if (RemoteInterface* waiting = m_unconnectedInterfaces.value(InterfaceIdentifier))
            waiting->chunkHandled(Data.size());
        qCDebug(vnData) << " Data from an interface that is not connected: " << InterfaceIdentifier;
        return false;
    }
    // Acknowledged ahead of the early return and the parsing, so that a flow-controlled link is
    // not left waiting for bytes already taken over here.
    link->chunkHandled(Data.size());
    // Zero until the link has been bound to a serial. It is read once, so the frames of this chunk
    // go out under the serial known on entry.
    const quint64 serial = m_serialByInterface.value(link, 0);
    if (Data.isEmpty())
        return false;

    Store::logTraffic(link->commLogName(), Data, true, m_commLogSwitches);

    if (m_deviceManager && m_deviceManager->hasRawDataListeners())
        emit m_deviceManager->receivedDataFromDevice(serial, Data);

    LinkReceive& receive = m_receiveBuffers[InterfaceIdentifier];
    FrameCutter& cutter = receive.cutter;
    cutter.feed(Data);
    receive.received += Data.size();
    // Has to come before the cutting: the handshake looks at the bytes still pending in the
    // cutter, and next() takes whole frames out of it. The total tells it how much the link has
    // received since its buffer was created.
    if (m_handshake.isPending(InterfaceIdentifier))
        m_handshake.handleReceived(InterfaceIdentifier, cutter.pending(), receive.received);

    // Cut everything first: a receiver may clear or drop this very buffer. A read holds a few
    // frames at most, so they stay on the stack.
    QVarLengthArray<QByteArray, 8> frames;
    QByteArray frame;
    while (cutter.next(&frame))
        frames.append(std::move(frame));
    if (m_deviceManager) {
        for (const QByteArray& whole : qAsConst(frames))
            emit m_deviceManager->receivedMessageFromDevice(serial, whole);
    }
    return true;
}

void InterfaceManager::transferUndelivered(QString InterfaceIdentifier)
{
    transferUndeliveredOf({ InterfaceIdentifier });
}

// Adds the announced links to the waiting list, each once and in order of arrival. If a
// continuation is already posted, it will serve them; starting another run here would defeat the
// time limit.
void InterfaceManager::transferUndeliveredOf(QStringList identifiers)
{
    for (const QString& identifier : qAsConst(identifiers)) {
        if (!m_undeliveredLinks.contains(identifier))
            m_undeliveredLinks.append(identifier);
    }
    if (!m_deliveryQueued)
        deliverUndelivered();
}

// Serves the waiting links in rounds. With A and B waiting, A hands over what it holds and goes to
// the back, then B, then A again; a link leaves the list when its turn finds nothing. Links added
// during a run are served in the same run, as long as time allows.
void InterfaceManager::deliverUndelivered()
{
    m_deliveryQueued = false;
    QElapsedTimer clock;
    clock.start();
    // In turns, so that a link that keeps reading does not hold back the others.
    while (!m_undeliveredLinks.isEmpty()) {
        const QString identifier = m_undeliveredLinks.takeFirst();
        // Looked up each turn: a receiver of the last chunk may have retired or deleted the link.
        RemoteInterface* link = m_connectedInterfaces.value(identifier);
        if (!link)
            link = m_unconnectedInterfaces.value(identifier);
        // A link deleted since took its bytes with it.
        if (!link)
            continue;
        // Taken until it holds nothing more: only then does its next read announce itself.
        const QList<QByteArray> chunks = link->takeUndelivered();
        if (chunks.isEmpty())
            continue;
        for (const QByteArray& chunk : chunks)
            transferDataFromInterface(identifier, chunk);
        // A receiver may have queued the link again in the meantime; a second entry would give it
        // two turns per round.
        if (!m_undeliveredLinks.contains(identifier))
            m_undeliveredLinks.append(identifier);
        // Checked after a whole turn, so a single turn may overrun the limit. The links left over
        // stay in m_undeliveredLinks, and the posted call goes on with them after other waiting
        // events have had their chance.
        if (clock.elapsed() >= MaxDeliveryMs) {
            m_deliveryQueued = true;
            QMetaObject::invokeMethod(this, [this] { deliverUndelivered(); }, Qt::QueuedConnection);
            return;
        }
    }
}

void InterfaceManager::serialLearned(const QString& identifier, quint64 serial)
{
    // A serial that arrives after the link was lost is dropped.
    if (RemoteInterface* link = m_connectedInterfaces.value(identifier))
        bindToSerial(link, serial);
}

// Ties a link to the device behind it. The mapping comes first and is made even without a device
// manager, because writeToDevice finds its links through it. The device is then made known, set
// online and told which kind of connection it has.
void InterfaceManager::bindToSerial(RemoteInterface* link, quint64 serial)
{
    addMapping(link, serial);
    if (!m_deviceManager)
        return;
    const RemoteInterface::InterfaceType type = link->getType();
    const QString identifier = link->getIdentifier();
    m_deviceManager->addDeviceBySerial(serial, type == RemoteInterface::Bluetooth ? identifier
                                                                                  : QString());
    if (MovisorDevice* device = m_deviceManager->getDeviceBySerial(serial);
        device && type == RemoteInterface::WiFi) {
        // Binding the same WiFi link to the same device again would otherwise deliver each quality
        // and ping report twice.
        const auto unique = Qt::UniqueConnection;
        connect(link, &RemoteInterface::newLinkQuality, device, &MovisorDevice::newWifiLinkQuality,
                unique);
        connect(link, &RemoteInterface::newPingTime, device, &MovisorDevice::newPingTime, unique);
    }
    m_deviceManager->setDeviceOnline(serial, true);
    MovisorDevice* device = m_deviceManager->getDeviceBySerial(serial);
    if (!device)
        return;
    switch (type) {
    case RemoteInterface::USB:
        device->setUsbConnected(true);
        break;
    case RemoteInterface::Bluetooth:
        device->setBtAddress(identifier);
        device->setBtConnected(true);
        break;
    case RemoteInterface::WiFi:
        device->setWifiConnected(true);
        break;
    }
}

// Fills both lookup directions: a serial may have several links, a link has one serial. The
// contains test keeps out a repeated pair, which would make values(serial) list the link twice and
// send it each connect request twice.
void InterfaceManager::addMapping(RemoteInterface* link, quint64 serial)
{
    QMutexLocker lock(&m_dataMutex);
    if (!m_interfacesBySerial.contains(serial, link))
        m_interfacesBySerial.insert(serial, link);
    m_serialByInterface.insert(link, serial);
}

// Undoes a single pair. Other links of the serial stay, so a device that loses USB can still be
// reached over WiFi.
void InterfaceManager::removeMapping(RemoteInterface* link, quint64 serial)
{
    QMutexLocker lock(&m_dataMutex);
    m_serialByInterface.remove(link);
    m_interfacesBySerial.remove(serial, link);
}

void InterfaceManager::removeAllMappings(RemoteInterface* link)
{
    QMutexLocker lock(&m_dataMutex);
    m_serialByInterface.remove(link);
    // Searched by link and not by serial: addMapping replaces a link's serial in the other table
    // but leaves an earlier pair in this one, where a lookup by the current serial would miss it.
    for (auto it = m_interfacesBySerial.begin(); it != m_interfacesBySerial.end();) {
        if (it.value() == link)
            it = m_interfacesBySerial.erase(it);
        else
            ++it;
    }
}

// Takes a link out of use for good: forgets it, cuts its signals to the manager, then has it
// closed and deleted in its own thread. The caller must not use the pointer afterwards.
// disconnectInterface is called by its name as a string, so it has to stay a slot or invokable
// method, and a renamed one would fail only at run time.
void InterfaceManager::retireLink(RemoteInterface* link)
{
    const QString identifier = link->getIdentifier();
    {
        // removeAllMappings locks the same mutex again, so it has to be a recursive one.
        QMutexLocker lock(&m_dataMutex);
        // A deleted link must never be found again, bound to a device or not.
        removeAllMappings(link);
        m_connectedInterfaces.remove(identifier);
        m_unconnectedInterfaces.remove(identifier);
        m_receiveBuffers.remove(identifier);
        // Its comm logs are closed; a link of the same name later in the run appends to them.
        Store::closeIfOpen(link->commLogName());
    }
    m_handshake.stop(identifier);
    // Cut before the link is closed, so that its didDisconnect does not start the same cleanup
    // again.
    link->disconnect(this);
    // Both run in the link's thread, in this order. Called by name: no call object is left for
    // both threads to release.
    QMetaObject::invokeMethod(link, "disconnectInterface", Qt::QueuedConnection);
    link->deleteLater();
}

// Handles a lost link by its type. A Bluetooth link returns to the unconnected map and keeps its
// serial mapping, so a later request by serial finds it; a USB or WiFi link is unmapped and
// retired. dropAllInterfaces and the destructor call this directly, so it must not depend on the
// link having reported anything.
void InterfaceManager::InterfaceDisconnected(QString identifier)
{
    qCDebug(vnData) << " Interface did disconnect: " << identifier;
    // The user knows the sensor, not the link's address.
    RemoteInterface* lost = m_connectedInterfaces.value(identifier);
    // Looked up before the maps change below. The notice shows the sensor's name, or its serial in
    // hexadecimal if no name is found, or the identifier if the link has no serial.
    const quint64 lostSerial = lost ? m_serialByInterface.value(lost, 0) : 0;
    QString sensor;
    if (lostSerial != 0 && (!Helper::deviceInfo(lostSerial, &sensor, nullptr) || sensor.isEmpty()))
        sensor = Helper::toHex(lostSerial);
    notice(sensor.isEmpty() ? QStringLiteral("Interface disconnected: ") + identifier
                            : tr("Connection to sensor %1 lost").arg(sensor),
           -1.0);
    quint64 serial = 0;
    if (RemoteInterface* link = m_connectedInterfaces.value(identifier)) {
        const RemoteInterface::InterfaceType type = link->getType();
        if (m_serialByInterface.contains(link)) {
            serial = m_serialByInterface.value(link);
            MovisorDevice* device = m_deviceManager ? m_deviceManager->getDeviceBySerial(serial)
                                                    : nullptr;
            if (device) {
                if (type == RemoteInterface::USB)
                    device->setUsbConnected(false);
                else if (type == RemoteInterface::Bluetooth)
                    device->setBtConnected(false);
                else
                    device->setWifiConnected(false);
            }
            if (type != RemoteInterface::Bluetooth)
                removeMapping(link, serial);
        }
        {
            QMutexLocker lock(&m_dataMutex);
            m_connectedInterfaces.remove(identifier);
            m_receiveBuffers.remove(identifier);
        }
        if (type == RemoteInterface::Bluetooth) {
            // Kept, with its serial, for the next connection attempt.
            m_handshake.stop(identifier);
            QMutexLocker lock(&m_dataMutex);
            m_unconnectedInterfaces.insert(identifier, link);
        } else {
            qCDebug(vnData) << " retiring connected interface: " << link;
            retireLink(link);
        }
    }
    // Catches a link that was never moved to the connected map. A Bluetooth link just put back is
    // spared by the type test, and a link retired above is no longer found.
    if (RemoteInterface* link = m_unconnectedInterfaces.value(identifier);
        link && link->getType() != RemoteInterface::Bluetooth) {
        qCDebug(vnData) << " retiring unconnected interface: " << link;
        retireLink(link);
    }
    // Comes after the map changes, since it judges the device by the links still in the connected
    // map.
    checkDeviceStillConnected(serial);
}

// Decides whether a device is still online after losing a link. With USB lost and WiFi still
// connected it stays online. Being mapped is not enough, because Bluetooth links stay mapped while
// unconnected, so each link is looked up in the connected map.
void InterfaceManager::checkDeviceStillConnected(quint64 serial)
{
    qCDebug(vnData) << "Checking if device: " << Helper::toHex(serial) << " is still connected.";
    if (serial == 0)
        return;
    bool online = false;
    const QList<RemoteInterface*> links = m_interfacesBySerial.values(serial);
    for (RemoteInterface* link : links)
        online = online || m_connectedInterfaces.contains(link->getIdentifier());
    if (m_deviceManager)
        m_deviceManager->setDeviceOnline(serial, online);
    emit numberOfConnectedInterfacesChanged();
}

void InterfaceManager::InterfaceFailedToConnect(QString InterfaceIdentifier)
{
    notice(QStringLiteral("Interface failed to connect: ") + InterfaceIdentifier, -1.0);
}

// Sends the frame over one link only, the connected one with the lowest rank: of ranks 1 and 2,
// rank 1 gets it. Without a connected link the frame is logged as undeliverable and dropped, not
// kept for later.
void InterfaceManager::writeToDevice(quint64 serial, QByteArray frame)
{
    QMutexLocker lock(&m_dataMutex);
    QList<RemoteInterface*> candidates;
    const QList<RemoteInterface*> links = m_interfacesBySerial.values(serial);
    for (RemoteInterface* link : links) {
        if (m_connectedInterfaces.contains(link->getIdentifier()))
            candidates.append(link);
    }
    if (candidates.isEmpty()) {
        qCCritical(vnData) << "Found no interface to write to for device : " << Helper::toHex(serial);
        return;
    }
    // A stable sort, so links of equal rank keep the order in which the table returned them.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](RemoteInterface* a, RemoteInterface* b) {
                         return a->getConnectionRank() < b->getConnectionRank();
                     });
    writeToInterface(candidates.first()->getIdentifier(), frame);
}

void InterfaceManager::writeToInterface(QString identifier, QByteArray frame)
{
    QMutexLocker lock(&m_dataMutex);
    RemoteInterface* link = m_connectedInterfaces.value(identifier);
    if (!link) {
        qCDebug(vnData) << " Interfacemanager was asked to write to nonexisting interface: "
                        << identifier;
        return;
    }
    // The posted call carries its own copy of the frame and runs in the link's thread. If the link
    // is deleted first, Qt discards the call, so the log entry below records a frame handed over,
    // not one known to be sent.
    QMetaObject::invokeMethod(link, [link, frame] { link->write(frame); }, Qt::QueuedConnection);
    Store::logTraffic(link->commLogName(), frame, false, m_commLogSwitches);
}

void InterfaceManager::clearReceiveBuffer(quint64 serial)
{
    QMutexLocker lock(&m_dataMutex);
    const QList<RemoteInterface*> links = m_interfacesBySerial.values(serial);
    for (RemoteInterface* link : links) {
        // find() and not [], which would create a buffer for a link that has none. Only the cutter
        // is emptied; the received total keeps counting.
        auto it = m_receiveBuffers.find(link->getIdentifier());
        if (it != m_receiveBuffers.end())
            it->cutter.clear();
    }
}

void InterfaceManager::dropAllInterfaces()
{
    // A copy of the keys, as the map shrinks with each call. Bluetooth links remain registered
    // afterwards and can be connected again.
    const QStringList connected = m_connectedInterfaces.keys();
    for (const QString& identifier : connected)
        InterfaceDisconnected(identifier);
}

void InterfaceManager::connectLink(RemoteInterface* link, bool connectBurst)
{
    QMetaObject::invokeMethod(link, [link, connectBurst] { link->doConnect(connectBurst); },
                              Qt::QueuedConnection);
}

void InterfaceManager::connectAllInterfaces()
{
    // The map can be walked directly because connectLink only posts a request; the links change
    // maps later, when their didConnect is handled.
    for (RemoteInterface* link : qAsConst(m_unconnectedInterfaces))
        connectLink(link, false);
}

void InterfaceManager::disconnectAllInterfaces()
{
    for (RemoteInterface* link : qAsConst(m_connectedInterfaces))
        QMetaObject::invokeMethod(link, [link] { link->doDisconnect(); }, Qt::QueuedConnection);
}

void InterfaceManager::tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress,
                                          QString UsbPort)
{
    bool ok = false;
    // Read as hexadecimal, so "1F" is 31. Text that does not parse ends below, while a serial of 0
    // goes on and selects the search by address or port.
    const quint64 serial = Helper::hexToQuint64(DeviceSerialString, &ok);
    qCDebug(vnData) << "TryConnect, Serial: " << DeviceSerialString << " Bt: " << BluetoothAddress
                    << " Usb: " << UsbPort;
    if (!ok) {
        qCDebug(vnData) << "TryConnect, No Device serial: " << DeviceSerialString;
        return;
    }
    tryConnectToDevice(qulonglong(serial), BluetoothAddress, UsbPort);
}

void InterfaceManager::tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress)
{
    tryConnectToDevice(DeviceSerialString, BluetoothAddress, QString());
}

void InterfaceManager::tryConnectToDevice(QString DeviceSerialString)
{
    tryConnectToDevice(DeviceSerialString, QString(), QString());
}

void InterfaceManager::tryConnectToDevice(qulonglong DeviceSerial, QString BluetoothAddressStr)
{
    tryConnectToDevice(DeviceSerial, BluetoothAddressStr, QString());
}

void InterfaceManager::tryConnectToDevice(qulonglong DeviceSerial)
{
    tryConnectToDevice(DeviceSerial, QString(), QString());
}

// Chooses the links in one of two ways. Serial 0 searches the unconnected links for an identifier
// equal to the address or the port, ignoring case. Another serial takes the links mapped to it,
// and address and port are not looked at.
void InterfaceManager::tryConnectToDevice(qulonglong DeviceSerial, QString BluetoothAddressStr,
                                          QString UsbPort)
{
    if (DeviceSerial == 0) {
        const QString bt = BluetoothAddressStr.toUpper();
        const QString usb = UsbPort.toUpper();
        const QList<RemoteInterface*> links = m_unconnectedInterfaces.values();
        for (RemoteInterface* link : links) {
            const QString identifier = link->getIdentifier().toUpper();
            // The empty tests keep a missing address or port from matching a link whose identifier
            // is empty.
            if ((!bt.isEmpty() && identifier == bt) || (!usb.isEmpty() && identifier == usb)) {
                notice(QStringLiteral("Connecting device"), 2.0);
                connectLink(link, true);
            }
        }
        return;
    }
    const QList<RemoteInterface*> links = m_interfacesBySerial.values(DeviceSerial);
    if (links.isEmpty()) {
        qCDebug(vnData) << "TryConnect, Device has no interface " << Helper::toHex(DeviceSerial);
        return;
    }
    notice(QStringLiteral("Connecting device"), 2.0);
    for (RemoteInterface* link : links) {
        if (link->getType() == RemoteInterface::Bluetooth) {
            qCDebug(vnBluetooth) << " BT connection attempt; the attempt semaphore is released in"
                                 << BtConnectionAttemptRelease << "ms";
            QTimer::singleShot(BtConnectionAttemptRelease, this,
                               &InterfaceManager::releaseBtConnectionAttemptSemaphore);
        }
        // Only links that say so take the request; USB and WiFi links connect on their own.
        if (link->takesConnectRequests())
            QMetaObject::invokeMethod(link, [link] { link->doConnect(true); }, Qt::QueuedConnection);
    }
}

void InterfaceManager::disconnectAllInterfacesOfDevice(QString DeviceSerialString)
{
    qCDebug(vnData) << "Disconnect all Interfaces of device: " << DeviceSerialString;
    bool ok = false;
    const quint64 serial = Helper::hexToQuint64(DeviceSerialString, &ok);
    if (!ok) {
        qCDebug(vnData) << "DisconnectAllInterface, No Device serial: " << DeviceSerialString;
        return;
    }
    notice(QStringLiteral("Disconnecting device"), 2.0);
    const QList<RemoteInterface*> links = m_interfacesBySerial.values(serial);
    for (RemoteInterface* link : links) {
        // Links that do not take such requests stay connected. Nothing is unmapped here; that
        // follows when the link's didDisconnect is handled.
        if (link->takesDisconnectRequests())
            QMetaObject::invokeMethod(link, [link] { link->doDisconnect(); }, Qt::QueuedConnection);
    }
}

void InterfaceManager::registerBluetoothDevice(qulonglong BtAddress, qulonglong DeviceSerial)
{
    // Lower-case hexadecimal without separators: 0xA1B2 gives "a1b2". The link's own identifier
    // has to have the same form, or the test below does not find it.
    const QString identifier = QString::number(BtAddress, 16);
    if (knowsInterface(identifier))
        return;
    if (!m_bluetoothLinkFactory) {
        qCDebug(vnBluetooth) << " No Bluetooth link available for " << identifier;
        return;
    }
    RemoteInterface* link = m_bluetoothLinkFactory(BtAddress, m_blueman);
    if (!link)
        return;
    // Mapping the serial at once lets tryConnectToDevice find the link by serial before a
    // handshake has taken place. A refused link was not taken over and is deleted here.
    if (registerNewInterface(link))
        addMapping(link, DeviceSerial);
    else
        link->deleteLater();
}

// Treats record and link separately: a device stored in an earlier run already has its record but
// still needs a link in this one. No serial is mapped here; it becomes known through the handshake
// once the link connects.
void InterfaceManager::btInterfaceFound(QString name, qulonglong address)
{
    qCDebug(vnBluetooth) << "  new bt interface " << name << " address: " << address;
    if (!m_interfaceModel->findItemByAddress(address)) {
        auto* item = new InterfaceItem(address, name, m_blueman);
        m_interfaceModel->addItem(item);
        item->saveToDisk();
    }
    if (knowsInterface(QString::number(address, 16)) || !m_bluetoothLinkFactory)
        return;
    RemoteInterface* link = m_bluetoothLinkFactory(address, m_blueman);
    if (link && !registerNewInterface(link))
        link->deleteLater();
}

void InterfaceManager::tryKnownBluetooth()
{
}

void InterfaceManager::startPairing(QString BtAddress)
{
    Q_UNUSED(BtAddress)
}

// A call is scheduled for each Bluetooth link asked to connect, so several may follow one another.
// The semaphore starts with one unit; without the test, three calls would raise it to four.
void InterfaceManager::releaseBtConnectionAttemptSemaphore()
{
    qCDebug(vnBluetooth) << "releasing BT connection attempt semaphore";
    // Nothing acquires it yet: keep it at its one unit.
    if (m_btConnectionAttemptSemaphore->available() < 1)
        m_btConnectionAttemptSemaphore->release();
}
