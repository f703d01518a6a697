#include "devicemanager.h"

#include "helper.h"
#include "interfacemanager.h"
#include "logcategories.h"
#include "movisordevice.h"

DeviceManager::DeviceManager(MeasurementController*, DevicesModel*, KitModel*, HrBeltModel*)
{
}

DeviceManager::~DeviceManager()
{
    qDeleteAll(m_devices);
}

MovisorDevice* DeviceManager::getDeviceBySerial(quint64 serial)
{
    for (MovisorDevice* device : qAsConst(m_devices)) {
        if (device->getDeviceSerial() == serial)
            return device;
    }
    qCDebug(vnData) << " DeviceManager was asked for non-existing device: " << Helper::toHex(serial);
    return nullptr;
}

bool DeviceManager::isDeviceOnline(quint64 serial)
{
    MovisorDevice* device = getDeviceBySerial(serial);
    return device && device->isOnline();
}

bool DeviceManager::addDeviceByBtAddress(QString btAddress)
{
    for (MovisorDevice* device : qAsConst(m_devices)) {
        if (device->getBtAddress() == btAddress)
            return false;
    }
    m_devices.append(new MovisorDevice(0, btAddress));
    qCDebug(vnData) << "Added device with BluetoothAddress: " << btAddress;
    emit deviceAdded(btAddress);
    return true;
}

bool DeviceManager::addDeviceBySerial(quint64 serial, QString btAddress)
{
    bool found = false;
    for (MovisorDevice* device : qAsConst(m_devices)) {
        if (device->getDeviceSerial() == serial) {
            found = true;
            if (!btAddress.isEmpty())
                device->setBtAddress(btAddress);
        }
        if (!btAddress.isEmpty() && device->getBtAddress() == btAddress) {
            found = true;
            if (serial != 0)
                device->setDeviceSerial(serial);
        }
    }
    if (found)
        return true;
    m_devices.append(new MovisorDevice(serial, btAddress));
    qCDebug(vnData) << "Added device with Serial: " << serial;
    emit deviceAdded(qulonglong(serial));
    return false;
}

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

void DeviceManager::setInterfaceManager(InterfaceManager* interfaceManager)
{
    m_interfaceManager = interfaceManager;
}
