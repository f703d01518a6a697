/*
 * Repeats a timed SOLKA recording: each iteration makes a measurement on the host, gives it a
 * start and stop time, sets the sensors up with it and lets timers carry it past the end of the
 * recording. Then it checks that the sensors are idle, uploads, and looks for enough raw
 * acceleration samples from each sensor that reports. Two sets of serials, filled at setup, hold
 * what is still owed: sensors not yet seen idle and uploads not yet done. An iteration moves on
 * only when the set in question is empty. The timers are not cancelled when the case ends, so
 * their slots check for that first.
 */
#include "testsolka.h"

#include "devicemanager.h"
#include "helper.h"
#include "kitmodel.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "movisordevice.h"
#include "recordcontroller.h"
#include "setupcontroller.h"
#include "solkakit.h"
#include "testcontroller.h"
#include "track.h"
#include "tracklist.h"
#include "uploadcontroller.h"

#include <QDateTime>
#include <QJsonObject>

#include <climits>

namespace {
const QString kRule(30, QLatin1Char('='));
// A floor that shows data has arrived; unlike a count worked out from rate and time, it does not
// reveal a recording that is somewhat short.
constexpr uint kMinimumSamples = 64;
// The setup in Part1 has to record raw acceleration, otherwise these tracks are missing and
// checkTrack fails.
constexpr quint16 kAccelerationTracks[] = { 272, 273, 274 };
}

TestSOLKA::TestSOLKA(TestController* controller)
    : TestCase(controller, controller)
{
    addPartDescription(QStringLiteral("Part 1: Setup and start recording"));
    addPartDescription(QStringLiteral("Part 2: Upload and check results"));
    readSettings();
    // One timer serves all iterations: Part2 starts it anew and nextIteration stops it. It is
    // therefore connected once, here, and not in Part1.
    m_uploadWatchdog.setSingleShot(true);
    connect(&m_uploadWatchdog, &QTimer::timeout, this, &TestSOLKA::uploadDidNotHappen);
}

void TestSOLKA::readSettings()
{
    QJsonObject settings;
    bool found = false;
    loadTestSettings(settings, &found);
    if (!found)
        return;
    // With a file a missing member reads 0; values are bounded to what the members hold. Negative
    // iterations stay what they are: read back as a signed number they end the case.
    m_recordTime = quint16(settingsValue(settings, "RecordTime", 0, 0xFFFF));
    m_secondsTolerance = quint16(settingsValue(settings, "SecondsTolerance", 0, 0xFFFF));
    m_samplingFrequency = quint16(settingsValue(settings, "SamplingFrequency", 0, 0xFFFF));
    m_stopWhileRecording = settingsValue(settings, "StopWhileRecording", INT_MIN, INT_MAX) != 0;
    // Stored unsigned, so -1 becomes 4294967295; nextIteration turns it back into -1 and ends the
    // case after the first checked upload.
    m_iterations = quint32(settingsValue(settings, "Iterations", INT_MIN, INT_MAX));
}

// A limit set explicitly wins. Otherwise the uploads get four times the recording time, but no
// less than MinUploadTimeLimitMs: 300 s of recording give 1200000 ms, or the minimum if that is
// larger. The longest record time, 65535 s, gives 262140000 ms and still fits an int.
int TestSOLKA::uploadTimeLimit() const
{
    if (m_uploadTimeLimitMs > 0)
        return m_uploadTimeLimitMs;
    return qMax(MinUploadTimeLimitMs, 4 * 1000 * int(m_recordTime));
}

qint64 TestSOLKA::timeLimitMs() const
{
    const qint64 delays = qint64(m_startDelay) + m_recordTime + m_stateQueryDelay + m_idleCheckDelay + m_uploadDelay;
    return qint64(m_iterations) * (delays * 1000 + uploadTimeLimit()) + DefaultTimeLimitMs;
}

bool TestSOLKA::checkPreconditions()
{
    // Only a SOLKA program lists the measurement the case records into: elsewhere it would be
    // saved where no screen shows it and nothing deletes it.
    if (controller()->helper().getSelectedApp() != SolkaEdition) {
        logPreconditionsStart();
        logPreconditionFailed(QStringLiteral(" needs the edition ") + Helper::editionTitle(SolkaEdition));
        logPreconditionsEnd();
        return false;
    }
    return checkSensorPreconditions(false);
}

void TestSOLKA::run()
{
    TestCase::run();
    setResult(RESULT_RUNNING);
    setCurrentPart(1);
    testStart();
    logPartStarted();
    Part1();
}

void TestSOLKA::writeBlock(const QStringList& line)
{
    writeLine({ kRule });
    writeLine(line);
    writeLine({ kRule });
}

// Sets up one iteration. run calls it for the first, nextIteration for the later ones, so whatever
// it does must bear repeating.
void TestSOLKA::Part1()
{
    if (hasEnded())
        return;
    SetupController* setup = controller()->getSetupController();
    DeviceManager* devices = controller()->getDeviceManager();
    MeasurementController* measurements = controller()->getMeasurementController();
    // The connections made in earlier iterations are still there. Without Qt::UniqueConnection
    // each further iteration would add one more, and a single signal would be handled several
    // times.
    failOn(setup, &SetupController::setupFailed, Qt::UniqueConnection);
    if (devices)
        connect(devices, &DeviceManager::deviceDisconnected, this, &TestSOLKA::disconnectFail, Qt::UniqueConnection);

    Measurement* measurement = measurements ? measurements->generateMeasurementOnHost() : nullptr;
    if (!measurement) {
        writeLine({ QStringLiteral("No measurement could be made on the host") });
        PartFailed();
        return;
    }
    measurement->setLabel(QStringLiteral("TestSOLKA Testcase"));
    // Set before the measurement is offered to the list, because the type decides whether it is
    // listed.
    measurement->setMeasurementType(SolkaEdition);
    measurement->saveToDisk();
    measurements->addMeasurementOnHostToList(measurement);
    if (measurements->getMeasurement(measurement->getId()) != measurement) {
        // Only a SOLKA program lists a SOLKA measurement; kits cannot be added to one not listed.
        writeLine({ QStringLiteral("Measurement not listed on the host: "), measurement->getMeasurementIdString() });
        // The list did not take it, so the case disposes of it itself. m_measurement is assigned
        // only after this check and never points to it.
        measurement->deleteLater();
        PartFailed();
        return;
    }
    m_measurement = measurement;
    failOn(controller()->getRecordController(), &RecordController::recordingActionFailed, Qt::UniqueConnection);
    // The kits go in before setupSOLKA receives the measurement and before the loop below reads
    // their serials.
    if (KitModel* kits = controller()->getKitModel())
        kits->addOnlineKitsToMeasurement(measurement->getId());

    // The case sends no start command: the recording's times go into the measurement, which is
    // then handed to setupSOLKA. The start delay is the time left for the setup.
    const QDateTime start = QDateTime::currentDateTime().addSecs(m_startDelay);
    const QDateTime stop = start.addSecs(m_recordTime);
    measurement->setStartTime(start);
    measurement->setStopTime(stop);
    writeBlock({ QStringLiteral("Iteration: "), QString::number(m_iterations) });
    writeLine({ QStringLiteral("Test SOLKA, measurement start: "), start.toString(), QStringLiteral(",stop: "),
                stop.toString() });
    writeLine({ kRule });

    // Raw acceleration is recorded: it is what the check looks at.
    setup->setupSOLKA(measurement, m_wipeDevices, true, true, true, false);
    // Only the first iteration passes the flag as it was set; later ones pass false.
    m_wipeDevices = false;
    // The first save came before the kits and the times were added.
    measurement->saveToDisk();

    // Both sets are empty when a later iteration gets here, since Part2 is reached only with no
    // busy device left and nextIteration only with no upload outstanding. A serial of 0 stands for
    // no sensor and would never report, so it is left out.
    for (quint64 kitId : measurement->getKitIds()) {
        auto* kit = qobject_cast<SolkaKit*>(measurement->getKit(kitId));
        if (!kit)
            continue;
        for (quint64 serial : { kit->getHipSerial(), kit->getBackpackSerial() }) {
            if (serial == 0)
                continue;
            m_uploadsExpected.insert(serial);
            m_devicesToBeIdle.insert(serial);
        }
    }

    const int afterRecording = m_startDelay + m_recordTime;
    // The states are asked for first and judged later, which leaves the answers time to arrive.
    // With a start delay of 60 s, 300 s of recording, a query delay of 10 s and a check delay of
    // 20 s, the query goes out at 370 s and the check runs at 390 s.
    QTimer::singleShot((afterRecording + m_stateQueryDelay) * 1000, this, &TestSOLKA::requestDeviceStates);
    QTimer::singleShot((m_idleCheckDelay + afterRecording + m_stateQueryDelay) * 1000, this,
                       &TestSOLKA::checkAllDevicesAreIdle);
    // Halfway through the recording, in whole seconds: 301 s give 150. The query and the check
    // keep their times, counted from the planned end.
    if (m_stopWhileRecording)
        QTimer::singleShot((m_startDelay + m_recordTime / 2) * 1000, this, &TestSOLKA::StopRecording);
}

void TestSOLKA::requestDeviceStates()
{
    if (!hasEnded())
        controller()->getSetupController()->requestAllDeviceState();
}

void TestSOLKA::StopRecording()
{
    if (!hasEnded() && m_measurement)
        controller()->getSetupController()->stopSOLKARecording(m_measurement);
}

void TestSOLKA::checkAllDevicesAreIdle()
{
    if (hasEnded())
        return;
    writeLine({ QStringLiteral(" current time is: "), QDateTime::currentDateTime().toString() });
    writeLine({ QStringLiteral(" checking whether all devices are idle after measurement time.") });
    DeviceManager* devices = controller()->getDeviceManager();
    // The loop goes over a copy because idle devices are removed from the member on the way;
    // removing from the set being iterated would upset the loop.
    const QSet<quint64> serials = m_devicesToBeIdle;
    for (quint64 serial : serials) {
        MovisorDevice* device = devices ? devices->getDeviceBySerial(serial) : nullptr;
        if (!device) {
            // Nothing tells that it is idle: it counts as busy.
            writeLine({ QStringLiteral("State of device "), Helper::toHex(serial),
                        QStringLiteral(" after record period: unknown device") });
            continue;
        }
        writeLine({ QStringLiteral("State of device "), Helper::toHex(serial), QStringLiteral(" after record period: "),
                    QString::number(int(device->getDeviceState())) });
        if (device->getDeviceState() == MovisorDevice::STATE_IDLE)
            m_devicesToBeIdle.remove(serial);
    }
    // What is left was either not idle or unknown, and one such device fails the case before an
    // upload is tried.
    if (!m_devicesToBeIdle.isEmpty()) {
        setResult(RESULT_FAIL);
        writeLine({ QStringLiteral("Devices not idle after recording period: "), QString::number(m_devicesToBeIdle.size()) });
        testEnd();
        return;
    }
    writeLine({ QStringLiteral("Start Upload in: "), QString::number(m_uploadDelay), QStringLiteral(" ms ") });
    QTimer::singleShot(m_uploadDelay, this, &TestSOLKA::Part2);
}

void TestSOLKA::Part2()
{
    if (hasEnded())
        return;
    setCurrentPart(2);
    logPartStarted();
    UploadController* upload = controller()->getUploadController();
    failOn(upload, &UploadController::uploadAborted, Qt::UniqueConnection);
    connect(upload, &UploadController::uploadDone, this, &TestSOLKA::checkResult, Qt::UniqueConnection);
    m_uploadClock.start();
    // An upload that never reports ends the iteration after this time.
    m_uploadWatchdog.start(uploadTimeLimit());
    upload->uploadSolkaMeasurement(m_measurement, true);
    writeLine({ QStringLiteral("updload started. ") });
    // The count has run down to 0 in the last round, which passes as soon as its upload has been
    // started. Its samples are not checked, and the watchdog still running finds the case ended.
    if (m_iterations == 0) {
        setResult(RESULT_PASS);
        testEnd();
    }
}

void TestSOLKA::rememberLastMeasurement(qulonglong measurementId)
{
    m_lastMeasurementId = measurementId;
}

// Runs once for each sensor whose upload is done. With a hip and a backpack sensor, the first
// report leaves one serial expected and only the second leads to nextIteration.
void TestSOLKA::checkResult(qulonglong DeviceSerial, qulonglong MeasurementId)
{
    if (hasEnded())
        return;
    m_uploadsExpected.remove(DeviceSerial);
    writeLine({ QStringLiteral("Measurement uploaded: "), QString::number(MeasurementId) });
    MeasurementController* measurements = controller()->getMeasurementController();
    Measurement* uploaded = measurements ? measurements->getMeasurement(MeasurementId) : nullptr;
    // Both are needed: the track count comes from the uploaded measurement, while checkTrack reads
    // the tracks from m_measurement.
    if (!uploaded || !m_measurement) {
        // Deleted from the host meanwhile: nothing is left to check.
        writeLine({ QStringLiteral("Measurement not found: "),
                    uploaded ? QStringLiteral("the iteration's own") : QString::number(MeasurementId) });
        PartFailed();
        return;
    }
    TrackList* tracks = uploaded->findDeviceTrackList(DeviceSerial);
    m_trackCount = tracks ? tracks->getNumberOfTracks() : 0;
    writeLine({});
    writeBlock({ QStringLiteral("Device: << "), Helper::toHex(DeviceSerial) });
    writeLine({ QStringLiteral("tracks:   "), QString::number(m_trackCount) });
    writeLine({ kRule });
    bool verdict = true;
    // The call stands before the && so that all three tracks are checked and logged even after one
    // has failed.
    for (quint16 trackId : kAccelerationTracks)
        verdict = checkTrack(DeviceSerial, trackId, kMinimumSamples) && verdict;
    writeLine({ kRule });
    writeLine({});
    writeLine({ QStringLiteral("=Messages:====================") });
    for (const QString& item : statisticsItems())
        writeLine({ item });
    if (!verdict) {
        setResult(RESULT_FAIL);
        testEnd();
        return;
    }
    // Provisional while other sensors are outstanding: a later failure or the watchdog replaces
    // it.
    setResult(RESULT_PASS);
    if (m_uploadsExpected.isEmpty())
        nextIteration();
}

// A sensor without a track list and one without this track both count as missing. The minimum
// itself is enough: with 64 asked for, 64 samples pass and 63 fail.
bool TestSOLKA::checkTrack(quint64 serial, quint16 trackId, uint minimum)
{
    TrackList* tracks = m_measurement ? m_measurement->findDeviceTrackList(serial) : nullptr;
    m_trackCount = tracks ? tracks->getNumberOfTracks() : 0;
    Track* track = tracks ? tracks->getTrack(trackId) : nullptr;
    const QString name = Track::trackNameForId(trackId) + QLatin1Char(',') + Helper::toHex(trackId);
    if (!track) {
        writeLine({ QStringLiteral("track Missing from Tracklist: "), name });
        return false;
    }
    const uint samples = track->getNumberOfSamples();
    const bool complete = samples >= minimum;
    writeLine({ complete ? QStringLiteral("track present and complete:") : QStringLiteral("track has too little samples:"),
                name, QStringLiteral(" expected / got: "), QString::number(minimum), QStringLiteral("/"),
                QString::number(samples) });
    return complete;
}

void TestSOLKA::nextIteration()
{
    // Left running, it would go off during the next iteration's recording and fail it.
    m_uploadWatchdog.stop();
    // The value before the decrement decides. Starting from 2, the first two uploads are checked
    // and lead on with 1 and then 0 left; the third round ends in Part2.
    const quint32 before = m_iterations--;
    if (qint32(before) < 1) {
        testEnd();
        return;
    }
    if (m_uploadEnabled) {
        writeLine({});
        writeBlock({ QStringLiteral("Upload took "), QString::number(m_uploadClock.elapsed()), QStringLiteral(" ms .") });
        writeLine({});
    }
    setCurrentPart(1);
    Part1();
}

// Stays connected from the first Part1 on, so a device lost at whatever stage of an iteration
// fails the case. The serial is not compared with the expected ones.
void TestSOLKA::disconnectFail(qulonglong DeviceSerial)
{
    if (hasEnded())
        return;
    writeBlock({ QStringLiteral("Device: << "), Helper::toHex(DeviceSerial), QStringLiteral(" Disconnected, Test Failed!") });
    setResult(RESULT_FAIL);
    testEnd();
}

void TestSOLKA::uploadAborted(qulonglong DeviceSerial, qulonglong)
{
    if (hasEnded())
        return;
    writeLine({});
    writeBlock({ QStringLiteral("Upload was aborted for device"), Helper::toHex(DeviceSerial) });
    setResult(RESULT_FAIL);
    testEnd();
}

// The limit covers all uploads of an iteration together, as a finished one does not restart the
// timer. The failure replaces a pass that checkResult may have set for a sensor that did report.
void TestSOLKA::uploadDidNotHappen()
{
    if (hasEnded())
        return;
    writeLine({});
    writeLine({ kRule });
    writeLine({ QStringLiteral("Not all expected uploads took place in the given time") });
    writeLine({ QStringLiteral("Uploads still expected: ") });
    QStringList serials;
    // These serials are written in decimal, while the other lines of this case show them through
    // Helper::toHex.
    for (quint64 serial : qAsConst(m_uploadsExpected))
        serials << QString::number(serial) + QStringLiteral("      ");
    writeLine(serials);
    writeLine({ kRule });
    setResult(RESULT_FAIL);
    testEnd();
}
