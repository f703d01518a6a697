/*
 * Drives one sensor through recording, download and processing as a state machine moved on by
 * events. m_state names the step that the next event will run: stepFsm copies it, announces it,
 * does that work, connects the event to wait for and moves m_state on. Those connections have
 * m_run as receiver, and a null m_run turns a late step into a no-op. A completed run erases its
 * measurement directly; a cancel, a failed command or an aborted download goes through end(),
 * which also stops the sensor and may leave the erasing until a download or processing has ended.
 */
#include "magnetocalibrationrun.h"

#include "devicefeatures.h"
#include "devicemanager.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementprocessing.h"
#include "measurementsmodel.h"
#include "messages/settingcommands.h"
#include "movisordevice.h"
#include "trackids.h"
#include "uploadcontroller.h"

MagnetoCalibrationRun::MagnetoCalibrationRun(SetupController* controller)
    : m_controller(controller)
{
}

// Matches by message id rather than by pointer, so the set holds nothing that dangles once a
// message is deleted. A null message gives false.
bool MagnetoCalibrationRun::isCommand(const Message* msg) const
{
    return msg && m_commands.contains(msg->getId());
}

// In MagCalSample the run waits for the sensor to be unplugged, in MagCalStop for it to come back.
// Losing the link belongs to the procedure only between those two points, so the other states give
// false.
bool MagnetoCalibrationRun::expectsAbort(const Message* msg) const
{
    return isCommand(msg) && (m_state == SetupController::MagCalSample || m_state == SetupController::MagCalStop);
}

// Changes no member, so a start refused by the checks made before the old run is ended leaves that
// run going.
void MagnetoCalibrationRun::refuse(const QString& serialText, const char* reason)
{
    qCWarning(vnSetup).noquote() << "Magnetometer calibration of device \"" + serialText + "\" refused: "
            + QLatin1String(reason);
    emit refused();
}

void MagnetoCalibrationRun::start(const QString& serialText)
{
    const quint64 serial = Helper::hexToQuint64(serialText);
    DeviceManager* devices = m_controller->getDeviceManager();
    MeasurementController* measurements = m_controller->getMeasurementController();
    // A serial of 0 skips the lookup and is refused as an unknown device.
    MovisorDevice* device = serial && devices ? devices->getDeviceBySerial(serial) : nullptr;
    if (!device) {
        refuse(serialText, "unknown device");
        return;
    }
    if (!device->isOnline()) {
        refuse(serialText, "device is offline");
        return;
    }
    // stepFsm uses these three without a null check, so a run must not begin without them.
    if (!measurements || !m_controller->getUploadController() || !m_controller->getProcessorController()) {
        refuse(serialText, "no download or processing available");
        return;
    }
    if (m_run) {
        qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(m_serial)
                + " ended by a new start";
        end();
    }
    const quint64 id = Helper::randomId64();
    measurements->addMeasurementOnHost(id);
    Measurement* measurement = measurements->getMeasurement(id);
    if (!measurement) {
        refuse(serialText, "its measurement could not be made");
        return;
    }
    measurement->addDevice(serial);
    // Kept here until erased, so that abandon() still finds the measurement after its run is over.
    m_measurements.insert(id);
    qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(serial)
            + " started in measurement " + Helper::toHex(id);
    // A new context object per run: connections left from an earlier run have another receiver and
    // cannot step this one.
    m_run = new QObject(this);
    m_device = device;
    m_serial = serial;
    m_measurementId = id;
    // Idle is both the resting state and the first working step; m_run, not m_state, tells whether
    // a run is under way.
    m_state = SetupController::MagCalIdle;
    m_recording = false;
    m_recordOn.clear();
    stepFsm();
}

// The step is stored before the signal goes out, so a slot that calls step() reads the new value.
void MagnetoCalibrationRun::announce(Step step)
{
    m_step = step;
    emit stepAnnounced(step);
}

// Runs the scheduling and adds the ids of the messages it queued to m_commands. Whatever is
// scheduled outside this wrapper is not a command of the run, and its failure does not end the
// run.
void MagnetoCalibrationRun::scheduleCommands(const std::function<void()>& schedule)
{
    for (const Message* msg : m_controller->collectScheduled(schedule))
        m_commands.insert(msg->getId());
}

void MagnetoCalibrationRun::stepFsm()
{
    if (!m_run)
        return;
    // The QPointer turns null when the device object is deleted, which ends the run below instead
    // of using a dead pointer.
    MovisorDevice* device = m_device;
    Measurement* measurement = m_controller->getMeasurementController()->getMeasurement(m_measurementId);
    if (!device || !measurement) {
        qCWarning(vnSetup) << "Magnetometer calibration ended: its device or measurement is gone";
        end();
        return;
    }
    UploadController* upload = m_controller->getUploadController();
    MeasurementProcessing* processing = m_controller->getProcessorController();
    // Copied because the cases overwrite m_state with the step to run next.
    const Step state = m_state;
    announce(state);
    const quint64 serial = m_serial;
    const quint64 id = m_measurementId;
    QObject* run = m_run;
    auto step = [this] { stepFsm(); };
    switch (state) {
    case SetupController::MagCalIdle:
        scheduleCommands([&] {
            m_controller->scheduleMessage(new SetDeviceColor(serial, SetupController::CalibrationColor));
            m_controller->scheduleFeature(serial, FEATURE_LED_IDENTIFY, true);
            m_controller->scheduleMessage(new ResetTracks(serial));
            m_controller->scheduleMessage(new SetBaseFreq(serial, SetupController::CalibrationBaseFrequency));
            for (quint16 track : { TrackIds::MPU9250_MAG_X_RAW, TrackIds::MPU9250_MAG_Y_RAW, TrackIds::MPU9250_MAG_Z_RAW })
                m_controller->scheduleTrack(measurement, serial, track, 0, true, 1);
            // The sensor gets the id of the temporary measurement before the record-on command is
            // queued.
            m_controller->scheduleMessage(new SetMeasurementId(serial, id));
            scheduleRecordFeature(serial, true);
            m_controller->scheduleMessage(new StoreSettings(serial));
            // Connected, and the state moved on, before the device state is requested, so the
            // answer cannot arrive unheard.
            connect(device, &MovisorDevice::deviceRunning, run, step);
            m_state = SetupController::MagCalWaitUnplug;
            m_controller->requestDeviceState(serial);
        });
        break;
    case SetupController::MagCalWaitUnplug:
        // Each waiting step first drops the connection that woke it; a repeated event would
        // otherwise push the run one step too far.
        disconnect(device, &MovisorDevice::deviceRunning, run, nullptr);
        connect(device, &MovisorDevice::disconnected, run, step);
        m_state = SetupController::MagCalSample;
        break;
    case SetupController::MagCalSample:
        disconnect(device, &MovisorDevice::disconnected, run, nullptr);
        // Being plugged in again is what leads to the record-off command.
        connect(device, &MovisorDevice::connected, run, step);
        m_state = SetupController::MagCalStop;
        break;
    case SetupController::MagCalStop:
        disconnect(device, &MovisorDevice::connected, run, nullptr);
        // Idle tells that the recording has ended, and only then does the download start.
        connect(device, &MovisorDevice::deviceIdle, run, step);
        m_state = SetupController::MagCalUpload;
        scheduleCommands([&] { scheduleRecordFeature(serial, false); });
        break;
    case SetupController::MagCalUpload:
        disconnect(device, &MovisorDevice::deviceIdle, run, nullptr);
        // Only the run's own download moves it on; its abort ends the run.
        connect(upload, &UploadController::uploadDone, run, [this, serial, id](qulonglong s, qulonglong m) {
            if (s == serial && m == id)
                stepFsm();
        });
        connect(upload, &UploadController::uploadAborted, run, [this, serial, id](qulonglong s, qulonglong m) {
            if (s != serial || m != id)
                return;
            qCWarning(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(serial)
                    + " ended: its download was aborted";
            end();
        });
        // Set before the upload is asked for, so even a signal sent from inside that call would
        // find the right next step.
        m_state = SetupController::MagCalProcess;
        upload->uploadMeasurement(measurement);
        break;
    case SetupController::MagCalProcess:
        // Drops the done and the aborted connection together; from here the upload can neither
        // step nor end the run.
        disconnect(upload, nullptr, run, nullptr);
        // The signal carries no measurement id, so the run waits until all processings have
        // finished, not just its own.
        connect(processing, &MeasurementProcessing::allProcessingsFinished, run, step);
        m_state = SetupController::MagCalFinished;
        processing->processMeasurement(id, SetupController::MagnetoCalibrationProcessor);
        break;
    case SetupController::MagCalFinished:
        // Scheduled outside scheduleCommands on purpose: the run is complete, and a failure of
        // this command must not end it as failed.
        m_controller->scheduleFeature(serial, FEATURE_LED_IDENTIFY, false);
        disconnect(processing, nullptr, run, nullptr);
        device->updateLastCalibration();
        qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(serial) + " finished";
        m_state = SetupController::MagCalIdle;
        m_run = nullptr;
        // Deleted later because this step is running in a slot whose context is that very object.
        run->deleteLater();
        m_commands.clear();
        eraseMeasurement(id);
        m_measurementId = 0;
        break;
    }
}

void MagnetoCalibrationRun::scheduleRecordFeature(quint64 serial, bool on)
{
    auto* record = new SetFeature(serial, FEATURE_RECORD, on ? 1 : 0);
    // With m_run as context, an answer that comes after the object is deleted no longer touches
    // m_recording.
    connect(record, &Message::messageDone, m_run, [this, on] { m_recording = on; });
    // Only the record-on command is remembered; end() looks for it among the messages in flight.
    if (on)
        m_recordOn = record;
    m_controller->scheduleMessage(record);
}

void MagnetoCalibrationRun::cancel()
{
    if (!m_run)
        return;
    qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(m_serial) + " cancelled";
    end();
}

void MagnetoCalibrationRun::endAfterFailure()
{
    qCWarning(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(m_serial)
            + " ended: a command of the run failed";
    end();
}

// The order matters: m_run is cleared first so that nested calls return at once, the queue is
// emptied before the stop commands are added, and m_state is reset only after disposeMeasurement
// has read it.
void MagnetoCalibrationRun::end()
{
    if (!m_run)
        return;
    QObject* run = m_run;
    m_run = nullptr;
    for (QObject* source : { static_cast<QObject*>(m_device.data()),
                             static_cast<QObject*>(m_controller->getUploadController()),
                             static_cast<QObject*>(m_controller->getProcessorController()) }) {
        // Cut now, since run lives on until the event loop deletes it and could still receive
        // events until then.
        if (source)
            disconnect(source, nullptr, run, nullptr);
    }
    run->deleteLater();
    const quint64 serial = m_serial;
    // Commands still queued for the run are not sent any more; one in flight finishes.
    QList<Message*> queued;
    // Collected first and withdrawn afterwards, so that a withdrawal cannot change the list being
    // walked.
    if (MessageList* list = m_controller->getScheduledMessageList(serial)) {
        for (Message* msg : *list) {
            if (isCommand(msg))
                queued << msg;
        }
    }
    // Cleared before the withdrawals, so that isCommand no longer claims the withdrawn messages as
    // commands of a run.
    m_commands.clear();
    for (Message* msg : qAsConst(queued))
        m_controller->withdrawMessage(msg);
    // The sensor records for the run from the moment its record-on command is written until its
    // record-off command is answered.
    MessageList* active = m_controller->getActiveMessageList(serial);
    // A record-on command still queued was withdrawn above and needs no record-off. One in flight
    // counts as recording although m_recording is still false. If a queued record-off was
    // withdrawn, m_recording is still true and stopSensor sends a new one.
    const bool recordOnInFlight = m_recordOn && active && active->contains(m_recordOn.data());
    stopSensor(serial, m_recording || recordOnInFlight);
    m_recording = false;
    disposeMeasurement(m_state);
    m_state = SetupController::MagCalIdle;
    m_measurementId = 0;
    announce(SetupController::MagCalIdle);
}

void MagnetoCalibrationRun::stopSensor(quint64 serial, bool recording)
{
    // One pending stop per sensor: a newer one replaces the older, whose connection goes with its
    // context. Without an entry take() gives null, and deleting that does nothing.
    delete m_pendingStops.take(serial);
    DeviceManager* devices = m_controller->getDeviceManager();
    MovisorDevice* device = devices ? devices->getDeviceBySerial(serial) : nullptr;
    if (device && !device->isOnline()) {
        qCInfo(vnSetup).noquote() << "Device " + Helper::toHex(serial)
                + " is unplugged: its calibration recording and identify LED are switched off when it is back";
        auto* pending = new QObject(this);
        m_pendingStops.insert(serial, pending);
        connect(device, &MovisorDevice::connected, pending, [this, serial, recording] {
            // Taken out of the hash before stopSensor runs again; its own delete would otherwise
            // destroy the context of the lambda being executed.
            m_pendingStops.take(serial)->deleteLater();
            stopSensor(serial, recording);
        });
        return;
    }
    if (recording)
        m_controller->scheduleFeature(serial, FEATURE_RECORD, false);
    m_controller->scheduleFeature(serial, FEATURE_LED_IDENTIFY, false);
    // The host learns that the recording stopped before anything else is asked of the sensor.
    if (recording)
        m_controller->requestDeviceState(serial);
}

// waitingIn is the step the ended run would have run next: MagCalProcess means it waited for the
// download, MagCalFinished for the processing. In other states, or when the download is neither
// active nor pending, the measurement is erased at once.
void MagnetoCalibrationRun::disposeMeasurement(Step waitingIn)
{
    const quint64 serial = m_serial;
    const quint64 id = m_measurementId;
    MeasurementController* measurements = m_controller->getMeasurementController();
    Measurement* measurement = measurements ? measurements->getMeasurement(id) : nullptr;
    if (!measurement)
        return;
    UploadController* upload = m_controller->getUploadController();
    MeasurementProcessing* processing = m_controller->getProcessorController();
    const bool downloading = waitingIn == SetupController::MagCalProcess && upload
            && ((upload->hasActiveUpload(serial) && upload->getActiveUpload(serial) == id)
                || upload->getPendingUploads(serial).contains(id));
    if (downloading) {
        auto ended = [this, serial, id](qulonglong s, qulonglong m) {
            if (s == serial && m == id)
                eraseMeasurement(id);
        };
        // The measurement is the context here because the run's object is about to go;
        // eraseMeasurement cuts these connections again.
        connect(upload, &UploadController::uploadDone, measurement, ended);
        connect(upload, &UploadController::uploadAborted, measurement, ended);
        return;
    }
    if (waitingIn == SetupController::MagCalFinished && processing) {
        connect(processing, &MeasurementProcessing::allProcessingsFinished, measurement,
                [this, id] { eraseMeasurement(id); });
        return;
    }
    eraseMeasurement(id);
}

// Sends nothing to the sensor and announces no step, unlike end().
void MagnetoCalibrationRun::abandon()
{
    if (m_run) {
        qCInfo(vnSetup).noquote() << "Magnetometer calibration of device " + Helper::toHex(m_serial)
                + " ended by the shutdown";
        // Deleted at once rather than later, so its connections are gone before the erasing below.
        delete m_run;
        m_run = nullptr;
        m_commands.clear();
        m_state = SetupController::MagCalIdle;
        m_measurementId = 0;
    }
    // A copy, since eraseMeasurement removes ids from m_measurements during the loop.
    const QSet<quint64> temporary = m_measurements;
    for (quint64 id : temporary)
        eraseMeasurement(id);
}

// Can be called again for the same id: once the measurement is gone, only the id is removed.
void MagnetoCalibrationRun::eraseMeasurement(quint64 id)
{
    m_measurements.remove(id);
    MeasurementController* measurements = m_controller->getMeasurementController();
    Measurement* measurement = measurements ? measurements->getMeasurement(id) : nullptr;
    if (!measurement)
        return;
    // Its connections that waited for the end of its download or processing go with it, and so
    // does a download of it still queued or running: the delete is refused while one is.
    if (UploadController* upload = m_controller->getUploadController()) {
        // Must come before the cancel, whose abort signal could otherwise call eraseMeasurement
        // again for the same id.
        disconnect(upload, nullptr, measurement, nullptr);
        upload->cancelUploadsOf(id);
    }
    if (MeasurementProcessing* processing = m_controller->getProcessorController())
        disconnect(processing, nullptr, measurement, nullptr);
    for (quint64 serial : measurement->getTrackListSerials())
        measurement->removeDeviceTrackList(serial);
    MeasurementsModel* model = measurements->getMeasurementsModel();
    model->deleteMeasurement(measurement->getMeasurementIdString());
    // One whose files could not all be erased stays listed, and so stays alive.
    if (!model->findById(id))
        measurement->deleteLater();
}
