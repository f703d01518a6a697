#pragma once
// The scheduling state that a set of controllers shares: per sensor the messages waiting to be
// written, the ones written and waiting for their answer, and the ones listening to the raw byte
// stream, with the controller that receives the device manager's frames for the set. It owns every
// message on its lists, from the moment a controller queues, writes or listens with it until the
// message is disposed of; the lists themselves only order them. The core object makes one and hands it
// to every controller; a test makes its own. The controllers that share it go before it does. Called
// in the GUI thread only.
#include <QList>
#include <QMap>

#include <memory>
#include <unordered_map>

class AppController;
class DeviceManager;
class Message;

using MessageList = QList<Message*>;
using MessageListMap = QMap<quint64, MessageList*>;

// Deletes a message in its own thread, after what is queued there already (its disposal).
struct MessageDeleter
{
    void operator()(Message* message) const;
};
using OwnedMessage = std::unique_ptr<Message, MessageDeleter>;

class MessageScheduler
{
public:
    // Without a device manager, no message can be written: every one scheduled is refused.
    explicit MessageScheduler(DeviceManager* deviceManager = nullptr);
    ~MessageScheduler();
    MessageScheduler(const MessageScheduler&) = delete;
    MessageScheduler& operator=(const MessageScheduler&) = delete;

    DeviceManager* deviceManager() const { return m_deviceManager; }

    MessageListMap& scheduledMessageLists() { return m_scheduled; }
    MessageListMap& activeMessageLists() { return m_active; }
    MessageListMap& listeningMessageLists() { return m_listening; }

    // The device's list in the map, made on first access (the log line names the list).
    static MessageList* listOf(MessageListMap& map, quint64 serial, const char* createdLine);
    // Takes the message off the device's list; false when it was not there.
    static bool take(MessageListMap& map, quint64 serial, Message* message);
    // True when any device has a message scheduled or in flight.
    bool hasPendingMessages() const;

    // The controller that receives the device manager's frames, raw bytes and disconnections and
    // hands them on to the controller of each message; null while no controller has the role.
    AppController* dispatcher() const { return m_dispatcher; }
    void setDispatcher(AppController* controller) { m_dispatcher = controller; }

    // Takes the message into the scheduler's keeping; one kept already stays as it is.
    void adopt(Message* message);
    // Hands a kept message out of the scheduler's keeping; empty when it was not kept.
    OwnedMessage release(const Message* message);
    bool owns(const Message* message) const;

private:
    DeviceManager* m_deviceManager = nullptr;
    MessageListMap m_scheduled;
    MessageListMap m_active;
    MessageListMap m_listening;
    AppController* m_dispatcher = nullptr;
    // Every message on the lists, by message id.
    std::unordered_map<quint64, OwnedMessage> m_messages;
};
