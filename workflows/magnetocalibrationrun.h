#pragma once
// The magnetometer calibration run of one sensor at a time, stepped by the sensor's and the
// download's events: the sensor records its magnetometer into a temporary measurement while the user
// turns it unplugged, then the recording is downloaded and processed, and the measurement erased.
// It queues its commands through the setup controller that owns it.
#include "setupcontroller.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class Message;
class MovisorDevice;

class MagnetoCalibrationRun : public QObject
{
    Q_OBJECT
public:
    using Step = SetupController::MagnetoCalibration;

    explicit MagnetoCalibrationRun(SetupController* controller);

    // The step announced last.
    Step step() const { return m_step; }
    // The measurement of the run under way, or 0.
    quint64 measurementId() const { return m_measurementId; }
    // Whether the message is one of the run's own commands, whose failure ends it.
    bool isCommand(const Message* msg) const;
    // The run asks for the unplug: its commands aborted then are no failure.
    bool expectsAbort(const Message* msg) const;

    // Starts a run for the sensor of that hexadecimal serial; an unknown or offline sensor is
    // refused. A run that still waits is ended first.
    void start(const QString& serialText);
    // One step of the run: announces the step, then does its work and waits for its event.
    void stepFsm();
    // Ends the run under way; nothing without one.
    void cancel();
    // A command of the run failed and every queue was flushed: the run ends.
    void endAfterFailure();
    // Deletes the measurement from the host list and the disk.
    void eraseMeasurement(quint64 id);
    // For the shutdown: the run's connections go and every temporary measurement still stored is
    // erased now, since no download or processing will report its end any more.
    void abandon();

Q_SIGNALS:
    void stepAnnounced(SetupController::MagnetoCalibration step);
    void refused();

private:
    void announce(Step step);
    void refuse(const QString& serialText, const char* reason);
    // Queues the scheduling's messages as the run's own commands.
    void scheduleCommands(const std::function<void()>& schedule);
    // Schedules the run's record-on or record-off command, which tells whether the sensor records.
    void scheduleRecordFeature(quint64 serial, bool on);
    // Ends the run: its connections go, its queued commands are withdrawn, the sensor's identify LED
    // (and recording, while it records for the run) is switched off, its measurement is deleted and
    // the idle step is announced.
    void end();
    // Deletes the measurement once its download or processing, where one still runs, has ended.
    void disposeMeasurement(Step waitingIn);
    // Switches the identify LED off, and the recording first when the run had it on; an unplugged
    // sensor is told when it is plugged in again, nothing waits in its queue meanwhile.
    void stopSensor(quint64 serial, bool recording);

    SetupController* m_controller = nullptr;
    // The run under way; its connections all have it as receiver.
    QObject* m_run = nullptr;
    QPointer<MovisorDevice> m_device;
    quint64 m_serial = 0;
    quint64 m_measurementId = 0;
    Step m_state = SetupController::MagCalIdle;
    Step m_step = SetupController::MagCalIdle;
    // The run's own commands by message id: their failure ends it.
    QSet<quint64> m_commands;
    QPointer<Message> m_recordOn;
    bool m_recording = false;
    // The temporary measurements of runs not yet erased: the current one, and those of ended runs
    // that wait for their download or processing to end.
    QSet<quint64> m_measurements;
    // Per unplugged sensor whose run ended: the context of the stop sent once it is plugged in again.
    QHash<quint64, QObject*> m_pendingStops;
};
