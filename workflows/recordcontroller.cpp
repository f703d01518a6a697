/*
 * Starts and stops recording on the online sensors and tells the screens how it went. A start
 * schedules a new measurement id, then a record-on command and a state request per sensor; a stop
 * notes the stop time and sends record-off. Success is not taken from the command's answer but
 * from the sensor's state, which followDeviceState leads to gotDeviceState, while failed commands
 * end in reportFailure. The id of the last measurement started connects a later stop with its
 * recording.
 */
#include "recordcontroller.h"

#include "devicefeatures.h"
#include "devicemanager.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "messages/settingcommands.h"
#include "notificationhub.h"

#include <QDateTime>
#include <QTimer>

RecordController::RecordController(MessageScheduler* scheduler, MeasurementController* measurementController,
                                   QObject* parent)
    : AppController(scheduler, measurementController, parent)
{
}

// A serial without a device record counts as not running, and an empty list gives false. The
// device manager is not checked here, so serials may be passed only when there is one;
// startRecording passes an empty list otherwise.
bool RecordController::isAnySensorRunning(const QList<quint64>& serials) const
{
    for (quint64 serial : serials) {
        MovisorDevice* device = m_deviceManager->getDeviceBySerial(serial);
        if (device && device->getDeviceState() == MovisorDevice::STATE_RUNNING)
            return true;
    }
    return false;
}

void RecordController::startRecording()
{
    const QList<quint64> serials = m_deviceManager ? m_deviceManager->getOnlineSerials() : QList<quint64>();
    NotificationHub* hub = NotificationHub::instance();
    if (isAnySensorRunning(serials)) {
        qCWarning(vnSetup) << "Recording not started: a connected sensor is already recording";
        hub->sendProgressRecord(tr("A connected sensor is already recording, please stop it first."),
                                NotificationHub::FailedProgress);
        return;
    }
    // Scheduled before the record commands below, so that each sensor is given the new id first.
    // messageFailed relies on this order.
    const quint64 id = scheduleSetMeasurementId();
    m_lastMeasurementId = id;
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(id) : nullptr;
    // The recording starts now: its page tells how long it runs, and its samples' times count from here.
    // It is named by it, as a recording with kits is, until the user names it on its page.
    if (measurement) {
        const QDateTime now = QDateTime::currentDateTime();
        measurement->setStartTime(now);
        if (measurement->getLabel().isEmpty())
            measurement->setLabel(tr("Recording %1").arg(now.toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
    }
    // Sent after the start time and the label are set, so listeners can read both; the sensors are
    // added only afterwards.
    emit generatedNewMeasurement(id);
    if (!measurement)
        qCWarning(vnSetup).noquote() << "New measurement" << Helper::toHex(id) << "is not on the host";
    // The sensors are started even when the measurement is not on the host; only the host's own
    // notes on them are left out then.
    for (quint64 serial : serials) {
        if (measurement) {
            measurement->addDevice(serial);
            if (MovisorDevice* device = m_deviceManager->getDeviceBySerial(serial))
                measurement->appendMeasurementTrackId(device->getBtIdentification());
        }
        hub->sendProgressRecord(tr("Start recording "), 0.1);
        qCDebug(vnSetup).noquote() << "Start recording on sensor:" << Helper::toHex(serial);
        // Connected before the command is scheduled, so that no report of the sensor running is
        // missed.
        followDeviceState(serial);
        auto* record = new SetFeature(serial, FEATURE_RECORD, 1);
        // A weak pointer: it turns null once the message is deleted, so an old entry can stay
        // until the next start replaces it.
        m_starts.insert(serial, record);
        scheduleMessage(record);
        requestDeviceState(serial);
    }
    // Saved once after the loop, when all sensors and track ids are in.
    if (measurement)
        measurement->saveToDisk();
}

void RecordController::stopRecording()
{
    const QList<quint64> serials = m_deviceManager ? m_deviceManager->getOnlineSerials() : QList<quint64>();
    // The stop time is the moment the commands are sent, not the moment the sensors answer.
    markStopped(serials);
    for (quint64 serial : serials) {
        NotificationHub::instance()->sendProgressRecord(tr("Stop recording "), 0.1);
        followDeviceState(serial);
        auto* stop = new SetFeature(serial, FEATURE_RECORD, 0);
        // A sensor that was idle already changes no state: its answered stop is its end.
        connect(stop, &Message::messageDone, this, [this, serial] { reportIfIdle(serial); });
        // What the stop drops from the sensor's queue was given up on purpose: no failure.
        m_droppingForStop = true;
        // The flag covers only what is aborted before this call returns; an abort at another time
        // is still reported as a failure.
        scheduleMessage(stop, true);
        m_droppingForStop = false;
    }
    // With this controller as the timer's context, the call is dropped if the controller is
    // deleted within the delay.
    QTimer::singleShot(StateRereadDelayMs, this, &RecordController::updateDevicesState);
}

void RecordController::markStopped(const QList<quint64>& serials)
{
    // An id of 0 means that no recording has been started by this controller yet.
    Measurement* measurement = m_measurementController && m_lastMeasurementId != 0
            ? m_measurementController->getMeasurement(m_lastMeasurementId) : nullptr;
    if (!measurement || !measurement->getStartTime().isValid())
        return;
    // One sensor of the recording among the serials is enough; a stop sent only to other sensors,
    // or to none, leaves the measurement as it is.
    bool takesPart = false;
    for (quint64 serial : serials)
        takesPart = takesPart || measurement->getDeviceSerials().contains(serial);
    // A stop already taken after the start stays.
    const QDateTime now = QDateTime::currentDateTime();
    // With a start at 10:00 and a stop at 10:20, another stop at 10:25 keeps 10:20. A stop time of
    // 09:50, before the start, or of 11:00, still ahead, is replaced by the current time.
    const QDateTime stop = measurement->getStopTime();
    if (!takesPart || (stop.isValid() && stop > measurement->getStartTime() && stop <= now))
        return;
    measurement->setStopTime(now);
}

void RecordController::noteStopSent(const QString& deviceSerial)
{
    if (deviceSerial.isEmpty()) {
        markStopped(m_deviceManager ? m_deviceManager->getOnlineSerials() : QList<quint64>());
        return;
    }
    bool ok = false;
    // Read as base 16, so "1A" is serial 26. Text that is not a hexadecimal number or exceeds 64
    // bits leaves ok false, and nothing is marked.
    const quint64 serial = deviceSerial.toULongLong(&ok, 16);
    if (ok)
        markStopped({ serial });
}

void RecordController::updateDevicesState()
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials())
        requestDeviceState(serial);
}

void RecordController::gotDeviceState(qulonglong devserial, MovisorDevice::DeviceState state)
{
    NotificationHub* hub = NotificationHub::instance();
    // Running and idle complete the progress that a start or stop opened at 0.1; another state
    // reports nothing.
    if (state == MovisorDevice::STATE_RUNNING) {
        hub->sendProgressRecord(tr("Device: ") + Helper::toHex(devserial) + tr(" is sampling."), 1.0);
        emit recordingStarted(devserial);
    } else if (state == MovisorDevice::STATE_IDLE) {
        hub->sendProgressRecord(tr("Device: ") + Helper::toHex(devserial) + tr(" is stopped."), 1.0);
        emit recordingStopped(devserial);
    }
}

void RecordController::messageFailed(const Message* msg)
{
    AppController::messageFailed(msg);
    const quint64 serial = msg->getDeviceSerial();
    // A sensor that did not take the new measurement id must not record under its old one.
    if (qobject_cast<const SetMeasurementId*>(msg)) {
        // take also removes the entry, so a record command is withdrawn at most once. The result
        // is null both when none was noted and when the message is already deleted.
        if (Message* record = m_starts.take(serial)) {
            qCWarning(vnSetup).noquote() << "Recording not started on sensor " + Helper::toHex(serial)
                    + ": it did not take the new measurement id";
            withdrawMessage(record);
        }
    }
    reportFailure(serial);
}

void RecordController::messageAborted(const Message* msg)
{
    AppController::messageAborted(msg);
    // The flag is set while stopRecording clears a sensor's queue, so those aborts do not show the
    // stop as failed.
    if (!m_droppingForStop)
        reportFailure(msg->getDeviceSerial());
}

void RecordController::reportFailure(quint64 serial)
{
    // Ends the start's or stop's progress, which this sensor's state would otherwise have ended.
    NotificationHub::instance()->sendProgressRecord(
            tr("Device: ") + Helper::toHex(serial) + tr(" did not take a recording command."), NotificationHub::FailedProgress);
    emit recordingActionFailed(serial);
}

// Runs when the stop command is done. If the record still says running, nothing is reported here
// and the later deviceIdle signal announces the end.
void RecordController::reportIfIdle(quint64 serial)
{
    MovisorDevice* device = m_deviceManager ? m_deviceManager->getDeviceBySerial(serial) : nullptr;
    if (device && device->getDeviceState() == MovisorDevice::STATE_IDLE)
        gotDeviceState(serial, MovisorDevice::STATE_IDLE);
}

void RecordController::followDeviceState(quint64 serial)
{
    MovisorDevice* device = m_deviceManager ? m_deviceManager->getDeviceBySerial(serial) : nullptr;
    // A second connection to the same record would report each change twice. The record is
    // compared and not just the serial, so a new record for a known serial is connected as well; a
    // deleted one reads as null here.
    if (!device || m_followed.value(serial) == device)
        return;
    m_followed.insert(serial, device);
    connect(device, &MovisorDevice::deviceRunning, this,
            [this, serial] { gotDeviceState(serial, MovisorDevice::STATE_RUNNING); });
    connect(device, &MovisorDevice::deviceIdle, this, [this, serial] { gotDeviceState(serial, MovisorDevice::STATE_IDLE); });
}
