#pragma once
// Configures sensors and kits for the screens: colours, identify, Bluetooth, tracks and recording
// stops; a failed command the screens asked for is reported by setupFailed. The setup run with its
// progress, the periodic state refresh and the magnetometer calibration run are classes of their own
// that it owns; it keeps their slots, named as the screens and the processing work call them.
// Editions with their own setup derive from it.
#include "appcontroller.h"
#include "staterefresh.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class DeviceManager;
class Kit;
class KitModel;
class MagnetoCalibrationRun;
class Measurement;
class MeasurementController;
class MeasurementProcessing;
class SetupRun;
class SolkaKit;
class SolkaKitModel;
struct SolkaSetupOptions;
class UploadController;

// Named as the screens call them (keep): addPressureTracks, addRawAccelTracks, addRawGyroTracks,
// addRawMagnetoTracks, connectKit, deleteMeasurementsOnDevice, deleteSelectedSolkaKitsMemory,
// disconnectKit, finishSetup, identifyKit, prepareForSetup, requestAllDeviceState,
// requestDeviceStateQml, requestDevicesState, setBaseFrequency, setBluetoothEnabled, setDeviceColor,
// setIdentifyDevice, setTimedIdentifyDevice, setupOrvik, setupSOLKA, setupTalo,
// stopAllRecordingDevices, stopDeviceRecording, stopRecording, stopSOLKAKit, stopSOLKARecording,
// startMagCalibration, cancelMagCalibration, magCalibrationStep, calibrationStep, setupFailed; the
// processing work calls eraseCalibrationMeasurement.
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

    static constexpr int DefaultRefreshInterval = StateRefresh::DefaultInterval;
    // The first refresh period after a SOLKA setup.
    static constexpr int SolkaSetupRefreshInterval = 3000;
    static constexpr const char* ProgressText = "Setup in progress";
    // Closes the progress of a run that a failed command ended.
    static constexpr const char* FailedText = "Setup failed";
    static constexpr quint32 CalibrationColor = 0x1F8FFF;
    static constexpr quint16 CalibrationBaseFrequency = 100;
    static constexpr int MagnetoCalibrationProcessor = 2305;

    explicit SetupController(MessageScheduler* scheduler = nullptr,
                             MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
    // A calibration run still waiting at shutdown takes its temporary measurement with it.
    ~SetupController() override;

    void setUploadController(UploadController* uploadController);
    void setProcessorController(MeasurementProcessing* processorController);
    UploadController* getUploadController() const;
    MeasurementProcessing* getProcessorController() const;

    int getRefreshInterval() const { return m_stateRefresh->interval(); }
    const QTimer& refreshTimer() const { return m_stateRefresh->timer(); }
    int getRunTotal() const;
    quint8 getBtleWaitInBurst() const { return m_btleWaitInBurst; }
    quint8 getBtleBurstTries() const { return m_btleBurstTries; }
    quint8 getBtleWaitBetweenBursts() const { return m_btleWaitBetweenBursts; }
    quint8 getBtleTimeoutAfter() const { return m_btleTimeoutAfter; }
    // Whether commands of the kit setup run are still to be answered or disposed of.
    bool isKitRunInProgress() const;
    MagnetoCalibration getMagCalibrationStep() const;
    // The measurement of the calibration run under way, or 0.
    quint64 getMagCalibrationMeasurementId() const;

    void scheduleFeature(quint64 serial, int feature, bool on);
    // Schedules the track's configuration; a visible track is first created in the measurement.
    void scheduleTrack(Measurement* measurement, quint64 serial, quint16 trackId, quint16 downSampling, bool visible,
                       quint8 configIndex);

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
    virtual void queryInitialState(qulonglong serial);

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
    // Deletes a calibration run's temporary measurement from the host list and the disk.
    void eraseCalibrationMeasurement(quint64 id);

    void updateNumberOfMessages() override;
    void onIdle() override;

protected:
    void messageFailed(const Message* msg) override;
    void messageAborted(const Message* msg) override;
    // Starts reporting the progress of the messages scheduled so far.
    void startSetupRun();
    // Marks setup work given; the next idleness reports it done.
    void noteSetupWork();
    // Writes the feature switch now, ahead of every queue; false when the sensor is not online.
    bool sendFeatureNow(quint64 serial, int feature, bool on);
    // Forgets the measurement of a pending start phase; editions with a start phase also take it off
    // idleness. A failed setup drops it before the screens hear of the failure.
    virtual void dropStartPhase();
    // The measurement of the pending start phase, which is dropped so that it runs once; null
    // (logged) when none was set up or it is gone.
    QPointer<Measurement> takeStartPhase();
    // Connects or removes the periodic state query on the refresh timer.
    void connectPeriodicQuery(bool enable);

    // Either may go before this controller does.
    QPointer<UploadController> m_uploadController;
    QPointer<MeasurementProcessing> m_processorController;
    // The measurement whose sensors start once the queues have run empty; null when no start waits.
    QPointer<Measurement> m_runMeasurement;

private:
    void scheduleTracks(quint16 first, quint16 step, ushort dsf, quint8 configIndex);
    void setupSolkaKit(SolkaKit* kit, Measurement* measurement, const SolkaSetupOptions& options);
    // Schedules a command of the kit's setup; the setup run keeps it with the kit until it is
    // answered or disposed of.
    void scheduleForKit(Message* msg, Kit* kit);

    quint8 m_btleWaitInBurst = 60;
    quint8 m_btleBurstTries = 2;
    quint8 m_btleWaitBetweenBursts = 120;
    quint8 m_btleTimeoutAfter = 20;
    const std::unique_ptr<SetupRun> m_setupRun;
    const std::unique_ptr<StateRefresh> m_stateRefresh;
    const std::unique_ptr<MagnetoCalibrationRun> m_calibration;
};
