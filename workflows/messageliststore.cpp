/*
 * Keeps the shared message lists by sensor serial and, apart from them, the ids of messages to
 * delete on disposal. Lists are made on demand, and taking a message off one does not delete it.
 */
#include "messageliststore.h"

#include "helper.h"
#include "logcategories.h"
#include "messages/message.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>

// Double-checked creation: the acquire load pairs with the release store, and the second check
// under the mutex stops two first callers from making two stores.
MessageListStore* MessageListStore::instance()
{
    static std::atomic<MessageListStore*> store { nullptr };
    static QMutex creation;
    MessageListStore* existing = store.load(std::memory_order_acquire);
    if (existing)
        return existing;
    QMutexLocker lock(&creation);
    existing = store.load(std::memory_order_relaxed);
    if (!existing) {
        existing = new MessageListStore;
        store.store(existing, std::memory_order_release);
    }
    return existing;
}

MessageList* MessageListStore::listOf(MessageListMap& map, quint64 serial, const char* createdLine)
{
    auto it = map.find(serial);
    if (it != map.end())
        return it.value();
    qCDebug(vnUpload).noquote() << QLatin1String(createdLine) + Helper::toHex(serial);
    return map.insert(serial, new MessageList).value();
}

// Looks up without creating a list for an unknown serial.
bool MessageListStore::take(MessageListMap& map, quint64 serial, Message* message)
{
    MessageList* list = map.value(serial, nullptr);
    return list && list->removeOne(message);
}

// Listening messages do not count.
bool MessageListStore::hasPendingMessages() const
{
    for (const MessageListMap* map : { &m_scheduled, &m_active }) {
        for (const MessageList* list : *map) {
            if (!list->isEmpty())
                return true;
        }
    }
    return false;
}

void MessageListStore::deleteOnDisposal(const Message* message)
{
    m_deleteOnDisposal.insert(message->getId());
}

// Removes the mark, so a second call for the same message gives false.
bool MessageListStore::takeDeleteOnDisposal(const Message* message)
{
    return m_deleteOnDisposal.remove(message->getId());
}
