#pragma once
// Starts and stops a plain recording on every connected sensor at once under a new measurement,
// reports each step through the record progress and follows the sensors' states.
#include "appcontroller.h"
#include "movisordevice.h"

#include <QHash>
#include <QMap>
#include <QPointer>

// Named as the screens call them (keep): startRecording, stopRecording, recordingActionFailed.
class RecordController : public AppController
{
    Q_OBJECT
public:
    // The sensor states are read again this long after a stop.
    static constexpr int StateRereadDelayMs = 1000;

    explicit RecordController(MessageScheduler* scheduler = nullptr,
                              MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    quint64 getLastMeasurementId() const { return m_lastMeasurementId; }

Q_SIGNALS:
    void generatedNewMeasurement(qulonglong MeasurementId);
    void recordingStarted(qulonglong devserial);
    void recordingStopped(qulonglong devserial);
    void recordingActionFailed(qulonglong devserial);

public Q_SLOTS:
    // Refused as a whole while any online sensor records already.
    void startRecording();
    // Switches recording off before anything still queued, then re-reads the states once.
    void stopRecording();
    void updateDevicesState();
    // A stop of the sensor (hex serial; every online sensor when empty) sent by another screen than
    // the recording's: the last recording's measurement gets its stop time as with stopRecording.
    void noteStopSent(const QString& deviceSerial);
    void gotDeviceState(qulonglong devserial, MovisorDevice::DeviceState state);

protected:
    void messageFailed(const Message* msg) override;
    void messageAborted(const Message* msg) override;

private:
    bool isAnySensorRunning(const QList<quint64>& serials) const;
    // The stop of the last recording started, sent to these sensors: its measurement gets its stop
    // time, whichever screen sent it.
    void markStopped(const QList<quint64>& serials);
    // Connects the sensor record's running and idle reports to gotDeviceState, once per record.
    void followDeviceState(quint64 serial);
    // Reports the sensor stopped when its record already says idle, which then changes no more.
    void reportIfIdle(quint64 serial);
    // A failed or aborted command of the sensor: its progress ends as failed and the screens hear of it.
    void reportFailure(quint64 serial);

    quint64 m_lastMeasurementId = 0;
    // While a stop clears its sensor's queue.
    bool m_droppingForStop = false;
    // The record-on command of each sensor's last start, withdrawn while it waits when the sensor
    // refuses the measurement id before it.
    QHash<quint64, QPointer<Message>> m_starts;
    QMap<quint64, QPointer<MovisorDevice>> m_followed;
};
