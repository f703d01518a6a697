#pragma once
// Makes the processor of an id, reset and configured for a run: a test's own through the maker
// when it gives one, else the built-in class; each gets the hub its end text goes to and the chunk
// registry its run frees. The caller owns what it returns.
#include <functional>

class NotificationHub;
class Processor;
class TrackChunkRegistry;

class ProcessorFactory
{
public:
    ProcessorFactory(NotificationHub* hub, TrackChunkRegistry* registry)
        : m_hub(hub)
        , m_registry(registry)
    {
    }

    // A maker's non-null result is taken instead of the built-in class.
    using ProcessorMaker = std::function<Processor*(int processorId)>;
    void setMaker(ProcessorMaker maker) { m_maker = std::move(maker); }

    // A configured processor for the id ("ProcessorId" its id in hexadecimal), or null.
    Processor* create(int processorId) const;

private:
    NotificationHub* m_hub = nullptr;
    TrackChunkRegistry* m_registry = nullptr;
    ProcessorMaker m_maker;
};
