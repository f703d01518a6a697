#pragma once
// A processor for the processing controller's maker seam: opens the measurement's stored data,
// says so, waits for a go when given a latch, then copies one track of each sensor it runs on into
// a new track of that sensor through the processor's own copy. Header-only: only tests that link
// the processing layer include it.
#include "measurement.h"
#include "processor.h"
#include "trackids.h"

#include <QSemaphore>

class TrackCopyProcessor : public Processor
{
public:
    static constexpr quint16 kInput = 528;
    static constexpr quint16 kOutput = TrackIds::DSP_CHANNEL0;

    // opened is released once the data are open; without go the copy follows at once.
    explicit TrackCopyProcessor(QSemaphore* opened = nullptr, QSemaphore* go = nullptr)
        : m_opened(opened)
        , m_go(go)
    {
    }
    void process() override
    {
        getMeasurement()->loadMeasurementDataFromDisk();
        if (m_opened)
            m_opened->release();
        if (m_go && !m_go->tryAcquire(1, 60000))
            return finishProcessing();
        for (quint64 serial : getDevicesToProcess())
            CopyTrack(serial, kInput, serial, kOutput);
        finishProcessing();
    }

private:
    QSemaphore* m_opened;
    QSemaphore* m_go;
};
