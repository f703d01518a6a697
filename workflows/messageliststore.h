#pragma once
// The per-sensor message lists that every controller shares: the messages waiting to be written, the
// ones written and waiting for their answer, and the ones listening to the raw byte stream. One per
// process, made on first use and kept until the process ends; used in the GUI thread only.
#include <QList>
#include <QMap>
#include <QSet>

class AppController;
class Message;

using MessageList = QList<Message*>;
using MessageListMap = QMap<quint64, MessageList*>;

class MessageListStore
{
public:
    static MessageListStore* instance();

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

    // Messages whose disposal leaves them alive, by message id: disposing of them also deletes them.
    void deleteOnDisposal(const Message* message);
    bool takeDeleteOnDisposal(const Message* message);

private:
    MessageListStore() = default;

    MessageListMap m_scheduled;
    MessageListMap m_active;
    MessageListMap m_listening;
    AppController* m_dispatcher = nullptr;
    QSet<quint64> m_deleteOnDisposal;
};
