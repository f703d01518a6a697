#pragma once
// Makes the processor of an id, reset and configured for a run: a test's own through the maker
// when it gives one, else the built-in class; each gets the hub its end text goes to and the chunk
// registry its run frees, and the settings it reads. The caller owns what it returns.
#include <functional>

class Helper;
class NotificationHub;
class Processor;
class TrackChunkRegistry;

class ProcessorFactory
{
public:
    ProcessorFactory(NotificationHub* hub, TrackChunkRegistry* registry, const Helper* settings)
        : m_hub(hub)
        , m_registry(registry)
        , m_settings(settings)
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
    const Helper* m_settings = nullptr;
    ProcessorMaker m_maker;
};
