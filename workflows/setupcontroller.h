#pragma once
// Configures sensors and kits for the screens: colours, identify, Bluetooth, tracks, setup runs with
// their progress, recording stops and the periodic device-state refresh; a failed command the screens
// asked for is reported by setupFailed. Editions with their own setup derive from it.
#include "appcontroller.h"

#include <QSet>
#include <QString>
#include <QTimer>

class DeviceManager;
class Kit;
class KitModel;
class Measurement;
class MeasurementController;
class ProcessorController;
class UploadController;

class SetupController : public AppController
{
    Q_OBJECT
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
    static constexpr const char* ProgressText = "Setup in progress";

    explicit SetupController(DeviceManager* deviceManager = nullptr,
                             MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    void setUploadController(UploadController* uploadController);
    void setProcessorController(ProcessorController* processorController);
    UploadController* getUploadController() const { return m_uploadController; }
    ProcessorController* getProcessorController() const { return m_processorController; }

    int getRefreshInterval() const { return m_refreshInterval; }
    const QTimer& refreshTimer() const { return m_refreshTimer; }
    int getRunTotal() const { return m_runTotal; }
    quint8 getBtleWaitInBurst() const { return m_btleWaitInBurst; }
    quint8 getBtleBurstTries() const { return m_btleBurstTries; }
    quint8 getBtleWaitBetweenBursts() const { return m_btleWaitBetweenBursts; }
    quint8 getBtleTimeoutAfter() const { return m_btleTimeoutAfter; }
    bool isPeriodicQuery(const QObject* msg) const { return m_periodicQueries.contains(msg); }

Q_SIGNALS:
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

    void stopSOLKAKit(Kit* kit);

    void messageFailed(qulonglong DeviceSerial) override;
    void messageAborted(qulonglong DeviceSerial) override;
    void updateNumberOfMessages() override;
    void onIdle() override;

protected:
    // Starts reporting the progress of the messages scheduled so far.
    void startSetupRun();
    // Connects or removes the periodic state query on the refresh timer.
    void connectPeriodicQuery(bool enable);
    QTimer& refreshTimerRef() { return m_refreshTimer; }

    UploadController* m_uploadController = nullptr;
    ProcessorController* m_processorController = nullptr;

private Q_SLOTS:
    // The refresh timer's query: as requestAllDeviceState(), its messages marked periodic.
    void refreshDeviceStates();

private:
    void queryConnectableDevices();
    void scheduleTracks(quint16 first, quint16 step, ushort dsf, quint8 configIndex);
    void scheduleFeature(quint64 serial, int feature, bool on);
    bool isPeriodicSender();

    QTimer m_refreshTimer;
    int m_refreshInterval = DefaultRefreshInterval;
    quint8 m_btleWaitInBurst = 60;
    quint8 m_btleBurstTries = 2;
    quint8 m_btleWaitBetweenBursts = 120;
    quint8 m_btleTimeoutAfter = 20;
    int m_runTotal = 0;
    double m_runProgress = 0.0;
    QSet<const QObject*> m_periodicQueries;
};
