#include "messagescheduler.h"

#include "helper.h"
#include "logcategories.h"
#include "messages/message.h"

MessageScheduler::MessageScheduler(DeviceManager* deviceManager)
    : m_deviceManager(deviceManager)
{
}

MessageScheduler::~MessageScheduler()
{
    // The messages went with their controllers; the lists are the scheduler's own.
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

void MessageScheduler::deleteOnDisposal(const Message* message)
{
    m_deleteOnDisposal.insert(message->getId());
}

bool MessageScheduler::takeDeleteOnDisposal(const Message* message)
{
    return m_deleteOnDisposal.remove(message->getId());
}
