#pragma once
// Base of every controller that sends commands to sensors: queues each command on its sensor's list
// in the scheduler it was handed, writes one at a time per sensor, hands answers and raw bytes to the
// messages that wait for them and counts what is outstanding. The screens' one-command slots forward
// to the sensor commands it owns.
// Called in the GUI thread only (the thread of the message lists); only the listening messages live
// in the live-parse thread, where their stream parsing and disposal run.
#include "messagescheduler.h"
#include "sensorcommands.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class DeviceManager;
class MeasurementController;
class Message;
class ParseBtleScan;
class QThread;

class AppController : public QObject
{
    Q_OBJECT
public:
    static constexpr int SendInterval = 3;
    // Time the live-parse thread gets to end when its controller goes.
    static constexpr unsigned long LiveParseStopWaitMs = 5000;

    // The scheduler is shared with the other controllers of its set and must outlive them; its
    // device manager is the controller's. Without one, the controller has a scheduler of its own
    // without devices.
    explicit AppController(MessageScheduler* scheduler = nullptr,
                           MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
    // Takes this controller's messages off every list and deletes them without reports, gives up
    // the dispatching role and ends the live-parse thread.
    ~AppController() override;

    MessageScheduler* getScheduler() const { return m_scheduler; }

    DeviceManager* getDeviceManager() const { return m_deviceManager; }
    MeasurementController* getMeasurementController() const { return m_measurementController; }

    // Hands the message to the scheduler, which owns it from here on, and appends it to its sensor's
    // scheduled list; with clearFirst the sensor's scheduled and
    // active messages are disposed of first and its receive buffers cleared. A refused message
    // (unknown or offline sensor) is disposed of here: the caller must not touch it again.
    bool scheduleMessage(Message* msg, bool clearFirst = false);
    // Takes a message off its sensor's scheduled or active list and disposes of it; false when it
    // was on neither.
    bool withdrawMessage(Message* msg);
    // Runs the scheduling and returns the messages of this controller that it queued.
    QList<Message*> collectScheduled(const std::function<void()>& schedule);
    // Writes the message now (a resend keeps its sequence byte) and keeps it active until its answer;
    // the scheduler owns it once written. False when nothing was written (serial 0, unknown or
    // offline sensor): the caller keeps it.
    bool sendMessage(Message* msg, bool resend = false);
    // Offers a frame to this controller's active messages of the sensor and retires, reschedules or
    // keeps each; then recounts, checks for idleness and sends what is next.
    void checkMessage(quint64 serial, const QByteArray& frame);
    // Adds a message that parses the raw byte stream, owned by the scheduler from here on; it lives
    // in the live-parse thread.
    void addLiveParseMessage(Message* msg);
    quint32 getNumberOfScheduledMessages();
    // Emits isIdle when no controller has anything scheduled or in flight for any sensor.
    void checkIdle();
    // New measurement id, made on the host and sent to every online sensor.
    quint64 scheduleSetMeasurementId();

    MessageList* getScheduledMessageList(quint64 serial);
    MessageList* getActiveMessageList(quint64 serial);
    // The listening list.
    MessageList* getMessageList(quint64 serial);
    // Disposes of a message as the lists do: its disposal operation (in the message's own thread),
    // then its deletion, which ends the scheduler's ownership. The caller must not touch it again.
    void disposeOf(Message* msg);

    bool isDispatching() const { return m_scheduler->dispatcher() == this; }
    quint64 getMessagesDone() const { return m_messagesDone; }
    quint64 getMessagesFailed() const { return m_messagesFailed; }
    quint64 getMessagesTimedOut() const { return m_messagesTimedOut; }
    quint64 getMessagesAborted() const { return m_messagesAborted; }
    bool isSendTimerActive() const { return m_sendTimer.isActive(); }

    // The thread of the listening messages, started (named after the controller's class) if needed.
    QThread* getLiveParseThread();
    // For the shutdown of the program: the thread will not be started any more; the caller stops it.
    QThread* retireLiveParseThread();

Q_SIGNALS:
    void HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name);
    void numberOfMessagesChanged(int numberOfMessaages);
    void isIdle();
    // An entry of a sensor's event log, as read.
    void eventLogEntry(QString deviceSerial, QString entry);
    // A sensor's event log was read to its end or deleted (`deleted`), or that failed (`ok` false).
    void eventLogEnded(QString deviceSerial, bool deleted, bool ok);

public Q_SLOTS:
    virtual void receivedMessageFromDevice(qulonglong DeviceSerial, QByteArray dataReceived);
    virtual void receivedDataFromDevice(qulonglong DeviceSerial, QByteArray dataReceived);
    virtual void updateNumberOfMessages();
    virtual void onIdle();

    void sendScheduledMessages();
    void removeListeningMessage(Message* msg);
    // Disposes of every controller's messages of the sensor; a controller whose last work they
    // were reports idle.
    void clearMessageLists(qulonglong deviceSerial);
    void clearMessageList(MessageList* list);
    void flushAllMessages();

    // Named as the screens call them.
    void requestDeviceState(qulonglong dev);
    Q_INVOKABLE void requestDeviceStateQml(QString device);
    void requestDeviceFirmware(qulonglong dev);
    void scheduleFwRevDependentInitialQueries(qulonglong DeviceSerial, QString firmware);
    void requestBluetoothAddress(qulonglong dev);
    void requestDecaConfig(qulonglong dev);
    void setDecaRole(QString device, bool isAnchor);
    void setDeviceFeature(QString device, int featureIndex, bool value);
    void setFeature(int featureIndex, bool value);
    void setPowerManager(int powerManagerToSet);
    void storeSettings(QString device);
    void storeSettings();
    void powerOffAllDevices();
    void rebootAllDevicesToFirmware();
    void deleteMeasurementsOnAllDevices();
    // Each returns the number of online sensors asked.
    int requestEventLog();
    int deleteEventLog();
    void startBtleScanning();
    ParseBtleScan* getBtleScan(qulonglong dev);

protected:
    // The outcome of a message this controller wrote, counted here; the source is the message.
    virtual void messageDone(const Message* msg);
    virtual void messageFailed(const Message* msg);
    virtual void messageAborted(const Message* msg);
    virtual void messageTimeout(const Message* msg);

    DeviceManager* m_deviceManager = nullptr;
    MeasurementController* m_measurementController = nullptr;

private:
    void startLiveParseThread();
    void wakeSendTimer();
    // Takes a failed or aborted message off the active list, disposes of it, recounts and checks
    // for idleness, all as its own controller.
    void retireActive(quint64 serial, Message* msg);
    // Hands raw bytes to this controller's listening messages of the sensor.
    void offerStream(quint64 serial, const QByteArray& bytes);
    void sendNextScheduled(quint64 serial);
    void dropOwnMessages();

    quint32 m_activeMessageLimit = 1;
    // While collectScheduled runs: the messages queued so far.
    QList<Message*>* m_collecting = nullptr;
    quint64 m_messagesDone = 0;
    quint64 m_messagesFailed = 0;
    quint64 m_messagesTimedOut = 0;
    quint64 m_messagesAborted = 0;
    // Made only when none was handed in.
    std::unique_ptr<MessageScheduler> m_ownScheduler;
    MessageScheduler* m_scheduler = nullptr;
    std::unique_ptr<SensorCommands> m_commands;
    QTimer m_sendTimer;
    QThread* m_liveParseThread = nullptr;
    bool m_liveParseRetired = false;
};
