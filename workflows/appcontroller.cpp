/*
 * Moves commands from a queue per sensor to the device and brings the answers back to the message
 * that asked. A message goes from scheduleMessage to the scheduled list, through sendNextScheduled
 * and sendMessage to the active list, and from there through checkMessage to disposeOf or back to
 * the queue. The lists sit in the scheduler, which several controllers can share, so each step
 * looks at a message's owner before acting for it. Handlers and disposals can change the lists in
 * mid-loop: the loops therefore walk copies and look a message up again before they touch it. A
 * short timer drives sending and resending, and an answer triggers the next write directly.
 */
#include "appcontroller.h"

#include "devicemanager.h"
#include "helper.h"
#include "logcategories.h"
#include "messages/message.h"
#include "movisordevice.h"
#include "workerthreads.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {

const char* const kScheduledCreated = " Created new scheduled message list for device: ";
const char* const kActiveCreated = " Created new active message list for device: ";
const char* const kListeningCreated = " Created new message list for device: ";

// Every list operation runs in the GUI thread, which is why nothing in the lists is locked.
void assertListThread()
{
    // Without an application object there is no GUI thread to compare with, so the check passes.
    // Q_ASSERT is compiled out of release builds, so only debug builds stop on a call from another
    // thread.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

QString className(const QObject* object)
{
    return QString::fromLatin1(object->metaObject()->className());
}

// A message takes its command tag when it is first composed: one never written is named by its class.
void logOffline(quint64 serial, const Message* msg)
{
    const QString tag = msg->getCommandTag();
    qCWarning(vnUpload).noquote() << "Device with serial " + Helper::toHex(serial)
            + " unknown or offline for message: " + (tag.isEmpty() ? className(msg) : tag);
}

// Null when the message has no owner or its owner is not an AppController, so callers must test
// the result.
AppController* ownerOf(const Message* msg)
{
    return qobject_cast<AppController*>(msg->getOwner());
}

// The distinct controllers owning messages of a list, in list order.
QList<AppController*> ownersOf(const MessageList& list)
{
    // Messages without a controller as owner are passed over. A list owned by A, B, A gives A, B,
    // so each controller is called once per frame however many messages it has there.
    QList<AppController*> owners;
    for (Message* msg : list) {
        AppController* owner = ownerOf(msg);
        if (owner && !owners.contains(owner))
            owners.append(owner);
    }
    return owners;
}

}

// The members are built in the order the class declares them: m_ownScheduler comes before
// m_scheduler, which may point to it. Destruction runs the other way, so the commands object goes
// before a scheduler owned here.
AppController::AppController(MessageScheduler* scheduler, MeasurementController* measurementController,
                             QObject* parent)
    : QObject(parent)
    , m_deviceManager(scheduler ? scheduler->deviceManager() : nullptr)
    , m_measurementController(measurementController)
    , m_ownScheduler(scheduler ? nullptr : std::make_unique<MessageScheduler>())
    , m_scheduler(scheduler ? scheduler : m_ownScheduler.get())
    , m_commands(std::make_unique<SensorCommands>(this))
    , m_liveParseThread(new QThread)
{
    // Only the interval is set here; wakeSendTimer starts the timer once there is something to
    // send.
    m_sendTimer.setInterval(SendInterval);
    connect(&m_sendTimer, &QTimer::timeout, this, &AppController::sendScheduledMessages);

    // The first controller of the scheduler with a device manager receives the frames, raw bytes and
    // disconnections for its set; a controller deleted gives the role to the next one made.
    if (m_deviceManager && !m_scheduler->dispatcher()) {
        // One dispatcher is enough, since receivedMessageFromDevice goes round all owners itself.
        // With a second controller connected, each owner would be offered the same frame twice.
        m_scheduler->setDispatcher(this);
        connect(m_deviceManager, &DeviceManager::deviceDisconnected, this, &AppController::clearMessageLists,
                Qt::UniqueConnection);
        connect(m_deviceManager, &DeviceManager::receivedMessageFromDevice, this,
                &AppController::receivedMessageFromDevice, Qt::UniqueConnection);
        connect(m_deviceManager, &DeviceManager::receivedDataFromDevice, this,
                &AppController::receivedDataFromDevice, Qt::UniqueConnection);
    }
    // The thread is named after the controller's class, known only once construction is complete.
    QMetaObject::invokeMethod(this, &AppController::startLiveParseThread, Qt::QueuedConnection);
}

AppController::~AppController()
{
    m_sendTimer.stop();
    if (isDispatching())
        m_scheduler->setDispatcher(nullptr);
    // Has to run while the scheduler and the live-parse thread still stand: it works on the
    // scheduler's lists, and the listening messages live in that thread.
    dropOwnMessages();
    m_liveParseRetired = true;
    // A thread that neither stopped in time nor finished is left undeleted, because destroying a
    // QThread that is still running aborts the program.
    if (WorkerThreads::stop(m_liveParseThread, LiveParseStopWaitMs) || m_liveParseThread->isFinished())
        delete m_liveParseThread;
}

// Removes this controller's messages from all three kinds of list and leaves other controllers'
// messages and the list objects in place. Unlike disposeOf it does not call DisposalHook.
void AppController::dropOwnMessages()
{
    assertListThread();
    for (MessageListMap* map : { &m_scheduler->scheduledMessageLists(), &m_scheduler->activeMessageLists(),
                                 &m_scheduler->listeningMessageLists() }) {
        for (MessageList* list : qAsConst(*map)) {
            // The loop walks a copy because removeOne below changes the list itself.
            const MessageList messages = *list;
            for (Message* msg : messages) {
                if (msg->getOwner() != this)
                    continue;
                list->removeOne(msg);
                // Listening messages go with their thread's end; the others at the next event.
                const OwnedMessage owned = m_scheduler->release(msg);
                // The message still exists here, as owned ends its hold only at the end of this
                // pass. Disconnecting first keeps any later signal from reaching a controller that
                // is being destroyed.
                msg->disconnect();
                msg->stopRetryTimer();
            }
        }
    }
}

// Reached from the queued call of the constructor and from getLiveParseThread, whichever comes
// first; the later call finds the thread running and returns. A thread that was retired or has
// already ended is not started again.
void AppController::startLiveParseThread()
{
    if (m_liveParseRetired || m_liveParseThread->isRunning() || m_liveParseThread->isFinished())
        return;
    m_liveParseThread->setObjectName(QStringLiteral("liveParseThread_") + className(this));
    m_liveParseThread->start(QThread::InheritPriority);
}

QThread* AppController::getLiveParseThread()
{
    startLiveParseThread();
    return m_liveParseThread;
}

// The controller still owns the thread: its destructor stops and deletes it, so the caller may
// stop it but must not delete it.
QThread* AppController::retireLiveParseThread()
{
    m_liveParseRetired = true;
    return m_liveParseThread;
}

// Calling start on a running QTimer begins its interval anew. Without the test, commands arriving
// less than 3 ms apart would keep pushing the tick away.
void AppController::wakeSendTimer()
{
    if (!m_sendTimer.isActive())
        m_sendTimer.start();
}

// Callers of the three list getters use the result without a null check, so listOf has to yield a
// list for every serial, also one not seen before.
MessageList* AppController::getScheduledMessageList(quint64 serial)
{
    return MessageScheduler::listOf(m_scheduler->scheduledMessageLists(), serial, kScheduledCreated);
}

MessageList* AppController::getActiveMessageList(quint64 serial)
{
    return MessageScheduler::listOf(m_scheduler->activeMessageLists(), serial, kActiveCreated);
}

MessageList* AppController::getMessageList(quint64 serial)
{
    return MessageScheduler::listOf(m_scheduler->listeningMessageLists(), serial, kListeningCreated);
}

// The message must be off its list before this call, or the list would keep a pointer to a message
// about to be deleted. owned lives until the end of the function, so the hook is called or queued
// before the deletion begins.
void AppController::disposeOf(Message* msg)
{
    // The one place where a message is freed: the scheduler's hold ends here, and a message that
    // never reached a list (refused when scheduled) is freed alike.
    OwnedMessage owned = m_scheduler->release(msg);
    if (!owned)
        owned.reset(msg);
    // A listening message's timers belong to its own thread: the disposal is queued there by name,
    // and the deletion (posted after it) follows it there.
    if (msg->thread() == QThread::currentThread())
        msg->DisposalHook();
    else
        QMetaObject::invokeMethod(msg, "DisposalHook", Qt::QueuedConnection);
}

bool AppController::scheduleMessage(Message* msg, bool clearFirst)
{
    assertListThread();
    if (!msg)
        return false;
    msg->setOwner(this);
    // Adopted before the sensor is looked up, so a refused message is freed through the scheduler
    // like any other. It may be held already, as when checkMessage puts a message back in the
    // queue, so adopt must accept the same message twice.
    m_scheduler->adopt(msg);
    qCDebug(vnUpload).noquote() << " schedule message " + className(msg) + " for controller " + className(this);
    const quint64 serial = msg->getDeviceSerial();
    MovisorDevice* device = m_deviceManager ? m_deviceManager->getDeviceBySerial(serial) : nullptr;
    if (!device || !device->isOnline()) {
        if (device)
            logOffline(serial, msg);
        disposeOf(msg);
        return false;
    }
    if (clearFirst) {
        // Both lists are copied and emptied before the first disposal, so nothing run by a
        // disposal finds a message there that is being freed. Other controllers' messages for this
        // sensor go too. With A active and B, C scheduled, the copy is A, B, C and is disposed of
        // from its end: C, B, A.
        MessageList dropped = *getActiveMessageList(serial) + *getScheduledMessageList(serial);
        getActiveMessageList(serial)->clear();
        getScheduledMessageList(serial)->clear();
        clearMessageList(&dropped);
        // Bytes already received may belong to an answer to a dropped command and must not be
        // joined to the answer of the new one.
        m_deviceManager->clearReceiveBuffers(serial);
    }
    getScheduledMessageList(serial)->append(msg);
    // Reached only by messages that were accepted, so collectScheduled does not return one that
    // was refused and freed.
    if (m_collecting)
        m_collecting->append(msg);
    updateNumberOfMessages();
    wakeSendTimer();
    return true;
}

QList<Message*> AppController::collectScheduled(const std::function<void()>& schedule)
{
    QList<Message*> queued;
    // The outer collection is put back afterwards, so calls can be nested: a message queued in the
    // inner call appears in the inner result only. The returned pointers are borrowed, since the
    // scheduler owns the messages.
    QList<Message*>* outer = m_collecting;
    m_collecting = &queued;
    schedule();
    m_collecting = outer;
    return queued;
}

bool AppController::sendMessage(Message* msg, bool resend)
{
    assertListThread();
    if (!msg)
        return false;
    msg->setOwner(this);
    msg->setSkipNumbering(resend);
    const quint64 serial = msg->getDeviceSerial();
    if (serial == 0)
        return false;
    if (!m_deviceManager || !m_deviceManager->isDeviceOnline(serial)) {
        logOffline(serial, msg);
        return false;
    }
    // A message comes through here again for each resend and after a reschedule. Connecting every
    // time would multiply its outcome: after one write and three resends, a single messageDone
    // would be counted four times.
    if (!msg->areSignalsConnected()) {
        // The outcome handlers learn which message reported: each connection captures its source.
        connect(msg, &Message::messageDone, this, [this, msg] { messageDone(msg); });
        connect(msg, &Message::messageFailed, this, [this, msg] { messageFailed(msg); });
        connect(msg, &Message::messageAborted, this, [this, msg] { messageAborted(msg); });
        connect(msg, &Message::messageTimeout, this, [this, msg] { messageTimeout(msg); });
        msg->setSignalsConnected(true);
    }
    // Composed anew for each write, resends included; setSkipNumbering above has to be set by then
    // to have its effect on the frame.
    const QByteArray frame = msg->composeMessage();
    m_deviceManager->writeToDevice(serial, frame);
    qCDebug(vnUpload) << "Message " << msg << " " << msg->getCommandTag() << " was written to device ";
    msg->startRetryTimer();
    m_scheduler->adopt(msg);
    MessageList* active = getActiveMessageList(serial);
    // On a resend the message is already active and must not be listed twice, or it would be
    // offered each frame twice and fill two places of the limit.
    if (!active->contains(msg))
        active->append(msg);
    wakeSendTimer();
    return true;
}

void AppController::sendScheduledMessages()
{
    assertListThread();
    // Collects each sensor with a list of either kind once, then sorts them. With active lists for
    // 3 and 7 and scheduled lists for 3 and 5, only 5 is added and the sensors are served as 3, 5,
    // 7.
    QList<quint64> serials = m_scheduler->activeMessageLists().keys();
    for (quint64 serial : m_scheduler->scheduledMessageLists().keys()) {
        if (!m_scheduler->activeMessageLists().contains(serial))
            serials.append(serial);
    }
    std::sort(serials.begin(), serials.end());
    for (quint64 serial : qAsConst(serials)) {
        // A copy, because retireActive takes messages off the list while the loop runs.
        const MessageList active = *getActiveMessageList(serial);
        for (Message* msg : active) {
            // A failed or aborted message no longer waits for anything: it must not block its sensor.
            if (msg->hasFailed() || msg->isAborted()) {
                // The owner retires its own message, so the recount and the idle report come from
                // the controller whose command it was. A message without such an owner is only
                // taken off and disposed of.
                if (AppController* owner = ownerOf(msg))
                    owner->retireActive(serial, msg);
                else if (MessageScheduler::take(m_scheduler->activeMessageLists(), serial, msg))
                    disposeOf(msg);
            } else if (msg->getOwner() && msg->needsResend() && !sendMessage(msg, true)) {
                // Its sensor went offline: it is dropped rather than tried again at every tick.
                if (AppController* owner = ownerOf(msg))
                    owner->retireActive(serial, msg);
            }
        }
        sendNextScheduled(serial);
    }
    // The scheduler is asked as a whole, not just for this controller's messages. The next message
    // scheduled or sent starts the timer again.
    if (!m_scheduler->hasPendingMessages())
        m_sendTimer.stop();
}

// Writes at most one message per call, and only while the sensor has fewer active messages than
// the limit. With the limit at 1, a second command waits until the first has left the active list.
void AppController::sendNextScheduled(quint64 serial)
{
    if (quint32(getActiveMessageList(serial)->size()) >= m_activeMessageLimit)
        return;
    for (;;) {
        // Fetched again on every pass: the idle report below can run a slot that calls
        // flushAllMessages, which deletes the list objects.
        MessageList* scheduled = getScheduledMessageList(serial);
        if (scheduled->isEmpty())
            return;
        Message* head = scheduled->first();
        if (head->isAborted()) {
            // Aborted while waiting: it is never written.
            getScheduledMessageList(serial)->removeOne(head);
            AppController* owner = ownerOf(head);
            disposeOf(head);
            (owner ? owner : this)->updateNumberOfMessages();
            (owner ? owner : this)->checkIdle();
            continue;
        }
        // A head of another controller waits for that controller's tick.
        if (head->getOwner() != this)
            return;
        const bool written = sendMessage(head, false);
        // After a successful write the message is on both lists until this line. Counting earlier
        // would show a message of 4 parts as 8.
        getScheduledMessageList(serial)->removeOne(head);
        updateNumberOfMessages();
        // Its sensor went offline while it waited: it is dropped, and may have been the last work.
        if (!written) {
            // sendMessage leaves a message it could not write with its caller, so it has to be
            // freed here.
            disposeOf(head);
            checkIdle();
        }
        return;
    }
}

void AppController::retireActive(quint64 serial, Message* msg)
{
    // False means that someone else took the message off, and so probably disposed of it already;
    // going on would free it twice.
    const bool taken = MessageScheduler::take(m_scheduler->activeMessageLists(), serial, msg);
    if (!taken)
        return;
    qCDebug(vnUpload).noquote() << " retire message " + className(msg) + " of device " + Helper::toHex(serial);
    disposeOf(msg);
    updateNumberOfMessages();
    checkIdle();
}

// Reads the serial from the message, so the pointer must still be valid, unlike in
// removeListeningMessage. No idle check follows: withdrawing the last command does not emit isIdle
// from here.
bool AppController::withdrawMessage(Message* msg)
{
    assertListThread();
    if (!msg)
        return false;
    const quint64 serial = msg->getDeviceSerial();
    const bool taken = MessageScheduler::take(m_scheduler->scheduledMessageLists(), serial, msg)
            || MessageScheduler::take(m_scheduler->activeMessageLists(), serial, msg);
    if (!taken)
        return false;
    disposeOf(msg);
    updateNumberOfMessages();
    return true;
}

void AppController::receivedMessageFromDevice(qulonglong DeviceSerial, QByteArray dataReceived)
{
    assertListThread();
    if (DeviceSerial == 0)
        return;
    const MessageList active = *getActiveMessageList(DeviceSerial);
    for (AppController* owner : ownersOf(active)) {
        qCDebug(vnUpload).noquote() << " controller " + className(this) + " check message: " + className(owner);
        owner->checkMessage(DeviceSerial, dataReceived);
    }
}

// Works in three steps: every active message of this controller is offered the frame, then the
// ones that ended are disposed of, then the ones due for another turn are queued again. Lists are
// changed only after the parsing, apart from what handlers do meanwhile.
void AppController::checkMessage(quint64 serial, const QByteArray& frame)
{
    assertListThread();
    const MessageList active = *getActiveMessageList(serial);
    MessageList retire;
    MessageList reschedule;
    for (Message* msg : active) {
        // A handler of an earlier message may have taken this one off already (and disposed of it).
        if (!getActiveMessageList(serial)->contains(msg) || msg->getOwner() != this)
            continue;
        // A failed message has had its outcome: a late answer must not give it a second one.
        if (msg->isAborted() || msg->hasFailed()) {
            retire.append(msg);
            continue;
        }
        // An accepted frame leaves three cases: a finished message is retired, one that is done
        // but not finished is scheduled again, and one that is neither stays active and waits for
        // more frames.
        if (msg->parseBuffer(frame)) {
            if (msg->isFinished())
                retire.append(msg);
            else if (msg->isDone())
                reschedule.append(msg);
        }
        if (msg->hasFailed())
            retire.append(msg);
    }
    // Only what is still on the list is retired: a handler may have cleared the sensor's lists.
    for (Message* msg : qAsConst(retire)) {
        // A message that finished and failed on the same frame is in retire twice, but take
        // succeeds only the first time, so it is disposed of once. One that is also in reschedule
        // is gone from the active list by then and is not queued again.
        if (MessageScheduler::take(m_scheduler->activeMessageLists(), serial, msg))
            disposeOf(msg);
    }
    for (Message* msg : qAsConst(reschedule)) {
        // It has to leave the active list first, or it would keep blocking its sensor. It then
        // joins the end of the queue: with B waiting, A goes out after B. If the sensor is offline
        // by now, scheduleMessage disposes of it.
        if (MessageScheduler::take(m_scheduler->activeMessageLists(), serial, msg))
            scheduleMessage(msg, false);
    }
    updateNumberOfMessages();
    checkIdle();
    // Sends the next command straight after the answer instead of waiting up to 3 ms for the tick.
    sendScheduledMessages();
}

void AppController::receivedDataFromDevice(qulonglong DeviceSerial, QByteArray dataReceived)
{
    assertListThread();
    if (DeviceSerial == 0)
        return;
    const MessageList listening = *getMessageList(DeviceSerial);
    for (AppController* owner : ownersOf(listening))
        owner->offerStream(DeviceSerial, dataReceived);
}

void AppController::offerStream(quint64 serial, const QByteArray& bytes)
{
    const MessageList listening = *getMessageList(serial);
    for (Message* msg : listening) {
        // A handler of an earlier listener may have taken this one off: its disposal (and deletion)
        // may be under way in its own thread, so it is looked for before it is read.
        if (!getMessageList(serial)->contains(msg) || msg->getOwner() != this)
            continue;
        msg->tryToParseStream(bytes);
        // An unfinished listener stays on the list for the next bytes. No idle check is needed
        // after a removal, since checkIdle does not look at the listening lists.
        if (msg->isFinished() && MessageScheduler::take(m_scheduler->listeningMessageLists(), serial, msg)) {
            disposeOf(msg);
            updateNumberOfMessages();
        }
    }
}

void AppController::addLiveParseMessage(Message* msg)
{
    assertListThread();
    if (!msg)
        return;
    msg->setOwner(this);
    QThread* thread = getLiveParseThread();
    // From here the message lives in another thread, which is why disposeOf later queues its hook
    // there instead of calling it.
    msg->moveToWorkerThread(thread, QStringLiteral("liveParsingThread"));
    qCDebug(vnLive) << "liveParsingThread: " << thread;
    m_scheduler->adopt(msg);
    MessageList* listening = getMessageList(msg->getDeviceSerial());
    // Adding the same message again does not list it twice, so it gets each run of bytes once.
    if (!listening->contains(msg))
        listening->append(msg);
}

// Searches the lists of all sensors by pointer, because learning the serial would mean reading the
// message.
void AppController::removeListeningMessage(Message* msg)
{
    assertListThread();
    // The message may be gone already: it is only looked for, not read, until it is found.
    for (auto it = m_scheduler->listeningMessageLists().begin(); it != m_scheduler->listeningMessageLists().end(); ++it) {
        if (it.value()->removeOne(msg)) {
            disposeOf(msg);
            updateNumberOfMessages();
            return;
        }
    }
}

void AppController::clearMessageList(MessageList* list)
{
    assertListThread();
    if (!list)
        return;
    qCDebug(vnUpload) << " deleting all elements of list: " << list;
    // Each message is off the list before it is disposed of, and the list is tested afresh on
    // every pass, so a disposal that changes the list does no harm to the loop. The list object
    // itself remains.
    while (!list->isEmpty()) {
        Message* msg = list->takeLast();
        qCDebug(vnUpload) << " remove message: " << msg << " from list ";
        disposeOf(msg);
    }
}

void AppController::clearMessageLists(qulonglong deviceSerial)
{
    qCDebug(vnUpload).noquote() << " Clearing message lists: " + Helper::toHex(deviceSerial);
    // The commands of a sensor gone may have been the last work of their controllers, which count
    // again (a setup run's progress follows its count) and may be idle now.
    const QList<AppController*> owners
            = ownersOf(*getActiveMessageList(deviceSerial) + *getScheduledMessageList(deviceSerial));
    // The owners had to be collected before this line, as they can no longer be read from messages
    // that were disposed of.
    clearMessageList(getActiveMessageList(deviceSerial));
    clearMessageList(getMessageList(deviceSerial));
    clearMessageList(getScheduledMessageList(deviceSerial));
    updateNumberOfMessages();
    for (AppController* owner : owners) {
        if (owner != this)
            owner->updateNumberOfMessages();
        owner->checkIdle();
    }
}

void AppController::flushAllMessages()
{
    assertListThread();
    // The list pointers are saved and the maps emptied before anything is freed, so a lookup
    // during a disposal gets a new list and not one about to be deleted. Pointers from the list
    // getters are invalid afterwards. Listening messages are left alone.
    const QList<MessageList*> lists
            = m_scheduler->scheduledMessageLists().values() + m_scheduler->activeMessageLists().values();
    m_scheduler->scheduledMessageLists().clear();
    m_scheduler->activeMessageLists().clear();
    for (MessageList* list : qAsConst(lists)) {
        clearMessageList(list);
        delete list;
    }
    updateNumberOfMessages();
}

void AppController::updateNumberOfMessages()
{
    assertListThread();
    // Sums parts, not messages, over all sensors and all controllers of the scheduler: one message
    // of 3 parts and two of 1 part give 5.
    quint64 parts = 0;
    for (const MessageListMap* map : { &m_scheduler->activeMessageLists(), &m_scheduler->scheduledMessageLists() }) {
        for (const MessageList* list : *map) {
            for (const Message* msg : *list)
                parts += msg->getNumberOfParts();
        }
    }
    // The sum is capped before it is narrowed to the signal's int: 3000000000 parts are reported
    // as 2147483647, where a plain cast would give a negative number.
    emit numberOfMessagesChanged(int(qMin<quint64>(parts, INT_MAX)));
}

quint32 AppController::getNumberOfScheduledMessages()
{
    quint32 count = 0;
    for (const MessageList* list : qAsConst(m_scheduler->scheduledMessageLists()))
        count += quint32(list->size());
    return count;
}

// Listening messages do not count as work. Nothing remembers an earlier report, so isIdle is
// emitted at each call that finds the lists empty, and its slots must bear repeats. onIdle runs
// before the signal.
void AppController::checkIdle()
{
    if (getNumberOfScheduledMessages() > 0)
        return;
    for (const MessageList* list : qAsConst(m_scheduler->activeMessageLists())) {
        if (!list->isEmpty())
            return;
    }
    onIdle();
    qCDebug(vnUpload).noquote() << " Appcontroller " + className(this) + " is idle ";
    emit isIdle();
}

void AppController::onIdle()
{
}

// Called through the connections made in sendMessage. An override that does not call the base
// version leaves the count unchanged.
void AppController::messageDone(const Message* msg)
{
    ++m_messagesDone;
    qCDebug(vnUpload) << " Appcontroller, message " << msg << " done.";
}

void AppController::messageFailed(const Message* msg)
{
    ++m_messagesFailed;
    qCDebug(vnUpload) << " Appcontroller, message " << msg << " failed.";
}

void AppController::messageAborted(const Message* msg)
{
    ++m_messagesAborted;
    qCDebug(vnUpload) << " Appcontroller, message " << msg << " aborted.";
}

// Only counts: the message stays on the active list, and sendScheduledMessages later resends or
// retires it by its state.
void AppController::messageTimeout(const Message* msg)
{
    ++m_messagesTimedOut;
    qCDebug(vnUpload) << " Appcontroller, message " << msg << " timeout.";
}

// The one-command slots, named as the screens call them: the commands make their messages.

void AppController::requestDeviceState(qulonglong dev)
{
    m_commands->requestDeviceState(dev);
}

// The screens name a sensor by a hex string; this and the other slots taking a device string turn
// it into the numeric serial first.
void AppController::requestDeviceStateQml(QString device)
{
    m_commands->requestDeviceState(Helper::hexToQuint64(device));
}

void AppController::requestDeviceFirmware(qulonglong dev)
{
    m_commands->requestDeviceFirmware(dev);
}

void AppController::scheduleFwRevDependentInitialQueries(qulonglong DeviceSerial, QString firmware)
{
    m_commands->scheduleFirmwareDependentQueries(DeviceSerial, firmware);
}

void AppController::requestBluetoothAddress(qulonglong dev)
{
    m_commands->requestBluetoothAddress(dev);
}

void AppController::requestDecaConfig(qulonglong dev)
{
    m_commands->requestDecaConfig(dev);
}

void AppController::setDecaRole(QString device, bool isAnchor)
{
    m_commands->setDecaRole(Helper::hexToQuint64(device), isAnchor);
}

void AppController::setDeviceFeature(QString device, int featureIndex, bool value)
{
    m_commands->setDeviceFeature(Helper::hexToQuint64(device), featureIndex, value);
}

void AppController::setFeature(int featureIndex, bool value)
{
    m_commands->setFeature(featureIndex, value);
}

void AppController::setPowerManager(int powerManagerToSet)
{
    m_commands->setPowerManager(powerManagerToSet);
}

void AppController::storeSettings(QString device)
{
    m_commands->storeSettings(Helper::hexToQuint64(device));
}

void AppController::storeSettings()
{
    m_commands->storeSettings();
}

void AppController::powerOffAllDevices()
{
    m_commands->powerOffAllDevices();
}

void AppController::rebootAllDevicesToFirmware()
{
    m_commands->rebootAllDevicesToFirmware();
}

void AppController::deleteMeasurementsOnAllDevices()
{
    m_commands->deleteMeasurementsOnAllDevices();
}

int AppController::requestEventLog()
{
    return m_commands->requestEventLog();
}

int AppController::deleteEventLog()
{
    return m_commands->deleteEventLog();
}

void AppController::startBtleScanning()
{
    m_commands->startBtleScanning();
}

ParseBtleScan* AppController::getBtleScan(qulonglong dev)
{
    return m_commands->makeBtleScan(dev);
}

quint64 AppController::scheduleSetMeasurementId()
{
    return m_commands->scheduleSetMeasurementId();
}
