#pragma once
// The application core: creates and wires the program's controllers, models and worker threads at
// start-up, runs the tests named on the command line and stops the worker threads at the end.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class CloudSync;
class CloudSyncModels;
class DeviceManager;
class MessageScheduler;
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

    // Fills every gap a lower layer leaves for an upper one (creators, counters, factories, version
    // sources); the constructor does it first. Tests of single layers call it too.
    static void installHooks();

    // Queues the comma-separated test numbers and starts them 3 s later; an empty list does nothing.
    void scheduleTests(const QString& testList, bool exitAfterTest);

    // False when the edition's main screen could not be shown; main must then end, not wait forever.
    bool isGuiLoaded() const { return m_guiLoaded; }

    // The worker threads in the order of their creation.
    QList<QThread*> workerThreads() const { return m_threads; }
    DeviceManager* deviceManager() const { return m_deviceManager.get(); }
    MessageScheduler* scheduler() const { return m_scheduler.get(); }
    InterfaceManagerPC* interfaceManager() const { return m_interfaceManager.get(); }
    GuiManager* guiManager() const { return m_guiManager.get(); }
    TestController* testController() const { return m_testController.get(); }

private:
    QThread* newWorkerThread();

    // Worker threads in the order of their creation, children of the core object; the destructor
    // stops them in that order before anything else goes, and they go last.
    QList<QThread*> m_threads;
    QStringList m_testList;

    // Singletons: the comm-log store is dropped at the end, the factory stays for the process.
    VarnelFactory* m_factory = nullptr;
    Store* m_commLogStore = nullptr;
    NotificationHub* m_notificationHub = nullptr;

    // Owned, in the order of their creation: they are deleted in the reverse order, after the
    // threads have stopped. Objects made with the core object as parent go with it.
    std::unique_ptr<MeasurementController> m_measurementController;
    std::unique_ptr<DevicesModel> m_devicesModel;
    std::unique_ptr<KitModel> m_kitModel;
    std::unique_ptr<KitModel> m_kitInMeasurementModel;
    std::unique_ptr<HrBeltModel> m_hrBeltModel;
    std::unique_ptr<DeviceManager> m_deviceManager;
    std::unique_ptr<InterfaceManagerPC> m_interfaceManager;
    std::unique_ptr<ProcessorController> m_processorController;
    // Goes after the controllers that share it.
    std::unique_ptr<MessageScheduler> m_scheduler;
    std::unique_ptr<RecordController> m_recordController;
    std::unique_ptr<UploadController> m_uploadController;
    std::unique_ptr<SetupController> m_setupController;
    std::unique_ptr<LiveController> m_liveController;
    std::unique_ptr<TestController> m_testController;
    // A child of the core object (its worker lives in the updater thread).
    HostSoftwareUpdater* m_hostSoftwareUpdater = nullptr;
    std::unique_ptr<FirmwareUpdater> m_firmwareUpdater;
    std::unique_ptr<PlotterBackend> m_plotterBackend;
    // What the cloud sync reads of the models; outlives the sync.
    std::unique_ptr<CloudSyncModels> m_cloudSyncModels;
    std::unique_ptr<CloudSync> m_cloudSync;
    // Lives in the beacon thread and is deleted there as the thread ends; deleted here when the
    // thread never ran.
    QPointer<BeaconReceiver> m_beaconReceiver;
    // Its engine (the screens) goes when the event loop ends, or first in the destructor.
    std::unique_ptr<GuiManager> m_guiManager;
    // A child of the core object, made only when announcing is switched on.
    HostAnnouncer* m_hostAnnouncer = nullptr;
    bool m_guiLoaded = false;
};
