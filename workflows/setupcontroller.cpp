#include "setupcontroller.h"

#include "devicefeatures.h"
#include "devicemanager.h"
#include "helper.h"
#include "kit.h"
#include "kitmodel.h"
#include "logcategories.h"
#include "measurement.h"
#include "messages/settingcommands.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "trackids.h"

#include <QCoreApplication>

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
    requestDeviceState(DeviceSerial);
    requestDeviceFirmware(DeviceSerial);
}

void SetupController::scheduleFeature(quint64 serial, int feature, bool on)
{
    scheduleMessage(new SetFeature(serial, quint8(feature), on ? 1 : 0));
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

void SetupController::queryConnectableDevices()
{
    if (!m_deviceManager)
        return;
    const bool brandel = Helper::instance().getSetting(QStringLiteral("selectedApp")).toInt() == kBrandelEdition;
    for (quint64 serial : serialsOf(m_deviceManager->getConnectableDevices())) {
        requestDeviceState(serial);
        if (brandel)
            requestDecaConfig(serial);
    }
}

void SetupController::refreshDeviceStates()
{
    // The messages that the query adds to the sensors' queues are the periodic ones.
    QSet<Message*> before;
    for (const MessageList* list : qAsConst(sharedMessageLists()->scheduledMessageLists()))
        for (Message* msg : *list)
            before.insert(msg);
    queryConnectableDevices();
    for (const MessageList* list : qAsConst(sharedMessageLists()->scheduledMessageLists())) {
        for (Message* msg : *list) {
            if (before.contains(msg) || msg->getOwner() != this || m_periodicQueries.contains(msg))
                continue;
            m_periodicQueries.insert(msg);
            connect(msg, &QObject::destroyed, this, [this, msg] { m_periodicQueries.remove(msg); });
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
    for (quint64 serial : kit->getDeviceSerials()) {
        auto* identify = new SetFeature(serial, FEATURE_LED_IDENTIFY, enabled ? 1 : 0);
        if (!sendMessage(identify))
            delete identify;
    }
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

void SetupController::stopSOLKAKit(Kit* kit)
{
    if (!kit)
        return;
    qCDebug(vnSetup).noquote() << "Stop requested for kit " + kit->getKitIdString();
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
    m_runTotal = 0;
    FlushAllMessages();
    emit setupFailed();
}

void SetupController::messageAborted(qulonglong DeviceSerial)
{
    AppController::messageAborted(DeviceSerial);
    if (isPeriodicSender())
        return;
    qCDebug(vnSetup) << " SetupController, message " << sender() << " aborted.";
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
}
