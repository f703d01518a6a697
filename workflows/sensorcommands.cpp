/*
 * Builds message objects for single sensors or for all sensors online, wires their result signals
 * and hands them to the controller's queue. Query answers travel from the message's signal
 * straight to a DeviceManager slot, while event log and scan results go to the controller. Where a
 * message's result is wanted, the connection is made before the message is scheduled, so no answer
 * can come too early to be heard. Commands for all sensors work on the list of online serials
 * taken at the moment of the call, so a sensor that comes online later gets nothing.
 */
#include "sensorcommands.h"

#include "appcontroller.h"
#include "devicefeatures.h"
#include "devicemanager.h"
#include "firmwarestamp.h"
#include "helper.h"
#include "logcategories.h"
#include "measurementcontroller.h"
#include "messages/deleteflashblock.h"
#include "messages/parsebtlescan.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "messages/uploadeventlog.h"

namespace {

// Both stamps exceed 32 bits and need the 64-bit literals. This one is compared with >, so
// firmware with exactly this stamp is left out, while the Bluetooth address stamp is compared with
// >= and includes its own value.
constexpr quint64 kChargingCurrentFirmware = Q_UINT64_C(180227103500);
constexpr quint64 kBtAddressFirmware = Q_UINT64_C(170608104230);
constexpr uchar kSolkaEdition = 1;

}

SensorCommands::SensorCommands(AppController* controller)
    : m_controller(controller)
{
}

// Calls make once for each serial and schedules the message it returns, so make has to create a
// new one each time and finish its connections before returning. The count is the length of the
// serial list, 0 without a device manager.
template <typename Make>
int SensorCommands::scheduleForOnlineDevices(Make make)
{
    DeviceManager* devices = m_controller->getDeviceManager();
    if (!devices)
        return 0;
    const QList<quint64> serials = devices->getOnlineSerials();
    for (quint64 serial : serials)
        m_controller->scheduleMessage(make(serial));
    return serials.size();
}

// Does nothing for a sensor that is offline or when there is no device manager. Each answer
// updates one part of what the DeviceManager holds about the sensor.
void SensorCommands::requestDeviceState(quint64 serial)
{
    DeviceManager* devices = m_controller->getDeviceManager();
    if (!devices || !devices->isDeviceOnline(serial))
        return;
    auto* lastAddress = new GetLastAddress(serial);
    QObject::connect(lastAddress, &GetLastAddress::gotLastAdress, devices, &DeviceManager::updateDeviceMemoryLevel);
    m_controller->scheduleMessage(lastAddress);
    auto* charging = new GetIsCharging(serial);
    QObject::connect(charging, &GetIsCharging::gotIsCharging, devices, &DeviceManager::updateIsCharging);
    m_controller->scheduleMessage(charging);
    auto* state = new GetState(serial);
    QObject::connect(state, &GetState::gotDeviceState, devices, &DeviceManager::updateDeviceState);
    m_controller->scheduleMessage(state);
    auto* voltage = new GetBatVoltage(serial);
    QObject::connect(voltage, &GetBatVoltage::gotBatVoltage, devices, &DeviceManager::updateDeviceBatVoltage);
    m_controller->scheduleMessage(voltage);
    // The charging current is only known to firmware built after this stamp (an unreadable stamp
    // counts as the oldest).
    MovisorDevice* device = devices->getDeviceBySerial(serial);
    // The charging state and firmware are read from the device record while queueing, not from the
    // answers to the queries queued above. Stamp 180227103500 is not asked, 180227103501 is.
    if (device && device->isCharging() && FirmwareStamp::of(device->getFirmware()) > kChargingCurrentFirmware) {
        auto* current = new GetChgCurrent(serial);
        QObject::connect(current, &GetChgCurrent::gotChargingCurrent, devices, &DeviceManager::updateChargingCurrent);
        m_controller->scheduleMessage(current);
    }
    auto* features = new GetFeatures(serial);
    QObject::connect(features, &GetFeatures::gotDeviceFeatures, devices, &DeviceManager::updateDeviceFeatures);
    m_controller->scheduleMessage(features);
}

// Qt runs the slots in the order of their connection, so the DeviceManager has the new firmware
// before the controller's follow-up slot runs. That slot is connected even without a device
// manager.
void SensorCommands::requestDeviceFirmware(quint64 serial)
{
    auto* firmware = new GetFirmware(serial);
    if (DeviceManager* devices = m_controller->getDeviceManager())
        QObject::connect(firmware, &GetFirmware::gotFirmwareRevision, devices, &DeviceManager::updateDeviceFirmware);
    QObject::connect(firmware, &GetFirmware::gotFirmwareRevision, m_controller,
                     &AppController::scheduleFwRevDependentInitialQueries);
    m_controller->scheduleMessage(firmware);
}

// Here an unreadable stamp ends the call with a log entry, whereas requestDeviceState() lets it
// count as the oldest firmware and carries on.
void SensorCommands::scheduleFirmwareDependentQueries(quint64 serial, const QString& firmware)
{
    bool ok = false;
    const quint64 number = FirmwareStamp::of(firmware, &ok);
    if (!ok) {
        qCCritical(vnSetup) << "Fatal: Invalid FW revision parsed";
        return;
    }
    // Sensors of the SOLKA edition keep their Bluetooth address to themselves.
    if (number >= kBtAddressFirmware && firmware.right(4) != Helper::getEditionShortCode(kSolkaEdition))
        requestBluetoothAddress(serial);
}

// Makes no check of edition or firmware; that is up to the caller, as in
// scheduleFirmwareDependentQueries(). Without a device manager the query is still sent, but its
// answer is not connected to anything here.
void SensorCommands::requestBluetoothAddress(quint64 serial)
{
    auto* address = new GetBtAddress(serial);
    if (DeviceManager* devices = m_controller->getDeviceManager())
        QObject::connect(address, &GetBtAddress::gotBtAddress, devices, &DeviceManager::updateDeviceBtAddress);
    m_controller->scheduleMessage(address);
}

void SensorCommands::requestDecaConfig(quint64 serial)
{
    auto* eui = new GetDecaEUI(serial);
    auto* nid = new GetDecaNID(serial);
    if (DeviceManager* devices = m_controller->getDeviceManager()) {
        QObject::connect(eui, &GetDecaEUI::gotDecaEUI, devices, &DeviceManager::updateDecaEUI);
        QObject::connect(nid, &GetDecaNID::gotDecaNID, devices, &DeviceManager::updateDecaNID);
    }
    m_controller->scheduleMessage(eui);
    m_controller->scheduleMessage(nid);
}

// The time master feature is switched off for either role. The state is queried last, so the
// features read back are those after both changes.
void SensorCommands::setDecaRole(quint64 serial, bool isAnchor)
{
    m_controller->scheduleMessage(new SetFeature(serial, FEATURE_DECA_ROLE, isAnchor ? 1 : 0));
    m_controller->scheduleMessage(new SetFeature(serial, FEATURE_DECA_TIMEMASTER, 0));
    requestDeviceState(serial);
}

// The index is cut to its low 8 bits, so 256 would address feature 0.
void SensorCommands::setDeviceFeature(quint64 serial, int featureIndex, bool value)
{
    m_controller->scheduleMessage(new SetFeature(serial, quint8(featureIndex), value ? 1 : 0));
}

void SensorCommands::setFeature(int featureIndex, bool value)
{
    scheduleForOnlineDevices([=](quint64 serial) { return new SetFeature(serial, quint8(featureIndex), value ? 1 : 0); });
}

void SensorCommands::setPowerManager(int powerManager)
{
    const auto manager = SetPowerMan::PowerManagers(powerManager);
    scheduleForOnlineDevices([=](quint64 serial) { return new SetPowerMan(serial, manager); });
}

void SensorCommands::storeSettings(quint64 serial)
{
    m_controller->scheduleMessage(new StoreSettings(serial));
}

void SensorCommands::storeSettings()
{
    scheduleForOnlineDevices([](quint64 serial) { return new StoreSettings(serial); });
}

void SensorCommands::powerOffAllDevices()
{
    scheduleForOnlineDevices([](quint64 serial) { return new PowerOff(serial); });
}

void SensorCommands::rebootAllDevicesToFirmware()
{
    scheduleForOnlineDevices([](quint64 serial) { return new Reboot(serial, 0); });
}

void SensorCommands::deleteMeasurementsOnAllDevices()
{
    scheduleForOnlineDevices([](quint64 serial) { return new DeleteMeasurements(serial); });
}

// Must run before the message is scheduled. The lambdas hold copies of the serial text and the
// flag instead of the message, so they don't depend on its lifetime, and the controller as context
// ends the connections when it is destroyed.
void SensorCommands::reportEventLogEnd(Message* message, bool deleted)
{
    AppController* controller = m_controller;
    const QString serial = Helper::toHex(message->getDeviceSerial());
    const auto ended = [controller, serial, deleted] { emit controller->eventLogEnded(serial, deleted, true); };
    // Both report their end themselves: a walk over pages and an erase of blocks end after their
    // last part, not with the message's done.
    if (auto* upload = qobject_cast<UploadEventLog*>(message))
        QObject::connect(upload, &UploadEventLog::logRead, controller, ended);
    else if (auto* erase = qobject_cast<DeleteFlashBlock*>(message))
        QObject::connect(erase, &DeleteFlashBlock::blocksDeleted, controller, ended);
    // Failure and abort share this handler, so receivers see both as an end with success false.
    const auto failed = [controller, serial, deleted] {
        qCWarning(vnUpload).noquote() << "The event log of sensor" << serial << "could not be"
                                      << (deleted ? "deleted" : "read");
        emit controller->eventLogEnded(serial, deleted, false);
    };
    QObject::connect(message, &Message::messageFailed, controller, failed);
    QObject::connect(message, &Message::messageAborted, controller, failed);
}

// Entries and the end carry the serial as the same hex text, which lets a receiver match them. A
// result of 0 means no message was made, so no end will be signalled.
int SensorCommands::requestEventLog()
{
    return scheduleForOnlineDevices([this](quint64 serial) {
        auto* upload = new UploadEventLog(serial);
        AppController* controller = m_controller;
        QObject::connect(upload, &UploadEventLog::entryRead, controller, [controller](qulonglong device, const QString& entry) {
            emit controller->eventLogEntry(Helper::toHex(device), entry);
        });
        reportEventLogEnd(upload, false);
        return upload;
    });
}

int SensorCommands::deleteEventLog()
{
    const FlashAddress eventLog(0, 2, 0);
    // Capturing the address by reference is fine because the lambda runs only inside this call; it
    // must not be kept for later.
    return scheduleForOnlineDevices([&](quint64 serial) {
        auto* erase = new DeleteFlashBlock(serial, eventLog, eventLog);
        reportEventLogEnd(erase, true);
        return erase;
    });
}

void SensorCommands::startBtleScanning()
{
    DeviceManager* devices = m_controller->getDeviceManager();
    if (!devices)
        return;
    for (quint64 serial : devices->getOnlineSerials()) {
        // The listener is registered before the start command is queued, so the first scan results
        // already find it.
        m_controller->addLiveParseMessage(makeBtleScan(serial));
        m_controller->scheduleMessage(new StartBtleScan(serial), true);
    }
}

// When its answer time has passed, the listener's own signal calls the controller's
// removeListeningMessage, so the caller needn't take it off the list.
ParseBtleScan* SensorCommands::makeBtleScan(quint64 serial)
{
    auto* scan = new ParseBtleScan(serial);
    QObject::connect(scan, &ParseBtleScan::HeartBeltFound, m_controller, &AppController::HeartBeltFound);
    QObject::connect(scan, &ParseBtleScan::answerTimePassed, m_controller, &AppController::removeListeningMessage);
    return scan;
}

quint64 SensorCommands::scheduleSetMeasurementId()
{
    const quint64 id = Helper::randomId64();
    // The host learns the id before any sensor is sent it, so a sensor can't report an id unknown
    // here. All sensors get the same id, and it is returned even when none is online.
    if (MeasurementController* measurements = m_controller->getMeasurementController())
        measurements->addMeasurementOnHost(id);
    scheduleForOnlineDevices([id](quint64 serial) { return new SetMeasurementId(serial, id); });
    return id;
}
