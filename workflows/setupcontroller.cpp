#include "setupcontroller.h"

#include "devicefeatures.h"
#include "devicemanager.h"
#include "helper.h"
#include "hexid.h"
#include "kit.h"
#include "kitmodel.h"
#include "kitsofmeasurement.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementprocessing.h"
#include "measurementsmodel.h"
#include "messages/settingcommands.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "solkakit.h"
#include "solkakitmodel.h"
#include "solkasensorsetup.h"
#include "trackids.h"
#include "uploadcontroller.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>

namespace {

constexpr int kBrandelEdition = 2;

// A setting kept in 8 bits, read as an unsigned number.
quint8 settingU8(const char* name, uint fallback)
{
    const QVariant value = Helper::instance().getSetting(QString::fromLatin1(name));
    return quint8((value.isValid() ? value.toUInt() : fallback) & 0xFF);
}

QList<quint64> serialsOf(const QList<MovisorDevice*>& devices)
{
    QList<quint64> serials;
    for (const MovisorDevice* device : devices)
        serials << device->getDeviceSerial();
    return serials;
}

}

SetupController::SetupController(DeviceManager* deviceManager, MeasurementController* measurementController,
                                 QObject* parent)
    : AppController(deviceManager, measurementController, parent)
{
    connect(&m_refreshTimer, &QTimer::timeout, this, &SetupController::checkRefreshInterval, Qt::UniqueConnection);
    Helper& helper = Helper::instance();
    const QVariant interval = helper.getSetting(QStringLiteral("Interfaces/DeviceStateRefreshInterval"));
    m_refreshInterval = interval.isValid() ? interval.toInt() : DefaultRefreshInterval;
    m_btleWaitInBurst = settingU8("SOLKA/BtleWaitInBurst", 60);
    m_btleBurstTries = settingU8("SOLKA/BtleBurstTries", 2);
    m_btleWaitBetweenBursts = settingU8("SOLKA/BtleWaitBetweenBursts", 120);
    m_btleTimeoutAfter = settingU8("SOLKA/BtleTimeoutAfter", 20);
    if (m_refreshInterval >= 1) {
        connectPeriodicQuery(true);
        m_refreshTimer.start(m_refreshInterval);
    }
}

SetupController::~SetupController()
{
    abandonMagCalibration();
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

void SetupController::queryInitialState(qulonglong DeviceSerial)
{
    qCDebug(vnSetup).noquote() << "Initial state query for device " + Helper::toHex(DeviceSerial);
    requestDeviceState(DeviceSerial);
    requestDeviceFirmware(DeviceSerial);
}

void SetupController::scheduleFeature(quint64 serial, int feature, bool on)
{
    scheduleMessage(new SetFeature(serial, quint8(feature), on ? 1 : 0));
}

bool SetupController::sendFeatureNow(quint64 serial, int feature, bool on)
{
    auto* msg = new SetFeature(serial, quint8(feature), on ? 1 : 0);
    if (sendMessage(msg))
        return true;
    delete msg;
    return false;
}

void SetupController::scheduleTrack(Measurement* measurement, quint64 serial, quint16 trackId, quint16 downSampling,
                                    bool visible, quint8 configIndex)
{
    if (visible && measurement)
        measurement->addNewTrack(serial, trackId, configIndex);
    scheduleMessage(new AddTrack(serial, trackId, downSampling, visible ? 1 : 0, configIndex));
}

void SetupController::dropStartPhase()
{
    m_runMeasurement.clear();
}

QPointer<Measurement> SetupController::takeStartPhase()
{
    const QPointer<Measurement> measurement = m_runMeasurement;
    dropStartPhase();
    if (!measurement)
        qCWarning(vnSetup) << "Start phase without a measurement set up";
    return measurement;
}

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
    scheduleMessage(new StoreSettings(serial));
    requestDeviceState(serial);
}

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
        scheduleFeature(serial, FEATURE_FREQ_MEAS, true);
        for (int channel = 0; channel < 3; ++channel)
            scheduleMessage(new AddTrack(serial, quint16(TrackIds::GPIO_FRQ_CH0 + channel * 16), dsf, 1, 0));
    }
}

void SetupController::prepareForSetup()
{
    noteSetupWork();
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials()) {
        for (int feature : { FEATURE_LED_RECORDING, FEATURE_LED_SAMPLING, FEATURE_LED_ALIVE_BLINK })
            scheduleFeature(serial, feature, true);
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
    startSetupRun();
}

void SetupController::startSetupRun()
{
    m_runTotal = int(getNumberOfScheduledMessages());
    m_runProgress = 0.0;
    NotificationHub::instance()->sendProgressConfig(QCoreApplication::translate("SetupController", ProgressText), 0.0);
    // Nothing left to wait for: the run is complete at once.
    if (m_runTotal == 0)
        NotificationHub::instance()->sendProgressConfig(QCoreApplication::translate("SetupController", ProgressText), 1.0);
}

void SetupController::noteSetupWork()
{
    m_setupWorkPending = true;
    // Work that sent nothing (no sensor online) is done as soon as the caller has connected.
    QTimer::singleShot(0, this, [this] {
        if (m_setupWorkPending && getNumberOfScheduledMessages() == 0 && !sharedMessageLists()->hasPendingMessages()) {
            m_setupWorkPending = false;
            emit setupDone();
        }
    });
}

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

void SetupController::requestAllDeviceState(int delayedValue)
{
    if (delayedValue > 0) {
        m_refreshTimer.start(delayedValue);
        return;
    }
    queryConnectableDevices();
}

void SetupController::requestAllDeviceState()
{
    requestAllDeviceState(0);
}

void SetupController::queryConnectableDevices(bool periodic)
{
    if (!m_deviceManager)
        return;
    const bool brandel = Helper::instance().getSetting(QStringLiteral("selectedApp")).toInt() == kBrandelEdition;
    for (quint64 serial : serialsOf(m_deviceManager->getConnectableDevices())) {
        // A sensor slow to answer would otherwise collect a further query every period without end.
        if (periodic && hasPeriodicQueryFor(serial))
            continue;
        requestDeviceState(serial);
        if (brandel)
            requestDecaConfig(serial);
    }
}

void SetupController::refreshDeviceStates()
{
    // The messages that the query adds to the sensors' queues are the periodic ones.
    collectScheduled(m_periodicQueries, [this] { queryConnectableDevices(true); });
}

bool SetupController::hasPeriodicQueryFor(quint64 serial) const
{
    for (const QObject* query : m_periodicQueries) {
        const auto* msg = qobject_cast<const Message*>(query);
        if (msg && msg->getDeviceSerial() == serial)
            return true;
    }
    return false;
}

void SetupController::collectScheduled(QSet<const QObject*>& into, const std::function<void()>& schedule)
{
    QSet<Message*> before;
    for (const MessageList* list : qAsConst(sharedMessageLists()->scheduledMessageLists()))
        for (Message* msg : *list)
            before.insert(msg);
    schedule();
    for (const MessageList* list : qAsConst(sharedMessageLists()->scheduledMessageLists())) {
        for (Message* msg : *list) {
            if (before.contains(msg) || msg->getOwner() != this || into.contains(msg))
                continue;
            into.insert(msg);
            connect(msg, &QObject::destroyed, this, [&into, msg] { into.remove(msg); });
        }
    }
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
    if (enable)
        connect(&m_refreshTimer, &QTimer::timeout, this, &SetupController::refreshDeviceStates, Qt::UniqueConnection);
    else
        disconnect(&m_refreshTimer, &QTimer::timeout, this, &SetupController::refreshDeviceStates);
}

void SetupController::setStateRefreshEnabled(bool enable)
{
    connectPeriodicQuery(enable);
}

void SetupController::checkRefreshInterval()
{
    if (m_refreshTimer.interval() == m_refreshInterval)
        return;
    // A configured interval below 1 means no refresh: the shortened period was the last one.
    if (m_refreshInterval < 1)
        m_refreshTimer.stop();
    else
        m_refreshTimer.setInterval(m_refreshInterval);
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
        setDeviceColor(text, 0xFFFFFFFF);
        setTimedIdentifyDevice(text);
    }
}

bool SetupController::stopDeviceRecording(const QString& deviceSerial)
{
    quint64 serial = 0;
    return readHexId(deviceSerial, tr("sensor serial"), &serial) && stopDeviceRecording(serial);
}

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
    SolkaSetupOptions options;
    options.wipeDevices = wipeDevices;
    options.btleLongRun = btleLongRun;
    options.useStatusLEDs = useStatusLEDs;
    options.recordRawData = recordRawData;
    options.recordPressure = recordPressure;
    options.longRunHrTimes[0] = m_btleWaitInBurst;
    options.longRunHrTimes[1] = m_btleBurstTries;
    options.longRunHrTimes[2] = m_btleWaitBetweenBursts;
    options.longRunHrTimes[3] = m_btleTimeoutAfter;
    options.now = quint32(QDateTime::currentSecsSinceEpoch());
    options.start = quint32(measurement->getStartTime().toSecsSinceEpoch());
    options.stop = quint32(measurement->getStopTime().toSecsSinceEpoch());
    options.measurementId = measurement->getId();
    for (SolkaKit* kit : kitsOfMeasurement<SolkaKit>(*measurement)) {
        if (kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() != SolkaKit::STATE_CONFIGURED)
            continue;
        const QList<quint64> serials = kit->getDeviceSerials();
        const QString name = kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString();
        if (serials.isEmpty()) {
            qCWarning(vnSetup).noquote() << " Kit " + name + " has no sensors, could not initialize!";
            continue;
        }
        const bool online = m_deviceManager && std::all_of(serials.cbegin(), serials.cend(), [this](quint64 serial) {
            return m_deviceManager->isDeviceOnline(serial);
        });
        if (!online) {
            qCDebug(vnSetup).noquote() << " Kit Offline, could not initialize! " + name;
            continue;
        }
        setupSolkaKit(kit, measurement, options);
    }
    m_refreshTimer.start(SolkaSetupRefreshInterval);
    connectPeriodicQuery(true);
    startSetupRun();
    measurement->saveToDisk();
}

void SetupController::setupSolkaKit(SolkaKit* kit, Measurement* measurement, const SolkaSetupOptions& options)
{
    MovisorDevice* hip = m_deviceManager->getDeviceBySerial(kit->getHipSerial());
    const QString hipFirmware = hip ? hip->getFirmware() : QString();
    for (SolkaSensorSetup::Role role : { SolkaSensorSetup::Backpack, SolkaSensorSetup::Hip }) {
        const SolkaSensorSetup sensor(*kit, role, options, hipFirmware);
        if (sensor.serial() == 0)
            continue;
        measurement->addDevice(sensor.serial());
        for (const SolkaSensorSetup::VisibleTrack& track : sensor.visibleTracks())
            measurement->addNewTrack(sensor.serial(), track.trackId, track.configIndex);
        for (Message* msg : sensor.commands())
            scheduleForKit(msg, kit);
    }
    bool addressOk = true;
    const QString address = kit->getKitAttribute(SolkaKit::ATTR_HR_ADDRESS).toString();
    SolkaSensorSetup::beltAddress(address, kit->getKitAttribute(SolkaKit::ATTR_HR_TYPE).toString(), &addressOk);
    if (!address.isEmpty() && !addressOk)
        qCCritical(vnSetup).noquote() << "Kit " + kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString()
                + ": the belt address is no hexadecimal number; address 0 clears the hip sensor's belt";
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_INITIALIZED);
}

void SetupController::scheduleForKit(Message* msg, Kit* kit)
{
    if (!scheduleMessage(msg))
        return;
    m_runCommands.insert(msg, kit->getKitId());
    m_runKits.insert(kit->getKitId(), kit);
    connect(msg, &Message::messageDone, this, [this, msg] { settleKitCommand(msg, true); });
    // Gone unanswered: dropped with its sensor's queue (an unplugged sensor) or withdrawn.
    connect(msg, &QObject::destroyed, this, [this, msg] { settleKitCommand(msg, false); });
}

void SetupController::settleKitCommand(const QObject* msg, bool answered)
{
    const auto it = m_runCommands.find(msg);
    if (it == m_runCommands.end())
        return;
    const quint64 kitId = it.value();
    m_runCommands.erase(it);
    if (!answered)
        revertKits({ kitId });
    if (m_runCommands.isEmpty())
        m_runKits.clear();
}

void SetupController::revertUnfinishedKits()
{
    QSet<quint64> unfinished;
    for (quint64 kitId : qAsConst(m_runCommands))
        unfinished.insert(kitId);
    m_runCommands.clear();
    revertKits(unfinished);
    m_runKits.clear();
}

void SetupController::revertKits(const QSet<quint64>& kitIds)
{
    for (quint64 kitId : kitIds) {
        Kit* kit = m_runKits.value(kitId);
        // Only the state the setup gave is taken back: a kit whose sensors moved it on keeps its state.
        if (!kit || kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() != SolkaKit::STATE_INITIALIZED)
            continue;
        qCWarning(vnSetup).noquote() << "Kit " + kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString()
                + " was not set up; it is configured again";
        kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_CONFIGURED);
    }
}

void SetupController::stopSOLKARecording(Measurement* measurement)
{
    if (!measurement)
        return;
    for (SolkaKit* kit : kitsOfMeasurement<SolkaKit>(*measurement)) {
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
        auto* kit = qobject_cast<SolkaKit*>(model->getKitAt(row));
        if (!kit || !kit->isSelected())
            continue;
        for (quint64 serial : kit->getDeviceSerials())
            deleteMeasurementsOnDevice(Helper::toHex(serial));
    }
}

bool SetupController::isPeriodicSender()
{
    return m_periodicQueries.contains(sender());
}

void SetupController::messageFailed(qulonglong DeviceSerial)
{
    AppController::messageFailed(DeviceSerial);
    // A failed background query is counted and logged by the base; nobody asked for it.
    if (isPeriodicSender())
        return;
    qCDebug(vnSetup) << " SetupController, message " << sender() << " failed.";
    m_setupWorkPending = false;
    const bool calibrationCommand = m_calibrationCommands.contains(sender());
    // The queues are flushed: sensors left half configured must never start recording.
    dropStartPhase();
    // The run's progress ends here, as a failure, rather than staying open at the share it reached.
    if (m_runTotal > 0)
        NotificationHub::instance()->sendProgressConfig(QCoreApplication::translate("SetupController", FailedText), -1.0);
    m_runTotal = 0;
    // What the kit setup run still had outstanding is dropped by the flush, the failed command with it.
    const bool kitRun = isKitRunInProgress();
    FlushAllMessages();
    if (kitRun)
        revertUnfinishedKits();
    emit setupFailed();
    if (calibrationCommand) {
        qCWarning(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(m_calibrationSerial)
                + " ended: a command of the run failed";
        endMagCalibration();
    }
}

void SetupController::messageAborted(qulonglong DeviceSerial)
{
    AppController::messageAborted(DeviceSerial);
    if (isPeriodicSender())
        return;
    // The calibration run asks for the unplug: its commands dropped then are no failure.
    if (m_calibrationCommands.contains(sender())
        && (m_calibrationState == MagCalSample || m_calibrationState == MagCalStop))
        return;
    qCDebug(vnSetup) << " SetupController, message " << sender() << " aborted.";
    m_setupWorkPending = false;
    emit setupFailed();
}

void SetupController::updateNumberOfMessages()
{
    AppController::updateNumberOfMessages();
    if (m_runTotal <= 0)
        return;
    const double left = double(getNumberOfScheduledMessages());
    // Messages queued after the run started never take its progress back.
    const double progress = qBound(0.0, (double(m_runTotal) - left) / double(m_runTotal), 1.0);
    m_runProgress = qMax(m_runProgress, progress);
    if (m_runProgress >= 1.0)
        m_runTotal = 0;
    NotificationHub::instance()->sendProgressConfig(QCoreApplication::translate("SetupController", ProgressText),
                                                    m_runProgress);
}

void SetupController::onIdle()
{
    qCDebug(vnSetup) << "SetupController is idle";
    if (m_setupWorkPending) {
        m_setupWorkPending = false;
        emit setupDone();
    }
}

// ---- magnetometer calibration run -----------------------------------------------------------------

void SetupController::refuseCalibration(const QString& serialText, const char* reason)
{
    qCWarning(vnSetup).noquote() << "Magnetometer calibration of device \"" + serialText + "\" refused: "
            + QLatin1String(reason);
    emit setupFailed();
}

void SetupController::startMagCalibration(QString deviceToCalibrate)
{
    const quint64 serial = Helper::hexToQuint64(deviceToCalibrate);
    MovisorDevice* device = serial && m_deviceManager ? m_deviceManager->getDeviceBySerial(serial) : nullptr;
    if (!device) {
        refuseCalibration(deviceToCalibrate, "unknown device");
        return;
    }
    if (!device->isOnline()) {
        refuseCalibration(deviceToCalibrate, "device is offline");
        return;
    }
    if (!m_measurementController || !m_uploadController || !m_processorController) {
        refuseCalibration(deviceToCalibrate, "no download or processing available");
        return;
    }
    if (m_calibrationRun) {
        qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(m_calibrationSerial)
                + " ended by a new start";
        endMagCalibration();
    }
    const quint64 id = Helper::randomId64();
    m_measurementController->addMeasurementOnHost(id);
    Measurement* measurement = m_measurementController->getMeasurement(id);
    if (!measurement) {
        refuseCalibration(deviceToCalibrate, "its measurement could not be made");
        return;
    }
    measurement->addDevice(serial);
    m_calibrationMeasurements.insert(id);
    qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(serial)
            + " started in measurement " + Helper::toHex(id);
    m_calibrationRun = new QObject(this);
    m_calibrationDevice = device;
    m_calibrationSerial = serial;
    m_calibrationMeasurementId = id;
    m_calibrationState = MagCalIdle;
    m_calibrationRecording = false;
    m_calibrationRecordOn.clear();
    stepMagCalibrationFSM();
}

void SetupController::announceCalibrationStep(MagnetoCalibration step)
{
    m_calibrationStep = step;
    emit calibrationStep(step);
}

void SetupController::stepMagCalibrationFSM()
{
    if (!m_calibrationRun)
        return;
    MovisorDevice* device = m_calibrationDevice;
    Measurement* measurement = m_measurementController->getMeasurement(m_calibrationMeasurementId);
    if (!device || !measurement) {
        qCWarning(vnSetup) << "Magnetometer calibration ended: its device or measurement is gone";
        endMagCalibration();
        return;
    }
    const MagnetoCalibration state = m_calibrationState;
    announceCalibrationStep(state);
    const quint64 serial = m_calibrationSerial;
    const quint64 id = m_calibrationMeasurementId;
    QObject* run = m_calibrationRun;
    auto step = [this] { stepMagCalibrationFSM(); };
    switch (state) {
    case MagCalIdle:
        collectScheduled(m_calibrationCommands, [&] {
            scheduleMessage(new SetDeviceColor(serial, CalibrationColor));
            scheduleFeature(serial, FEATURE_LED_IDENTIFY, true);
            scheduleMessage(new ResetTracks(serial));
            scheduleMessage(new SetBaseFreq(serial, CalibrationBaseFrequency));
            for (quint16 track : { TrackIds::MPU9250_MAG_X_RAW, TrackIds::MPU9250_MAG_Y_RAW, TrackIds::MPU9250_MAG_Z_RAW })
                scheduleTrack(measurement, serial, track, 0, true, 1);
            scheduleMessage(new SetMeasurementId(serial, id));
            scheduleRecordFeature(serial, true);
            scheduleMessage(new StoreSettings(serial));
            connect(device, &MovisorDevice::deviceRunning, run, step);
            m_calibrationState = MagCalWaitUnplug;
            requestDeviceState(serial);
        });
        break;
    case MagCalWaitUnplug:
        disconnect(device, &MovisorDevice::deviceRunning, run, nullptr);
        connect(device, &MovisorDevice::disconnected, run, step);
        m_calibrationState = MagCalSample;
        break;
    case MagCalSample:
        disconnect(device, &MovisorDevice::disconnected, run, nullptr);
        connect(device, &MovisorDevice::connected, run, step);
        m_calibrationState = MagCalStop;
        break;
    case MagCalStop:
        disconnect(device, &MovisorDevice::connected, run, nullptr);
        connect(device, &MovisorDevice::deviceIdle, run, step);
        m_calibrationState = MagCalUpload;
        collectScheduled(m_calibrationCommands, [&] { scheduleRecordFeature(serial, false); });
        break;
    case MagCalUpload:
        disconnect(device, &MovisorDevice::deviceIdle, run, nullptr);
        // Only the run's own download moves it on; its abort ends the run.
        connect(m_uploadController, &UploadController::uploadDone, run, [this, serial, id](qulonglong s, qulonglong m) {
            if (s == serial && m == id)
                stepMagCalibrationFSM();
        });
        connect(m_uploadController, &UploadController::uploadAborted, run, [this, serial, id](qulonglong s, qulonglong m) {
            if (s != serial || m != id)
                return;
            qCWarning(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(serial)
                    + " ended: its download was aborted";
            endMagCalibration();
        });
        m_calibrationState = MagCalProcess;
        m_uploadController->uploadMeasurement(measurement);
        break;
    case MagCalProcess:
        disconnect(m_uploadController, nullptr, run, nullptr);
        connect(m_processorController, &MeasurementProcessing::allProcessingsFinished, run, step);
        m_calibrationState = MagCalFinished;
        m_processorController->processMeasurement(id, MagnetoCalibrationProcessor);
        break;
    case MagCalFinished:
        scheduleFeature(serial, FEATURE_LED_IDENTIFY, false);
        disconnect(m_processorController, nullptr, run, nullptr);
        device->updateLastCalibration();
        qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(serial) + " finished";
        m_calibrationState = MagCalIdle;
        m_calibrationRun = nullptr;
        run->deleteLater();
        m_calibrationCommands.clear();
        eraseCalibrationMeasurement(id);
        m_calibrationMeasurementId = 0;
        break;
    }
}

void SetupController::scheduleRecordFeature(quint64 serial, bool on)
{
    auto* record = new SetFeature(serial, FEATURE_RECORD, on ? 1 : 0);
    connect(record, &Message::messageDone, m_calibrationRun, [this, on] { m_calibrationRecording = on; });
    if (on)
        m_calibrationRecordOn = record;
    scheduleMessage(record);
}

void SetupController::cancelMagCalibration()
{
    if (!m_calibrationRun)
        return;
    qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(m_calibrationSerial)
            + " cancelled";
    endMagCalibration();
}

void SetupController::endMagCalibration()
{
    if (!m_calibrationRun)
        return;
    QObject* run = m_calibrationRun;
    m_calibrationRun = nullptr;
    for (QObject* source : { static_cast<QObject*>(m_calibrationDevice.data()),
                             static_cast<QObject*>(m_uploadController.data()),
                             static_cast<QObject*>(m_processorController.data()) }) {
        if (source)
            disconnect(source, nullptr, run, nullptr);
    }
    run->deleteLater();
    const quint64 serial = m_calibrationSerial;
    // Commands still queued for the run are not sent any more; one in flight finishes.
    QList<Message*> queued;
    if (MessageList* list = getScheduledMessageList(serial)) {
        for (Message* msg : *list) {
            if (m_calibrationCommands.contains(msg))
                queued << msg;
        }
    }
    m_calibrationCommands.clear();
    for (Message* msg : qAsConst(queued))
        withdrawMessage(msg);
    // The sensor records for the run from the moment its record-on command is written until its
    // record-off command is answered.
    const bool recordOnInFlight = m_calibrationRecordOn && getActiveMessageList(serial)
            && getActiveMessageList(serial)->contains(m_calibrationRecordOn.data());
    stopCalibrationSensor(serial, m_calibrationRecording || recordOnInFlight);
    m_calibrationRecording = false;
    disposeCalibrationMeasurement(m_calibrationState);
    m_calibrationState = MagCalIdle;
    m_calibrationMeasurementId = 0;
    announceCalibrationStep(MagCalIdle);
}

void SetupController::stopCalibrationSensor(quint64 serial, bool recording)
{
    delete m_pendingCalibrationStops.take(serial);
    MovisorDevice* device = m_deviceManager ? m_deviceManager->getDeviceBySerial(serial) : nullptr;
    if (device && !device->isOnline()) {
        qCInfo(vnSetup).noquote() << "Device " + Helper::toHex(serial)
                + " is unplugged: its calibration recording and identify LED are switched off when it is back";
        auto* pending = new QObject(this);
        m_pendingCalibrationStops.insert(serial, pending);
        connect(device, &MovisorDevice::connected, pending, [this, serial, recording] {
            m_pendingCalibrationStops.take(serial)->deleteLater();
            stopCalibrationSensor(serial, recording);
        });
        return;
    }
    if (recording)
        scheduleFeature(serial, FEATURE_RECORD, false);
    scheduleFeature(serial, FEATURE_LED_IDENTIFY, false);
    // The host learns that the recording stopped before anything else is asked of the sensor.
    if (recording)
        requestDeviceState(serial);
}

void SetupController::disposeCalibrationMeasurement(MagnetoCalibration waitingIn)
{
    const quint64 serial = m_calibrationSerial;
    const quint64 id = m_calibrationMeasurementId;
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(id) : nullptr;
    if (!measurement)
        return;
    const bool downloading = waitingIn == MagCalProcess && m_uploadController
            && ((m_uploadController->hasActiveUpload(serial) && m_uploadController->getActiveUpload(serial) == id)
                || m_uploadController->getPendingUploads(serial).contains(id));
    if (downloading) {
        auto ended = [this, serial, id](qulonglong s, qulonglong m) {
            if (s == serial && m == id)
                eraseCalibrationMeasurement(id);
        };
        connect(m_uploadController, &UploadController::uploadDone, measurement, ended);
        connect(m_uploadController, &UploadController::uploadAborted, measurement, ended);
        return;
    }
    if (waitingIn == MagCalFinished && m_processorController) {
        connect(m_processorController, &MeasurementProcessing::allProcessingsFinished, measurement,
                [this, id] { eraseCalibrationMeasurement(id); });
        return;
    }
    eraseCalibrationMeasurement(id);
}

void SetupController::abandonMagCalibration()
{
    if (m_calibrationRun) {
        qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(m_calibrationSerial)
                + " ended by the shutdown";
        delete m_calibrationRun;
        m_calibrationRun = nullptr;
        m_calibrationCommands.clear();
        m_calibrationState = MagCalIdle;
        m_calibrationMeasurementId = 0;
    }
    const QSet<quint64> temporary = m_calibrationMeasurements;
    for (quint64 id : temporary)
        eraseCalibrationMeasurement(id);
}

void SetupController::eraseCalibrationMeasurement(quint64 id)
{
    m_calibrationMeasurements.remove(id);
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(id) : nullptr;
    if (!measurement)
        return;
    // Its connections that waited for the end of its download or processing go with it.
    if (m_uploadController)
        disconnect(m_uploadController, nullptr, measurement, nullptr);
    if (m_processorController)
        disconnect(m_processorController, nullptr, measurement, nullptr);
    for (quint64 serial : measurement->getTrackListSerials())
        measurement->removeDeviceTrackList(serial);
    MeasurementsModel* model = m_measurementController->getMeasurementsModel();
    model->deleteMeasurement(measurement->getMeasurementIdString());
    // One whose files could not all be erased stays listed, and so stays alive.
    if (!model->findById(id))
        measurement->deleteLater();
}
