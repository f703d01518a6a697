/*
 * Drives one recording from setup to sample count as a chain of slots, where each part asks a
 * controller for something and the controller's signal starts the next part. The recording's end
 * is the exception: a timer set when the first sensor reports recording leads to the stop. Signals
 * are connected before the request that triggers them and dropped once the chain has moved on, so
 * a second sensor's report cannot run a part twice. The id remembered while recording starts ties
 * the later parts together: the measurement is looked up by it anew each time, and reports about
 * other measurements are told apart by it.
 */
#include "testsetuprecordupload.h"

#include "devicemanager.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "recordcontroller.h"
#include "setupcontroller.h"
#include "testcontroller.h"
#include "track.h"
#include "tracklist.h"
#include "uploadcontroller.h"

#include <QDebug>
#include <QJsonObject>
#include <QTimer>

namespace {
constexpr int kFeaturePowerManager = 23;
// Both ends of each range belong to it: ids 304, 305 and 306 take the magneto factor, 528 to 530
// the pressure factor. They have to fit the tracks that run asks for, or checkTracks expects the
// wrong number of samples.
constexpr quint16 kMagnetoFirst = 304;
constexpr quint16 kMagnetoLast = 306;
constexpr quint16 kPressureFirst = 528;
constexpr quint16 kPressureLast = 530;
}

TestSetupRecordUpload::TestSetupRecordUpload(TestController* controller)
    : TestCase(controller, controller)
{
    // The recording part names the time it records, as the settings give it.
    readSettings();
    addPartDescription(QStringLiteral("Part 1: Setup"));
    addPartDescription(QStringLiteral("Part 2: Enable Recording, Wait %1 Seconds").arg(m_recordTime));
    for (const char* part : { "Part 3: Stop Recording", "Part 4: Upload", "Part 5: Check uploaded Samples" })
        addPartDescription(QString::fromLatin1(part));
}

// Without a settings file the members keep the defaults from their declarations: 120 s recorded, 6
// s tolerance, rate 1000, factors 5 and 100.
void TestSetupRecordUpload::readSettings()
{
    QJsonObject settings;
    bool found = false;
    loadTestSettings(settings, &found);
    if (!found)
        return;
    // With a file every member counts: one missing, not a whole number or no number reads 0. Times
    // are bounded, so that a negative one cannot leave the recording without its end; rates and
    // factors to what a sensor takes.
    m_recordTime = settingsValue(settings, "RecordTime", 0, MaxSeconds);
    // The comparison in checkTracks is strict, so with a tolerance of 0 no track counts as
    // correct, not even one with exactly the expected number.
    m_secondsTolerance = settingsValue(settings, "SecondsTolerance", 0, MaxSeconds);
    // The upper bound of the rate and the two factors is the largest ushort, so the casts in run
    // cut nothing off.
    m_samplingFrequency = settingsValue(settings, "SamplingFrequency", 0, 0xFFFF);
    m_downSampleMagneto = settingsValue(settings, "DownSampleMagneto", 0, 0xFFFF);
    m_downSamplePressure = settingsValue(settings, "DownSamplePressure", 0, 0xFFFF);
}

bool TestSetupRecordUpload::checkPreconditions()
{
    return checkSensorPreconditions(false);
}

void TestSetupRecordUpload::run()
{
    TestCase::run();
    setResult(RESULT_RUNNING);
    setCurrentPart(1);
    testStart();
    logPartStarted();
    // Stays connected from setup until Part5 drops it, so losing a sensor during setup, recording
    // or download fails the case.
    if (DeviceManager* devices = controller()->getDeviceManager())
        connect(devices, &DeviceManager::deviceDisconnected, this, &TestSetupRecordUpload::sensorDisconnected);
    SetupController* setup = controller()->getSetupController();
    failOn(setup, &SetupController::setupFailed);
    // Connected before the setup is put together: a report that came straight out of finishSetup
    // would otherwise be lost and Part2 would not start.
    connect(setup, &SetupController::setupDone, this, &TestSetupRecordUpload::Part2);
    setup->prepareForSetup();
    setup->setFeature(kFeaturePowerManager, false);
    setup->setBaseFrequency(ushort(m_samplingFrequency));
    // Acceleration and gyro get no factor from the settings. Their ids lie outside the two ranges
    // of downSamplingOf, so they are counted at the full rate.
    setup->addRawAccelTracks(0);
    setup->addRawGyroTracks(0);
    setup->addRawMagnetoTracks(ushort(m_downSampleMagneto));
    setup->addPressureTracks(ushort(m_downSamplePressure));
    setup->finishSetup();
}

void TestSetupRecordUpload::Part2()
{
    // The setup is over: its later reports are not this case's.
    disconnect(controller()->getSetupController(), nullptr, this, nullptr);
    qDebug().noquote() << QStringLiteral(" TestSetupRecordUpload Part 2 starts.");
    logPartSucceeded();
    setCurrentPart(2);
    logPartStarted();
    RecordController* record = controller()->getRecordController();
    // The id has to be caught here, because Part4 has nothing else to find the measurement by.
    // Should more than one be reported, the last one counts.
    connect(record, &RecordController::generatedNewMeasurement, this, &TestSetupRecordUpload::rememberLastMeasurement);
    failOn(record, &RecordController::recordingActionFailed);
    connect(record, &RecordController::recordingStarted, this, &TestSetupRecordUpload::StartTimeMeasurement);
    record->startRecording();
}

// Started by a timer that nothing cancels, so it can still fire after a failure has ended the
// case; the check keeps it from sending a stop then.
void TestSetupRecordUpload::Part3()
{
    if (hasEnded())
        return;
    logPartSucceeded();
    setCurrentPart(3);
    logPartStarted();
    RecordController* record = controller()->getRecordController();
    connect(record, &RecordController::recordingStopped, this, &TestSetupRecordUpload::Part4);
    record->stopRecording();
}

void TestSetupRecordUpload::rememberLastMeasurement(qulonglong measurementId)
{
    m_measurementId = measurementId;
}

// Looks the measurement up at each use instead of keeping a pointer, since it can be deleted
// between two parts. Callers have to handle null.
Measurement* TestSetupRecordUpload::lookUp(quint64 measurementId) const
{
    MeasurementController* measurements = controller()->getMeasurementController();
    return measurements ? measurements->getMeasurement(measurementId) : nullptr;
}

void TestSetupRecordUpload::Part4(qulonglong)
{
    // The first sensor that reports stopped moves the case on.
    disconnect(controller()->getRecordController(), &RecordController::recordingStopped, this,
               &TestSetupRecordUpload::Part4);
    logPartSucceeded();
    setCurrentPart(4);
    logPartStarted();
    Measurement* measurement = lookUp(m_measurementId);
    if (!measurement) {
        writeLine({ QStringLiteral("Measurement not found: "), QString::number(m_measurementId) });
        PartFailed();
        return;
    }
    // The sensors the upload asks: those of the measurement that are online.
    DeviceManager* devices = controller()->getDeviceManager();
    // Filled before the upload starts, as checkResult hands the rest of this set to
    // eraseWhenUploadsEnd. An offline sensor is left out, because waiting for it would hold up the
    // erasing: of three serials with one offline, two are entered.
    for (quint64 serial : measurement->getDeviceSerials()) {
        if (devices && devices->isDeviceOnline(serial))
            m_uploading.insert(serial);
    }
    UploadController* upload = controller()->getUploadController();
    connect(upload, &UploadController::uploadDone, this, &TestSetupRecordUpload::Part5);
    connect(upload, &UploadController::uploadAborted, this, &TestSetupRecordUpload::uploadAborted);
    connect(measurement, &Measurement::deviceUploaded, this, &TestSetupRecordUpload::sensorUploaded);
    upload->uploadMeasurement(measurement);
}

// Dropping the upload signals also drops uploadAborted, so trouble with the remaining sensors no
// longer changes the verdict. The measurement's deviceUploaded stays connected, but sensorUploaded
// does nothing once the case has ended.
void TestSetupRecordUpload::Part5(qulonglong DeviceSerial, qulonglong MeasurementId)
{
    // Only the first sensor whose upload ends is examined.
    disconnect(controller()->getUploadController(), nullptr, this, nullptr);
    if (DeviceManager* devices = controller()->getDeviceManager())
        disconnect(devices, nullptr, this, nullptr);
    m_uploading.remove(DeviceSerial);
    logPartSucceeded();
    setCurrentPart(5);
    logPartStarted();
    // False means only that the measurement is gone. Tracks with too few or too many samples still
    // give true and are judged by the counters in checkResult.
    if (!checkTracks(DeviceSerial, MeasurementId)) {
        PartFailed();
        return;
    }
    checkResult(DeviceSerial);
}

int TestSetupRecordUpload::downSamplingOf(quint16 trackId) const
{
    int factor = 1;
    if (trackId >= kMagnetoFirst && trackId <= kMagnetoLast)
        factor = m_downSampleMagneto;
    else if (trackId >= kPressureFirst && trackId <= kPressureLast)
        factor = m_downSamplePressure;
    // A factor of 0 in the settings counts as no down-sampling, which also keeps checkTracks from
    // dividing by zero.
    return factor == 0 ? 1 : factor;
}

// With the defaults, 120 s at 1000 make 120000 samples. A magneto track at factor 5 is expected to
// hold 24000 with a tolerance of 6000 / 5 = 1200, so 22801 to 25199 pass and 22800 fails.
bool TestSetupRecordUpload::checkTracks(quint64 serial, quint64 measurementId)
{
    // Needs 64 bits: the largest settings, 86400 s at 65535, give 5662224000, more than 32 bits
    // hold.
    const qint64 expectedBase = qint64(m_recordTime) * m_samplingFrequency;
    writeLine({ QStringLiteral("Measurement uploaded: "), QString::number(measurementId) });
    Measurement* measurement = lookUp(measurementId);
    if (!measurement) {
        writeLine({ QStringLiteral("Measurement not found: "), QString::number(measurementId) });
        return false;
    }
    // A sensor without a track list has no tracks to count; none is made for it here.
    TrackList* tracks = measurement->findDeviceTrackList(serial);
    const int count = tracks ? tracks->getNumberOfTracks() : 0;
    writeLine({ QStringLiteral("Tracks: "), QString::number(count) });
    for (int i = 0; i < count; ++i) {
        Track* track = tracks->getTrackByIndex(quint8(i));
        if (!track) {
            ++m_incompleteTracks;
            writeLine({ QStringLiteral(" Track with index "), QString::number(i), QStringLiteral(" not found? ") });
            continue;
        }
        const int factor = downSamplingOf(track->getTrackId());
        const qint64 expected = expectedBase / factor;
        const qint64 tolerance = qint64(m_secondsTolerance) * m_samplingFrequency / factor;
        const qint64 actual = qint32(track->getNumberOfSamples());
        // Lost samples are what the case exists to catch: a shortage fails as an excess does.
        const bool correct = qAbs(actual - expected) < tolerance;
        if (correct)
            ++m_completeTracks;
        else
            ++m_incompleteTracks;
        writeLine({ QStringLiteral(" Track with index "), QString::number(i), QStringLiteral(" for device "),
                    Helper::toHex(serial),
                    correct ? QStringLiteral(" correct. Actual number of samples:  ")
                            : QStringLiteral(" incorrect. Actual number of samples:  "),
                    QString::number(actual), QStringLiteral(" expected: "), QString::number(expected),
                    QStringLiteral("Tolerance: "), QString::number(tolerance) });
    }
    return true;
}

void TestSetupRecordUpload::checkResult(qulonglong DeviceSerial)
{
    const QString rule(30, QLatin1Char('='));
    writeLine({});
    writeLine({ rule });
    writeLine({ QStringLiteral("Device: << "), Helper::toHex(DeviceSerial) });
    writeLine({ rule });
    writeLine({ QStringLiteral("complete tracks  = "), QString::number(m_completeTracks),
                QStringLiteral("incomplete tracks = "), QString::number(m_incompleteTracks) });
    writeLine({ QStringLiteral("=Messages:====================") });
    for (const QString& item : statisticsItems())
        writeLine({ item });
    // One incomplete track is enough to fail, however many are complete.
    setResult(m_incompleteTracks > 0 ? RESULT_FAIL : RESULT_PASS);
    // The other sensors' uploads may still write into the measurement: it goes when they are over.
    if (lookUp(m_measurementId)) {
        // This sensor's upload is over, so it must not be waited for. Part5 has already removed
        // it; doing so again changes nothing and covers a direct call of this public slot.
        m_uploading.remove(DeviceSerial);
        controller()->eraseWhenUploadsEnd(m_measurementId, m_uploading);
    }
    testEnd();
}

void TestSetupRecordUpload::StartTimeMeasurement(qulonglong)
{
    // Timed from the first sensor's report that it records: a start that reaches a sensor late
    // would otherwise shorten its recording.
    disconnect(controller()->getRecordController(), &RecordController::recordingStarted, this,
               &TestSetupRecordUpload::StartTimeMeasurement);
    // The bound on the record time keeps the milliseconds within an int: 86400 s become 86400000.
    QTimer::singleShot(m_recordTime * 1000, this, &TestSetupRecordUpload::Part3);
}

// Reacts to whichever device goes offline, without asking whether it takes part in the recording.
void TestSetupRecordUpload::sensorDisconnected(qulonglong deviceSerial)
{
    if (hasEnded())
        return;
    writeLine({ QStringLiteral("Device: << "), Helper::toHex(deviceSerial), QStringLiteral(" Disconnected") });
    PartFailed();
}

void TestSetupRecordUpload::uploadAborted(qulonglong deviceSerial, qulonglong measurementId)
{
    // Another measurement's upload may abort meanwhile without harm to this case.
    if (hasEnded() || measurementId != m_measurementId)
        return;
    writeLine({ QStringLiteral("Upload was aborted for device "), Helper::toHex(deviceSerial) });
    PartFailed();
}

// Having this object as context, the delayed check is dropped if the case is destroyed first. It
// fails the case only if the sensor has neither an active nor a pending upload of this measurement
// and the case is still running, which Part5 would usually have ended by then.
void TestSetupRecordUpload::sensorUploaded(qulonglong deviceSerial)
{
    // A download that ends well reports done right after: look once that has had its turn.
    QTimer::singleShot(0, this, [this, deviceSerial] {
        UploadController* upload = controller()->getUploadController();
        if (hasEnded() || upload->hasActiveUpload(deviceSerial)
            || upload->getPendingUploads(deviceSerial).contains(m_measurementId))
            return;
        writeLine({ QStringLiteral("Device: << "), Helper::toHex(deviceSerial),
                    QStringLiteral(" has no recording of measurement "), QString::number(m_measurementId) });
        PartFailed();
    });
}
