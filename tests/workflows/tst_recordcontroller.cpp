// A plain recording on every connected sensor: sensors simulated in-process on links of a real
// interface manager, a measurement controller on a temporary storage root.
#include "devicemanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "messages/querycommands.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "recordcontroller.h"
#include "simlinkplug.h"
#include "simsensorlink.h"
#include "store.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

namespace {

// Both serials fit in 16 bits, so addSensor can shift one by 16 and keep every digit of it in the
// simulated Bluetooth address.
constexpr quint64 kFirst = 0x1A01;
constexpr quint64 kSecond = 0x1A02;

// Gives the arguments of the earliest SetFeature command the sensor handled. An empty array means
// that none was handled yet, so a caller can poll the result until the command arrives. After a
// start and a stop on one link it would still give the start's arguments.
QByteArray featureArguments(const SimSensorLink* link)
{
    for (const SimSensorLink::Command& command : link->handled()) {
        if (command.first == "<SetFeature>")
            return command.second;
    }
    return QByteArray();
}

}

// Drives a recorder through starting, stopping, state answers and failing commands, and compares
// what it signals, what it writes to the simulated sensors and what it stores. Each test or data
// row gets a new set of objects from init, plugs in sensors with addSensor and lets the event loop
// run until the expected signals or writes appear. Signal spies are created before the action they
// watch, since some signals are emitted inside the call itself. The storage folder and the global
// settings are shared by all rows, so cleanup has to reset what a row changed.
class TestRecordController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startIsRefusedWhileASensorRecords();
    void startQueuesIdThenRecordThenStates_data();
    void startQueuesIdThenRecordThenStates();
    void sensorRefusingTheIdDoesNotRecord();
    void stopDropsQueuedCommandsAndRereadsOnce();
    void stopEndsItsProgressOnce_data();
    void stopEndsItsProgressOnce();
    void deviceStatesGiveTextsAndSignals_data();
    void deviceStatesGiveTextsAndSignals();
    void failedAndAbortedCommandsAreReported_data();
    void failedAndAbortedCommandsAreReported();

private:
    SimSensorLink* addSensor(quint64 serial, quint8 state = SimulatedSensor::StateIdle);

    // Lives as long as the test object, not one row, so files written under it outlast a row
    // unless cleanup removes them.
    TestEnv m_env;
    SimLinkHost* m_host = nullptr;
    // Points into m_host, as m_links does; both end with the host and must not be deleted on their
    // own.
    DeviceManager* m_devices = nullptr;
    MessageScheduler* m_scheduler = nullptr;
    InterfaceManager* m_links = nullptr;
    MeasurementController* m_measurements = nullptr;
    RecordController* m_recorder = nullptr;
};

void TestRecordController::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
    QDir().mkpath(Helper::instance().getDataPath());
}

// Qt Test calls this before every test function and every data row. The scheduler is built on the
// host's device manager, and the recorder on the scheduler and the measurement controller, which
// fixes the order of creation.
void TestRecordController::init()
{
    Helper::instance().setSetting("selectedApp", 0);
    Message::setAnswerTimeScale(1.0);
    m_host = new SimLinkHost;
    m_devices = &m_host->devices;
    m_links = &m_host->links;
    m_measurements = new MeasurementController;
    m_scheduler = new MessageScheduler(m_devices);
    m_recorder = new RecordController(m_scheduler, m_measurements);
}

// Runs after a failed row too, so a row that returns early from a check leaves no objects or
// settings to the next one.
void TestRecordController::cleanup()
{
    // The recorder was given the scheduler and the measurements, and the scheduler the host's
    // devices, so each goes before what it was built on.
    delete m_recorder;
    delete m_scheduler;
    delete m_host;
    delete m_measurements;
    // Some rows shorten the answer times, and the scale is static: it would carry over into the
    // next row.
    Message::setAnswerTimeScale(1.0);
    Store::drop();
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
    Helper::instance().setSetting("selectedApp", 0);
}

// Plugs in one simulated sensor and returns its link, or null when plugging failed, which callers
// check before use. The state goes into the simulated sensor; a test that needs the device object
// in a given state sets that itself.
SimSensorLink* TestRecordController::addSensor(quint64 serial, quint8 state)
{
    SimulatedSensor::Values values;
    values.serial = serial;
    values.state = state;
    // For serial 0x1A01 this is 0x1A01ABCD, which the padding to 12 hex digits below turns into
    // 00001a01abcd.
    values.btAddress = (serial << 16) | 0xABCD;
    SimSensorLink* link = plugSimSensor(m_links, m_devices, values);
    if (!link)
        return nullptr;
    // The address query of the sensor setup, done here by hand.
    m_devices->getDeviceBySerial(serial)->setBtAddress(QString::number(values.btAddress, 16).rightJustified(12, '0'));
    return link;
}

void TestRecordController::startIsRefusedWhileASensorRecords()
{
    SimSensorLink* idle = addSensor(kFirst);
    SimSensorLink* running = addSensor(kSecond, SimulatedSensor::StateRecording);
    QVERIFY(idle && running);
    // The device object is marked as running by hand, so that it agrees with the simulated sensor
    // before the start is tried.
    m_devices->getDeviceBySerial(kSecond)->setState(MovisorDevice::STATE_RUNNING);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressRecord);
    QSignalSpy generated(m_recorder, &RecordController::generatedNewMeasurement);

    m_recorder->startRecording();
    // Gives the event loop time to write any queued command; without it the empty tag lists below
    // would prove nothing.
    QTest::qWait(100);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first().at(0).toString(),
             QStringLiteral("A connected sensor is already recording, please stop it first."));
    // A progress of -1 marks a failure, where 1 marks a completed action.
    QCOMPARE(progress.first().at(1).toDouble(), -1.0);
    QCOMPARE(generated.count(), 0);
    QVERIFY(idle->writtenTags().isEmpty());
    QVERIFY(running->writtenTags().isEmpty());
    QVERIFY(m_measurements->getMeasurements().isEmpty());
    // No id was generated, so the last id still has its initial value.
    QCOMPARE(m_recorder->getLastMeasurementId(), quint64(0));
}

// The row's index, 0 to 6, is both the setting written before the start and the measurement type
// expected afterwards.
void TestRecordController::startQueuesIdThenRecordThenStates_data()
{
    QTest::addColumn<int>("edition");
    const QStringList names { "ORVIK", "SOLKA", "BRANDEL", "TALO", "Qatrel", "DARNOW", "MERIDON" };
    for (int edition = 0; edition < names.size(); ++edition)
        QTest::newRow(qPrintable(names.at(edition))) << edition;
}

// Follows one recording on two sensors from start to stop, comparing the commands on each link,
// the measurement in memory and the copy read back from disk.
void TestRecordController::startQueuesIdThenRecordThenStates()
{
    QFETCH(int, edition);
    Helper::instance().setSetting("selectedApp", edition);
    SimSensorLink* first = addSensor(kFirst);
    SimSensorLink* second = addSensor(kSecond);
    QVERIFY(first && second);
    QSignalSpy generated(m_recorder, &RecordController::generatedNewMeasurement);
    QSignalSpy started(m_recorder, &RecordController::recordingStarted);
    QSignalSpy idle(m_recorder, &AppController::isIdle);

    // Taken on both sides of the call, these two times bound the start time checked further down.
    const QDateTime before = QDateTime::currentDateTime();
    m_recorder->startRecording();
    const QDateTime after = QDateTime::currentDateTime();
    // Checked without running the event loop: the id has to be announced before startRecording
    // returns.
    QCOMPARE(generated.count(), 1);
    const quint64 id = generated.first().at(0).toULongLong();
    QVERIFY(id != 0);
    QCOMPARE(m_recorder->getLastMeasurementId(), id);
    QTRY_COMPARE(idle.count(), 1);

    for (SimSensorLink* link : { first, second }) {
        const QList<QByteArray> tags = link->writtenTags();
        QVERIFY2(tags.size() > 3, tags.join(' ').constData());
        // The id has to be written first, since a sensor told to record beforehand would do so
        // under the id it still holds.
        QCOMPARE(tags.mid(0, 2), QList<QByteArray>({ "<SetMeasID>", "<SetFeature>" }));
        QVERIFY(tags.mid(2).contains("<GetState>"));
        // The second byte switches recording: 1 here, 0 in the command a stop sends.
        QCOMPARE(featureArguments(link), QByteArray("\x06\x01", 2));
        QCOMPARE(link->sensor()->values().measurementId, id);
    }
    // The sensors' state answers report the recording.
    QTRY_COMPARE(started.count(), 2);
    // Compared as sets because the two sensors may answer in either order. With the count of 2,
    // this also rules out one sensor being reported twice.
    QCOMPARE(QSet<qulonglong>({ started.at(0).at(0).toULongLong(), started.at(1).at(0).toULongLong() }),
             QSet<qulonglong>({ kFirst, kSecond }));

    // The measurement of the running edition is listed and saved with both sensors.
    Measurement* measurement = m_measurements->getMeasurement(id);
    QVERIFY(measurement);
    QCOMPARE(measurement->getMeasurementType(), edition);
    QCOMPARE(measurement->getDeviceSerials(), QList<quint64>({ kFirst, kSecond }));
    // It starts when the recording is started.
    QVERIFY2(measurement->getStartTime() >= before && measurement->getStartTime() <= after,
             qPrintable(measurement->getStartTime().toString(Qt::ISODateWithMs)));
    const QStringList trackIds = measurement->property("MeasurementTrackIDs").toStringList();
    // The order of the ids is left open here, but the unsorted list is kept, since the stored copy
    // must match it item by item.
    QStringList sortedIds = trackIds;
    sortedIds.sort();
    // Address 00001A01ABCD gives 00001A-01AB: its first ten digits, with a dash after the sixth.
    QCOMPARE(sortedIds, QStringList({ "00001A-01AB", "00001A-02AB" }));
    QTRY_VERIFY(QFile::exists(Helper::instance().getDataPath() + Helper::toHex(id) + ".pwm"));
    // A separate object with the same id, so the values compared come from the file and not from
    // the measurement in memory.
    Measurement stored(nullptr, id);
    QVERIFY(stored.loadFromDisk());
    QCOMPARE(stored.getDeviceSerials(), QList<quint64>({ kFirst, kSecond }));
    QCOMPARE(stored.getTrackIDsForMeasurement(), trackIds);
    QCOMPARE(stored.getStartTime(), measurement->getStartTime());
    // Named by its start, as a recording with kits is.
    const QString name = "Recording " + measurement->getStartTime().toString("yyyy-MM-dd hh:mm");
    QCOMPARE(measurement->getLabel(), name);
    QCOMPARE(stored.getLabel(), name);
    QVERIFY(!measurement->getStopTime().isValid());

    // Stopping ends both recordings; the re-read states report it. The stop sent is the
    // recording's stop time, whichever screen sent it, and it is stored.
    QSignalSpy stopped(m_recorder, &RecordController::recordingStopped);
    // Puts some milliseconds between start and stop, so a stop time merely copied from the start
    // would fall before beforeStop.
    QTest::qWait(20);
    const QDateTime beforeStop = QDateTime::currentDateTime();
    m_recorder->stopRecording();
    const QDateTime afterStop = QDateTime::currentDateTime();
    QVERIFY2(measurement->getStopTime() >= beforeStop && measurement->getStopTime() <= afterStop,
             qPrintable(measurement->getStopTime().toString(Qt::ISODateWithMs)));
    // Allows more than the default five seconds, as the states are read again only after a delay.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, 10000);
    QCOMPARE(first->sensor()->values().state, quint8(SimulatedSensor::StateIdle));
    Measurement storedStop(nullptr, id);
    QVERIFY(storedStop.loadFromDisk());
    QCOMPARE(storedStop.getStopTime(), measurement->getStopTime());
    // A second stop keeps the first one's time.
    const QDateTime stop = measurement->getStopTime();
    // Without this pause a second stop could overwrite the time with an equal one and go
    // unnoticed.
    QTest::qWait(20);
    m_recorder->stopRecording();
    QCOMPARE(measurement->getStopTime(), stop);
}

// One sensor refuses the new id while the other takes it: the refusal must keep only the first
// from recording.
void TestRecordController::sensorRefusingTheIdDoesNotRecord()
{
    SimSensorLink* refusing = addSensor(kFirst);
    SimSensorLink* taking = addSensor(kSecond);
    QVERIFY(refusing && taking);
    // Stands for an older measurement's id, and is checked at the end to be unchanged.
    refusing->sensor()->values().measurementId = 0x0D1D;
    SimulatedSensor::Faults refusal;
    refusal.refusedTag = "<SetMeasID>";
    refusal.refusalCode = -20;
    refusing->setFaults(refusal);
    QSignalSpy failed(m_recorder, &RecordController::recordingActionFailed);
    QSignalSpy started(m_recorder, &RecordController::recordingStarted);

    m_recorder->startRecording();
    QTRY_COMPARE(started.count(), 1);
    QCOMPARE(started.first().at(0).toULongLong(), kSecond);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toULongLong(), kFirst);
    // Its record command is never written: it would record under the id of an older measurement.
    QTRY_VERIFY(refusing->writtenTags().contains("<GetFeatures>"));
    // GetFeatures has been written by now, so this sensor's queue went on after the refusal and
    // the missing record command is not just late.
    QVERIFY(!refusing->writtenTags().contains("<SetFeature>"));
    QCOMPARE(refusing->sensor()->values().state, quint8(SimulatedSensor::StateIdle));
    QCOMPARE(refusing->sensor()->values().measurementId, quint64(0x0D1D));
    QCOMPARE(taking->sensor()->values().state, quint8(SimulatedSensor::StateRecording));
}

// Holds the link so that one command is in flight and two are waiting, then stops. The stop must
// discard all three without reporting a failure, send its own command and read the state again a
// single time.
void TestRecordController::stopDropsQueuedCommandsAndRereadsOnce()
{
    // Short enough that a dropped command's timer, were it left running, reports before the end;
    // long enough that the held stop is not written again while a loaded machine checks the link.
    Message::setAnswerTimeScale(0.2);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    // Guarded pointers turn null when a message is deleted, which is how the test sees that the
    // dropped ones are gone.
    QList<QPointer<Message>> queued { new GetState(kFirst), new GetBatVoltage(kFirst), new GetFeatures(kFirst) };
    for (Message* msg : queued)
        QVERIFY(m_recorder->scheduleMessage(msg));
    // Just one of the three is written while its answer is outstanding; the other two are still
    // queued when the stop comes.
    QTRY_COMPARE(link->writtenTags().size(), 1);
    QSignalSpy timeouts(queued.first().data(), &Message::messageTimeout);
    QSignalSpy failed(m_recorder, &RecordController::recordingActionFailed);

    // Started before the stop, so the measured time can't come out shorter than the delay it is
    // compared with.
    QElapsedTimer sinceStop;
    sinceStop.start();
    m_recorder->stopRecording();
    // The commands the stop drops, the one in flight among them, are no failure.
    QCOMPARE(failed.count(), 0);
    for (const QPointer<Message>& msg : queued)
        QTRY_VERIFY(msg.isNull());
    QTRY_COMPARE(link->writtenTags(), QList<QByteArray>({ "<GetState>", "<SetFeature>" }));
    QCOMPARE(timeouts.count(), 0);
    // Holding ends before the held frames are released, so later commands and answers pass without
    // another release.
    link->setHolding(false);
    link->release(link->heldFrames());
    // The length is given because the second byte is zero and would otherwise end the literal.
    QTRY_COMPARE(featureArguments(link), QByteArray("\x06\x00", 2));

    // The states are read again once, a second after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(link->writtenTags().count("<GetState>") == 2, 5000);
    QVERIFY(sinceStop.elapsed() >= RecordController::StateRereadDelayMs);
    // Waits out another full delay and a margin, long enough for a second re-read to show up in
    // the count.
    QTest::qWait(RecordController::StateRereadDelayMs + 300);
    QCOMPARE(link->writtenTags().count("<GetState>"), 2);
    QCOMPARE(timeouts.count(), 0);
    QCOMPARE(failed.count(), 0);
}

void TestRecordController::stopEndsItsProgressOnce_data()
{
    QTest::addColumn<bool>("recording");
    QTest::newRow("recording") << true;
    QTest::newRow("idle already") << false;
}

// Whether the sensor was recording or already idle, a stop must give one stopped signal and a
// closing progress, so that a progress display does not stay open.
void TestRecordController::stopEndsItsProgressOnce()
{
    QFETCH(bool, recording);
    SimSensorLink* link = addSensor(kFirst, recording ? SimulatedSensor::StateRecording : SimulatedSensor::StateIdle);
    QVERIFY(link);
    m_devices->getDeviceBySerial(kFirst)->setState(recording ? MovisorDevice::STATE_RUNNING : MovisorDevice::STATE_IDLE);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressRecord);
    QSignalSpy stopped(m_recorder, &RecordController::recordingStopped);

    m_recorder->stopRecording();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 5000);
    QCOMPARE(stopped.first().at(0).toULongLong(), kFirst);
    // The re-read states change nothing more: the stop is reported once, and its progress ends.
    QTRY_VERIFY_WITH_TIMEOUT(link->writtenTags().contains("<GetState>"), 5000);
    // Time for the answer to the state query to be handled; a second stopped signal would come
    // from there.
    QTest::qWait(300);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Stop recording "));
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Device: 1a01 is stopped."));
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
}

// An empty text stands for a state that must cause neither progress nor signals, such as paused.
void TestRecordController::deviceStatesGiveTextsAndSignals_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("running") << int(MovisorDevice::STATE_RUNNING) << "Device: 1a01 is sampling." << true << false;
    QTest::newRow("idle") << int(MovisorDevice::STATE_IDLE) << "Device: 1a01 is stopped." << false << true;
    QTest::newRow("waiting to record") << int(MovisorDevice::STATE_WAIT_RECORD) << QString() << false << false;
    QTest::newRow("paused") << int(MovisorDevice::STATE_PAUSED) << QString() << false << false;
}

// Hands a state straight to the recorder with no sensor plugged in, so the results are there as
// soon as the call returns and need no waiting.
void TestRecordController::deviceStatesGiveTextsAndSignals()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(bool, started);
    QFETCH(bool, stopped);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressRecord);
    QSignalSpy startedSpy(m_recorder, &RecordController::recordingStarted);
    QSignalSpy stoppedSpy(m_recorder, &RecordController::recordingStopped);

    m_recorder->gotDeviceState(kFirst, MovisorDevice::DeviceState(state));
    QCOMPARE(progress.count(), text.isEmpty() ? 0 : 1);
    if (!text.isEmpty()) {
        QCOMPARE(progress.first().at(0).toString(), text);
        QCOMPARE(progress.first().at(1).toDouble(), 1.0);
    }
    QCOMPARE(startedSpy.count(), started ? 1 : 0);
    QCOMPARE(stoppedSpy.count(), stopped ? 1 : 0);
    if (started || stopped)
        QCOMPARE((started ? startedSpy : stoppedSpy).first().at(0).toULongLong(), kFirst);
}

void TestRecordController::failedAndAbortedCommandsAreReported_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("failed") << false;
    QTest::newRow("aborted") << true;
}

// Reaches the same report in two ways: a sensor that never answers, and a command aborted while it
// waits for its answer.
void TestRecordController::failedAndAbortedCommandsAreReported()
{
    QFETCH(bool, abort);
    // The scale multiplies the answer times: at 0.002, ten seconds become 20 ms, so the silent
    // sensor is given up quickly. The abort row keeps full times so that no timeout comes before
    // the abort.
    Message::setAnswerTimeScale(abort ? 1.0 : 0.002);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    if (abort) {
        link->setHolding(true);
    } else {
        SimulatedSensor::Faults silent;
        // Every first answer, and so each one, is dropped.
        silent.dropEveryNthAnswer = 1;
        link->setFaults(silent);
    }
    QSignalSpy failed(m_recorder, &RecordController::recordingActionFailed);
    // A start's progress is open: the failure ends it.
    NotificationHub::instance()->sendProgressRecord(QStringLiteral("Start recording "), 0.1);
    // Created after the opening progress was sent, so it holds only what the failure adds.
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressRecord);
    QPointer<Message> query = new GetState(kFirst);
    QVERIFY(m_recorder->scheduleMessage(query));
    if (abort) {
        // Waits until the command is on the link, so the abort hits it in flight rather than in
        // the queue.
        QTRY_COMPARE(link->writtenTags().size(), 1);
        query->abort();
    }
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toULongLong(), kFirst);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Device: 1a01 did not take a recording command."));
    QCOMPARE(progress.last().at(1).toDouble(), -1.0);
    // Reported once: a failed command is disposed of without an abort.
    QTRY_VERIFY(query.isNull());
    // Leaves time for a second report of the same command to arrive before counting again.
    QTest::qWait(50);
    QCOMPARE(failed.count(), 1);
}

QTEST_GUILESS_MAIN(TestRecordController)
#include "tst_recordcontroller.moc"
