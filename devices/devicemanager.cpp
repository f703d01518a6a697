/*
 * Finds, lists and updates the sensor records kept in m_devicesModel; the filtered sensor models
 * built in the constructor are views of that one list. Reports from links come in by serial, are
 * matched with getDeviceBySerial() and change the record in place. Requests to links go out
 * through m_interfaceManager and do nothing until setInterfaceManager() has supplied it. Both
 * reloads refill the list through scanStoredRecords(), whose signals feed addStoredRecord() and
 * finally reloadStorablesFinished(). A record known by its Bluetooth address alone has serial 0,
 * so several records may share that value.
 */
#include "devicemanager.h"

#include "devicesmodel.h"
#include "filtereddevicesmodel.h"
#include "filteredhrbeltmodel.h"
#include "filteredkitsmodel.h"
#include "helper.h"
#include "hrbeltmodel.h"
#include "interfacemanager.h"
#include "kitlookup.h"
#include "logcategories.h"

#include <QDir>
#include <QMetaMethod>
#include <algorithm>

namespace {
// The running-analysis edition lists every sensor that is not in the chosen kit as unassigned.
constexpr quint8 kRunningEdition = 3;

// The newest readable stored record of a sensor, or null.
MovisorDevice* storedRecord(quint64 serial)
{
    const QString folder = Helper::instance().getDevicesPath();
    if (folder.isEmpty())
        return nullptr;
    // Named by serial and Bluetooth address: any address the sensor was stored with.
    const QDir dir(folder);
    // QDir::Time puts the newest file first, so the first one that loads wins. The serial inside
    // is compared too, as a file name alone does not prove whose record it is. The caller takes
    // over the returned object.
    const QStringList names = dir.entryList({ Helper::toHex(serial) + QStringLiteral("_*.pwd") },
                                            QDir::Files, QDir::Time);
    for (const QString& name : names) {
        auto* device = new MovisorDevice();
        if (device->loadFromFile(dir.filePath(name)) && device->getDeviceSerial() == serial)
            return device;
        delete device;
    }
    return nullptr;
}
}

DeviceManager::DeviceManager(MeasurementController* measurementController, DevicesModel* devicesModel,
                             StandardModel* kitModel, HrBeltModel* hrBeltModel)
    : m_devicesModel(devicesModel ? devicesModel : new DevicesModel(this))
    , m_hrBeltModel(hrBeltModel ? hrBeltModel : new HrBeltModel(this))
{
    // Gives null for a null kit model as well as for one that does not implement KitLookup; the
    // sensor views are built with that null.
    auto* kitLookup = dynamic_cast<KitLookup*>(kitModel);
    const auto filtered = [&](int mode) {
        return new FilteredDevicesModel(m_devicesModel, mode, measurementController, kitLookup, this);
    };
    m_onlineDevicesModel = filtered(FilteredDevicesModel::Online);
    m_offlineDevicesModel = filtered(FilteredDevicesModel::Offline);
    m_unassignedDevicesModel = filtered(Helper::instance().getSelectedApp() == kRunningEdition
                                                ? FilteredDevicesModel::NotExcluded
                                                : FilteredDevicesModel::OnlineUnassigned);
    m_decaUnassignedAnchorsModel = filtered(FilteredDevicesModel::UnassignedAnchors);
    m_decaTagsModel = filtered(FilteredDevicesModel::Tags);
    if (!kitModel)
        return;
    m_unassignedHrBeltsModel = new FilteredHrBeltModel(m_hrBeltModel, 1, kitModel, this);
    const auto kits = [&](uint mode) {
        return new FilteredKitsModel(kitModel, mode, measurementController, m_devicesModel, this);
    };
    m_kitsOnlineModel = kits(0);
    m_kitsAvailableModel = kits(1);
    m_kitsFilteredModel = kits(3);
}

DeviceManager::~DeviceManager() = default;

// Walks the list from the top and returns the first match, so serial 0 finds whichever record
// without a serial comes first. A miss is only logged, and callers have to test for null. The
// pointer is lent: the record stays in the list.
MovisorDevice* DeviceManager::getDeviceBySerial(quint64 serial)
{
    const QList<Storable*>& items = *m_devicesModel->getItems();
    for (Storable* item : items) {
        auto* device = qobject_cast<MovisorDevice*>(item);
        if (device && device->getDeviceSerial() == serial)
            return device;
    }
    qCDebug(vnData) << " DeviceManager was asked for non-existing device: " << Helper::toHex(serial);
    return nullptr;
}

MovisorDevice* DeviceManager::getDeviceAt(int index)
{
    // deviceAt() does not check its argument, so the range is tested here; an empty list refuses
    // every index.
    if (index < 0 || index >= m_devicesModel->rowCount()) {
        qCDebug(vnData) << " DeviceManager was asked for non-existing device at index : " << index;
        return nullptr;
    }
    return m_devicesModel->deviceAt(index);
}

bool DeviceManager::isDeviceOnline(quint64 serial)
{
    MovisorDevice* device = getDeviceBySerial(serial);
    return device && device->isOnline();
}

// The result is a snapshot of pointers, so addDeviceBySerial() and the reloads can go on walking
// it while rows leave the model. Items that are not a MovisorDevice are left out, so positions
// here need not equal row numbers.
QList<MovisorDevice*> DeviceManager::getAllDevices() const
{
    QList<MovisorDevice*> devices;
    const QList<Storable*>& items = *m_devicesModel->getItems();
    for (Storable* item : items) {
        if (auto* device = qobject_cast<MovisorDevice*>(item))
            devices.append(device);
    }
    return devices;
}

QList<quint64> DeviceManager::getOnlineSerials() const
{
    QList<quint64> serials;
    for (MovisorDevice* device : getAllDevices()) {
        if (device->isOnline())
            serials.append(device->getDeviceSerial());
    }
    return serials;
}

QList<MovisorDevice*> DeviceManager::getConnectableDevices() const
{
    const bool showAll = Helper::instance().getSetting(QStringLiteral("ShowAllDeviceTypes")).toBool();
    const QString letter = Helper::instance().getAppShortCode().left(1);
    QList<MovisorDevice*> devices;
    for (MovisorDevice* device : getAllDevices()) {
        if (device->isOnline() && (showAll || MovisorDevice::deviceTypeLetter(device->getFirmware()) == letter))
            devices.append(device);
    }
    return devices;
}

// Takes over a record it has not seen: it ends up in the model or, when its serial is listed
// already, is scheduled for deletion. A caller must not go on using a record that was turned away.
bool DeviceManager::addDevice(MovisorDevice* device)
{
    if (!device)
        return false;
    // This test has to come before the one by serial: a listed record would find itself there and
    // be deleted while still in the list.
    const QList<Storable*>& items = *m_devicesModel->getItems();
    if (items.contains(device))
        return false;
    // A second record of a listed sensor (a stale file, an overlapping reload) is not listed twice.
    if (device->getDeviceSerial() != 0 && getDeviceBySerial(device->getDeviceSerial())) {
        qCWarning(vnData).noquote() << "Sensor " + Helper::toHex(device->getDeviceSerial())
                + " is listed already; second record not added";
        device->deleteLater();
        return false;
    }
    device->updateLastCalibration();
    m_devicesModel->addDevice(device);
    return true;
}

// The record starts with serial 0; addDeviceBySerial() puts the serial in when it is called with
// the same address.
bool DeviceManager::addDeviceByBtAddress(QString btAddress)
{
    for (MovisorDevice* device : getAllDevices()) {
        if (device->getBtAddress() == btAddress)
            return false;
    }
    auto* device = new MovisorDevice(0, btAddress);
    m_devicesModel->addDevice(device);
    device->saveToDisk();
    qCDebug(vnData) << "Added device with BluetoothAddress: " << btAddress;
    emit deviceAdded(btAddress);
    return true;
}

// Joins what is known by serial with what is known by address. With rows (0, A) and (7, no
// address), a call for serial 7 at address A removes the first row and gives A to the second. With
// (0, A) alone, that row becomes (7, A). With no match, a record is loaded from disk or made new.
// On a match by serial, an empty address changes nothing.
bool DeviceManager::addDeviceBySerial(quint64 serial, QString btAddress)
{
    bool found = false;
    const QList<MovisorDevice*> devices = getAllDevices();
    // Determined before the walk, because the sensor's own row may come after the row that was
    // made for its address.
    const bool serialListed = serial != 0
            && std::any_of(devices.begin(), devices.end(),
                           [serial](MovisorDevice* device) { return device->getDeviceSerial() == serial; });
    for (MovisorDevice* device : devices) {
        if (device->getDeviceSerial() == serial) {
            found = true;
            if (!btAddress.isEmpty()) {
                device->setBtAddress(btAddress);
                device->saveToDisk();
            }
        }
        if (!btAddress.isEmpty() && device->getBtAddress() == btAddress) {
            found = true;
            if (serial == 0 || device->getDeviceSerial() == serial)
                continue;
            // A record made for the link before its serial was known, while the sensor has its own
            // record already: that one now carries the address; a second row would list it twice.
            if (serialListed && device->getDeviceSerial() == 0) {
                // Deleted only if the model let go of it, as a row must not point to a dead
                // object. deleteLater() waits for the event loop, so code further up the call
                // stack may still use the record.
                if (m_devicesModel->removeItem(device))
                    device->deleteLater();
                continue;
            }
            device->setDeviceSerial(serial);
            device->saveToDisk();
        }
    }
    if (found)
        return true;
    // A sensor that answers while the stored records are still being read is listed with its
    // stored record; a new record writes its file as it is made and would overwrite it.
    MovisorDevice* device = serial != 0 ? storedRecord(serial) : nullptr;
    if (device) {
        if (!btAddress.isEmpty())
            device->setBtAddress(btAddress);
        device->updateLastCalibration();
    } else {
        device = new MovisorDevice(serial, btAddress);
    }
    m_devicesModel->addDevice(device);
    qCDebug(vnData) << "Added device with Serial: " << serial;
    emit deviceAdded(qulonglong(serial));
    return false;
}

// Emits on a change only, so a link that repeats a state causes no second signal. The record is
// updated first: a receiver that asks isDeviceOnline() from its slot gets the new answer.
void DeviceManager::setDeviceOnline(quint64 serial, bool online)
{
    MovisorDevice* device = getDeviceBySerial(serial);
    if (!device || device->isOnline() == online)
        return;
    device->setOnline(online);
    if (online)
        emit deviceConnected(serial);
    else
        emit deviceDisconnected(serial);
}

// This slot and the update slots below share one rule: a report for a serial that is not listed is
// dropped with a debug line, and no record is made for it. The sensor therefore has to be listed,
// for example by addDeviceBySerial(), before its first report.
void DeviceManager::updateDeviceState(qulonglong devserial, MovisorDevice::DeviceState state)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setState(state);
}

void DeviceManager::updateDeviceFirmware(qulonglong devserial, QString firmware)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setFirmware(firmware);
}

void DeviceManager::updateDeviceBatVoltage(qulonglong devserial, ushort BatteryVoltage)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setBatteryVoltage(BatteryVoltage);
}

void DeviceManager::updateDeviceMemoryLevel(qulonglong devserial, uint lastAddress)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setMemoryLevelFromAddress(lastAddress);
}

void DeviceManager::updateIsCharging(qulonglong devserial, bool isCharging)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setIsCharging(isCharging);
}

void DeviceManager::updateDeviceLabel(qulonglong devserial, QString DeviceLabel)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setDeviceLabel(DeviceLabel);
}

void DeviceManager::updateDecaEUI(qulonglong devserial, qulonglong decaEUI)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setDecaEUI(decaEUI);
}

void DeviceManager::updateDecaNID(qulonglong devserial, qulonglong decaNID)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setDecaNID(decaNID);
}

void DeviceManager::updateDeviceBTLEaddress(qulonglong devserial, qulonglong address)
{
    if (getDeviceBySerial(devserial))
        qCDebug(vnData) << "Set BTLE Address" << address;
}

void DeviceManager::updateDeviceFeatures(qulonglong devserial, qulonglong features)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setDeviceFeatures(features);
}

void DeviceManager::updateDeviceBtAddress(qulonglong devserial, qulonglong address)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setBtAddress(Helper::toHex(address));
}

void DeviceManager::updateChargingCurrent(qulonglong devserial, uchar chargingCurrent)
{
    if (MovisorDevice* device = getDeviceBySerial(devserial))
        device->setChargingCurrent(chargingCurrent);
}

void DeviceManager::tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress, QString UsbPort)
{
    if (m_interfaceManager)
        m_interfaceManager->tryConnectToDevice(DeviceSerialString, BluetoothAddress, UsbPort);
}

void DeviceManager::tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress)
{
    tryConnectToDevice(DeviceSerialString, BluetoothAddress, QString());
}

void DeviceManager::tryConnectToDevice(QString DeviceSerialString)
{
    tryConnectToDevice(DeviceSerialString, QString(), QString());
}

void DeviceManager::tryConnectAllDevices()
{
    if (!m_interfaceManager)
        return;
    // The cast to qulonglong selects the overload that takes the serial as a number instead of as
    // hex text.
    for (MovisorDevice* device : getAllDevices())
        m_interfaceManager->tryConnectToDevice(qulonglong(device->getDeviceSerial()), QString(), QString());
}

void DeviceManager::tryConnectToDeviceBySerial(quint64 serial)
{
    if (m_interfaceManager)
        m_interfaceManager->tryConnectToDevice(qulonglong(serial), QString(), QString());
}

void DeviceManager::disconnectDeviceQml(QString deviceSerial)
{
    bool ok = false;
    const quint64 serial = Helper::hexToQuint64(deviceSerial, &ok);
    if (ok)
        disconnectDevice(serial);
}

void DeviceManager::disconnectDevice(qulonglong serial)
{
    if (m_interfaceManager)
        m_interfaceManager->disconnectAllInterfacesOfDevice(Helper::toHex(serial));
}

void DeviceManager::writeToDevice(quint64 serial, QByteArray frame)
{
    if (m_interfaceManager)
        m_interfaceManager->writeToDevice(serial, frame);
}

void DeviceManager::clearReceiveBuffers(quint64 serial)
{
    if (m_interfaceManager)
        m_interfaceManager->clearReceiveBuffer(serial);
}

// Qt calls this for a new connection to any signal of this object, in the thread that connects,
// which need not be the manager's; hence the atomic count. Only receivedDataFromDevice is counted,
// and hasRawDataListeners() reads the result.
void DeviceManager::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&DeviceManager::receivedDataFromDevice))
        m_rawDataListeners.ref();
}

void DeviceManager::disconnectNotify(const QMetaMethod& signal)
{
    // Also called for a disconnect that matched nothing: the count never goes below zero. A
    // connection that ends with its receiver may leave it too high, which only costs an emit.
    if (signal == QMetaMethod::fromSignal(&DeviceManager::receivedDataFromDevice)
        && m_rawDataListeners.loadRelaxed() > 0)
        m_rawDataListeners.deref();
}

// Kept as a plain pointer and not owned: the interface manager has to outlive its use here or be
// replaced by null, which the request methods test for.
void DeviceManager::setInterfaceManager(InterfaceManager* interfaceManager)
{
    m_interfaceManager = interfaceManager;
}

// The order matters. Links go first, so that none is left working on a record about to go. The
// snapshot is taken before clear(), after which the list has nothing to offer. The scan comes
// last, as addDevice() would turn away a stored record whose serial was still listed.
void DeviceManager::reloadStorables()
{
    if (m_interfaceManager)
        m_interfaceManager->dropAllInterfaces();
    const QList<MovisorDevice*> previous = getAllDevices();
    m_devicesModel->clear();
    for (MovisorDevice* device : previous)
        device->deleteLater();
    scanStoredRecords();
}

void DeviceManager::reloadStoredRecords()
{
    // An online sensor keeps its object (downloads and links refer to it) and takes its record read
    // again when that is newer (a sync brought it). The others leave the list, not the disk.
    const QList<MovisorDevice*> previous = getAllDevices();
    // Online records go back in before the scan starts, so that addStoredRecord() finds them by
    // serial and their objects stay the listed ones. An offline record that is a child of the
    // model is left to its parent.
    m_devicesModel->clear();
    for (MovisorDevice* device : previous) {
        if (device->isOnline())
            m_devicesModel->addDevice(device);
        else if (device->parent() != m_devicesModel)
            device->deleteLater();
    }
    scanStoredRecords();
}

void DeviceManager::scanStoredRecords()
{
    // The prototype is not listed; it runs the scan and sends its signals. They are connected
    // before startScan(), so a record found right away is not missed.
    auto* prototype = new MovisorDevice(0, QString());
    connect(prototype, &Storable::scanFinished, this, &DeviceManager::reloadStorablesFinished);
    connect(prototype, &MovisorDevice::loadedDeviceFromDisk, this, &DeviceManager::addStoredRecord);
    if (m_interfaceManager)
        connect(prototype, &MovisorDevice::foundKnownBluetoothAddress, m_interfaceManager,
                &InterfaceManager::registerBluetoothDevice);
    prototype->startScan(true);
}

// Say the file of sensor 7 has been read. If 7 is online and the file is newer, the listed object
// takes its contents and the read record is dropped. If the file is not newer, addDevice() finds 7
// listed and drops the record with a warning. If 7 is not listed, the record itself becomes the
// row. A record without a serial goes straight to addDevice(), as does null, which is refused
// there.
void DeviceManager::addStoredRecord(MovisorDevice* record)
{
    MovisorDevice* listed = record && record->getDeviceSerial() != 0 ? getDeviceBySerial(record->getDeviceSerial()) : nullptr;
    if (listed && listed != record && listed->isOnline() && listed->takeNewerRecord(*record)) {
        qCInfo(vnData).noquote() << "Sensor " + Helper::toHex(record->getDeviceSerial())
                + " is online; it takes its newer stored record";
        record->deleteLater();
        return;
    }
    addDevice(record);
}

// Both kinds of reload end here through scanFinished, so receivers cannot tell from the signal
// which one ran.
void DeviceManager::reloadStorablesFinished()
{
    emit storedRecordsReloaded();
}
