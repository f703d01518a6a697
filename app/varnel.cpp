#include "varnel.h"

#include "beaconreceiver.h"
#include "cloudsync.h"
#include "devicemanager.h"
#include "devicesmodel.h"
#include "editionexporters.h"
#include "editionkits.h"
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
#include "notificationhub.h"
#include "plotterbackend.h"
#include "processorcontroller.h"
#include "recordcontroller.h"
#include "setupcontroller.h"
#include "store.h"
#include "testcontroller.h"
#include "trackchunkregistry.h"
#include "uploadcontroller.h"
#include "varnelfactory.h"
#include "varnelhelper.h"
#include "workerthreads.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <QtDebug>

namespace {
constexpr int kTestStartDelayMs = 3000;

bool boolSetting(const char* name)
{
    return Helper::instance().getSetting(QLatin1String(name)).toBool();
}

QString address(const void* pointer)
{
    return QStringLiteral("0x") + QString::number(quintptr(pointer), 16);
}
}

QThread* Varnel::newWorkerThread(QObject* parent)
{
    auto* thread = new QThread(parent);
    m_threads.append(thread);
    return thread;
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
    qsrand(uint(QTime::currentTime().msec()));

    VarnelHelper& helper = VarnelHelper::instance();
    helper.assureAllDirectoriesExist();
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<Measurement*>("MeasurementPointer");

    m_commLogStore = Store::instance();
    m_factory = VarnelFactory::instance();
    EditionExporters::install();
    EditionKits::install();
    // Kits lie below the processing: they learn the current processor versions from here.
    Kit::setProcessorVersionSource(&ProcessorController::processorVersion);
    // Every thread is named before it starts: the system fixes a thread's name when it starts.
    QThread* trackThread = newWorkerThread();
    m_factory->setWorkerThread(trackThread, QStringLiteral("TrackThread"));
    trackThread->start(QThread::InheritPriority);

    m_measurementController = new MeasurementController();
    m_devicesModel = new DevicesModel();
    m_kitModel = m_factory->getKitModel(false, m_devicesModel, m_measurementController);
    m_kitInMeasurementModel = m_factory->getKitModel(true, m_devicesModel, m_measurementController);
    m_hrBeltModel = new HrBeltModel();
    m_deviceManager = new DeviceManager(m_measurementController, m_devicesModel, m_kitModel, m_hrBeltModel);
    m_kitModel->setDeviceManager(m_deviceManager);
    m_interfaceManager = new InterfaceManagerPC();
    m_notificationHub = NotificationHub::instance();
    m_processorController = new ProcessorController(m_measurementController);
    m_measurementController->setProcessorController(m_processorController);
    m_deviceManager->setInterfaceManager(m_interfaceManager);
    m_deviceManager->getDevicesModel()->setMeasurementController(m_measurementController);
    m_interfaceManager->setDeviceManager(m_deviceManager);

    m_recordController = new RecordController(m_deviceManager, m_measurementController);
    m_uploadController = new UploadController(m_deviceManager, m_measurementController, m_recordController,
                                              m_processorController);
    m_setupController = m_factory->getSetupController(m_deviceManager, m_measurementController);
    m_setupController->setUploadController(m_uploadController);
    m_setupController->setProcessorController(m_processorController);
    m_uploadController->setSetupController(m_setupController);
    m_liveController = new LiveController(m_deviceManager, m_measurementController, m_processorController);
    m_testController = new TestController(m_deviceManager, m_measurementController, m_setupController,
                                          m_recordController, m_uploadController, m_processorController,
                                          m_kitModel);

    helper.resetObjectCounters();
    helper.setDevicesModel(m_devicesModel);
    helper.setMeasurementController(m_measurementController);

    connect(m_deviceManager, &DeviceManager::deviceConnected, m_setupController,
            &SetupController::queryInitialState);
    connect(m_setupController, &SetupController::HeartBeltFound, m_hrBeltModel, &HrBeltModel::HeartBeltFound);

    m_hostSoftwareUpdater = new HostSoftwareUpdater(this, true);
    QThread* updaterThread = newWorkerThread();
    m_hostSoftwareUpdater->startInThread(updaterThread, QStringLiteral("UpdaterThread"));
    if (boolSetting("Updater/UpdaterActive"))
        updaterThread->start(QThread::InheritPriority);

    if (boolSetting("SOLKA/AutomaticMode")) {
        connect(m_kitInMeasurementModel, &KitModel::startUploadKit, m_uploadController,
                &UploadController::uploadKit);
        connect(m_kitInMeasurementModel, &KitModel::startProcessKit, m_processorController,
                &ProcessorController::processKit);
        connect(m_kitInMeasurementModel, &KitModel::stopKit, m_setupController, &SetupController::stopSOLKAKit);
    }

    m_firmwareUpdater = new FirmwareUpdater(m_deviceManager, m_measurementController);
    m_plotterBackend = new PlotterBackend(m_measurementController);
    m_cloudSync = new CloudSync(m_measurementController, m_deviceManager, m_kitModel);

    QThread* beaconThread = newWorkerThread(this);
    m_beaconReceiver = new BeaconReceiver();
    m_beaconReceiver->startInThread(beaconThread, QStringLiteral("beaconReceiverWorkerThread"));
    if (boolSetting("Proximity/BeaconReceiverEnabled"))
        beaconThread->start(QThread::InheritPriority);

    m_guiManager = new GuiManager(m_deviceManager, m_setupController, m_liveController, m_uploadController,
                                  m_measurementController, m_interfaceManager, m_processorController,
                                  m_testController, m_recordController, m_hrBeltModel, m_kitModel,
                                  m_kitInMeasurementModel, m_firmwareUpdater, m_plotterBackend);
    m_guiManager->setHostSoftwareUpdater(m_hostSoftwareUpdater);

    QThread* cloudThread = newWorkerThread();
    m_cloudSync->registerWorkerThread(cloudThread, QStringLiteral("cloudSyncThread "));
    cloudThread->start(QThread::InheritPriority);
    m_guiManager->setCloudSync(m_cloudSync);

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
        m_hostAnnouncer = new HostAnnouncer();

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
    // event loop; only one that does not end in time is terminated.
    // The controllers stay until the process ends; their live-parse threads end here with the others.
    QList<QThread*> threads = m_threads;
    for (AppController* controller : std::initializer_list<AppController*> {
             m_recordController, m_uploadController, m_setupController, m_liveController, m_testController,
             m_firmwareUpdater }) {
        if (controller)
            threads.append(controller->retireLiveParseThread());
    }
    WorkerThreads::stopAll(threads);
    // Tracks made from here on stay in their caller's thread instead of a thread that has ended.
    if (m_factory)
        m_factory->setWorkerThread(nullptr, QString());
    VarnelHelper::instance().stopInterfacesThread();
    qDebug() << "Threads shut down ok.";

    // The interface manager stops its link thread before its links go.
    if (m_deviceManager)
        m_deviceManager->setInterfaceManager(nullptr);
    delete m_interfaceManager;
    m_interfaceManager = nullptr;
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
    if (!m_testList.isEmpty())
        QTimer::singleShot(kTestStartDelayMs, m_testController, &TestController::startTesting);
}
