// ctest-resource-lock: bridge-ports
#include "buildinfo.h"
#include "cloudsync.h"
#include "cloudsyncworker.h"
#include "devicemanager.h"
#include "firmwarefetch.h"
#include "firmwareupdater.h"
#include "guimanager.h"
#include "helper.h"
#include "hostsoftwareupdater.h"
#include "httptestserver.h"
#include "kit.h"
#include "logcapture.h"
#include "measurement.h"
#include "poolstall.h"
#include "processorcatalogue.h"
#include "processorcontroller.h"
#include "programsettings.h"
#include "settingsdefaults.h"
#include "track.h"
#include "tracklist.h"
#include "tracksamples.h"
#include "testenv.h"
#include "varnel.h"
#include "varnelhelper.h"
#include "workerthreads.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSaveFile>
#include <QSemaphore>
#include <QtTest>

#include <memory>

namespace {
// Names of the process's threads as the system shows them (cut to 15 characters).
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

class StuckThread : public QThread
{
public:
    QSemaphore running;

protected:
    void run() override
    {
        running.release();
        // Sleeps are points at which a terminated thread ends.
        for (;;)
            QThread::msleep(5);
    }
};

// Writes a file of many blocks through QSaveFile, flushing each: a thread cut off mid-way leaves
// no file, a finished one leaves all of it.
class SlowSaver : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBlocks = 400;
    static constexpr int kBlockSize = 16 * 1024;
    QSemaphore started;

public Q_SLOTS:
    void save(const QString& path)
    {
        started.release();
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray block(kBlockSize, 'x');
        for (int i = 0; i < kBlocks; ++i) {
            file.write(block);
            file.flush();
        }
        file.commit();
    }
};
}

// The application core builds every controller, model and worker thread, names the threads as the
// system shows them, and stops every thread cleanly when it is deleted.
class TestVarnel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void stopLetsWorkInHandFinish();
    void stopOfThreadsThatNeverRanOrIdle();
    void stopTerminatesOnlyAfterTheBoundedWait();
    void coreObjectBuildsNamesAndStopsItsThreads();
    void quittingWhileADownloadIsSavedEndsTheSaveFirst();

private:
    QString log() const { return m_log->lines().join('\n'); }

    TestEnv m_env;
    // Lines come from every thread of the core object: the capture takes them one at a time.
    std::unique_ptr<LogCapture> m_log;
};

void TestVarnel::initTestCase()
{
    QVERIFY(m_env.isValid());
    VarnelHelper& helper = prepareProgramSettings();
    // The shutdown lines are debug messages of the default category.
    helper.setSetting("Logging/LoggingFilter", "default.debug=true");
    // Ports of this test alone; no bridge or announcer on the machine's networks.
    helper.setSetting("Network/BeaconScannerUdpPort", 24658);
    helper.setSetting("Network/WifiBridgeTcpPortData", 24656);
    helper.setSetting("Network/WifiBridgeTcpPortHeartBeat", 24657);
    helper.setSetting("Network/WifiBridgeUdpPort", 24659);
}

void TestVarnel::init()
{
    m_log = std::make_unique<LogCapture>();
}

void TestVarnel::cleanup()
{
    m_log.reset();
}

void TestVarnel::stopLetsWorkInHandFinish()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("measurement.dat");
    QThread thread;
    thread.setObjectName("SaverThread");
    SlowSaver saver;
    saver.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&saver, "save", Qt::QueuedConnection, Q_ARG(QString, path));
    QVERIFY(saver.started.tryAcquire(1, 30000));
    // The save is under way when the stop is asked for; it ends whole, then the thread ends.
    QVERIFY(WorkerThreads::stop(&thread));
    QVERIFY(thread.isFinished());
    QCOMPARE(QFileInfo(path).size(), qint64(SlowSaver::kBlocks) * SlowSaver::kBlockSize);
}

void TestVarnel::stopOfThreadsThatNeverRanOrIdle()
{
    QThread neverStarted;
    QThread idle;
    idle.start();
    QVERIFY(WorkerThreads::stopAll({ &neverStarted, nullptr, &idle }));
    QVERIFY(idle.isFinished());
    QVERIFY(!neverStarted.isRunning());
    QVERIFY(!log().contains("terminating"));
}

void TestVarnel::stopTerminatesOnlyAfterTheBoundedWait()
{
    // Busy outside any event loop and never told to stop: it cannot end by itself and is
    // terminated as the last resort, after the bounded wait.
    StuckThread thread;
    thread.setObjectName("StuckThread");
    thread.start();
    QVERIFY(thread.running.tryAcquire(1, 30000));
    QVERIFY(!WorkerThreads::stop(&thread, 200));
    QVERIFY(thread.isFinished());
    QVERIFY(log().contains("Thread StuckThread did not end within 200 ms; terminating it."));
}

void TestVarnel::coreObjectBuildsNamesAndStopsItsThreads()
{
    QPointer<QThread> beaconThread;
    // A firmware server for the updater, which fetches through the downloader the core object hands it.
    HttpTestServer firmwareServer;
    QVERIFY(firmwareServer.isRunning());
    const QString code = Helper::instance().getAppShortCode();
    const QString image = "MovisorFirmware_190101120000" + code + ".bin";
    QVERIFY(firmwareServer.put("release_core/" + code + "/index.txt", image.toLatin1()));
    QVERIFY(firmwareServer.put("release_core/" + code + "/" + image, "image"));
    Helper::instance().setSetting("Updater/FirmwareUrl", firmwareServer.url());
    Helper::instance().setSetting("Updater/RemoteBranch", "release_core");
    {
        Varnel varnel;
        QVERIFY(varnel.isGuiLoaded());
        QVERIFY(varnel.deviceManager());
        QVERIFY(varnel.deviceManager()->getInterfaceManager());
        // Kits learn the current processor versions from the core object.
        QVERIFY(Kit(0x77).isNewerProcessorVersion(ProcessorController::KSolkaProcessor));
        QVERIFY(!Kit(0x77).isNewerProcessorVersion(ProcessorController::KMagnetoCalibrationProcessor));
        const QList<QPair<quint16, double>> versions { { 1536, 1.011 }, { 257, 1.024 }, { 2305, 0.0 }, { 0, 0.0 } };
        for (const auto& version : versions)
            QCOMPARE(ProcessorCatalogue::processorVersion(version.first), version.second);

        QStringList expected { "TrackThread", "UpdaterThread", "beaconReceiverWorkerThread",
                               "cloudSyncThread ", "TrackChunkRegistry" };
        QStringList names;
        for (QThread* thread : varnel.workerThreads())
            names << thread->objectName();
        QCOMPARE(names, expected);
        beaconThread = varnel.workerThreads().at(2);

        // The system fixes a thread's name when it starts; so each was named before.
        QStringList running;
        QTRY_VERIFY_WITH_TIMEOUT((running = threadNames()).contains("TrackChunkRegis"), 30000);
        for (const QString& name : { "TrackThread", "cloudSyncThread", "TrackChunkRegis", "beaconReceiverW",
                                     "InterfacesThrea" })
            QVERIFY2(running.contains(name), qPrintable(name + " not in " + running.join(", ")));
        // Each controller's live-parse thread.
        QTRY_COMPARE(threadNames().count("liveParseThread"), 6);
        // The updater is off by default: its thread exists but never runs.
        QVERIFY(!running.contains("UpdaterThread"));
        QVERIFY(!varnel.workerThreads().at(1)->isRunning());

        // Every object reaches the screens; the cloud sync's worker went into its thread while the
        // objects the screens use stayed here.
        QQmlContext* context = varnel.guiManager()->engine()->rootContext();
        for (const char* name : { "notificationHub", "interfaceManager", "devManager", "devModel", "devOnlineModel",
                                  "devOfflineModel", "devUnassignedModel", "devDecaUnassignedAnchorsModel",
                                  "devDecaTagsModel", "hrBeltModel", "hrUnassignedModel", "kitsOnlineModel",
                                  "kitsAvailableModel", "kitsFilteredModel", "kitModel",
                                  "kitInMeasurementModel", "uploadController", "recordController",
                                  "testController", "setupController", "helper", "measurementController",
                                  "processorController", "measurementsModel", "filteredMeasurementsModel",
                                  "filteredMeasurementsPendingModel", "filteredMeasurementsActiveModel",
                                  "filteredMeasurementsFinishedModel", "liveController", "fwUpdater",
                                  "hostUpdater", "plotterBackend", "cloudSync" })
            QVERIFY2(context->contextProperty(name).value<QObject*>(), name);
        QVERIFY(!context->contextProperty("decaNetworkStatsModel").value<QObject*>());
        QCOMPARE(context->contextProperty("runningPlatform").toInt(), 2);
        auto* updater = context->contextProperty("hostUpdater").value<HostSoftwareUpdater*>();
        QVERIFY(updater && updater->worker());
        QCOMPARE(updater->thread(), QThread::currentThread());
        // Its worker works in the updater's thread.
        QCOMPARE(updater->worker()->thread(), varnel.workerThreads().at(1));
        auto* firmware = qobject_cast<FirmwareUpdater*>(context->contextProperty("fwUpdater").value<QObject*>());
        QVERIFY(firmware && fetchLatestFirmware(*firmware));
        QCOMPARE(firmware->getUpdateRevision(), "190101120000" + code);
        auto* cloud = context->contextProperty("cloudSync").value<CloudSync*>();
        QVERIFY(cloud && cloud->worker());
        QCOMPARE(cloud->worker()->thread(), varnel.workerThreads().at(3));
        // As when the event loop ends: the screens go before the objects they show.
        varnel.guiManager()->releaseScreens();
    }
    const QString lines = log();
    QVERIFY(lines.contains("Threads shut down ok."));
    QVERIFY(lines.contains("Varnel destructor done."));
    QVERIFY(lines.indexOf("Threads shut down ok.") < lines.indexOf("Varnel destructor done."));
    QVERIFY(!lines.contains("Destroyed while thread"));
    QVERIFY2(!lines.contains("terminating it"), qPrintable(lines));
    // The beacon thread was the core object's child: it went with it, stopped first.
    QVERIFY(beaconThread.isNull());
    // A thread that has finished may stay listed for a moment while the system tears it down.
    for (const QString& name : { "TrackThread", "cloudSyncThread", "TrackChunkRegis", "beaconReceiverW",
                                 "InterfacesThrea", "liveParseThread" })
        QTRY_VERIFY2_WITH_TIMEOUT(!threadNames().contains(name), qPrintable(name + " still runs"), 5000);
}

void TestVarnel::quittingWhileADownloadIsSavedEndsTheSaveFirst()
{
    const quint64 id = 0x5a5a;
    const quint64 serial = 0xb;
    Measurement measurement(nullptr, id);
    QVERIFY(measurement.saveToDisk());
    QMap<uint, QList<double>> downloaded;
    // Holds the pool past the core object's end unless that end waits for it.
    std::unique_ptr<PoolStall> stall;
    {
        Varnel varnel;
        QVERIFY(varnel.isGuiLoaded());
        QObject* uploads = varnel.guiManager()->engine()->rootContext()->contextProperty("uploadController")
                                   .value<QObject*>();
        QVERIFY(uploads);
        TrackList* list = measurement.getDeviceTrackList(serial);
        QVERIFY(list);
        Track* track = list->getTrack(0x110, true);
        QVERIFY(track);
        track->waitForQueuedSaves();
        list->waitForQueuedSaves();
        QVERIFY(QDir(Helper::instance().getDataPath() + Helper::toHex(id)).removeRecursively());
        for (uint n = 0; n < 2000; ++n)
            track->addScalarSample(n, n * 0.5);
        downloaded = trackSamples(track);

        // A finished download's data are being saved, reporting to the upload controller, as the
        // program closes: the save ends whole before the controller it reports to goes.
        stall = std::make_unique<PoolStall>(3000);
        measurement.saveDeviceDataInBackground(serial, uploads, [](bool) {});
        varnel.guiManager()->releaseScreens();
    }
    stall.reset();
    Measurement stored(nullptr, id);
    QVERIFY(stored.loadFromDisk());
    stored.loadMeasurementDataFromDisk();
    TrackList* storedList = stored.getDeviceTrackList(serial);
    QVERIFY(storedList);
    QCOMPARE(downloaded.size(), 2000);
    QCOMPARE(trackSamples(storedList->getTrack(0x110, false)), downloaded);
    const QString lines = log();
    QVERIFY2(!lines.contains("terminating it"), qPrintable(lines));
}

QTEST_MAIN(TestVarnel)
#include "tst_varnel.moc"
