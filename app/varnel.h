#pragma once
// The application core: creates and wires the program's controllers, models and worker threads at
// start-up, runs the tests named on the command line and stops the worker threads at the end.
#include <QList>
#include <QObject>
#include <QStringList>

class CloudSync;
class DeviceManager;
class DevicesModel;
class GuiManager;
class HostAnnouncer;
class HostSoftwareUpdater;
class HrBeltModel;
class InterfaceManagerPC;
class KitModel;
class LiveController;
class MeasurementController;
class NotificationHub;
class PlotterBackend;
class ProcessorController;
class QThread;
class RecordController;
class SetupController;
class Store;
class TestController;
class UploadController;
class VarnelFactory;
class BeaconReceiver;
class FirmwareUpdater;

class Varnel : public QObject
{
    Q_OBJECT
public:
    Varnel();
    ~Varnel() override;

    // Queues the comma-separated test numbers and starts them 3 s later; an empty list does nothing.
    void scheduleTests(const QString& testList, bool exitAfterTest);

    // False when the edition's main screen could not be shown; main must then end, not wait forever.
    bool isGuiLoaded() const { return m_guiLoaded; }

    // The worker threads in the order of their creation.
    QList<QThread*> workerThreads() const { return m_threads; }
    DeviceManager* deviceManager() const { return m_deviceManager; }
    InterfaceManagerPC* interfaceManager() const { return m_interfaceManager; }
    GuiManager* guiManager() const { return m_guiManager; }

private:
    QThread* newWorkerThread(QObject* parent = nullptr);

    // Worker threads in the order of their creation; the destructor stops them in that order.
    QList<QThread*> m_threads;
    QStringList m_testList;

    VarnelFactory* m_factory = nullptr;
    Store* m_commLogStore = nullptr;
    SetupController* m_setupController = nullptr;
    LiveController* m_liveController = nullptr;
    UploadController* m_uploadController = nullptr;
    RecordController* m_recordController = nullptr;
    TestController* m_testController = nullptr;
    FirmwareUpdater* m_firmwareUpdater = nullptr;
    NotificationHub* m_notificationHub = nullptr;
    DeviceManager* m_deviceManager = nullptr;
    MeasurementController* m_measurementController = nullptr;
    ProcessorController* m_processorController = nullptr;
    HrBeltModel* m_hrBeltModel = nullptr;
    DevicesModel* m_devicesModel = nullptr;
    KitModel* m_kitModel = nullptr;
    KitModel* m_kitInMeasurementModel = nullptr;
    InterfaceManagerPC* m_interfaceManager = nullptr;
    PlotterBackend* m_plotterBackend = nullptr;
    BeaconReceiver* m_beaconReceiver = nullptr;
    CloudSync* m_cloudSync = nullptr;
    HostAnnouncer* m_hostAnnouncer = nullptr;
    HostSoftwareUpdater* m_hostSoftwareUpdater = nullptr;
    // Used only while the constructor runs; lives with its engine until the process ends.
    GuiManager* m_guiManager = nullptr;
    bool m_guiLoaded = false;
};
