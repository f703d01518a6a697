/*
 * Queues the commands that configure, start, stop and wipe sensors, sets up whole SOLKA kits for a
 * measurement, and reports the outcome as setupDone or setupFailed. SetupRun keeps the progress
 * and the kit commands still outstanding, StateRefresh makes the periodic state queries, and
 * MagnetoCalibrationRun steps through the calibration. Setup methods note their work and fill the
 * queue first; only then is the run started with the number of queued messages. The scheduler's
 * callbacks for failure, abort and idle then settle or drop that work. Periodic queries are kept
 * out of this, so a failed background query doesn't end a setup.
 */
#include "setupcontroller.h"

#include "devicefeatures.h"
#include "devicemanager.h"
#include "helper.h"
#include "hexid.h"
#include "kit.h"
#include "kitmodel.h"
#include "kitsofmeasurement.h"
#include "logcategories.h"
#include "magnetocalibrationrun.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementprocessing.h"
#include "messages/settingcommands.h"
#include "movisordevice.h"
#include "solkakit.h"
#include "solkakitmodel.h"
#include "setuprun.h"
#include "solkasensorsetup.h"
#include "trackids.h"
#include "uploadcontroller.h"

#include <QDateTime>

#include <algorithm>

namespace {

// A setting kept in 8 bits, read as an unsigned number.
quint8 settingU8(const char* name, uint fallback)
{
    // The fallback counts only when nothing is stored; stored text that is no number becomes 0.
    // Larger values keep their low 8 bits, so 300 is read as 44.
    const QVariant value = Helper::instance().getSetting(QString::fromLatin1(name));
    return quint8((value.isValid() ? value.toUInt() : fallback) & 0xFF);
}

}

// The four Bluetooth times are read from the settings here, not at each setup; setupSOLKA() copies
// the members into its options.
SetupController::SetupController(MessageScheduler* scheduler, MeasurementController* measurementController,
                                 QObject* parent)
    : AppController(scheduler, measurementController, parent)
    , m_btleWaitInBurst(settingU8("SOLKA/BtleWaitInBurst", 60))
    , m_btleBurstTries(settingU8("SOLKA/BtleBurstTries", 2))
    , m_btleWaitBetweenBursts(settingU8("SOLKA/BtleWaitBetweenBursts", 120))
    , m_btleTimeoutAfter(settingU8("SOLKA/BtleTimeoutAfter", 20))
    , m_setupRun(std::make_unique<SetupRun>())
    , m_stateRefresh(std::make_unique<StateRefresh>(this))
    , m_calibration(std::make_unique<MagnetoCalibrationRun>(this))
{
    connect(m_calibration.get(), &MagnetoCalibrationRun::stepAnnounced, this, &SetupController::calibrationStep);
    // A calibration that is refused reaches the screens by the same signal as a failed setup.
    connect(m_calibration.get(), &MagnetoCalibrationRun::refused, this, &SetupController::setupFailed);
}

SetupController::~SetupController()
{
    // Ends the calibration while this controller is still whole. The run holds a pointer to it and
    // is itself destroyed only after this body, along with the other members.
    m_calibration->abandon();
}

void SetupController::setUploadController(UploadController* uploadController)
{
    m_uploadController = uploadController;
}

void SetupController::setProcessorController(MeasurementProcessing* processorController)
{
    m_processorController = processorController;
}

UploadController* SetupController::getUploadController() const
{
    return m_uploadController;
}

MeasurementProcessing* SetupController::getProcessorController() const
{
    return m_processorController;
}

int SetupController::getRunTotal() const
{
    return m_setupRun->total();
}

bool SetupController::isKitRunInProgress() const
{
    return m_setupRun->isKitRunInProgress();
}

SetupController::MagnetoCalibration SetupController::getMagCalibrationStep() const
{
    return m_calibration->step();
}

quint64 SetupController::getMagCalibrationMeasurementId() const
{
    return m_calibration->measurementId();
}

void SetupController::queryInitialState(qulonglong serial)
{
    qCDebug(vnSetup).noquote() << "Initial state query for device " + Helper::toHex(serial);
    requestDeviceState(serial);
    requestDeviceFirmware(serial);
}

void SetupController::scheduleFeature(quint64 serial, int feature, bool on)
{
    scheduleMessage(new SetFeature(serial, quint8(feature), on ? 1 : 0));
}

// Sends past the queue. A message that sendMessage() refuses still belongs to this method and is
// deleted here; one it accepted must not be touched any more.
bool SetupController::sendFeatureNow(quint64 serial, int feature, bool on)
{
    auto* msg = new SetFeature(serial, quint8(feature), on ? 1 : 0);
    if (sendMessage(msg))
        return true;
    delete msg;
    return false;
}

// A visible track is entered in the measurement on the host as well as sent to the sensor. With
// visible false, or without a measurement, only the command goes out, carrying 0 or 1 as its
// visible flag.
void SetupController::scheduleTrack(Measurement* measurement, quint64 serial, quint16 trackId, quint16 downSampling,
                                    bool visible, quint8 configIndex)
{
    if (visible && measurement)
        measurement->addNewTrack(serial, trackId, configIndex);
    scheduleMessage(new AddTrack(serial, trackId, downSampling, visible ? 1 : 0, configIndex));
}

// Only forgets the measurement; it doesn't delete it.
void SetupController::dropStartPhase()
{
    m_runMeasurement.clear();
}

// Can be taken once: the pointer is cleared, so a second call returns null and logs a warning. The
// result is also null if the measurement was destroyed in the meantime, so callers have to check
// it.
QPointer<Measurement> SetupController::takeStartPhase()
{
    const QPointer<Measurement> measurement = m_runMeasurement;
    dropStartPhase();
    if (!measurement)
        qCWarning(vnSetup) << "Start phase without a measurement set up";
    return measurement;
}

// Serial 0 stands for text that can't be used as a serial. The device has to be known to the
// device manager, but it isn't checked for being online.
void SetupController::setDeviceColor(QString serialString, uint color)
{
    const quint64 serial = Helper::hexToQuint64(serialString);
    if (serial == 0) {
        qCDebug(vnSetup) << "setDeviceColor called with invalid device serial";
        return;
    }
    if (!m_deviceManager || !m_deviceManager->getDeviceBySerial(serial)) {
        qCDebug(vnSetup) << "setDeviceColor called with invalid device";
        return;
    }
    scheduleMessage(new SetDeviceColor(serial, color));
}

void SetupController::setIdentifyDevice(QString serialString, bool enabled)
{
    qCDebug(vnSetup).noquote() << "set identify of device " + serialString + " to " + QString::number(enabled);
    scheduleFeature(Helper::hexToQuint64(serialString), FEATURE_LED_IDENTIFY, enabled);
}

void SetupController::setTimedIdentifyDevice(QString serialString)
{
    qCDebug(vnSetup).noquote() << "starting timed identify of device " + serialString;
    scheduleFeature(Helper::hexToQuint64(serialString), FEATURE_TIMED_IDENTIFY, true);
}

void SetupController::setBluetoothEnabled(QString serialString, bool enabled)
{
    qCDebug(vnSetup).noquote() << "setting bluetooth enable for device " + serialString + " to: "
            + QString::number(enabled);
    const quint64 serial = Helper::hexToQuint64(serialString);
    scheduleFeature(serial, FEATURE_BT_ENABLED, enabled);
    // Queued after the feature, so the settings are stored with the new Bluetooth value; the state
    // query comes last and reads the result.
    scheduleMessage(new StoreSettings(serial));
    requestDeviceState(serial);
}

// Sensors that are offline are skipped silently. The state query behind the deletion brings the
// host's view of the sensor up to date.
void SetupController::deleteMeasurementsOnDevice(QString deviceSerial)
{
    const quint64 serial = Helper::hexToQuint64(deviceSerial);
    if (!m_deviceManager || !m_deviceManager->isDeviceOnline(serial))
        return;
    scheduleMessage(new DeleteMeasurements(serial));
    requestDeviceState(serial);
}

void SetupController::deleteAllMeasurements()
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials())
        deleteMeasurementsOnDevice(Helper::toHex(serial));
}

void SetupController::setBaseFrequency(ushort bf)
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials())
        scheduleMessage(new SetBaseFreq(serial, bf));
}

// Adds three tracks to each online sensor, with ids first, first + step and first + 2 * step;
// first 100 and step 1 give 100, 101 and 102. Unlike scheduleTrack(), it enters nothing in a
// measurement.
void SetupController::scheduleTracks(quint16 first, quint16 step, ushort dsf, quint8 configIndex)
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials()) {
        for (int axis = 0; axis < 3; ++axis)
            scheduleMessage(new AddTrack(serial, quint16(first + axis * step), dsf, 1, configIndex));
    }
}

void SetupController::addRawAccelTracks(ushort dsf)
{
    scheduleTracks(TrackIds::MPU9250_ACC_X_RAW, 1, dsf, 4);
}

void SetupController::addRawGyroTracks(ushort dsf)
{
    scheduleTracks(TrackIds::MPU9250_GYR_X_RAW, 1, dsf, 4);
}

void SetupController::addRawGyroTrack(ushort dsf, uint axis)
{
    // The axis is unsigned, so this one comparison limits it to 0, 1 or 2. A larger value would
    // reach past the three gyro ids.
    if (axis > 2 || !m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials())
        scheduleMessage(new AddTrack(serial, quint16(TrackIds::MPU9250_GYR_X_RAW + axis), dsf, 1, 4));
}

void SetupController::addRawMagnetoTracks(ushort dsf)
{
    scheduleTracks(TrackIds::MPU9250_MAG_X_RAW, 1, dsf, 4);
}

void SetupController::addPressureTracks(ushort dsf)
{
    scheduleTracks(TrackIds::MS5637_PRESS, 1, dsf, 0);
}

void SetupController::addFrequencyTracks(ushort dsf)
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials()) {
        // The frequency feature is queued before the tracks that depend on it. The channel ids lie
        // 16 apart, so the offsets are 0, 16 and 32.
        scheduleFeature(serial, FEATURE_FREQ_MEAS, true);
        for (int channel = 0; channel < 3; ++channel)
            scheduleMessage(new AddTrack(serial, quint16(TrackIds::GPIO_FRQ_CH0 + channel * 16), dsf, 1, 0));
    }
}

void SetupController::prepareForSetup()
{
    // Noted before the check for a device manager, so that a call with nothing to send still ends
    // in setupDone.
    noteSetupWork();
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials()) {
        for (int feature : { FEATURE_LED_RECORDING, FEATURE_LED_SAMPLING, FEATURE_LED_ALIVE_BLINK })
            scheduleFeature(serial, feature, true);
        // Recording, sampling and live output are queued to stop before the tracks are reset, so a
        // sensor doesn't lose its tracks in the middle of a recording. The state query at the end
        // of the loop shows the sensor after all of this.
        for (int feature : { FEATURE_RECORD, FEATURE_SAMPLE, FEATURE_LIVE_BT, FEATURE_LIVE_USB })
            scheduleFeature(serial, feature, false);
        scheduleMessage(new ResetTracks(serial));
        for (int feature : { FEATURE_SENSOR_TEST, FEATURE_POWER_MANAGER, FEATURE_LOW_POWER_MODE })
            scheduleFeature(serial, feature, false);
        requestDeviceState(serial);
    }
}

void SetupController::finishSetup()
{
    qCDebug(vnSetup) << "Finishing Setup";
    noteSetupWork();
    if (m_deviceManager) {
        for (quint64 serial : m_deviceManager->getOnlineSerials())
            scheduleMessage(new StoreSettings(serial));
    }
    // Has to follow the loop, since the run's total is the number of messages queued at this
    // moment.
    startSetupRun();
}

// Call it after queueing everything that belongs to the run. With 40 messages waiting the total is
// 40, and updateNumberOfMessages() later passes on how many are left.
void SetupController::startSetupRun()
{
    m_setupRun->start(int(getNumberOfScheduledMessages()));
}

void SetupController::noteSetupWork()
{
    m_setupRun->noteWork();
    // Work that sent nothing (no sensor online) is done as soon as the caller has connected.
    QTimer::singleShot(0, this, [this] {
        // settleWork() stands last because it changes the run: as long as a message is queued or
        // pending, the condition stops before it and the work stays open for onIdle() to settle.
        if (getNumberOfScheduledMessages() == 0 && !getScheduler()->hasPendingMessages() && m_setupRun->settleWork())
            emit setupDone();
    });
}

// Goes by the last state known on the host, and leaves out sensors that are idle or have a low
// battery. No state query follows, unlike in stopDeviceRecording().
void SetupController::stopAllRecordingDevices()
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials()) {
        MovisorDevice* device = m_deviceManager->getDeviceBySerial(serial);
        if (!device || device->getDeviceState() == MovisorDevice::STATE_IDLE
            || device->getDeviceState() == MovisorDevice::STATE_LOW_BATTERY)
            continue;
        for (int feature : { FEATURE_REC_ON_TIME, FEATURE_RECORD, FEATURE_LIVE_USB })
            scheduleFeature(serial, feature, false);
    }
}

// A positive value only sets the period of the refresh and returns; zero or a negative value
// queries at once.
void SetupController::requestAllDeviceState(int delayedValue)
{
    if (delayedValue > 0) {
        m_stateRefresh->startPeriod(delayedValue);
        return;
    }
    m_stateRefresh->queryConnectableDevices();
}

void SetupController::requestAllDeviceState()
{
    requestAllDeviceState(0);
}

void SetupController::requestDevicesState(Measurement* measurement)
{
    if (!measurement)
        return;
    for (quint64 serial : measurement->getDeviceSerials())
        requestDeviceState(serial);
}

void SetupController::connectPeriodicQuery(bool enable)
{
    m_stateRefresh->setEnabled(enable);
}

void SetupController::setStateRefreshEnabled(bool enable)
{
    connectPeriodicQuery(enable);
}

void SetupController::connectKit(Kit* kit)
{
    if (!kit || !m_deviceManager)
        return;
    for (quint64 serial : kit->getDeviceSerials())
        m_deviceManager->tryConnectToDeviceBySerial(serial);
}

void SetupController::disconnectKit(Kit* kit)
{
    if (!kit || !m_deviceManager)
        return;
    for (quint64 serial : kit->getDeviceSerials())
        m_deviceManager->disconnectDevice(serial);
}

// Sent directly instead of queued, so the LEDs react even while a long setup is waiting. A sensor
// that can't be reached is passed over.
void SetupController::identifyKit(Kit* kit, bool enabled)
{
    if (!kit)
        return;
    for (quint64 serial : kit->getDeviceSerials())
        sendFeatureNow(serial, FEATURE_LED_IDENTIFY, enabled);
}

void SetupController::identifyAllUnassignedDevices(KitModel* kitModel)
{
    if (!kitModel || !m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials()) {
        const QString text = Helper::toHex(serial);
        if (kitModel->isDeviceAssignedToKit(text))
            continue;
        // The color is queued before the identify command, so the sensor already has it when it
        // starts to identify itself.
        setDeviceColor(text, 0xFFFFFFFF);
        setTimedIdentifyDevice(text);
    }
}

// Text that is no serial gives false, and the && keeps the other overload from being called for
// it.
bool SetupController::stopDeviceRecording(const QString& deviceSerial)
{
    quint64 serial = 0;
    return readHexId(deviceSerial, tr("sensor serial"), &serial) && stopDeviceRecording(serial);
}

// True means that the stop commands were queued, not that the sensor has stopped. It is false for
// serial 0 and for a sensor that is unknown, offline or already idle.
bool SetupController::stopDeviceRecording(qulonglong deviceSerial)
{
    if (deviceSerial == 0 || !m_deviceManager)
        return false;
    MovisorDevice* device = m_deviceManager->getDeviceBySerial(deviceSerial);
    if (!device || !device->isOnline() || device->getDeviceState() == MovisorDevice::STATE_IDLE)
        return false;
    scheduleFeature(deviceSerial, FEATURE_REC_ON_TIME, false);
    scheduleFeature(deviceSerial, FEATURE_RECORD, false);
    requestDeviceState(deviceSerial);
    return true;
}

// Takes the measurement's sensors whatever their state, so an idle one is sent the commands too.
// Offline sensors are logged and skipped, and the others are still stopped.
void SetupController::stopRecording(Measurement* measurement)
{
    if (!measurement)
        return;
    for (quint64 serial : measurement->getDeviceSerials()) {
        MovisorDevice* device = m_deviceManager ? m_deviceManager->getDeviceBySerial(serial) : nullptr;
        if (!device || !device->isOnline()) {
            qCInfo(vnData).noquote() << "Device " + Helper::toHex(serial) + "is not online, can not stop recording of it";
            continue;
        }
        scheduleFeature(serial, FEATURE_RECORD, false);
        scheduleFeature(serial, FEATURE_LIVE_USB, false);
    }
}

// ---- SOLKA kits -------------------------------------------------------------------------------------

void SetupController::setupSOLKA(Measurement* measurement, bool wipeDevices, bool btleLongRun, bool useStatusLEDs,
                                 bool recordRawData, bool recordPressure)
{
    if (!measurement)
        return;
    qCDebug(vnSetup).noquote() << " Run setup for SOLKA Measurement " + measurement->getLabelText();
    // No periodic state queries while the setup is queued.
    connectPeriodicQuery(false);
    // Filled once before the loop, so that all kits of this setup share the same current time,
    // start, stop and measurement id.
    SolkaSetupOptions options;
    options.wipeDevices = wipeDevices;
    options.btleLongRun = btleLongRun;
    options.useStatusLEDs = useStatusLEDs;
    options.recordRawData = recordRawData;
    options.recordPressure = recordPressure;
    // The position in this array is the meaning of each value, so the order must stay: wait in
    // burst, tries, wait between bursts, timeout.
    options.longRunHrTimes[0] = m_btleWaitInBurst;
    options.longRunHrTimes[1] = m_btleBurstTries;
    options.longRunHrTimes[2] = m_btleWaitBetweenBursts;
    options.longRunHrTimes[3] = m_btleTimeoutAfter;
    options.now = quint32(QDateTime::currentSecsSinceEpoch());
    options.start = quint32(measurement->getStartTime().toSecsSinceEpoch());
    options.stop = quint32(measurement->getStopTime().toSecsSinceEpoch());
    options.measurementId = measurement->getId();
    for (SolkaKit* kit : kitsOfMeasurement<SolkaKit>(*measurement)) {
        // setupSolkaKit() moves a kit on to the initialized state, so a second setup passes over
        // kits that were already done.
        if (kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() != SolkaKit::STATE_CONFIGURED)
            continue;
        const QList<quint64> serials = kit->getDeviceSerials();
        const QString name = kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString();
        // Must come before the online check: std::all_of is true for an empty list, and a kit
        // without sensors would count as online.
        if (serials.isEmpty()) {
            qCWarning(vnSetup).noquote() << " Kit " + name + " has no sensors, could not initialize!";
            continue;
        }
        // A single offline sensor keeps the whole kit out, so no kit is set up in part. A kit that
        // passes also proves that the device manager exists, which setupSolkaKit() relies on.
        const bool online = m_deviceManager && std::all_of(serials.cbegin(), serials.cend(), [this](quint64 serial) {
            return m_deviceManager->isDeviceOnline(serial);
        });
        if (!online) {
            qCDebug(vnSetup).noquote() << " Kit Offline, could not initialize! " + name;
            continue;
        }
        setupSolkaKit(kit, measurement, options);
    }
    // The period is set before the refresh is switched on again. The run starts after the loop, so
    // its total covers the commands of all kits, and the measurement is saved last, with the
    // devices and tracks added above.
    m_stateRefresh->startPeriod(SolkaSetupRefreshInterval);
    connectPeriodicQuery(true);
    startSetupRun();
    measurement->saveToDisk();
}

// Needs a device manager; setupSOLKA() has checked it. The hip sensor's firmware is looked up once
// and given to both roles, and it is an empty string if that device isn't known.
void SetupController::setupSolkaKit(SolkaKit* kit, Measurement* measurement, const SolkaSetupOptions& options)
{
    MovisorDevice* hip = m_deviceManager->getDeviceBySerial(kit->getHipSerial());
    const QString hipFirmware = hip ? hip->getFirmware() : QString();
    for (SolkaSensorSetup::Role role : { SolkaSensorSetup::Backpack, SolkaSensorSetup::Hip }) {
        const SolkaSensorSetup sensor(*kit, role, options, hipFirmware);
        // A role without a sensor has serial 0 and is skipped, which leaves the other role to be
        // set up alone.
        if (sensor.serial() == 0)
            continue;
        measurement->addDevice(sensor.serial());
        // Only visible tracks are entered in the measurement; the commands that create tracks on
        // the sensor come from commands() below.
        for (const SolkaSensorSetup::VisibleTrack& track : sensor.visibleTracks())
            measurement->addNewTrack(sensor.serial(), track.trackId, track.configIndex);
        for (Message* msg : sensor.commands())
            scheduleForKit(msg, kit);
    }
    bool addressOk = true;
    const QString address = kit->getKitAttribute(SolkaKit::ATTR_HR_ADDRESS).toString();
    // Called just for its ok flag; the address it returns isn't used here. A bad address is logged
    // but doesn't stop the setup, and an empty one isn't reported.
    SolkaSensorSetup::beltAddress(address, kit->getKitAttribute(SolkaKit::ATTR_HR_TYPE).toString(), &addressOk);
    if (!address.isEmpty() && !addressOk)
        qCCritical(vnSetup).noquote() << "Kit " + kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString()
                + ": the belt address is no hexadecimal number; address 0 clears the hip sensor's belt";
    // Set once the commands are queued, before they are carried out. If one fails later,
    // messageFailed() has the run revert the kits it left unfinished.
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_INITIALIZED);
}

void SetupController::scheduleForKit(Message* msg, Kit* kit)
{
    // Only a command the queue accepted is recorded for the kit; otherwise the run would wait for
    // one that never gets sent.
    if (scheduleMessage(msg))
        m_setupRun->addKitCommand(msg, kit);
}

void SetupController::stopSOLKARecording(Measurement* measurement)
{
    if (!measurement)
        return;
    for (SolkaKit* kit : kitsOfMeasurement<SolkaKit>(*measurement)) {
        // Kits in any other state are logged as stopped and get no command.
        if (kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() != SolkaKit::STATE_RUNNING) {
            qCDebug(vnSetup).noquote() << "Kit " + kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString()
                    + " already stopped.";
            continue;
        }
        stopSOLKAKit(kit);
    }
}

void SetupController::stopSOLKAKit(Kit* kit)
{
    if (!kit)
        return;
    for (quint64 serial : kit->getDeviceSerials())
        stopDeviceRecording(serial);
}

void SetupController::stopRunningSolkaKitsOtherMeasurement(Measurement* measurement,
                                                          SolkaKitModel* kitInMeasurementModel)
{
    if (!measurement || !kitInMeasurementModel)
        return;
    for (quint64 kitId : measurement->getKitIds()) {
        Kit* kit = kitInMeasurementModel->getKitById(kitId);
        if (kit && kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() == SolkaKit::STATE_CONFIGURED)
            stopSOLKAKit(kit);
    }
}

void SetupController::deleteSelectedSolkaKitsMemory(KitModel* model)
{
    if (!model)
        return;
    for (int row = 0; row < model->getCount(); ++row) {
        // Rows that hold another type of kit give null here and are skipped, as are kits that
        // aren't selected. Sensors offline at this time keep their data, because
        // deleteMeasurementsOnDevice() ignores them.
        auto* kit = qobject_cast<SolkaKit*>(model->getKitAt(row));
        if (!kit || !kit->isSelected())
            continue;
        for (quint64 serial : kit->getDeviceSerials())
            deleteMeasurementsOnDevice(Helper::toHex(serial));
    }
}

// One failed command ends the whole setup. The order counts: note what was running, flush the
// queue, revert the kits, and only then tell the listeners.
void SetupController::messageFailed(const Message* msg)
{
    AppController::messageFailed(msg);
    // A failed background query is counted and logged by the base; nobody asked for it.
    if (m_stateRefresh->isPeriodicQuery(msg))
        return;
    qCDebug(vnSetup) << " SetupController, message " << msg << " failed.";
    // Without this, the idle state that follows the flush could pass for a finished setup.
    m_setupRun->dropWork();
    // Asked now, while the message can still be matched to the calibration; the answer is used
    // after the flush.
    const bool calibrationCommand = m_calibration->isCommand(msg);
    // The queues are flushed: sensors left half configured must never start recording.
    dropStartPhase();
    // The run's progress ends here, as a failure, rather than staying open at the share it reached.
    m_setupRun->fail();
    // What the kit setup run still had outstanding is dropped by the flush, the failed command with it.
    const bool kitRun = m_setupRun->isKitRunInProgress();
    flushAllMessages();
    // Follows the flush, when it is settled which kit commands will no longer be carried out.
    if (kitRun)
        m_setupRun->revertUnfinishedKits();
    emit setupFailed();
    // The calibration ends last, after the queue is empty and setupFailed has been emitted.
    if (calibrationCommand)
        m_calibration->endAfterFailure();
}

// Milder than a failure: the noted work is dropped and setupFailed emitted, but the queue isn't
// flushed here, the start phase is kept and no kit is reverted.
void SetupController::messageAborted(const Message* msg)
{
    AppController::messageAborted(msg);
    if (m_stateRefresh->isPeriodicQuery(msg))
        return;
    // The calibration run asks for the unplug: its commands dropped then are no failure.
    if (m_calibration->expectsAbort(msg))
        return;
    qCDebug(vnSetup) << " SetupController, message " << msg << " aborted.";
    m_setupRun->dropWork();
    emit setupFailed();
}

// The base goes first; the run then works out its progress from the number of messages still
// scheduled.
void SetupController::updateNumberOfMessages()
{
    AppController::updateNumberOfMessages();
    m_setupRun->recount(int(getNumberOfScheduledMessages()));
}

// The queue also runs empty after plain state queries. The result of settleWork() decides whether
// noted setup work ended with it, and only then is setupDone emitted.
void SetupController::onIdle()
{
    qCDebug(vnSetup) << "SetupController is idle";
    if (m_setupRun->settleWork())
        emit setupDone();
}

// ---- magnetometer calibration run -----------------------------------------------------------------

void SetupController::startMagCalibration(QString deviceToCalibrate)
{
    // Returns nothing: the steps and a refusal come back through the signals connected in the
    // constructor.
    m_calibration->start(deviceToCalibrate);
}

void SetupController::stepMagCalibrationFSM()
{
    m_calibration->stepFsm();
}

void SetupController::cancelMagCalibration()
{
    m_calibration->cancel();
}

void SetupController::eraseCalibrationMeasurement(quint64 id)
{
    m_calibration->eraseMeasurement(id);
}
