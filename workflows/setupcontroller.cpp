#include "setupcontroller.h"

#include "devicemanager.h"
#include "helper.h"
#include "kit.h"
#include "logcategories.h"
#include "messages/querycommands.h"

SetupController::SetupController(DeviceManager* deviceManager, MeasurementController* measurementController,
                                 QObject* parent)
    : QObject(parent)
    , m_deviceManager(deviceManager)
    , m_measurementController(measurementController)
{
}

void SetupController::setUploadController(UploadController* uploadController)
{
    m_uploadController = uploadController;
}

void SetupController::setProcessorController(ProcessorController* processorController)
{
    m_processorController = processorController;
}

void SetupController::queryInitialState(qulonglong DeviceSerial)
{
    qCDebug(vnSetup).noquote() << "Initial state query for device " + Helper::toHex(DeviceSerial);
    if (!m_deviceManager)
        return;
    // The firmware text carries the device-type letter that decides whether the sensor shows in
    // the edition's lists; the state is what the lists show of it.
    auto* firmware = new GetFirmware(DeviceSerial);
    connect(firmware, &GetFirmware::gotFirmwareRevision, m_deviceManager, &DeviceManager::updateDeviceFirmware);
    sendQuery(firmware);
    auto* state = new GetState(DeviceSerial);
    connect(state, &GetState::gotDeviceState, m_deviceManager, &DeviceManager::updateDeviceState);
    sendQuery(state);
}

void SetupController::sendQuery(QueryCommand* query)
{
    query->setParent(this);
    DeviceManager* devices = m_deviceManager;
    connect(devices, &DeviceManager::receivedMessageFromDevice, query,
            [query](qulonglong serial, QByteArray frame) {
                if (serial == query->getDeviceSerial() && !query->isFinished())
                    query->parseBuffer(frame);
            });
    connect(query, &Message::messageTimeout, query, [query, devices] {
        if (query->needsResend()) {
            devices->writeToDevice(query->getDeviceSerial(), query->composeMessage());
            query->startRetryTimer();
        }
    });
    // Finished, refused, out of retries or the sensor gone: the query goes.
    connect(query, &Message::messageDone, query, &QObject::deleteLater);
    connect(query, &Message::messageFailed, query, &QObject::deleteLater);
    connect(devices, &DeviceManager::deviceDisconnected, query, [query](qulonglong serial) {
        if (serial == query->getDeviceSerial()) {
            query->abort();
            query->deleteLater();
        }
    });
    devices->writeToDevice(query->getDeviceSerial(), query->composeMessage());
    query->startRetryTimer();
}

void SetupController::stopSOLKAKit(Kit* kit)
{
    if (!kit)
        return;
    qCDebug(vnSetup).noquote() << "Stop requested for kit " + kit->getKitIdString();
}
