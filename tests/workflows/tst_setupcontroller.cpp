// The setup controller against simulated sensors on pseudo-terminals, found by the USB scan: the
// exact commands each slot sends, the setup progress, recording stops, the periodic refresh and which
// failures reach the screens.
#include "helper.h"
#include "kit.h"
#include "messages/message.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "setupsensors.h"
#include "store.h"
#include "testenv.h"

#include <QtTest>

namespace {

// The serials of the sensors the tests plug in. They differ from each other and from 0x77, which
// the tests pass as the serial of a sensor that is not plugged in.
constexpr quint64 kFirst = 0x2B01;
constexpr quint64 kSecond = 0x2B02;

// A kit whose members are the serials given to it, so identifyKit can be tried with a chosen
// sensor and without a stored kit.
class TestKit : public Kit
{
public:
    explicit TestKit(const QList<quint64>& serials) : Kit(1), m_serials(serials) {}
    QList<quint64> getDeviceSerials() const override { return m_serials; }

private:
    QList<quint64> m_serials;
};

}

// Qt Test runs init before and cleanup after each test function, and again for each data row, so a
// row starts without sensors or controller. A test first sets what the controller reads
// (makeController, and selectedApp where it differs), then plugs sensors with addSensor, then
// calls the slots and compares the commands each sensor logged.
class TestSetupController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void slotsSendTheirExactSequences_data();
    void slotsSendTheirExactSequences();
    void badInputSendsNothing();
    void setupRunReportsProgressOnce();
    void failedRunEndsItsProgress();
    void stopAllSparesIdleAndLowBattery_data();
    void stopAllSparesIdleAndLowBattery();
    void stopOfIdleSensorSendsNothing();
    void refreshFollowsTheShortenedPeriod();
    void noRefreshWithIntervalZero();
    void brandelAsksForTheUwbConfig();
    void identifyKitOvertakesTheQueue();
    void refusedScreenCommandFlushesEveryQueue();
    void failedPeriodicQueryFailsNobody();
    void slowSensorCollectsNoPeriodicQueries();
    void unplugAbortsOnlyScreenCommands();

private:
    // The sensor online with its first queries answered (see SetupSensors); the first one plugged
    // makes the rig and its controller.
    PtySensor* addSensor(quint64 serial);
    // Only stores the refresh interval in milliseconds; the controller itself comes with the first
    // addSensor. It therefore has to be called before that.
    void makeController(int refreshInterval);
    void unplug(PtySensor* sensor);

    // Declared before m_sensors, so it is constructed earlier and destroyed later than the sensors
    // that run inside this environment.
    TestEnv m_env;
    SetupSensors m_sensors;
    // Borrowed pointers into the rig held by m_sensors. They are valid from the first addSensor of
    // a test until cleanup and are not deleted here.
    DeviceManager* m_devices = nullptr;
    SetupController* m_setup = nullptr;
};

// Silences debug, info and warning output of the vn categories; critical messages still show.
// Several tests provoke refusals and missing answers on purpose.
void TestSetupController::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.info=false"));
}

// Puts back what single tests change: the answer time scale, which some set to 0.02, and the
// selected app, which one test sets to 2.
void TestSetupController::init()
{
    Message::setAnswerTimeScale(1.0);
    Helper::instance().setSetting("selectedApp", 0);
    Helper::instance().setSetting("ShowAllDeviceTypes", "true");
}

// Also runs when a check has failed and the test function returned early, so nothing may be left
// to the end of a test. The pointers into the rig go before the sensors are cleared. The device
// records are removed last, because the next test plugs sensors with the same serials and would
// otherwise meet the records of this one.
void TestSetupController::cleanup()
{
    m_setup = nullptr;
    m_devices = nullptr;
    m_sensors.clear();
    Message::setAnswerTimeScale(1.0);
    Store::drop();
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

void TestSetupController::makeController(int refreshInterval)
{
    // Read by the controller that the rig makes with the first sensor.
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", refreshInterval);
}

// Both sensors of a test share one rig, so a second call sets the two pointers to the same objects
// again. Callers check the returned pointer before they use it.
PtySensor* TestSetupController::addSensor(quint64 serial)
{
    PtySensor* sensor = m_sensors.add(serial);
    m_devices = &m_sensors.rig->devices;
    m_setup = &m_sensors.rig->setup;
    return sensor;
}

void TestSetupController::unplug(PtySensor* sensor)
{
    m_sensors.unplug(sensor);
}

// Each row names a slot and the full command list one sensor must log, order included. "SF 11 1"
// switches feature 11 on and "SF 6 0" switches feature 6 off. In the "AT" entries the second
// number, 7, is the argument the test passes to the slot.
void TestSetupController::slotsSendTheirExactSequences_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("prepareForSetup") << "prepareForSetup"
                                     << (QStringList { "SF 11 1", "SF 12 1", "SF 13 1", "SF 6 0", "SF 24 0", "SF 5 0",
                                                       "SF 4 0", "ResetTracks", "SF 2 0", "SF 23 0", "SF 31 0" }
                                         + kStateQueries);
    QTest::newRow("addRawAccelTracks") << "addRawAccelTracks" << QStringList { "AT 272 7 1 4", "AT 273 7 1 4", "AT 274 7 1 4" };
    QTest::newRow("addRawGyroTracks") << "addRawGyroTracks" << QStringList { "AT 288 7 1 4", "AT 289 7 1 4", "AT 290 7 1 4" };
    // The single gyro track is called with index 2 and must give the last of the three tracks
    // above: 288 + 2 = 290.
    QTest::newRow("addRawGyroTrack") << "addRawGyroTrack" << QStringList { "AT 290 7 1 4" };
    QTest::newRow("addRawMagnetoTracks") << "addRawMagnetoTracks" << QStringList { "AT 304 7 1 4", "AT 305 7 1 4", "AT 306 7 1 4" };
    QTest::newRow("addPressureTracks") << "addPressureTracks" << QStringList { "AT 528 7 1 0", "AT 529 7 1 0", "AT 530 7 1 0" };
    // Feature 8 goes on before the tracks are added. These track numbers lie 16 apart (848, 864,
    // 880), while those of the other track slots are consecutive.
    QTest::newRow("addFrequencyTracks") << "addFrequencyTracks"
                                        << QStringList { "SF 8 1", "AT 848 7 1 0", "AT 864 7 1 0", "AT 880 7 1 0" };
    QTest::newRow("setBluetoothEnabled") << "setBluetoothEnabled" << (QStringList { "SF 19 1", "StoreSettings" } + kStateQueries);
    QTest::newRow("deleteAllMeasurements") << "deleteAllMeasurements" << (QStringList { "DelMeas" } + kStateQueries);
    // The logged text of this command carries no value, so the test reads the frequency from the
    // sensor itself afterwards.
    QTest::newRow("setBaseFrequency") << "setBaseFrequency" << QStringList { "SetBaseFreq" };
    QTest::newRow("setIdentifyDevice") << "setIdentifyDevice" << QStringList { "SF 15 1" };
    QTest::newRow("setTimedIdentifyDevice") << "setTimedIdentifyDevice" << QStringList { "SF 0 1" };
    QTest::newRow("setDeviceColor") << "setDeviceColor" << QStringList { "SetDeviceColor" };
}

// Runs one slot with two sensors online and expects the same list from both. This shows that a
// slot for all sensors reaches each of them, and that a slot taking a serial sends the same
// commands whichever sensor it is given.
void TestSetupController::slotsSendTheirExactSequences()
{
    QFETCH(QString, slot);
    QFETCH(QStringList, expected);
    makeController(0);
    PtySensor* first = addSensor(kFirst);
    PtySensor* second = addSensor(kSecond);
    QVERIFY(first && second);
    // Slots that take a serial run once per sensor; the others leave the loop after the first
    // pass. For example setDeviceColor starts with "set" and goes on to kSecond, while
    // prepareForSetup and setBaseFrequency stop after kFirst. A second call of those would double
    // the commands on both sensors.
    for (quint64 serial : { kFirst, kSecond }) {
        const QString text = Helper::toHex(serial);
        // A row whose slot name matches no branch sends nothing and fails in the comparison below,
        // since no row expects an empty list.
        if (slot == "prepareForSetup")
            m_setup->prepareForSetup();
        else if (slot == "addRawAccelTracks")
            m_setup->addRawAccelTracks(7);
        else if (slot == "addRawGyroTracks")
            m_setup->addRawGyroTracks(7);
        else if (slot == "addRawGyroTrack")
            m_setup->addRawGyroTrack(7, 2);
        else if (slot == "addRawMagnetoTracks")
            m_setup->addRawMagnetoTracks(7);
        else if (slot == "addPressureTracks")
            m_setup->addPressureTracks(7);
        else if (slot == "addFrequencyTracks")
            m_setup->addFrequencyTracks(7);
        else if (slot == "deleteAllMeasurements")
            m_setup->deleteAllMeasurements();
        else if (slot == "setBaseFrequency")
            m_setup->setBaseFrequency(200);
        else if (slot == "setBluetoothEnabled")
            m_setup->setBluetoothEnabled(text, true);
        else if (slot == "setIdentifyDevice")
            m_setup->setIdentifyDevice(text, true);
        else if (slot == "setTimedIdentifyDevice")
            m_setup->setTimedIdentifyDevice(text);
        else if (slot == "setDeviceColor")
            m_setup->setDeviceColor(text, 0xFF00FF00);
        // The slots on every sensor are called once.
        if (!(slot.startsWith("set") && slot != "setBaseFrequency"))
            break;
    }
    QCOMPARE(waitForCommands(first, expected.size()), expected);
    QCOMPARE(waitForCommands(second, expected.size()), expected);
    if (slot == "setBaseFrequency")
        QCOMPARE(first->sensor()->values().baseFrequency, quint16(200));
}

// Four inputs that must be dropped before anything is queued: an empty serial, text that is no hex
// number, the serial of a sensor that is not plugged in, and gyro index 3, one past the last track
// (288 + 2 = 290).
void TestSetupController::badInputSendsNothing()
{
    makeController(0);
    PtySensor* link = addSensor(kFirst);
    QVERIFY(link);
    m_setup->setDeviceColor(QString(), 1);
    m_setup->setDeviceColor(QStringLiteral("xyz"), 1);
    m_setup->setDeviceColor(QStringLiteral("77"), 1);
    m_setup->addRawGyroTrack(1, 3);
    // The absence of a command cannot be waited for, so the test gives a wrong one 100 ms to
    // arrive. The check of the scheduled count then covers a command that was queued but not yet
    // sent.
    QTest::qWait(100);
    QCOMPARE(commandsOf(link), QStringList());
    QCOMPARE(m_setup->getNumberOfScheduledMessages(), 0u);
}

// Follows the progressConfig signal over one run: argument 0 is the text, argument 1 the fraction
// done. The run must start at 0.0, never fall back and end at 1.0, even though state queries join
// the queue while it is under way.
void TestSetupController::setupRunReportsProgressOnce()
{
    makeController(0);
    PtySensor* first = addSensor(kFirst);
    PtySensor* second = addSensor(kSecond);
    QVERIFY(first && second);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressConfig);
    QSignalSpy idle(m_setup, &AppController::isIdle);
    m_setup->finishSetup();
    // Queries asked for during the run never take the progress back.
    m_setup->requestAllDeviceState();
    QTRY_VERIFY(idle.count() >= 1);
    // value(0) gives an empty string when the list is empty, so a missing command fails the
    // comparison instead of reading past the end.
    QCOMPARE(waitForCommands(first, 1).value(0), QStringLiteral("StoreSettings"));
    QCOMPARE(commandsOf(second).value(0), QStringLiteral("StoreSettings"));

    // Guards the first() and last() calls below, which must not be made on an empty spy.
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.first().at(1).toDouble(), 0.0);
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    double previous = 0.0;
    for (const QVariantList& args : qAsConst(progress)) {
        QCOMPARE(args.at(0).toString(), QStringLiteral("Setup in progress"));
        QVERIFY2(args.at(1).toDouble() >= previous, qPrintable(QString::number(args.at(1).toDouble())));
        previous = args.at(1).toDouble();
    }
    // The total returns to 0 when the run ends; the queries sent below must not start a new one.
    QCOMPARE(m_setup->getRunTotal(), 0);

    // The run is over: later queries report no setup progress.
    progress.clear();
    m_setup->requestAllDeviceState();
    QTRY_VERIFY(idle.count() >= 2);
    QCOMPARE(progress.size(), 0);
}

// The refused ResetTracks is the eighth command of prepareForSetup, after seven feature changes,
// so the run breaks off part way with the commands of finishSetup still queued behind it.
void TestSetupController::failedRunEndsItsProgress()
{
    makeController(0);
    PtySensor* link = addSensor(kFirst);
    QVERIFY(link);
    SimulatedSensor::Faults refusal;
    refusal.refusedTag = "<ResetTracks>";
    refusal.refusalCode = -2;
    // Set only after addSensor, so the first queries of the sensor are answered normally.
    link->setFaults(refusal);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressConfig);
    QSignalSpy failed(m_setup, &SetupController::setupFailed);
    m_setup->prepareForSetup();
    m_setup->finishSetup();
    QTRY_VERIFY(failed.count() >= 1);
    // Leaves time for progress reports that come after setupFailed, so that last() below is really
    // the final one.
    QTest::qWait(50);
    // The status bar closes the run's progress as failed instead of keeping it open half way.
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.first().at(1).toDouble(), 0.0);
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Setup failed"));
    QCOMPARE(progress.last().at(1).toDouble(), -1.0);
    QCOMPARE(m_setup->getRunTotal(), 0);
}

// Only idle and low battery are spared. The other states are stopped, including the error state,
// init and not connected.
void TestSetupController::stopAllSparesIdleAndLowBattery_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("init") << int(MovisorDevice::STATE_INIT) << true;
    QTest::newRow("hardware error") << int(MovisorDevice::STATE_HW_ERROR) << true;
    QTest::newRow("idle") << int(MovisorDevice::STATE_IDLE) << false;
    QTest::newRow("wait record") << int(MovisorDevice::STATE_WAIT_RECORD) << true;
    QTest::newRow("running") << int(MovisorDevice::STATE_RUNNING) << true;
    QTest::newRow("paused") << int(MovisorDevice::STATE_PAUSED) << true;
    QTest::newRow("low battery") << int(MovisorDevice::STATE_LOW_BATTERY) << false;
    QTest::newRow("not connected") << int(MovisorDevice::STATE_NOT_CONNECTED) << true;
}

void TestSetupController::stopAllSparesIdleAndLowBattery()
{
    QFETCH(int, state);
    QFETCH(bool, stopped);
    makeController(0);
    PtySensor* link = addSensor(kFirst);
    QVERIFY(link);
    // Sets the state the application holds for the sensor. This sends no command itself, so the
    // log below begins with the stop.
    m_devices->updateDeviceState(kFirst, MovisorDevice::DeviceState(state));
    m_setup->stopAllRecordingDevices();
    // Stopping all sensors switches features 16, 6 and 4 off and sends no state queries, unlike
    // stopDeviceRecording, which leaves feature 4 alone and queries the state afterwards.
    const QStringList expected = stopped ? QStringList { "SF 16 0", "SF 6 0", "SF 4 0" } : QStringList();
    QCOMPARE(waitForCommands(link, expected.size()), expected);
}

// stopDeviceRecording returns whether it had something to stop: false for an idle sensor, for
// serial 0 and for an unknown serial, true for a running one.
void TestSetupController::stopOfIdleSensorSendsNothing()
{
    makeController(0);
    PtySensor* link = addSensor(kFirst);
    QVERIFY(link);
    m_devices->updateDeviceState(kFirst, MovisorDevice::STATE_IDLE);
    QVERIFY(!m_setup->stopDeviceRecording(kFirst));
    QVERIFY(!m_setup->stopDeviceRecording(0));
    QVERIFY(!m_setup->stopDeviceRecording(0x77));
    QCOMPARE(waitForCommands(link, 0), QStringList());

    m_devices->updateDeviceState(kFirst, MovisorDevice::STATE_RUNNING);
    QVERIFY(m_setup->stopDeviceRecording(kFirst));
    // Seven commands: two feature changes and the five state queries.
    QCOMPARE(waitForCommands(link, 7), (QStringList { "SF 16 0", "SF 6 0" } + kStateQueries));
}

// requestAllDeviceState with a period brings the next periodic query forward once; after it the
// timer must return to the configured interval. Here the queries are due at about 300 ms and 2300
// ms.
void TestSetupController::refreshFollowsTheShortenedPeriod()
{
    makeController(2000);
    PtySensor* link = addSensor(kFirst);
    QVERIFY(link);
    QElapsedTimer clock;
    QList<qint64> queries;
    // GetState occurs once in each round of state queries, so each entry in the list stands for
    // one round.
    connect(link->sensor(), &SimulatedSensor::commandHandled, this, [&](const QByteArray& tag) {
        if (tag == "<GetState>")
            queries << clock.elapsed();
    });
    clock.start();
    m_setup->requestAllDeviceState(300);
    QTRY_COMPARE_WITH_TIMEOUT(queries.size(), 2, 5000);
    // The lower bound allows for a timer that fires slightly early. The upper bound stays well
    // under 2000 ms, so a first query that came with the normal period would fail here.
    QVERIFY2(queries.at(0) >= 250 && queries.at(0) < 1200, qPrintable(QString::number(queries.at(0))));
    // The period between the sensor's handling of two queries: a late first one on a loaded machine
    // shortens it, and a coarse timer may fire a little early; it is still the controller's 2 s, not
    // the shortened 300 ms again.
    const qint64 period = queries.at(1) - queries.at(0);
    QVERIFY2(period >= 1500 && period < 4000, qPrintable(QString::number(period)));
    QCOMPARE(m_setup->refreshTimer().interval(), 2000);
}

// Interval 0 means no periodic refresh, even with the refresh enabled. A timer restarted at
// interval 0 would fire on each pass of the event loop and flood the sensor.
void TestSetupController::noRefreshWithIntervalZero()
{
    makeController(0);
    PtySensor* link = addSensor(kFirst);
    QVERIFY(link);
    QVERIFY(!m_setup->refreshTimer().isActive());
    // A shortened period runs once and leaves the timer stopped, never at interval 0.
    m_setup->setStateRefreshEnabled(true);
    m_setup->requestAllDeviceState(100);
    QTRY_VERIFY(commandsOf(link).contains("GetState"));
    QTRY_VERIFY(!m_setup->refreshTimer().isActive());
    QCOMPARE(m_setup->refreshTimer().interval(), 100);
    // Long enough for about three more periods of 100 ms, so a timer that kept running would show
    // up as a second GetState.
    QTest::qWait(300);
    QCOMPARE(commandsOf(link).count("GetState"), 1);
    // The screens still query at once.
    m_setup->requestAllDeviceState();
    QTRY_COMPARE(commandsOf(link).count("GetState"), 2);
}

void TestSetupController::brandelAsksForTheUwbConfig()
{
    // Overrides the value from init and has to come before addSensor, which makes the controller.
    Helper::instance().setSetting("selectedApp", 2);
    makeController(0);
    PtySensor* link = addSensor(kFirst);
    QVERIFY(link);
    m_setup->requestAllDeviceState();
    // Seven commands: the five state queries, followed by the two that read the UWB configuration.
    QCOMPARE(waitForCommands(link, 7), (kStateQueries + QStringList { "GetDecaEUI", "GetDecaNID" }));
}

void TestSetupController::identifyKitOvertakesTheQueue()
{
    makeController(0);
    PtySensor* link = addSensor(kFirst);
    QVERIFY(link);
    // The first command stays unanswered while 50 wait behind it.
    link->leaveUnanswered("<SetBaseFreq>");
    for (int i = 0; i < 50; ++i)
        m_setup->setBaseFrequency(quint16(100 + i));
    // Waits until the first command has reached the sensor. Only then do the others stand in the
    // queue, and the identify command has something to overtake.
    QTRY_COMPARE(commandsOf(link).size(), 1);
    TestKit kit({ kFirst });
    m_setup->identifyKit(&kit, true);
    // A null kit must add no command; the scheduled count below would show it.
    m_setup->identifyKit(nullptr, true);
    QTRY_VERIFY(commandsOf(link).size() >= 2);
    QCOMPARE(commandsOf(link).mid(0, 2), (QStringList { "SetBaseFreq", "SF 15 1" }));
    // Of the 50 frequency commands one has been sent and 49 still wait. The identify command has
    // left the queue as well.
    QCOMPARE(m_setup->getNumberOfScheduledMessages(), 49u);
}

// One sensor refuses a command while the other holds its own unanswered. The failure must empty
// the queues of both sensors, not just that of the one that refused.
void TestSetupController::refusedScreenCommandFlushesEveryQueue()
{
    // Cuts answer times to a fiftieth, so commands without an answer give up quickly.
    Message::setAnswerTimeScale(0.02);
    makeController(0);
    PtySensor* refusing = addSensor(kFirst);
    PtySensor* silenced = addSensor(kSecond);
    QVERIFY(refusing && silenced);
    SimulatedSensor::Faults refusal;
    refusal.refusedTag = "<SetBaseFreq>";
    refusal.refusalCode = 3;
    refusing->setFaults(refusal);
    // Fully silent: every command is taken and none answered.
    SimulatedSensor::Faults silence;
    silence.dropEveryNthAnswer = 1;
    silenced->setFaults(silence);
    QSignalSpy failed(m_setup, &SetupController::setupFailed);

    m_setup->setBaseFrequency(200);
    m_setup->addRawAccelTracks(1);
    QTRY_VERIFY(failed.count() >= 1);
    // The commands behind the silenced sensor's first one are gone; it never sees them.
    silenced->setFaults(SimulatedSensor::Faults());
    // With the silence lifted the sensor would answer again, so any track command still queued
    // would be sent and logged within this time.
    QTest::qWait(200);
    QVERIFY(!commandsOf(silenced).contains("AT 272 1 1 4"));
    QVERIFY(!commandsOf(refusing).contains("AT 272 1 1 4"));
    QCOMPARE(m_setup->getNumberOfScheduledMessages(), 0u);
}

// The same unanswered query has two outcomes, depending on who asked. From the periodic refresh it
// is counted as failed and the queue moves on; from a screen it raises setupFailed and drops what
// waits behind it.
void TestSetupController::failedPeriodicQueryFailsNobody()
{
    Message::setAnswerTimeScale(0.02);
    makeController(0);
    PtySensor* hung = addSensor(kFirst);
    PtySensor* other = addSensor(kSecond);
    QVERIFY(hung && other);
    hung->leaveUnanswered("<GetLastAddr>");
    other->leaveUnanswered("<GetLastAddr>");
    QSignalSpy failed(m_setup, &SetupController::setupFailed);

    // The periodic query heads both queues, the screen's tracks wait behind it.
    m_setup->setStateRefreshEnabled(true);
    m_setup->requestAllDeviceState(10);
    QTRY_VERIFY(commandsOf(hung).contains("GetLastAddr") && commandsOf(other).contains("GetLastAddr"));
    // Stops further periodic rounds, so the tracks wait behind this one round only.
    m_setup->setStateRefreshEnabled(false);
    m_setup->addPressureTracks(3);
    // At least one failed query for each of the two sensors.
    QTRY_VERIFY_WITH_TIMEOUT(m_setup->getMessagesFailed() >= 2, 10000);
    // 530 is the last of the three pressure tracks (528, 529, 530), so its arrival shows that the
    // queue was worked off to the end.
    QTRY_VERIFY_WITH_TIMEOUT(commandsOf(other).contains("AT 530 3 1 0"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(commandsOf(hung).contains("AT 530 3 1 0"), 10000);
    QCOMPARE(failed.count(), 0);

    // The same query asked for by the screens fails their work and flushes the queues.
    m_setup->requestAllDeviceState();
    m_setup->addRawAccelTracks(2);
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, 10000);
    QTest::qWait(100);
    // The first track of the screen's second job, told apart from the earlier one by its argument
    // 2, must not have been sent.
    QVERIFY(!commandsOf(other).contains("AT 272 2 1 4"));
}

// A new periodic round must not be queued for a sensor that still has the last one open. Otherwise
// each period would add five more queries behind the one without an answer.
void TestSetupController::slowSensorCollectsNoPeriodicQueries()
{
    makeController(150);
    PtySensor* slow = addSensor(kFirst);
    PtySensor* quick = addSensor(kSecond);
    QVERIFY(slow && quick);
    // Its first query waits for an answer far longer than the refresh period.
    slow->leaveUnanswered("<GetLastAddr>");
    // Drops earlier entries, so the GetLastAddr found next is a fresh one. The second clear below
    // then makes anything logged afterwards count as an unwanted command.
    slow->commands.clear();
    QTRY_VERIFY(commandsOf(slow).contains("GetLastAddr"));
    slow->commands.clear();
    const int queriesOfQuick = commandsOf(quick).count("GetState");
    // Ten periods of 150 ms. The check asks for only four new rounds, which leaves room for a
    // loaded machine.
    QTest::qWait(1500);
    // The sensor that answers is still queried every period; the slow one's queue does not grow.
    QVERIFY(commandsOf(quick).count("GetState") >= queriesOfQuick + 4);
    // One round is five queries; with the first one sent, at most four may still wait. A second
    // round on top would exceed that.
    QVERIFY2(m_setup->getScheduledMessageList(kFirst)->size() < int(kStateQueries.size()),
             qPrintable(QString::number(m_setup->getScheduledMessageList(kFirst)->size())));
    QCOMPARE(commandsOf(slow), QStringList());
}

// Unplugging drops the commands of the sensor. If those came from the periodic refresh nobody is
// told; if a screen asked for one, setupFailed is raised.
void TestSetupController::unplugAbortsOnlyScreenCommands()
{
    makeController(0);
    PtySensor* link = addSensor(kFirst);
    PtySensor* again = addSensor(kSecond);
    QVERIFY(link && again);
    link->leaveUnanswered("<GetLastAddr>");
    QSignalSpy failed(m_setup, &SetupController::setupFailed);
    m_setup->setStateRefreshEnabled(true);
    m_setup->requestAllDeviceState(10);
    QTRY_VERIFY(commandsOf(link).contains("GetLastAddr"));
    // Ends the refresh before the unplug, so the second sensor can finish its queries and the
    // queues can run empty.
    m_setup->setStateRefreshEnabled(false);
    unplug(link);
    QTRY_VERIFY_WITH_TIMEOUT(!m_devices->isDeviceOnline(kFirst), 10000);
    // Gives a wrongly raised setupFailed time to arrive before the count is checked.
    QTest::qWait(100);
    QCOMPARE(failed.count(), 0);

    // A screen command waiting for the sensor that is unplugged fails the setup.
    QTRY_VERIFY(!m_setup->getScheduler()->hasPendingMessages());
    // Keeps the identify command open, so it is still waiting for its answer when the sensor goes.
    again->leaveUnanswered("<SetFeature>");
    m_setup->setIdentifyDevice(Helper::toHex(kSecond), true);
    QTRY_VERIFY(commandsOf(again).contains("SF 15 1"));
    unplug(again);
    QTRY_VERIFY_WITH_TIMEOUT(failed.count() >= 1, 10000);
}

// Runs the tests under a QCoreApplication: the timers and signals need an event loop, but no
// window system.
QTEST_GUILESS_MAIN(TestSetupController)
#include "tst_setupcontroller.moc"
