// Controllers of one scheduler share one queue per sensor: sensors simulated in-process on links of a
// real interface manager, whose written frames can be held back to see what is in flight.
#include "appcontroller.h"
#include "devicemanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "messagescheduler.h"
#include "messages/deleteflashblock.h"
#include "messages/parsebtlescan.h"
#include "messages/querycommands.h"
#include "messages/uploadeventlog.h"
#include "messages/uploadmat.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "setupcontroller.h"
#include "simlinkplug.h"
#include "simsensorlink.h"
#include "store.h"
#include "testenv.h"

#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// Nearly every test plugs in a sensor of this serial. The test with two schedulers plugs in two of
// them, each on its own links.
constexpr quint64 kFirst = 0x1A01;
// No test plugs this serial in, so it serves where a sensor must be offline or have no messages of
// its own.
constexpr quint64 kSecond = 0x1A02;

// Filled by the message handler below, which has to be a plain function and so cannot reach the
// test object. init() empties the log, and tests that count lines empty it again just before the
// step that should write them.
QStringList s_log;
QtMessageHandler s_previousHandler = nullptr;

// Each entry is the numeric message type, the category and the text, parted by spaces, so a
// warning (type 1) in vn.Upload starts with "1 vn.Upload ". Tests match on the text, and one also
// on the leading number. Debug lines are kept but not passed on, so a test can switch them on
// without flooding the output.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    s_log << QString::number(int(type)) + QLatin1Char(' ') + QLatin1String(context.category) + QLatin1Char(' ') + text;
    if (type != QtDebugMsg)
        s_previousHandler(type, context, text);
}

}

// Each test works on the device manager, links, scheduler and first controller that init() makes
// afresh. Most follow one pattern: plug a sensor in, hold its link so that a written command stays
// unanswered, cause the event under test, then look at three things. The tags written to the link
// show what left and in which order, the signal spies show how each message ended, and a guarded
// pointer turning null shows that the message was freed.
class TestMessageScheduling : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void eachFixtureHasItsDispatcher_data();
    void eachFixtureHasItsDispatcher();
    void controllersShareOneQueuePerSensor();
    void timedOutMessageIsWrittenAgainByTheFirstTick();
    void clearingFirstDisposesOfTheDroppedMessages();
    void failedAndAbortedMessagesDoNotBlockTheSensor();
    void eachMessageHasOneOutcome_data();
    void eachMessageHasOneOutcome();
    void commandsOfASensorGoneOfflineAreDropped();
    void disconnectionDisposesOfEveryList();
    void disconnectionEndsAnotherControllersSetupRun();
    void countsPartsAndReportsIdleness();
    void chargingCurrentNeedsNewFirmware_data();
    void chargingCurrentNeedsNewFirmware();
    void firmwareDecidesOnBluetoothAddress_data();
    void firmwareDecidesOnBluetoothAddress();
    void unclaimedInputRetiresNothing_data();
    void unclaimedInputRetiresNothing();
    void everyQueryCompletesDespiteLostAnswers();
    void deletedControllerEndsItsThread();
    void twoSchedulersKeepTheirOwnMessages();
    void theSchedulerOwnsEachMessageUntilItsDisposal_data();
    void theSchedulerOwnsEachMessageUntilItsDisposal();

private:
    SimSensorLink* addSensor(quint64 serial, const SimulatedSensor::Faults& faults = SimulatedSensor::Faults(),
                             const QByteArray& firmware = "200101120000K1MB");
    int pendingCount(quint64 serial);

    TestEnv m_env;
    // Owned by hand. m_devices and m_links only point into this host and dangle once cleanup() has
    // deleted it.
    SimLinkHost* m_host = nullptr;
    DeviceManager* m_devices = nullptr;
    InterfaceManager* m_links = nullptr;
    std::unique_ptr<MessageScheduler> m_scheduler;
    // The first controller made for the scheduler, which is why it holds the dispatching role in
    // these tests. Controllers that a test adds later get their commands sent without that role.
    AppController* m_controller = nullptr;
};

void TestMessageScheduling::initTestCase()
{
    // Only debug and warning lines of the program's categories are silenced; critical ones still
    // reach the log, which the Bluetooth address test needs. Tests that count debug or warning
    // lines switch vn.Upload on and put these rules back themselves, as cleanup() does not.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
    s_previousHandler = qInstallMessageHandler(collect);
}

void TestMessageScheduling::cleanupTestCase()
{
    qInstallMessageHandler(s_previousHandler);
}

// The order follows the dependencies: the scheduler is given the device manager of the host, and
// the controller is given the scheduler.
void TestMessageScheduling::init()
{
    s_log.clear();
    Message::setAnswerTimeScale(1.0);
    m_host = new SimLinkHost;
    m_devices = &m_host->devices;
    m_links = &m_host->links;
    m_scheduler = std::make_unique<MessageScheduler>(m_devices);
    m_controller = new AppController(m_scheduler.get());
}

// Takes things down in the reverse order of init(), so that neither the controller nor the
// scheduler outlives what it was given. Controllers local to a test are gone by now, as they end
// with the test function.
void TestMessageScheduling::cleanup()
{
    delete m_controller;
    m_scheduler.reset();
    delete m_host;
    // A failed check returns from the test function at once, so a shortened answer time has to be
    // undone here and not at the end of the test.
    Message::setAnswerTimeScale(1.0);
    Store::drop();
    // The tests use the same serials again and again. What was stored for a device in one test
    // must not be found by the next.
    QDir(m_env.storageRoot() + "Devices/").removeRecursively();
}

// Only the serial and the firmware are set; the other values keep the simulated sensor's defaults.
// Callers check the returned link before they use it.
SimSensorLink* TestMessageScheduling::addSensor(quint64 serial, const SimulatedSensor::Faults& faults,
                                                const QByteArray& firmware)
{
    SimulatedSensor::Values values;
    values.serial = serial;
    values.firmware = firmware;
    return plugSimSensor(m_links, m_devices, values, faults);
}

// Adds the commands that wait to those written but not yet answered. With one command in flight
// and two behind it the result is 3.
int TestMessageScheduling::pendingCount(quint64 serial)
{
    return m_controller->getScheduledMessageList(serial)->size() + m_controller->getActiveMessageList(serial)->size();
}

// The test does not read the column. Two rows make it run twice, each time on what init() has just
// built, which shows that the role is taken anew for each scheduler and does not stay with the
// first one in the process.
void TestMessageScheduling::eachFixtureHasItsDispatcher_data()
{
    QTest::addColumn<int>("run");
    QTest::newRow("first device manager") << 1;
    QTest::newRow("second device manager") << 2;
}

void TestMessageScheduling::eachFixtureHasItsDispatcher()
{
    // A controller without a device manager never takes the role; one made later does not either.
    AppController withoutDevices;
    AppController later(m_scheduler.get());
    QVERIFY(m_controller->isDispatching());
    QVERIFY(!withoutDevices.isDispatching());
    QVERIFY(!later.isDispatching());

    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    // The spy sits on the controller without the role. Its query has to be sent, answered and
    // reported back to it although it does not dispatch.
    QSignalSpy idle(&later, &AppController::isIdle);
    later.requestDeviceFirmware(kFirst);
    QTRY_COMPARE(idle.count(), 1);
    QCOMPARE(m_devices->getDeviceBySerial(kFirst)->getFirmware(), QStringLiteral("200101120000K1MB"));
}

void TestMessageScheduling::controllersShareOneQueuePerSensor()
{
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    AppController other(m_scheduler.get());
    QSignalSpy idle(m_controller, &AppController::isIdle);
    QSignalSpy otherIdle(&other, &AppController::isIdle);

    // The two controllers take turns, so the order on the link can only come out right if both
    // feed the same queue. A queue for each controller would let two commands out at once.
    m_controller->scheduleMessage(new GetState(kFirst));
    other.scheduleMessage(new GetBatVoltage(kFirst));
    m_controller->scheduleMessage(new GetFeatures(kFirst));
    other.scheduleMessage(new GetFirmware(kFirst));
    const QList<QByteArray> expected { "<GetState>", "<GetBatVoltage>", "<GetFeatures>", "<GetFirmware>" };
    // In round 1 only GetState may have been written. Releasing it brings its answer, which lets
    // GetBatVoltage out for round 2, and so on until the fourth release ends the work.
    for (int sent = 1; sent <= expected.size(); ++sent) {
        QTRY_COMPARE(link->writtenTags().size(), sent);
        // Nothing more leaves while the answer is outstanding, whichever controller is next.
        QTest::qWait(30);
        QCOMPARE(link->writtenTags(), expected.mid(0, sent));
        link->release();
    }
    // The controller that checks the last answer reports that all work is done.
    QTRY_COMPARE(otherIdle.count(), 1);
    // GetFirmware, the last command, came from the other controller, so the end of all work is
    // reported there and not here as well.
    QCOMPARE(idle.count(), 0);
    QCOMPARE(pendingCount(kFirst), 0);
}

// Both controllers may react to the same time-out. The test makes the other one react first and
// checks that the command goes out once for each time-out, and that the counters stay with the
// controller that scheduled it.
void TestMessageScheduling::timedOutMessageIsWrittenAgainByTheFirstTick()
{
    Message::setAnswerTimeScale(0.05);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    AppController other(m_scheduler.get());
    QSignalSpy otherIdle(&other, &AppController::isIdle);

    QPointer<Message> query = new GetState(kFirst);
    QSignalSpy timeouts(query.data(), &Message::messageTimeout);
    // The other controller's tick is the first to see the time-out.
    connect(query.data(), &Message::messageTimeout, &other, &AppController::sendScheduledMessages);
    QVERIFY(m_controller->scheduleMessage(query));
    QTRY_COMPARE(timeouts.count(), 2);
    // All copies written so far are let through together, so the sensor may answer more than once.
    // The query must still count as done only once.
    link->release(link->heldFrames());
    QTRY_VERIFY(query.isNull());

    const QList<QByteArray> frames = link->writtenCommands();
    // One first write and one resend for each time-out: two time-outs make three frames. The count
    // is read from the spy because another time-out may have come before the release.
    QCOMPARE(frames.size(), timeouts.count() + 1);
    // Whole frames are compared, not just tags: a resend repeats the very same bytes.
    for (const QByteArray& frame : frames)
        QCOMPARE(frame, frames.first());
    // The resender checked the answer; the results still reach the first sender.
    QCOMPARE(otherIdle.count(), 1);
    QCOMPARE(m_controller->getMessagesDone(), quint64(1));
    QCOMPARE(m_controller->getMessagesTimedOut(), quint64(timeouts.count()));
    QCOMPARE(other.getMessagesDone(), quint64(0));
}

void TestMessageScheduling::clearingFirstDisposesOfTheDroppedMessages()
{
    Message::setAnswerTimeScale(0.02);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    QList<QPointer<Message>> dropped { new GetState(kFirst), new GetBatVoltage(kFirst), new GetFeatures(kFirst) };
    for (Message* msg : dropped)
        QVERIFY(m_controller->scheduleMessage(msg));
    QTRY_COMPARE(link->writtenTags().size(), 1);
    // Attached only when the first frame has left, so a time-out before this point is not counted.
    // The spies keep their counts after the message itself is deleted, which lets the checks below
    // read them.
    QSignalSpy timeouts(dropped.first().data(), &Message::messageTimeout);
    QSignalSpy aborted(dropped.first().data(), &Message::messageAborted);

    // The second argument drops what is queued for the sensor, the command in flight included,
    // before the new one is added. The checks that follow do not wait, so the abort signal and the
    // stop of the retry timer have to happen within this call.
    QVERIFY(m_controller->scheduleMessage(new GetFirmware(kFirst), true));
    QCOMPARE(aborted.count(), 1);
    QVERIFY(!dropped.first()->isRetryTimerActive());
    for (const QPointer<Message>& msg : dropped)
        QTRY_VERIFY(msg.isNull());
    // The next one leaves at once (after the dropped one and any resend of it), and no time-out of
    // the dropped ones comes later.
    QTRY_COMPARE(link->writtenTags().last(), QByteArray("<GetFirmware>"));
    const QList<QByteArray> tags = link->writtenTags();
    // Compared as a set because GetState may have been written more than once before it was
    // dropped. The two commands that were still waiting must not appear at all.
    QCOMPARE(QSet<QByteArray>(tags.begin(), tags.end()), QSet<QByteArray>({ "<GetState>", "<GetFirmware>" }));
    // Many times the shortened answer time, so a retry timer left running would show up as a
    // time-out here.
    QTest::qWait(300);
    QCOMPARE(timeouts.count(), 0);

    // A refused message is disposed of as well: its caller must not touch it again.
    QPointer<Message> refused = new GetState(0xDEAD);
    QVERIFY(!m_controller->scheduleMessage(refused));
    QTRY_VERIFY(refused.isNull());
}

// A sensor that stays silent must not hold up its queue. In the first half two commands run out of
// resends one after the other; in the second, one command is aborted in flight and one while it
// waits, and the command behind them still has to go out.
void TestMessageScheduling::failedAndAbortedMessagesDoNotBlockTheSensor()
{
    Message::setAnswerTimeScale(0.002);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    SimulatedSensor::Faults silent;
    // With 1, every answer is lost, so both commands can only end by failing.
    silent.dropEveryNthAnswer = 1;
    link->setFaults(silent);
    QSignalSpy idle(m_controller, &AppController::isIdle);

    QPointer<Message> lost = new GetState(kFirst);
    QSignalSpy failed(lost.data(), &Message::messageFailed);
    m_controller->scheduleMessage(lost);
    m_controller->scheduleMessage(new GetBatVoltage(kFirst));
    QTRY_COMPARE(failed.count(), 1);
    // No frame came from the sensor, yet the next command goes out and the failed one is gone.
    QTRY_VERIFY(link->writtenTags().contains("<GetBatVoltage>"));
    QVERIFY(lost.isNull() || !m_controller->getActiveMessageList(kFirst)->contains(lost));
    QTRY_COMPARE(pendingCount(kFirst), 0);
    QCOMPARE(idle.count(), 1);
    QCOMPARE(m_controller->getMessagesFailed(), quint64(2));

    // Aborted while in flight: off the active list at the next tick; aborted while waiting: never sent.
    Message::setAnswerTimeScale(1.0);
    link->setHolding(true);
    QPointer<Message> inFlight = new GetFeatures(kFirst);
    QPointer<Message> waiting = new GetFirmware(kFirst);
    m_controller->scheduleMessage(inFlight);
    m_controller->scheduleMessage(waiting);
    m_controller->scheduleMessage(new GetLastAddress(kFirst));
    QTRY_VERIFY(link->writtenTags().contains("<GetFeatures>"));
    // The waiting command is aborted before the one ahead of it. It is therefore already marked
    // when the queue moves on, and has to be skipped instead of written.
    waiting->abort();
    inFlight->abort();
    QTRY_VERIFY(inFlight.isNull());
    QTRY_VERIFY(waiting.isNull());
    QTRY_VERIFY(link->writtenTags().contains("<GetLastAddr>"));
    QVERIFY(!link->writtenTags().contains("<GetFirmware>"));
    // Still the one report from the first half: GetLastAddr has been written but its frame is
    // held, so the work is not over.
    QCOMPARE(idle.count(), 1);
}

// In each row the three expected counts add up to one: a message ends as done, failed or aborted,
// and never as two of them.
void TestMessageScheduling::eachMessageHasOneOutcome_data()
{
    QTest::addColumn<QString>("fate");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("aborted");
    QTest::newRow("answered") << "answered" << 1 << 0 << 0;
    QTest::newRow("refused") << "refused" << 0 << 1 << 0;
    QTest::newRow("never answered") << "silent" << 0 << 1 << 0;
    QTest::newRow("answered after its last time-out") << "late" << 0 << 1 << 0;
    QTest::newRow("aborted in flight") << "aborted" << 0 << 0 << 1;
    QTest::newRow("dropped by a clearing schedule") << "cleared" << 0 << 0 << 1;
}

void TestMessageScheduling::eachMessageHasOneOutcome()
{
    QFETCH(QString, fate);
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(int, aborted);
    const bool unanswered = fate == "silent" || fate == "late";
    // A query that gets no answer has to run through all its time-outs before it fails, so these
    // rows use a very short answer time.
    Message::setAnswerTimeScale(unanswered ? 0.002 : 1.0);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    SimulatedSensor::Faults faults;
    if (fate == "refused") {
        faults.refusedTag = "<GetState>";
        faults.refusalCode = -3;
    } else if (unanswered) {
        faults.unansweredTag = "<GetState>";
    }
    link->setFaults(faults);
    // Held only where the query must still be in flight when it is aborted or cleared; in the
    // other rows the frame goes straight to the sensor.
    link->setHolding(fate == "aborted" || fate == "cleared");

    QPointer<Message> query = new GetState(kFirst);
    QSignalSpy doneSpy(query.data(), &Message::messageDone);
    QSignalSpy failedSpy(query.data(), &Message::messageFailed);
    QSignalSpy abortedSpy(query.data(), &Message::messageAborted);
    if (fate == "late") {
        // The answer arrives just after the last time-out, before the failed query is retired.
        connect(query.data(), &Message::messageFailed, this, [this, &query] {
            const QByteArray answer = QByteArray("<msg>") + char(query->getSequenceNumber()) + "<SndState>"
                    + char(2) + "</msg>\r\n";
            m_controller->receivedMessageFromDevice(kFirst, answer);
        });
    }
    QVERIFY(m_controller->scheduleMessage(query));
    if (fate == "aborted" || fate == "cleared") {
        QTRY_COMPARE(link->writtenTags().size(), 1);
        if (fate == "aborted")
            query->abort();
        else
            QVERIFY(m_controller->scheduleMessage(new GetFirmware(kFirst), true));
    }
    QTRY_VERIFY_WITH_TIMEOUT(query.isNull(), 10000);
    // Leaves time for a second outcome to arrive, which would push one of the counts above what
    // the row expects.
    QTest::qWait(50);
    QCOMPARE(doneSpy.count(), done);
    QCOMPARE(failedSpy.count(), failed);
    QCOMPARE(abortedSpy.count(), aborted);
    // In the cleared row GetFirmware is queued too, but the link still holds it, so it has no
    // outcome yet and does not disturb these totals.
    QCOMPARE(m_controller->getMessagesDone(), quint64(done));
    QCOMPARE(m_controller->getMessagesFailed(), quint64(failed));
    QCOMPARE(m_controller->getMessagesAborted(), quint64(aborted));
}

void TestMessageScheduling::commandsOfASensorGoneOfflineAreDropped()
{
    // The later rule wins over the general one, so warnings of this one category get through to
    // the log that is counted below.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.Upload.warning=true"));
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    MovisorDevice* device = m_devices->getDeviceBySerial(kFirst);
    QSignalSpy idle(m_controller, &AppController::isIdle);
    QPointer<Message> inFlight = new GetState(kFirst);
    QList<QPointer<Message>> waiting { new GetBatVoltage(kFirst), new GetFeatures(kFirst) };
    QSignalSpy timeouts(waiting.first().data(), &Message::messageTimeout);
    QSignalSpy abortedFirst(waiting.first().data(), &Message::messageAborted);
    QSignalSpy abortedLast(waiting.last().data(), &Message::messageAborted);
    m_controller->scheduleMessage(inFlight);
    for (Message* msg : waiting)
        m_controller->scheduleMessage(msg);
    QTRY_COMPARE(link->writtenTags().size(), 1);
    s_log.clear();

    // Offline before its disconnection was reported: the waiting commands are never written, and
    // dropping the last of them is the end of all work.
    device->setOnline(false);
    // The answer to GetState moves the queue on. The scheduler then finds the sensor offline and
    // has to drop both waiting commands instead of writing them.
    link->release();
    QTRY_VERIFY(inFlight.isNull() && waiting.first().isNull() && waiting.last().isNull());
    QCOMPARE(link->writtenTags(), QList<QByteArray>({ "<GetState>" }));
    QCOMPARE(abortedFirst.count(), 1);
    QCOMPARE(abortedLast.count(), 1);
    QCOMPARE(pendingCount(kFirst), 0);
    QTRY_COMPARE(idle.count(), 1);
    // Never written, they have no command tag yet: the line names their class.
    for (const char* name : { "GetBatVoltage", "GetFeatures" })
        QCOMPARE(s_log.filter(QStringLiteral(" unknown or offline for message: ") + name).size(), 1);

    // A command for the offline sensor is refused and disposed of at once.
    QPointer<Message> refused = new GetState(kFirst);
    QSignalSpy refusedAborted(refused.data(), &Message::messageAborted);
    QVERIFY(!m_controller->scheduleMessage(refused));
    QTRY_VERIFY(refused.isNull());
    QCOMPARE(refusedAborted.count(), 1);

    // A command in flight whose sensor goes offline is not written again at every tick: its resend
    // drops it.
    Message::setAnswerTimeScale(0.2);
    device->setOnline(true);
    QPointer<Message> resent = new GetFirmware(kFirst);
    QSignalSpy resentAborted(resent.data(), &Message::messageAborted);
    QVERIFY(m_controller->scheduleMessage(resent));
    QTRY_COMPARE(link->writtenTags().size(), 2);
    s_log.clear();
    device->setOnline(false);
    QTRY_VERIFY(resent.isNull());
    QCOMPARE(resentAborted.count(), 1);
    // One GetState from before and the first write of GetFirmware; the resend must not have
    // reached the link.
    QCOMPARE(link->writtenTags().size(), 2);
    QCOMPARE(s_log.filter(QStringLiteral(" unknown or offline for message: <GetFirmware>")).size(), 1);
    QCOMPARE(pendingCount(kFirst), 0);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
    // The command was never written, so its answer timer must never have run out.
    QCOMPARE(timeouts.count(), 0);
}

void TestMessageScheduling::disconnectionDisposesOfEveryList()
{
    // Removals are logged as debug lines, and the order in which the lists are emptied can only be
    // read from those.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.Upload.debug=true"));
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    // The scheduled command is another controller's: it, too, is left without work.
    AppController other(m_scheduler.get());
    QPointer<Message> active = new GetState(kFirst);
    QPointer<Message> scheduled = new GetFeatures(kFirst);
    QPointer<Message> listening = m_controller->getBtleScan(kFirst);
    m_controller->scheduleMessage(active);
    other.scheduleMessage(scheduled);
    m_controller->addLiveParseMessage(listening);
    QTRY_COMPARE(link->writtenTags().size(), 1);
    QSignalSpy counts(m_controller, &AppController::numberOfMessagesChanged);
    QSignalSpy idle(m_controller, &AppController::isIdle);
    QSignalSpy otherIdle(&other, &AppController::isIdle);
    s_log.clear();

    // Called through the event system so that the disconnection runs in the thread the link lives
    // in, whichever that is.
    QMetaObject::invokeMethod(link, [link] { link->doDisconnect(); });
    QTRY_VERIFY(active.isNull() && scheduled.isNull() && listening.isNull());
    // Put back before the comparisons, so that one that fails does not leave debug output on for
    // the tests that follow.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.*.warning=false"));
    QStringList removed;
    // The class name is the last word before the first bracket: a line ending in "remove message:
    // GetState(...)" yields "GetState".
    for (const QString& line : qAsConst(s_log)) {
        if (line.contains(" remove message: "))
            removed << line.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), -1);
    }
    // The command in flight goes first, then the listener, then the command still waiting,
    // although the listener was added last.
    QCOMPARE(removed, QStringList({ "GetState", "ParseBtleScan", "GetFeatures" }));
    QVERIFY(!counts.isEmpty());
    QCOMPARE(counts.last().at(0).toInt(), 0);
    // Each controller whose last work went with the sensor reports idle, once.
    QCOMPARE(idle.count(), 1);
    QCOMPARE(otherIdle.count(), 1);
}

void TestMessageScheduling::disconnectionEndsAnotherControllersSetupRun()
{
    Helper::instance().setSetting("Interfaces/DeviceStateRefreshInterval", 0);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    // The setup controller is not the one that hears of the disconnection.
    SetupController setup(m_scheduler.get());
    QSignalSpy counts(&setup, &AppController::numberOfMessagesChanged);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressConfig);
    // Two commands make up the run. With the first one held on the link neither can finish, so the
    // progress, the second argument of the signal, stays below 1.0 until the sensor disconnects.
    setup.setBaseFrequency(100);
    setup.setBaseFrequency(200);
    setup.finishSetup();
    QTRY_COMPARE(link->writtenTags().size(), 1);
    QVERIFY(!progress.isEmpty() && progress.last().at(1).toDouble() < 1.0);

    QMetaObject::invokeMethod(link, [link] { link->doDisconnect(); });
    QTRY_VERIFY(!m_scheduler->hasPendingMessages());
    // The run's commands went with the sensor: its progress ends instead of waiting for them.
    QTRY_COMPARE(counts.last().at(0).toInt(), 0);
    QTRY_COMPARE(progress.last().at(1).toDouble(), 1.0);
    // The ended run leaves no total behind that a later run would be measured against.
    QCOMPARE(setup.getRunTotal(), 0);
}

void TestMessageScheduling::countsPartsAndReportsIdleness()
{
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    QSignalSpy counts(m_controller, &AppController::numberOfMessagesChanged);
    QSignalSpy idle(m_controller, &AppController::isIdle);

    // A listener alone keeps nothing busy, and idleness is only reported after an answer.
    m_controller->addLiveParseMessage(m_controller->getBtleScan(kFirst));
    m_controller->scheduleMessage(new DeleteFlashBlock(kFirst, FlashAddress(0, 1, 0), FlashAddress(0, 3, 0)));
    // The deletion counts once for each block, both ends included: blocks 1 to 3 make 3, and the
    // GetState that follows makes 4. The listener adds nothing.
    QCOMPARE(counts.last().at(0).toInt(), 3);
    m_controller->scheduleMessage(new GetState(kFirst));
    QCOMPARE(counts.last().at(0).toInt(), 4);
    QTRY_COMPARE(link->writtenTags().size(), 1);
    QTest::qWait(30);
    QCOMPARE(idle.count(), 0);

    // Each block is a request of its own; the answer of the last one leaves the queries.
    link->setHolding(false);
    // Holding is already off, so this frees the one frame held so far and everything written after
    // it is answered without further help.
    link->release(1);
    QTRY_COMPARE(idle.count(), 1);
    // A block done puts the deletion at the end of the queue again.
    QCOMPARE(link->writtenTags(), QList<QByteArray>({ "<DeleteBlock>", "<GetState>", "<DeleteBlock>", "<DeleteBlock>" }));
    QCOMPARE(counts.last().at(0).toInt(), 0);
    // What remains is the listener, which waits for input and is not ended by an answer.
    QCOMPARE(m_controller->getMessageList(kFirst)->size(), 1);
}

// The limit itself is left out: a build stamp ending in 500 gets no question about the charging
// current, while one ending in 501 does. An unknown firmware counts as too old, even while the
// sensor charges.
void TestMessageScheduling::chargingCurrentNeedsNewFirmware_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("charging");
    QTest::addColumn<bool>("asked");
    QTest::newRow("charging, newer firmware") << "180227103501K1MB" << true << true;
    QTest::newRow("charging, that firmware") << "180227103500K1MB" << true << false;
    QTest::newRow("not charging, newer firmware") << "180227103501K1MB" << false << false;
    QTest::newRow("firmware not known") << "0" << true << false;
}

void TestMessageScheduling::chargingCurrentNeedsNewFirmware()
{
    QFETCH(QString, firmware);
    QFETCH(bool, charging);
    QFETCH(bool, asked);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    MovisorDevice* device = m_devices->getDeviceBySerial(kFirst);
    // Firmware and charging state are set on the device directly, as the decision is made from
    // what the host knows of the sensor and not from a fresh answer.
    device->setFirmware(firmware);
    device->setIsCharging(charging);
    QSignalSpy idle(m_controller, &AppController::isIdle);

    m_controller->requestDeviceState(kFirst);
    QTRY_COMPARE(idle.count(), 1);
    QList<QByteArray> expected { "<GetLastAddr>", "<GetIsCharging>", "<GetState>", "<GetBatVoltage>" };
    if (asked)
        expected << "<GetChgCurrent>";
    expected << "<GetFeatures>";
    // The order is compared too. GetChgCurrent has its place between the battery voltage and the
    // features, not at the end.
    QCOMPARE(link->writtenTags(), expected);

    // Nothing for a sensor that is not online.
    m_controller->requestDeviceState(kSecond);
    QCOMPARE(m_controller->getNumberOfScheduledMessages(), 0u);
}

// Here the limit is included: a stamp ending in 230 is asked, one ending in 229 is not. The same
// stamp with an L in place of the K is not asked either. A text without a stamp is logged as
// critical, whereas "0", the value for a firmware not yet known, passes quietly.
void TestMessageScheduling::firmwareDecidesOnBluetoothAddress_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("critical");
    QTest::newRow("older firmware") << "170608104229K1MB" << false << false;
    QTest::newRow("new enough") << "170608104230K1MB" << true << false;
    QTest::newRow("SOLKA sensor") << "170608104230L1MB" << false << false;
    QTest::newRow("no build stamp") << "V1.2.3-beta K1MB" << false << true;
    QTest::newRow("firmware not known") << "0" << false << false;
}

void TestMessageScheduling::firmwareDecidesOnBluetoothAddress()
{
    QFETCH(QString, firmware);
    QFETCH(bool, asked);
    QFETCH(bool, critical);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    s_log.clear();

    m_controller->scheduleFwRevDependentInitialQueries(kFirst, firmware);
    // Read without waiting, because the query has to be queued by the time the call returns.
    QCOMPARE(pendingCount(kFirst), asked ? 1 : 0);
    if (asked)
        QTRY_COMPARE(link->writtenTags(), QList<QByteArray>({ "<GetBtAddr>" }));
    // One line and no more, and it has to start with the number of the critical type, so a mere
    // warning with the same text would not do. The size is tested first, as an empty list has no
    // first entry.
    const bool logged = s_log.filter(QStringLiteral("Fatal: Invalid FW revision parsed")).size() == 1
            && s_log.filter(QStringLiteral("Fatal: Invalid FW revision parsed")).first().startsWith(
                    QString::number(int(QtCriticalMsg)));
    QCOMPARE(logged, critical);
}

void TestMessageScheduling::unclaimedInputRetiresNothing_data()
{
    QTest::addColumn<quint64>("serial");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("clearedFirst");
    // The byte at index 5 is the sequence number. The value given here does not matter: the test
    // replaces it with that of the query in flight.
    const QByteArray answer = QByteArray("<msg>") + char(0) + "<SndState>" + char(2) + "</msg>\r\n";
    QByteArray late = answer;
    late[5] = char(0x77);
    QTest::newRow("wrong sequence byte") << kFirst << late << false << false;
    const QByteArray pushed = QByteArray("<msg>") + char(0) + "<PushBtleScan>" + QByteArray(2, 0) + "</msg>\r\n";
    QTest::newRow("unsolicited frame") << kFirst << pushed << false << false;
    QTest::newRow("serial 0") << quint64(0) << answer << false << false;
    // The frame carries the right sequence number for the query of the first sensor but comes from
    // the second. A match on the sequence byte alone would wrongly end that query.
    QTest::newRow("sensor without messages") << kSecond << answer << false << false;
    QTest::newRow("raw bytes without listeners") << kFirst << answer << true << false;
    QTest::newRow("raw bytes for serial 0") << quint64(0) << answer << true << false;
    QTest::newRow("after the lists were cleared") << kFirst << answer << false << true;
}

void TestMessageScheduling::unclaimedInputRetiresNothing()
{
    QFETCH(quint64, serial);
    QFETCH(QByteArray, frame);
    QFETCH(bool, raw);
    QFETCH(bool, clearedFirst);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    QPointer<Message> query = new GetState(kFirst);
    m_controller->scheduleMessage(query);
    QTRY_COMPARE(link->writtenTags().size(), 1);
    // The frame would answer the query if its sequence byte were the query's.
    frame.replace(5, 1, QByteArray(1, char(query->getSequenceNumber())).constData(), 1);
    // One off is enough to make the frame an answer to some other message.
    if (QTest::currentDataTag() == QByteArray("wrong sequence byte"))
        frame[5] = char(query->getSequenceNumber() + 1);
    if (clearedFirst)
        m_controller->clearMessageLists(kFirst);

    // Raw bytes and complete frames enter the controller by different calls. Raw bytes are for
    // listeners, so even a well-formed answer arriving that way must not end the query.
    if (raw)
        m_controller->receivedDataFromDevice(serial, frame);
    else
        m_controller->receivedMessageFromDevice(serial, frame);
    QCoreApplication::processEvents();
    if (clearedFirst) {
        QTRY_VERIFY(query.isNull());
        QCOMPARE(pendingCount(kFirst), 0);
        // The query was freed by the clearing, not by the frame, so the checks below do not apply
        // to this row.
        return;
    }
    QVERIFY(query);
    QVERIFY(!query->isFinished());
    // The query is still in flight, neither ended nor put back among the waiting ones.
    QCOMPARE(m_controller->getActiveMessageList(kFirst)->size(), 1);
}

void TestMessageScheduling::everyQueryCompletesDespiteLostAnswers()
{
    Message::setAnswerTimeScale(0.01);
    SimulatedSensor::Faults lossy;
    lossy.dropEveryNthAnswer = 3;
    SimSensorLink* link = addSensor(kFirst, lossy);
    QVERIFY(link);
    QList<QPair<quint64, int>> states;
    for (int i = 0; i < 100; ++i) {
        auto* query = new GetState(kFirst);
        // Each query notes its own index when its state arrives, so the list shows the order of
        // the answers as well as their number.
        connect(query, &GetState::gotDeviceState, this, [&states, i](qulonglong serial) { states.append({ serial, i }); });
        QVERIFY(m_controller->scheduleMessage(query));
    }
    QTRY_COMPARE_WITH_TIMEOUT(states.size(), 100, 60000);
    // A query whose answer was lost has to be repeated before the next one is sent, or the indexes
    // would come out of order. A query reported twice would shift them too.
    for (int i = 0; i < 100; ++i)
        QCOMPARE(states.at(i), qMakePair(kFirst, i));
    QTRY_COMPARE(pendingCount(kFirst), 0);
    QCOMPARE(m_controller->getMessagesDone(), quint64(100));
    // With one answer in three lost, 100 that arrive take 149 in all, so about 49 are lost and
    // each costs a time-out. The limit of 30 leaves room below that.
    QVERIFY(m_controller->getMessagesTimedOut() >= 30);
}

void TestMessageScheduling::deletedControllerEndsItsThread()
{
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    auto* controller = new AppController(m_scheduler.get());
    QThread* thread = controller->getLiveParseThread();
    QVERIFY(thread->isRunning());
    QCOMPARE(thread->objectName(), QStringLiteral("liveParseThread_AppController"));
    QSignalSpy finished(thread, &QThread::finished);
    QPointer<Message> listening = controller->getBtleScan(kFirst);
    controller->addLiveParseMessage(listening);
    QPointer<Message> waiting = new GetState(kFirst);
    QPointer<Message> kept = new GetFeatures(kFirst);
    // Scheduled first, so this is the command in flight when the controller is deleted, and the
    // message of the other controller waits behind it.
    controller->scheduleMessage(waiting);
    m_controller->scheduleMessage(kept);
    QTRY_COMPARE(link->writtenTags().size(), 1);
    QSignalSpy aborted(waiting.data(), &Message::messageAborted);

    delete controller;
    // Checked without waiting: the destructor has to end the thread before it returns. The spy can
    // still be read although the thread belonged to the controller.
    QCOMPARE(finished.count(), 1);
    QTRY_VERIFY(listening.isNull() && waiting.isNull());
    // Messages of a deleted controller are freed without an abort being announced.
    QCOMPARE(aborted.count(), 0);
    // The other controller's message stays and goes out.
    QVERIFY(kept);
    // The answer to GetState was never released. The next command can only leave because removing
    // the one in flight freed the sensor's queue.
    QTRY_VERIFY(link->writtenTags().contains("<GetFeatures>"));
}

void TestMessageScheduling::twoSchedulersKeepTheirOwnMessages()
{
    // A second set of controllers in the process, with a sensor of the same serial on its own links.
    SimLinkHost otherHost;
    MessageScheduler otherScheduler(&otherHost.devices);
    AppController otherController(&otherScheduler);
    SimulatedSensor::Values values;
    values.serial = kFirst;
    SimSensorLink* link = addSensor(kFirst);
    SimSensorLink* otherLink = plugSimSensor(&otherHost.links, &otherHost.devices, values);
    QVERIFY(link && otherLink);
    QVERIFY(m_controller->isDispatching());
    QVERIFY(otherController.isDispatching());
    // Only this link is held. If the two sets shared a queue by serial number, the unanswered
    // GetState would stop the queries of the other set as well.
    link->setHolding(true);
    QSignalSpy idle(m_controller, &AppController::isIdle);
    QSignalSpy otherIdle(&otherController, &AppController::isIdle);

    m_controller->scheduleMessage(new GetState(kFirst));
    otherController.scheduleMessage(new GetBatVoltage(kFirst));
    otherController.scheduleMessage(new GetFeatures(kFirst));
    // This set's query waits for its held answer; the other set's queries go out on their own link
    // and are answered meanwhile, and neither set's lists hold the other's messages.
    QTRY_COMPARE(otherIdle.count(), 1);
    QCOMPARE(otherLink->writtenTags(), QList<QByteArray>({ "<GetBatVoltage>", "<GetFeatures>" }));
    QCOMPARE(link->writtenTags(), QList<QByteArray>({ "<GetState>" }));
    QCOMPARE(pendingCount(kFirst), 1);
    QVERIFY(!otherScheduler.hasPendingMessages());
    QCOMPARE(idle.count(), 0);

    link->release();
    QTRY_COMPARE(idle.count(), 1);
    QVERIFY(!m_scheduler->hasPendingMessages());
    QCOMPARE(m_controller->getMessagesDone(), quint64(1));
    QCOMPARE(otherController.getMessagesDone(), quint64(2));
    // The end of work in this set must not be reported a second time in the other.
    QCOMPARE(otherIdle.count(), 1);
}

void TestMessageScheduling::theSchedulerOwnsEachMessageUntilItsDisposal_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("pageRead");
    // Two kinds of message and four ways to end give eight rows, named for instance "page read
    // cleared".
    for (bool pageRead : { false, true }) {
        const char* kind = pageRead ? "page read" : "query";
        for (const char* end : { "withdrawn", "cleared", "disconnected", "controller deleted" })
            QTest::addRow("%s %s", kind, end) << QString::fromLatin1(end) << pageRead;
    }
}

void TestMessageScheduling::theSchedulerOwnsEachMessageUntilItsDisposal()
{
    // Page reads, too, are freed by their disposal: their readers hold them only by guarded pointer.
    QFETCH(QString, end);
    QFETCH(bool, pageRead);
    SimSensorLink* link = addSensor(kFirst);
    QVERIFY(link);
    link->setHolding(true);
    // A controller of its own and not m_controller, as one of the rows deletes it. The guarded
    // pointer turns null in that row.
    auto* controller = new AppController(m_scheduler.get());
    QPointer<AppController> guard = controller;
    const auto make = [pageRead]() -> Message* {
        // Both branches need a common type: with one of them cast to the base class, the other
        // converts to it by itself.
        return pageRead ? static_cast<Message*>(new UploadEventLog(kFirst)) : new GetState(kFirst);
    };
    QPointer<Message> active = make();
    QPointer<Message> waiting = pageRead ? static_cast<Message*>(new UploadMAT(kFirst)) : new GetFeatures(kFirst);
    QVERIFY(controller->scheduleMessage(active));
    QVERIFY(controller->scheduleMessage(waiting));
    QTRY_COMPARE(link->writtenTags().size(), 1);
    // Ownership starts when a message is scheduled and not when it is written: the second one is
    // still waiting here.
    QVERIFY(m_scheduler->owns(active) && m_scheduler->owns(waiting));

    if (end == "withdrawn") {
        // The message in flight can be withdrawn just like the waiting one, without an answer
        // having come.
        QVERIFY(controller->withdrawMessage(active));
        QVERIFY(controller->withdrawMessage(waiting));
    } else if (end == "cleared") {
        controller->flushAllMessages();
    } else if (end == "disconnected") {
        QMetaObject::invokeMethod(link, [link] { link->doDisconnect(); });
    } else {
        delete controller;
    }
    QTRY_VERIFY(active.isNull() && waiting.isNull());
    QVERIFY(!m_scheduler->hasPendingMessages());
    // Does nothing in the row that has already deleted the controller, as the pointer is null
    // there.
    delete guard.data();
}

QTEST_GUILESS_MAIN(TestMessageScheduling)
#include "tst_messagescheduling.moc"
