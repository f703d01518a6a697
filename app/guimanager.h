#pragma once
// Publishes the program's controllers and models to the QML screens and loads the edition's main screen.
#include <QObject>

class CloudSync;
class DeviceManager;
class FirmwareUpdater;
class HostSoftwareUpdater;
class HrBeltModel;
class InterfaceManager;
class KitModel;
class LiveController;
class MeasurementController;
class PlotterBackend;
class ProcessorController;
class QAbstractItemModel;
class QQmlApplicationEngine;
class QQmlContext;
class RecordController;
class SetupController;
class TestController;
class UploadController;
class VarnelHelper;

class GuiManager : public QObject
{
    Q_OBJECT
public:
    GuiManager(DeviceManager* deviceManager, SetupController* setupController,
               LiveController* liveController, UploadController* uploadController,
               MeasurementController* measurementController, InterfaceManager* interfaceManager,
               ProcessorController* processorController, TestController* testController,
               RecordController* recordController, HrBeltModel* hrBeltModel, KitModel* kitModel,
               KitModel* kitInMeasurementModel, FirmwareUpdater* firmwareUpdater,
               PlotterBackend* plotterBackend);

    void setHostSoftwareUpdater(HostSoftwareUpdater* updater) { m_hostSoftwareUpdater = updater; }
    void setCloudSync(CloudSync* cloudSync) { m_cloudSync = cloudSync; }

    // Creates the engine and loads the edition's main screen. False (logged critically, with the
    // QML errors) when the edition has no screens or the screen did not load: the caller must not
    // run the event loop without a window.
    bool initGui();

    void registerQmlTypes();
    void setContextProperties(QQmlContext* context);

    QQmlApplicationEngine* engine() const { return m_engine; }
    // Deletes the engine and its screens: when the event loop ends, before the objects they show go.
    void releaseScreens();

private:
    DeviceManager* m_deviceManager = nullptr;
    LiveController* m_liveController = nullptr;
    UploadController* m_uploadController = nullptr;
    RecordController* m_recordController = nullptr;
    TestController* m_testController = nullptr;
    SetupController* m_setupController = nullptr;
    MeasurementController* m_measurementController = nullptr;
    ProcessorController* m_processorController = nullptr;
    InterfaceManager* m_interfaceManager = nullptr;
    VarnelHelper* m_helper = nullptr;
    HrBeltModel* m_hrBeltModel = nullptr;
    KitModel* m_kitModel = nullptr;
    KitModel* m_kitInMeasurementModel = nullptr;
    FirmwareUpdater* m_firmwareUpdater = nullptr;
    PlotterBackend* m_plotterBackend = nullptr;
    // No part of the program provides network statistics; the screens see null.
    QAbstractItemModel* m_networkStatsModel = nullptr;
    HostSoftwareUpdater* m_hostSoftwareUpdater = nullptr;
    bool m_isFirstStart = false;
    CloudSync* m_cloudSync = nullptr;
    QQmlApplicationEngine* m_engine = nullptr;
};
