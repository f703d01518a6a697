#pragma once
// One queued processing: the measurement, the processor id, the device it covers (0: every device)
// or the kit text it was asked with, live mode and whether processed kits run again.
#include <QString>

class ProcessorJob
{
public:
    ProcessorJob(quint64 measurementId, quint16 processorId, quint64 deviceId, bool liveMode)
        : m_measurementId(measurementId)
        , m_processorId(processorId)
        , m_deviceId(deviceId)
        , m_liveMode(liveMode)
        , m_kitString(QString::number(deviceId, 16))
    {
    }
    // A start asked for by the screens, run with its own kit text ("" for every kit) and force flag.
    static ProcessorJob start(quint64 measurementId, quint16 processorId, bool liveMode, bool forceProcess,
                              const QString& kitString)
    {
        ProcessorJob job(measurementId, processorId, kitString.toULongLong(nullptr, 16), liveMode);
        job.m_forceProcess = forceProcess;
        job.m_kitString = kitString;
        return job;
    }
    quint64 getMeasurementId() const { return m_measurementId; }
    quint16 getProcessorId() const { return m_processorId; }
    // 0: every device.
    quint64 getDeviceId() const { return m_deviceId; }
    bool getLiveMode() const { return m_liveMode; }
    bool getForceProcess() const { return m_forceProcess; }
    // What the run is started with: the device in hexadecimal, or the screens' kit text.
    QString getKitString() const { return m_kitString; }

private:
    quint64 m_measurementId = 0;
    quint16 m_processorId = 0;
    quint64 m_deviceId = 0;
    bool m_liveMode = false;
    bool m_forceProcess = false;
    QString m_kitString;
};
