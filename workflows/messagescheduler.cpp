/*
 * Separates order from ownership: the per-serial lists hold plain pointers, while a map keyed by
 * message id holds the owning ones. Moving a message between lists with listOf and take therefore
 * frees nothing; only dropping its owning pointer does, after release or with the scheduler.
 */
#include "messagescheduler.h"

#include "helper.h"
#include "logcategories.h"
#include "messages/message.h"

MessageScheduler::MessageScheduler(DeviceManager* deviceManager)
    : m_deviceManager(deviceManager)
{
}

void MessageDeleter::operator()(Message* message) const
{
    message->deleteLater();
}

MessageScheduler::~MessageScheduler()
{
    // The controllers took their messages along; what is left goes with the kept messages.
    for (MessageListMap* map : { &m_scheduled, &m_active, &m_listening })
        qDeleteAll(*map);
}

MessageList* MessageScheduler::listOf(MessageListMap& map, quint64 serial, const char* createdLine)
{
    auto it = map.find(serial);
    if (it != map.end())
        return it.value();
    qCDebug(vnUpload).noquote() << QLatin1String(createdLine) + Helper::toHex(serial);
    return map.insert(serial, new MessageList).value();
}

bool MessageScheduler::take(MessageListMap& map, quint64 serial, Message* message)
{
    // The null default looks the serial up without inserting, so asking for an unknown one leaves
    // the map unchanged.
    MessageList* list = map.value(serial, nullptr);
    return list && list->removeOne(message);
}

bool MessageScheduler::hasPendingMessages() const
{
    for (const MessageListMap* map : { &m_scheduled, &m_active }) {
        for (const MessageList* list : *map) {
            if (!list->isEmpty())
                return true;
        }
    }
    return false;
}

void MessageScheduler::adopt(Message* message)
{
    // operator[] makes an empty entry for a new id. Without the test below, adopting the same
    // message twice would reset the pointer to itself and delete the message.
    OwnedMessage& kept = m_messages[message->getId()];
    if (!kept)
        kept.reset(message);
}

OwnedMessage MessageScheduler::release(const Message* message)
{
    const auto it = m_messages.find(message->getId());
    if (it == m_messages.end())
        return nullptr;
    // Moved out before the erase, which then destroys only an empty pointer.
    OwnedMessage kept = std::move(it->second);
    m_messages.erase(it);
    return kept;
}

bool MessageScheduler::owns(const Message* message) const
{
    return m_messages.count(message->getId()) > 0;
}
