#pragma once
// Configures sensors and kits for the screens: colours, identify, Bluetooth, tracks, setup runs with
// their progress, recording stops, the periodic device-state refresh and the magnetometer calibration
// run; a failed command the screens asked for is reported by setupFailed. Editions with their own
// setup derive from it.
#include "appcontroller.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class DeviceManager;
class Kit;
class KitModel;
class Measurement;
class MeasurementController;
class MeasurementProcessing;
class MovisorDevice;
class SolkaKit;
class SolkaKitModel;
struct SolkaSetupOptions;
class UploadController;

class SetupController : public AppController
{
    Q_OBJECT
    // The calibration step announced last, so that a dialogue opened during a run shows where it is.
    Q_PROPERTY(MagnetoCalibration magCalibrationStep READ getMagCalibrationStep NOTIFY calibrationStep)
public:
    enum MagnetoCalibration {
        MagCalIdle = 0,
        MagCalWaitUnplug = 1,
        MagCalSample = 2,
        MagCalStop = 3,
        MagCalUpload = 4,
        MagCalProcess = 5,
        MagCalFinished = 6
    };
    Q_ENUM(MagnetoCalibration)

    static constexpr int DefaultRefreshInterval = 10000;
    // The first refresh period after a SOLKA setup.
    static constexpr int SolkaSetupRefreshInterval = 3000;
    static constexpr const char* ProgressText = "Setup in progress";
    // Closes the progress of a run that a failed command ended.
    static constexpr const char* FailedText = "Setup failed";
    static constexpr quint32 CalibrationColor = 0x1F8FFF;
    static constexpr quint16 CalibrationBaseFrequency = 100;
    static constexpr int MagnetoCalibrationProcessor = 2305;

    explicit SetupController(DeviceManager* deviceManager = nullptr,
                             MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
    // A calibration run still waiting at shutdown takes its temporary measurement with it.
    ~SetupController() override;

    void setUploadController(UploadController* uploadController);
    void setProcessorController(MeasurementProcessing* processorController);
    UploadController* getUploadController() const;
    MeasurementProcessing* getProcessorController() const;

    int getRefreshInterval() const { return m_refreshInterval; }
    const QTimer& refreshTimer() const { return m_refreshTimer; }
    int getRunTotal() const { return m_runTotal; }
    quint8 getBtleWaitInBurst() const { return m_btleWaitInBurst; }
    quint8 getBtleBurstTries() const { return m_btleBurstTries; }
    quint8 getBtleWaitBetweenBursts() const { return m_btleWaitBetweenBursts; }
    quint8 getBtleTimeoutAfter() const { return m_btleTimeoutAfter; }
    bool isPeriodicQuery(const QObject* msg) const { return m_periodicQueries.contains(msg); }
    // Whether commands of the kit setup run are still to be answered or disposed of.
    bool isKitRunInProgress() const { return !m_runCommands.isEmpty(); }
    MagnetoCalibration getMagCalibrationStep() const { return m_calibrationStep; }
    // The measurement of the calibration run under way, or 0.
    quint64 getMagCalibrationMeasurementId() const { return m_calibrationMeasurementId; }

    // The screens' form of stopDeviceRecording: the serial as hexadecimal text (refused with a
    // message when it is not).
    Q_INVOKABLE bool stopDeviceRecording(const QString& deviceSerial);

Q_SIGNALS:
    // The setup commands given since the last end (prepareForSetup, the track and frequency slots,
    // finishSetup) are all answered, none failed.
    void setupDone();
    void setupFailed();
    void calibrationStep(SetupController::MagnetoCalibration step);

public Q_SLOTS:
    // Asks a newly connected sensor for its state, then for its firmware.
    virtual void queryInitialState(qulonglong DeviceSerial);

    void setDeviceColor(QString serialString, uint color);
    void setIdentifyDevice(QString serialString, bool enabled);
    void setTimedIdentifyDevice(QString serialString);
    void setBluetoothEnabled(QString serialString, bool enabled);
    void deleteMeasurementsOnDevice(QString deviceSerial);

    void deleteAllMeasurements();
    void setBaseFrequency(ushort bf);
    void addRawAccelTracks(ushort dsf);
    void addRawGyroTracks(ushort dsf);
    void addRawGyroTrack(ushort dsf, uint axis);
    void addRawMagnetoTracks(ushort dsf);
    void addPressureTracks(ushort dsf);
    void addFrequencyTracks(ushort dsf);
    void prepareForSetup();
    void finishSetup();
    void stopAllRecordingDevices();

    void requestAllDeviceState(int delayedValue);
    void requestAllDeviceState();
    void requestDevicesState(Measurement* measurement);
    void setStateRefreshEnabled(bool enable);
    void checkRefreshInterval();

    void connectKit(Kit* kit);
    void disconnectKit(Kit* kit);
    void identifyKit(Kit* kit, bool enabled);
    void identifyAllUnassignedDevices(KitModel* kitModel);

    bool stopDeviceRecording(qulonglong deviceSerial);
    void stopRecording(Measurement* measurement);

    // Prepares every configured kit of the SOLKA measurement whose sensors are online for its
    // recording window; each such kit becomes initialized.
    void setupSOLKA(Measurement* measurement, bool wipeDevices, bool btleLongRun, bool useStatusLEDs,
                    bool recordRawData, bool recordPressure);
    // Stops the sensors of the measurement's running kits.
    void stopSOLKARecording(Measurement* measurement);
    void stopSOLKAKit(Kit* kit);
    // Stops the sensors of the measurement's kits that the model holds as configured.
    void stopRunningSolkaKitsOtherMeasurement(Measurement* measurement, SolkaKitModel* kitInMeasurementModel);
    void deleteSelectedSolkaKitsMemory(KitModel* model);

    // Starts a calibration run for the sensor of that hexadecimal serial; an unknown or offline
    // sensor is refused (setupFailed). A run that still waits is ended first.
    void startMagCalibration(QString deviceToCalibrate);
    // One step of the run: announces the step, then does its work and waits for its event.
    void stepMagCalibrationFSM();
    // Ends the run under way; nothing without one.
    void cancelMagCalibration();

    void messageFailed(qulonglong DeviceSerial) override;
    void messageAborted(qulonglong DeviceSerial) override;
    void updateNumberOfMessages() override;
    void onIdle() override;

protected:
    // Starts reporting the progress of the messages scheduled so far.
    void startSetupRun();
    // Marks setup work given; the next idleness reports it done.
    void noteSetupWork();
    void scheduleFeature(quint64 serial, int feature, bool on);
    // Writes the feature switch now, ahead of every queue; false when the sensor is not online.
    bool sendFeatureNow(quint64 serial, int feature, bool on);
    // Schedules the track's configuration; a visible track is first created in the measurement.
    void scheduleTrack(Measurement* measurement, quint64 serial, quint16 trackId, quint16 downSampling, bool visible,
                       quint8 configIndex);
    // Forgets the measurement of a pending start phase; editions with a start phase also take it off
    // idleness. A failed setup drops it before the screens hear of the failure.
    virtual void dropStartPhase();
    // The measurement of the pending start phase, which is dropped so that it runs once; null
    // (logged) when none was set up or it is gone.
    QPointer<Measurement> takeStartPhase();
    // Connects or removes the periodic state query on the refresh timer.
    void connectPeriodicQuery(bool enable);
    QTimer& refreshTimerRef() { return m_refreshTimer; }

    // Either may go before this controller does.
    QPointer<UploadController> m_uploadController;
    QPointer<MeasurementProcessing> m_processorController;
    // The measurement whose sensors start once the queues have run empty; null when no start waits.
    QPointer<Measurement> m_runMeasurement;

private Q_SLOTS:
    // The refresh timer's query: as requestAllDeviceState(), its messages marked periodic.
    void refreshDeviceStates();

private:
    // The state queries of every connectable sensor; a periodic query skips a sensor whose last
    // periodic query is still outstanding.
    void queryConnectableDevices(bool periodic = false);
    bool hasPeriodicQueryFor(quint64 serial) const;
    void scheduleTracks(quint16 first, quint16 step, ushort dsf, quint8 configIndex);
    bool isPeriodicSender();
    void setupSolkaKit(SolkaKit* kit, Measurement* measurement, const SolkaSetupOptions& options);
    // Schedules a command of the kit's setup and keeps it with the kit until it is answered or
    // disposed of.
    void scheduleForKit(Message* msg, Kit* kit);
    // The command was answered or disposed of; the run ends with its last command. A kit whose
    // command went unanswered is configured again, so that a later setup takes it once more.
    void settleKitCommand(const QObject* msg, bool answered);
    // A command failed during the kit setup run and every queue is flushed: the kits with commands
    // that failed or were dropped are configured again.
    void revertUnfinishedKits();
    void revertKits(const QSet<quint64>& kitIds);
    // Runs the scheduling and keeps in the set every message of this controller that it queued.
    void collectScheduled(QSet<const QObject*>& into, const std::function<void()>& schedule);
    void announceCalibrationStep(MagnetoCalibration step);
    // Schedules the run's record-on or record-off command, which tells whether the sensor records.
    void scheduleRecordFeature(quint64 serial, bool on);
    void refuseCalibration(const QString& serialText, const char* reason);
    // Ends the run: its connections go, its queued commands are withdrawn, the sensor's identify LED
    // (and recording, while it records for the run) is switched off, its measurement is deleted and
    // the idle step is announced.
    void endMagCalibration();
    // Deletes the measurement from the host list and the disk once its download or processing,
    // where one still runs, has ended.
    void disposeCalibrationMeasurement(MagnetoCalibration waitingIn);
    void eraseCalibrationMeasurement(quint64 id);
    // Switches the identify LED off, and the recording first when the run had it on; an unplugged
    // sensor is told when it is plugged in again, nothing waits in its queue meanwhile.
    void stopCalibrationSensor(quint64 serial, bool recording);
    // For the shutdown: the run's connections go and every temporary measurement still stored is
    // erased now, since no download or processing will report its end any more.
    void abandonMagCalibration();

    QTimer m_refreshTimer;
    int m_refreshInterval = DefaultRefreshInterval;
    quint8 m_btleWaitInBurst = 60;
    quint8 m_btleBurstTries = 2;
    quint8 m_btleWaitBetweenBursts = 120;
    quint8 m_btleTimeoutAfter = 20;
    int m_runTotal = 0;
    // Setup work was given and has neither failed nor been reported done.
    bool m_setupWorkPending = false;
    double m_runProgress = 0.0;
    QSet<const QObject*> m_periodicQueries;
    // The outstanding commands of the kit setup run, with the id of their kit, and the run's kits.
    QHash<const QObject*, quint64> m_runCommands;
    QHash<quint64, QPointer<Kit>> m_runKits;

    // The calibration run; its connections all have the run context as receiver.
    QObject* m_calibrationRun = nullptr;
    QPointer<MovisorDevice> m_calibrationDevice;
    quint64 m_calibrationSerial = 0;
    quint64 m_calibrationMeasurementId = 0;
    MagnetoCalibration m_calibrationState = MagCalIdle;
    MagnetoCalibration m_calibrationStep = MagCalIdle;
    // The run's own commands: their failure ends it.
    QSet<const QObject*> m_calibrationCommands;
    QPointer<Message> m_calibrationRecordOn;
    bool m_calibrationRecording = false;
    // The temporary measurements of runs not yet erased: the current one, and those of ended runs
    // that wait for their download or processing to end.
    QSet<quint64> m_calibrationMeasurements;
    // Per unplugged sensor whose run ended: the context of the stop sent once it is plugged in again.
    QHash<quint64, QObject*> m_pendingCalibrationStops;
};
