/*
 * Configures the foot sensors of a measurement's kits and then records with them. setupTalo checks
 * the kits, fills in the measurement's data and calls setupTaloDevice for each serial, which
 * queues that sensor's commands. The measurement then waits in m_runMeasurement until isIdle calls
 * startTalo, which takes it back, writes the record switch to each sensor and saves.
 * dropStartPhase cancels the wait.
 */
#include "setupcontrollertalo.h"

#include "devicefeatures.h"
#include "helper.h"
#include "kitsofmeasurement.h"
#include "logcategories.h"
#include "measurement.h"
#include "messages/settingcommands.h"
#include "talokit.h"
#include "trackids.h"

namespace {

// The three axes of each raw motion sensor with their down-sampling.
constexpr struct {
    // The X axis; Y and Z are reached by adding 1 and 2, so the three ids must be consecutive.
    quint16 firstTrack;
    // Divides BaseFrequency: 1000 / 5 puts the magnetometer at 200 a second, while a divisor of 1
    // keeps the others at 1000.
    quint16 downSampling;
} kRawTracks[] = {
    { TrackIds::MPU9250_ACC_X_RAW, 1 },
    { TrackIds::MPU9250_GYR_X_RAW, 1 },
    { TrackIds::MPU9250_MAG_X_RAW, 5 },
};

constexpr quint16 kGroundContactTracks[] = { TrackIds::DSP_GROUND_CONTACT_TIME, TrackIds::DSP_GROUND_CONTACT_TIME_TIME,
                                             TrackIds::DSP_GROUND_CONTACT_STATE };

constexpr quint8 kRawConfig = 4;
constexpr quint8 kGroundContactConfig = 0;

}

SetupControllerTalo::SetupControllerTalo(MessageScheduler* scheduler, MeasurementController* measurementController,
                                         QObject* parent)
    : SetupController(scheduler, measurementController, parent)
{
}

void SetupControllerTalo::setupTalo(Measurement* measurement, QString runNumber, QString runDescription, bool rawData)
{
    if (!measurement) {
        qCCritical(vnSetup) << "Talo setup refused: no measurement";
        emit setupFailed();
        return;
    }
    qCDebug(vnSetup) << " Run setup for Talo Measurement " << measurement;
    const QList<TaloKit*> kits = kitsOfMeasurement<TaloKit>(*measurement);
    // Counted before anything is changed, so that a refusal leaves the measurement as it was. A
    // kit without sensors is only logged: one empty kit beside one with both feet gives 2, and the
    // setup goes on.
    int sensors = 0;
    for (const TaloKit* kit : kits) {
        const int count = kit->getDeviceSerials().size();
        if (count == 0)
            qCWarning(vnSetup).noquote() << "Talo kit " + kit->getKitIdString() + " names no sensor, skipped";
        sensors += count;
    }
    if (sensors == 0) {
        qCCritical(vnSetup).noquote() << "Talo setup refused: measurement " + measurement->getMeasurementIdString()
                        + " holds no kit with a foot sensor";
        emit setupFailed();
        return;
    }
    measurement->setMeasurementType(MeasurementType);
    measurement->setSamplingRate(SamplingRate);
    measurement->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_NUMBER), runNumber);
    measurement->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_DESCRIPTION), runDescription);
    for (TaloKit* kit : kits) {
        for (quint64 serial : kit->getDeviceSerials())
            setupTaloDevice(measurement, kit, serial, rawData);
    }
    // One start however many sensors: the connection is unique.
    connect(this, &AppController::isIdle, this, &SetupControllerTalo::startTalo, Qt::UniqueConnection);
    m_runMeasurement = measurement;
}

void SetupControllerTalo::setupTaloDevice(Measurement* measurement, TaloKit* kit, quint64 serial, bool rawData)
{
    // The method is public and can be called without setupTalo's checks. A refusal here is logged
    // without setupFailed, and setupTalo's loop goes on with the next sensor.
    if (!measurement || !kit || serial == 0) {
        qCCritical(vnSetup) << "Talo sensor setup refused: no measurement, kit or serial";
        return;
    }
    // A serial that matches neither foot gets no colour command but still gets the rest of the
    // setup.
    if (serial == kit->getLeftSerial())
        scheduleMessage(new SetDeviceColor(serial, LeftColour));
    else if (serial == kit->getRightSerial())
        scheduleMessage(new SetDeviceColor(serial, RightColour));
    qCDebug(vnSetup).noquote() << "about to setup Talo device " + Helper::toHex(serial);
    scheduleMessage(new SetFeatures(serial, FeatureWord));
    scheduleMessage(new ResetTracks(serial));
    scheduleMessage(new SetMeasurementId(serial, measurement->getId()));
    scheduleMessage(new SetBaseFreq(serial, BaseFrequency));
    scheduleMessage(new SetIdleOffTime(serial, IdleOffTime));
    measurement->addDevice(serial);
    for (const auto& raw : kRawTracks) {
        for (quint16 axis = 0; axis < 3; ++axis)
            scheduleTrack(measurement, serial, quint16(raw.firstTrack + axis), raw.downSampling, rawData, kRawConfig);
    }
    // Visible whatever rawData is; with the nine raw axes above, each sensor has twelve tracks
    // configured.
    for (quint16 track : kGroundContactTracks)
        scheduleTrack(measurement, serial, track, 1, true, kGroundContactConfig);
    // Must stay last, so that the store follows all the settings above. The record switch is not
    // among them, as startTalo writes it later.
    scheduleMessage(new StoreSettings(serial));
}

void SetupControllerTalo::startTalo()
{
    const QPointer<Measurement> measurement = takeStartPhase();
    if (!measurement)
        return;
    for (const TaloKit* kit : kitsOfMeasurement<TaloKit>(*measurement)) {
        for (quint64 serial : kit->getDeviceSerials()) {
            // Written ahead of the queues, so that no sensor's start waits behind queued commands.
            // An offline sensor is logged and the loop goes on.
            if (!sendFeatureNow(serial, FEATURE_RECORD, true))
                qCWarning(vnSetup).noquote() << "Talo sensor " + Helper::toHex(serial) + " is offline, not started";
        }
    }
    // Delayed, so that the states are read after the switches have been written.
    requestAllDeviceState(StartStateQueryDelayMs);
    measurement->saveToDisk();
}

void SetupControllerTalo::dropStartPhase()
{
    // Ends the wait for isIdle before the base forgets the measurement; the next setupTalo
    // connects it again.
    disconnect(this, &AppController::isIdle, this, &SetupControllerTalo::startTalo);
    SetupController::dropStartPhase();
}
