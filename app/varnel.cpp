#include "varnel.h"

#include "beaconreceiver.h"
#include "cloudsync.h"
#include "cloudsyncmodels.h"
#include "devicemanager.h"
#include "devicesmodel.h"
#include "editionexporters.h"
#include "editionkits.h"
#include "filedownloader.h"
#include "firmwareupdater.h"
#include "guimanager.h"
#include "helper.h"
#include "hostannouncer.h"
#include "hostsoftwareupdater.h"
#include "hrbeltmodel.h"
#include "interfacemanagerpc.h"
#include "kit.h"
#include "kitmodel.h"
#include "livecontroller.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementhooks.h"
#include "messagescheduler.h"
#include "notificationhub.h"
#include "plotterbackend.h"
#include "processorcatalogue.h"
#include "processorcontroller.h"
#include "recordcontroller.h"
#include "setupcontroller.h"
#include "solkakitmodel.h"
#include "store.h"
#include "testcontroller.h"
#include "trackchunkregistry.h"
#include "trackcreator.h"
#include "tracklistcreator.h"
#include "uploadcontroller.h"
#include "varnelfactory.h"
#include "varnelhelper.h"
#include "workerthreads.h"
#include "workpool.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtDebug>

namespace {
constexpr int kTestStartDelayMs = 3000;
// The longest a run from the command line waits for the sensors its settings ask for.
constexpr int kTestSensorWaitMs = 120000;
// Saves of long recordings take their time; only work stuck for longer is left behind at shutdown.
constexpr int kPoolStopWaitMs = 120000;

bool boolSetting(const char* name)
{
    return Helper::instance().getSetting(QLatin1String(name)).toBool();
}

QString address(const void* pointer)
{
    return QStringLiteral("0x") + QString::number(quintptr(pointer), 16);
}
}

QThread* Varnel::newWorkerThread()
{
    auto* thread = new QThread(this);
    m_threads.append(thread);
    return thread;
}

void Varnel::installHooks()
{
    // storage <- app: tracks and track lists are made by the factory, which hands them to the
    // track thread.
    TrackCreator::setCreator(&VarnelFactory::createTrack);
    TrackListCreator::setCreator(&VarnelFactory::createTrackList);
    // storage <- app: the application helper counts the track lists and measurements made and gone.
    TrackListCreator::setLifeCounter([](bool created) {
        if (created)
            VarnelHelper::instance().countTrackListCreated();
        else
            VarnelHelper::instance().countTrackListDestroyed();
    });
    MeasurementHooks::setLifeCounter([](bool created) {
        if (created)
            VarnelHelper::instance().countMeasurementCreated();
        else
            VarnelHelper::instance().countMeasurementDestroyed();
    });
    // storage <- services: each edition's measurements get their edition's exporter, which reads
    // its settings through the application helper and reports to the program's hub.
    EditionExporters::install(VarnelHelper::instance(), NotificationHub::instance());
    // storage <- workflows: measurements make and copy the kits of their edition.
    EditionKits::install();
    // workflows <- processing: kits learn the current processor versions.
    Kit::setProcessorVersionSource(&ProcessorCatalogue::processorVersion);
    // workflows <- services: the firmware updater fetches the server's index and images through the
    // file downloader.
    FirmwareUpdater::setDownloadFunction(&FileDownloader::fetch);
}

Varnel::Varnel()
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    int threadCount = QThread::idealThreadCount();
    if (threadCount >= 2)
        --threadCount;
    qDebug().noquote() << " ideal thread count for system: " + QString::number(threadCount);
    QThreadPool::globalInstance()->setMaxThreadCount(threadCount);
    // The program's long work gets as many threads again, apart from Qt's own short work.
    WorkPool::instance()->setMaxThreadCount(threadCount);

    VarnelHelper& helper = VarnelHelper::instance();
    helper.assureAllDirectoriesExist();
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<Measurement*>("MeasurementPointer");

    installHooks();
    m_commLogStore = Store::instance();
    m_factory = VarnelFactory::instance();
    // Every thread is named before it starts: the system fixes a thread's name when it starts.
    QThread* trackThread = newWorkerThread();
    m_factory->setWorkerThread(trackThread, QStringLiteral("TrackThread"));
    trackThread->start(QThread::InheritPriority);

    m_measurementController = std::make_unique<MeasurementController>();
    MeasurementController* measurements = m_measurementController.get();
    m_devicesModel = std::make_unique<DevicesModel>();
    m_kitModel.reset(m_factory->getKitModel(false, m_devicesModel.get(), measurements));
    m_kitInMeasurementModel.reset(m_factory->getKitModel(true, m_devicesModel.get(), measurements));
    m_hrBeltModel = std::make_unique<HrBeltModel>();
    m_deviceManager = std::make_unique<DeviceManager>(measurements, m_devicesModel.get(), m_kitModel.get(),
                                                      m_hrBeltModel.get());
    DeviceManager* devices = m_deviceManager.get();
    m_kitModel->setDeviceManager(devices);
    m_interfaceManager = std::make_unique<InterfaceManagerPC>();
    m_notificationHub = NotificationHub::instance();
    m_processorController = std::make_unique<ProcessorController>(measurements, m_notificationHub,
                                                                  TrackChunkRegistry::instance(), &helper);
    ProcessorController* processor = m_processorController.get();
    measurements->setProcessorController(processor);
    devices->setInterfaceManager(m_interfaceManager.get());
    devices->getDevicesModel()->setMeasurementController(measurements);
    m_interfaceManager->setDeviceManager(devices);

    // Every controller queues its messages through this one scheduler.
    m_scheduler = std::make_unique<MessageScheduler>(devices);
    MessageScheduler* scheduler = m_scheduler.get();
    m_recordController = std::make_unique<RecordController>(scheduler, measurements);
    m_uploadController = std::make_unique<UploadController>(scheduler, measurements, m_recordController.get(),
                                                            processor);
    m_setupController.reset(m_factory->getSetupController(scheduler, measurements));
    m_setupController->setUploadController(m_uploadController.get());
    m_setupController->setProcessorController(processor);
    m_uploadController->setSetupController(m_setupController.get());
    m_liveController = std::make_unique<LiveController>(scheduler, measurements, processor);
    m_testController = std::make_unique<TestController>(helper, scheduler, measurements, m_setupController.get(),
                                                        m_recordController.get(), m_uploadController.get(),
                                                        processor, m_kitModel.get(), m_notificationHub);

    helper.resetObjectCounters();
    helper.setDevicesModel(m_devicesModel.get());
    helper.setMeasurementController(measurements);

    connect(devices, &DeviceManager::deviceConnected, m_setupController.get(),
            &SetupController::queryInitialState);
    connect(m_setupController.get(), &SetupController::HeartBeltFound, m_hrBeltModel.get(),
            &HrBeltModel::HeartBeltFound);

    m_hostSoftwareUpdater = new HostSoftwareUpdater(this, &helper);
    QThread* updaterThread = newWorkerThread();
    m_hostSoftwareUpdater->startInThread(updaterThread, QStringLiteral("UpdaterThread"));
    if (boolSetting("Updater/UpdaterActive"))
        updaterThread->start(QThread::InheritPriority);

    if (boolSetting("SOLKA/AutomaticMode")) {
        connect(m_kitInMeasurementModel.get(), &KitModel::startUploadKit, m_uploadController.get(),
                &UploadController::uploadKit);
        connect(m_kitInMeasurementModel.get(), &KitModel::startProcessKit, processor,
                &ProcessorController::processKit);
        connect(m_kitInMeasurementModel.get(), &KitModel::stopKit, m_setupController.get(),
                &SetupController::stopSOLKAKit);
        // A kit whose download aborted goes back to stopped and waits for the user.
        if (auto* solkaKits = qobject_cast<SolkaKitModel*>(m_kitInMeasurementModel.get()))
            connect(m_uploadController.get(), &UploadController::uploadAborted, solkaKits,
                    &SolkaKitModel::uploadAborted);
    }

    m_firmwareUpdater = std::make_unique<FirmwareUpdater>(scheduler, measurements);
    m_plotterBackend = std::make_unique<PlotterBackend>(measurements);
    m_cloudSyncModels = std::make_unique<CloudSyncModels>(measurements, devices, m_kitModel.get());
    m_cloudSync = std::make_unique<CloudSync>(m_cloudSyncModels.get(), helper, m_notificationHub);

    QThread* beaconThread = newWorkerThread();
    m_beaconReceiver = new BeaconReceiver();
    m_beaconReceiver->startInThread(beaconThread, QStringLiteral("beaconReceiverWorkerThread"));
    // Its socket lives in that thread: it goes there as the thread ends.
    connect(beaconThread, &QThread::finished, m_beaconReceiver, &QObject::deleteLater);
    if (boolSetting("Proximity/BeaconReceiverEnabled"))
        beaconThread->start(QThread::InheritPriority);

    m_guiManager = std::make_unique<GuiManager>(devices, m_setupController.get(), m_liveController.get(),
                                                m_uploadController.get(), measurements, m_interfaceManager.get(),
                                                processor, m_testController.get(), m_recordController.get(),
                                                m_hrBeltModel.get(), m_kitModel.get(), m_kitInMeasurementModel.get(),
                                                m_firmwareUpdater.get(), m_plotterBackend.get());
    m_guiManager->setHostSoftwareUpdater(m_hostSoftwareUpdater);

    QThread* cloudThread = newWorkerThread();
    m_cloudSync->registerWorkerThread(cloudThread, QStringLiteral("cloudSyncThread "));
    cloudThread->start(QThread::InheritPriority);
    m_guiManager->setCloudSync(m_cloudSync.get());

    QThread* registryThread = newWorkerThread();
    qDebug().noquote() << " TCR WORKER IS: " + address(registryThread) + " GUI THREAD IS: "
            + address(QThread::currentThread());
    TrackChunkRegistry::instance()->attachToThread(registryThread, QStringLiteral("TrackChunkRegistry"));
    registryThread->start(QThread::InheritPriority);

    if (boolSetting("Logging/LogRamUsage"))
        helper.startRamUsageLog();
    qCDebug(vnThreading).noquote() << "main Thread is: " + address(QThread::currentThread());
    const QString logPath = helper.getLogPath();
    helper.AssureDirectoryExists(logPath);
    qDebug().noquote() << " Created directory: " + logPath;
    if (boolSetting("Network/HostAnnouncerActive"))
        m_hostAnnouncer = new HostAnnouncer(this);

    qCDebug(vnTiming).noquote() << " Time to init Gui:" + QString::number(sinceStart.elapsed());
    m_guiLoaded = m_guiManager->initGui();
    qCDebug(vnTiming).noquote() << " Time after init Gui:" + QString::number(sinceStart.elapsed());
    helper.applyLoggingFilter();
}

Varnel::~Varnel()
{
    qDebug() << "In Varnel destructor.";
    qDebug() << "Shutting down Threads.";
    // Each thread finishes the work in hand (a file being saved is written whole) and ends its
    // event loop; only one that does not end in time is terminated. The controllers' live-parse
    // threads end here with the others.
    QList<QThread*> threads = m_threads;
    for (AppController* controller : std::initializer_list<AppController*> {
             m_recordController.get(), m_uploadController.get(), m_setupController.get(),
             m_liveController.get(), m_testController.get(), m_firmwareUpdater.get() }) {
        if (controller)
            threads.append(controller->retireLiveParseThread());
    }
    // The registry outlives this object: it leaves its thread before that thread ends.
    TrackChunkRegistry::instance()->detachFromThread();
    WorkerThreads::stopAll(threads);
    // Tracks made from here on stay in their caller's thread instead of a thread that has ended.
    if (m_factory)
        m_factory->setWorkerThread(nullptr, QString());
    // Running processing ends at its next abort check instead of holding the shutdown up.
    if (m_processorController)
        m_processorController->abortProcessing();
    // Saves, loads and scans on the work pool use the controllers and report to them: they end
    // before anything goes, so that a recording being saved is written whole. Processing runs on a
    // pool of its own and may queue saves: it ends first.
    if (m_processorController && !m_processorController->waitForProcessing(kPoolStopWaitMs))
        qCWarning(vnThreading).noquote() << "Processing did not end within " + QString::number(kPoolStopWaitMs)
                + " ms; shutting down regardless.";
    if (!WorkPool::instance()->waitForDone(kPoolStopWaitMs))
        qCWarning(vnThreading).noquote() << "Work pool work did not end within " + QString::number(kPoolStopWaitMs)
                + " ms; shutting down regardless.";
    if (!QThreadPool::globalInstance()->waitForDone(kPoolStopWaitMs))
        qCWarning(vnThreading).noquote() << "Pool work did not end within " + QString::number(kPoolStopWaitMs)
                + " ms; shutting down regardless.";
    VarnelHelper::instance().stopInterfacesThread();
    qDebug() << "Threads shut down ok.";

    // The screens go before the objects they show; the helper forgets the objects about to go.
    if (m_guiManager)
        m_guiManager->releaseScreens();
    m_guiManager.reset();
    VarnelHelper::instance().setDevicesModel(nullptr);
    VarnelHelper::instance().setMeasurementController(nullptr);
    // A beacon receiver whose thread never ran is still here.
    delete m_beaconReceiver.data();
    // The interface manager stops its link thread before its links go.
    if (m_deviceManager)
        m_deviceManager->setInterfaceManager(nullptr);
    // The rest in the reverse order of their creation.
    m_cloudSync.reset();
    m_cloudSyncModels.reset();
    m_plotterBackend.reset();
    m_firmwareUpdater.reset();
    m_testController.reset();
    m_liveController.reset();
    m_setupController.reset();
    m_uploadController.reset();
    m_recordController.reset();
    m_scheduler.reset();
    m_processorController.reset();
    m_interfaceManager.reset();
    m_deviceManager.reset();
    m_hrBeltModel.reset();
    m_kitInMeasurementModel.reset();
    m_kitModel.reset();
    m_devicesModel.reset();
    m_measurementController.reset();
    Store::drop();
    m_commLogStore = nullptr;
    qDebug() << "Varnel destructor done.";
}

void Varnel::scheduleTests(const QString& testList, bool exitAfterTest)
{
    if (testList.isEmpty())
        return;
    m_testController->setExitAfterTest(exitAfterTest);
    m_testList = testList.split(QLatin1Char(','));
    for (const QString& part : qAsConst(m_testList))
        m_testController->scheduleNewTestCase(part.toULongLong(nullptr, 10));
    // A test rig names how many sensors it brings; the run then begins once they are online.
    const int sensors = Helper::instance().getSetting(QStringLiteral("Testing/SensorsOnlineBeforeStart")).toInt();
    if (!m_testList.isEmpty())
        QTimer::singleShot(kTestStartDelayMs, m_testController.get(), [controller = m_testController.get(), sensors] {
            controller->startTestingWhenOnline(sensors, kTestSensorWaitMs);
        });
}
