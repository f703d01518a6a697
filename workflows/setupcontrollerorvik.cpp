/*
 * Sets up every connectable sensor for one measurement in two phases. setupOrvik turns the
 * screen's options into a sampling plan and a feature word, queues the commands sensor by sensor,
 * gives the measurement a copy of a newly built kit and leaves the measurement in
 * m_runMeasurement. Once the queues have drained, isIdle calls startOrvik, which takes that
 * measurement back and finds the sensors through its kits, so it reaches only sensors whose kit
 * was copied. dropStartPhase cancels a start that still waits.
 */
#include "setupcontrollerorvik.h"

#include "devicefeatures.h"
#include "devicemanager.h"
#include "helper.h"
#include "kitsofmeasurement.h"
#include "logcategories.h"
#include "measurement.h"
#include "messages/settingcommands.h"
#include "movisordevice.h"
#include "orvikkit.h"
#include "trackids.h"

#include <QDateTime>

namespace {

// The sensor's own bits taken over: idle shutdown and Bluetooth.
constexpr quint64 kKeptFeatures = 0x00080002;
constexpr quint64 kChargeAnimation = 0x40000000;
constexpr quint64 kStatusLeds = 0x00007800;
constexpr quint64 kSyncOnStart = 0x20000000;
constexpr quint16 kQuaternionBase = 200;
// Below this frequency the sensor samples at it and down-samples.
constexpr int kLowestBase = 20;

// How a sensor samples for a chosen frequency and options.
struct Sampling {
    quint16 base = 0;
    // Divides the base for the accelerometer and gyroscope; stays 0 when they run at the base
    // itself.
    quint16 motionDownSampling = 0;
    quint16 magDownSampling = 0;
    quint8 configIndex = 0;
};

// Quaternions override both the requested frequency and the sensitivity, with 9x ahead of 6x when
// both are on. The caller must rule out a frequency of 0, which would divide by zero below.
Sampling samplingFor(int frequency, bool use6xQuats, bool use9xQuats, bool highSensitivity)
{
    if (use9xQuats)
        return { kQuaternionBase, 0, 0, 5 };
    if (use6xQuats)
        return { kQuaternionBase, 0, 0, 3 };
    Sampling sampling;
    sampling.base = quint16(qMax(frequency, kLowestBase));
    // At 5 the base is 20 and the motion tracks are divided by 20 / 5 = 4. Above 100 the
    // magnetometer's divisor is rounded up, which keeps it at 100 or less: 250 gives 349 / 100 =
    // 3, about 83 a second. From 20 to 100 both divisors stay 0.
    if (frequency < kLowestBase)
        sampling.motionDownSampling = quint16(kLowestBase / frequency);
    else if (frequency > 100)
        sampling.magDownSampling = quint16((frequency + 99) / 100);
    if (highSensitivity)
        sampling.configIndex = frequency > 200 ? 1 : 0;
    else
        sampling.configIndex = frequency > 200 ? 4 : 2;
    return sampling;
}

// Builds the word afresh, so a bit of the current one outside kKeptFeatures is lost unless an
// option sets it. With LEDs on and no sync, 0x00080003 becomes 0x40087802.
quint64 featureWord(quint64 current, bool ledsDisabled, bool doSync)
{
    quint64 word = (current & kKeptFeatures) | kChargeAnimation;
    if (!ledsDisabled)
        word |= kStatusLeds;
    if (doSync)
        word |= kSyncOnStart;
    return word;
}

}

SetupControllerOrvik::SetupControllerOrvik(MessageScheduler* scheduler, MeasurementController* measurementController,
                                           QObject* parent)
    : SetupController(scheduler, measurementController, parent)
{
}

QString SetupControllerOrvik::setupOrvik(Measurement* measurement, bool useAccel, bool useGyr, bool useMag,
                                         bool use6xQuats, bool use9xQuats, bool usePress, bool useTemp,
                                         bool highSensitivity, bool wipeDevice, bool doSync, bool ledsDisabled,
                                         ushort frequency)
{
    if (!measurement || frequency == 0) {
        qCCritical(vnSetup).noquote() << (measurement ? "Orvik setup refused: frequency 0"
                                                      : "Orvik setup refused: no measurement");
        emit setupFailed();
        return QString();
    }
    qCDebug(vnSetup) << " Run setup for Orvik Measurement " << measurement;
    measurement->setMeasurementType(0);
    measurement->setSamplingRate(frequency);
    const Sampling sampling = samplingFor(frequency, use6xQuats, use9xQuats, highSensitivity);
    const bool quaternions = use6xQuats || use9xQuats;
    // Only a template: the measurement gets its own copy below, and this one is deleted whether or
    // not the copy succeeds.
    auto* kit = new OrvikKit(Helper::randomId64());
    const QList<MovisorDevice*> devices = m_deviceManager ? m_deviceManager->getConnectableDevices()
                                                          : QList<MovisorDevice*>();
    for (MovisorDevice* device : devices) {
        const quint64 serial = device->getDeviceSerial();
        kit->addDevice(device, SensorPosition);
        scheduleMessage(new SetFeatures(serial, featureWord(device->getDeviceFeatures(), ledsDisabled, doSync)));
        // Queued ahead of the track commands, so that the reset does not undo them.
        scheduleMessage(new ResetTracks(serial));
        if (wipeDevice)
            scheduleMessage(new DeleteMeasurements(serial));
        scheduleMessage(new SetBaseFreq(serial, sampling.base));
        const auto axes = [&](quint16 first, quint16 downSampling, bool visible) {
            for (quint16 axis = 0; axis < 3; ++axis)
                scheduleTrack(measurement, serial, quint16(first + axis), downSampling, visible, sampling.configIndex);
        };
        // Quaternions need the raw axes on the sensor even when the screen did not ask for them.
        // Such tracks are configured but, not being visible, are not created in the measurement.
        // The magnetometer is needed for 9x only.
        if (useAccel || quaternions)
            axes(TrackIds::MPU9250_ACC_X_RAW, sampling.motionDownSampling, useAccel);
        if (useGyr || quaternions)
            axes(TrackIds::MPU9250_GYR_X_RAW, sampling.motionDownSampling, useGyr);
        if (useMag || use9xQuats)
            axes(TrackIds::MPU9250_MAG_X_RAW, sampling.magDownSampling, useMag);
        if (usePress) {
            // Dividing by the base itself leaves one value a second whatever the base is, as in
            // 200 / 200 = 1.
            scheduleTrack(measurement, serial, TrackIds::MS5637_PRESS, sampling.base, true, 0);
            scheduleTrack(measurement, serial, TrackIds::MS5637_ASL, sampling.base, true, 0);
        }
        if (useTemp)
            scheduleTrack(measurement, serial, TrackIds::MS5637_TEMP, sampling.base, true, 0);
        if (use6xQuats)
            scheduleTrack(measurement, serial, TrackIds::MPU9250_FUS_Q_DMP, 0, true, sampling.configIndex);
        if (use9xQuats)
            scheduleTrack(measurement, serial, TrackIds::MPU9250_FUS_Q_FUS, 0, true, sampling.configIndex);
        scheduleMessage(new SetMeasurementId(serial, measurement->getId()));
        measurement->addDevice(serial);
        scheduleMessage(new SetTime(serial, quint32(QDateTime::currentSecsSinceEpoch())));
    }
    // Connected after the commands are queued, so that the start waits for them to drain. The
    // unique connection keeps a repeated setup from calling startOrvik twice on one idleness.
    connect(this, &AppController::isIdle, this, &SetupControllerOrvik::startOrvik, Qt::UniqueConnection);
    m_runMeasurement = measurement;
    // The kit's file stays in the library; the measurement keeps a copy sharing its sensor records.
    const bool copied = measurement->createKitForDevice(kit) != nullptr;
    // Read before the delete, because the error message and the result both need it.
    const QString kitId = kit->getKitIdString();
    delete kit;
    if (!copied) {
        qCCritical(vnSetup).noquote() << "Orvik kit " + kitId + " could not be copied into measurement "
                        + measurement->getMeasurementIdString();
        return QString();
    }
    return kitId;
}

void SetupControllerOrvik::startOrvik()
{
    // Taking the phase also ends the connection to isIdle, so the commands queued below cannot
    // trigger a second start when they drain.
    const QPointer<Measurement> measurement = takeStartPhase();
    if (!measurement)
        return;
    const QDateTime startTime = measurement->getStartTime();
    const QDateTime stopTime = measurement->getStopTime();
    // Compared in whole seconds, the unit sent to the sensors: a stop 0.7 s after the start but
    // within the same second is no window, and recording starts at once.
    const bool onTime = startTime.isValid() && stopTime.isValid() && stopTime.toSecsSinceEpoch() > startTime.toSecsSinceEpoch();
    const QList<OrvikKit*> kits = kitsOfMeasurement<OrvikKit>(*measurement);
    for (const OrvikKit* kit : kits) {
        for (quint64 serial : kit->getDeviceSerials()) {
            // A start on time goes through the queues together with its times, while an immediate
            // start is written ahead of them. An offline sensor is logged and the others still
            // start.
            if (onTime) {
                scheduleFeature(serial, FEATURE_REC_ON_TIME, true);
                scheduleMessage(new SetRecStop(serial, quint32(stopTime.toSecsSinceEpoch())));
                scheduleMessage(new SetRecStart(serial, quint32(startTime.toSecsSinceEpoch())));
            } else if (!sendFeatureNow(serial, FEATURE_RECORD, true)) {
                qCWarning(vnSetup).noquote() << "Orvik sensor " + Helper::toHex(serial) + " is offline, not started";
            }
        }
    }
    // A second pass, so that no store or query is queued before the last sensor has been given its
    // start.
    for (const OrvikKit* kit : kits) {
        for (quint64 serial : kit->getDeviceSerials()) {
            scheduleMessage(new StoreSettings(serial));
            requestDeviceState(serial);
        }
    }
    measurement->saveToDisk();
}

void SetupControllerOrvik::dropStartPhase()
{
    // Left connected, startOrvik would run at a later idleness with no measurement to start.
    disconnect(this, &AppController::isIdle, this, &SetupControllerOrvik::startOrvik);
    SetupController::dropStartPhase();
}
