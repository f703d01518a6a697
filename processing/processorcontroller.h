#pragma once
// The one entry through which screens, controllers and tests start processing: the processor
// ids and the start, abort and live-mode operations (what each processing is and needs, the
// catalogue says); its factory makes the processors, its queue runs the queued jobs and its runs
// keep each processor with its measurement until the processor's run and every pooled task of it
// have ended.
#include "measurementprocessing.h"
#include "processorfactory.h"
#include "processorjob.h"
#include "processorqueue.h"
#include "processorruns.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Kit;
class Measurement;
class MeasurementController;
class NotificationHub;
class Processor;
class TrackChunkRegistry;

class ProcessorController : public MeasurementProcessing
{
    Q_OBJECT
public:
    enum AvailabeProcessors {
        KTaloProcessor = 257,
        KSolkaProcessor = 1536,
        KDecaProcessor = 1792,
        KQuaternionProcessor = 2048,
        KQuaternionProcessorMahony = 2049,
        KQuaternionProcessorMadgwick = 2050,
        KCommonProcessor = 2304,
        KMagnetoCalibrationProcessor = 2305,
        KMagnetoCompensationProcessor = 2306,
        KMagnetoMagnitudeProcessor = 2307,
        KAccelerometerEarthReferenced = 2308,
        KMagnetometerEarthReferenced = 2309,
        KEarthReferencedAndCompensated = 2310,
        KCountTags = 2311,
        KDecaSpeed = 2312,
        KSprintsDetection = 2313,
        KGonioMetry = 2314,
        KStrideLength = 2320,
        KGyroCompensatedProcessor = 2330,
        KFootballProcessor = 2560,
        KFootball = 2561,
        KSpeedEst = 2562,
        KFootballUnify = 2563,
        KFootballPasses = 2564
    };
    Q_ENUM(AvailabeProcessors)

    // hub: where the end texts and the kits' progress go; registry: what frees the chunks a run
    // leaves loaded; settings: what the processors read. Without them the texts go nowhere, the
    // chunks stay and the processors take their defaults.
    explicit ProcessorController(MeasurementController* measurementController = nullptr,
                                 NotificationHub* hub = nullptr, TrackChunkRegistry* registry = nullptr,
                                 const Helper* settings = nullptr, QObject* parent = nullptr);
    ~ProcessorController() override;

    MeasurementController* getMeasurementController() const { return m_measurementController; }
    // Why the processing of that id cannot run on the measurement; the catalogue says.
    Q_INVOKABLE QString unavailableReason(QObject* measurement, int processorId) const;
    // Why the processing of that id cannot run for that device (serial in hexadecimal).
    Q_INVOKABLE QString deviceUnavailableReason(QObject* measurement, const QString& device, int processorId) const;
    // Why the device has none of the plotted tracks to show, that those processings make.
    Q_INVOKABLE QString plotShortfall(QObject* measurement, const QString& device, const QVariantList& trackIds,
                                      const QVariantList& processorIds) const;

    // A configured processor for the id (reset, "ProcessorId" its id in hexadecimal), or null.
    Processor* createProcessor(int processorId);
    // 1: runs go to the processing pool; anything else: in the caller's thread.
    void setUseThreadPool(int use) { m_useThreadPool = use; }

    Processor* currentProcessor() const { return m_currentProcessor; }
    Measurement* currentMeasurement() const { return m_currentMeasurement; }
    // Processors made and not yet freed.
    int processorCount() const { return m_runs.count(); }
    int queuedJobCount() const { return m_queue.count(); }

    // Appends a job to the queue without running it (workQueue runs it).
    void enqueue(const ProcessorJob& job);

    QFuture<void> processMeasurement(qulonglong measurementId, ushort processorId, bool liveMode = false,
                                     bool forceProcess = false, const QString& kitString = QString()) override;

public Q_SLOTS:
    void stopLiveMode();
    void addProcessingToQueueQml(const QString& measurementIdStr, const QString& deviceIdStr,
                                 const QString& processorIdStr, bool liveMode);
    // The screens' starts; one asked for while the queue works joins the queue and runs after the
    // jobs before it, so that no start is lost and none runs alongside a queued run.
    void processMeasurementQml(const QString& measurementIdStr, const QString& processorIdStr, bool liveMode);
    void processMeasurementQml(Measurement* measurement, ushort processorId, bool liveMode = false,
                               bool forceProcess = false, const QString& kitString = QString());
    void processingFinished(Processor* processorToDelete);
    void Init();
    // Starts the queued jobs in order, each once the one before has ended, and returns at once;
    // after the last one it sends "All processings done". Called while the queue works it adds
    // nothing: the jobs queued since run after the running one.
    void workQueue();
    // Aborts every processor still running; queued jobs stay queued.
    void abortProcessing();
    // Waits at most this long for the processors' tasks to end; false when some still runs.
    bool waitForProcessing(int ms) { return m_runs.waitForTasks(ms); }
    void processKit(qulonglong measurementID, Kit* kit, int processorID);

private:
    // Tests reach the factory's maker and the set-up lock through it.
    friend class ProcessorControllerSeams;

    // Starts a job of the queue.
    QFuture<void> startJob(const ProcessorJob& job);
    void queueDrained(const QStringList& missed);
    void processorRetired(Processor* processor, bool reportedDone);
    Processor* makeCurrent(int processorId);
    void connectProcessor(Processor* processor);
    // Holds the measurement and the sensors' data the processor reads for its run; a refusal is
    // told as the run's end (or the queue's, while a queue works).
    bool hold(Processor* processor, Measurement* measurement, const QList<quint64>& sensors);
    // True while the processor still runs for the measurement and was not aborted.
    bool isReusable(Processor* processor, Measurement* measurement, int processorId) const;

    int m_useThreadPool = 1;
    MeasurementController* m_measurementController = nullptr;
    NotificationHub* m_hub = nullptr;
    Processor* m_currentProcessor = nullptr;
    Measurement* m_currentMeasurement = nullptr;
    QMutex m_processorMutex;
    ProcessorFactory m_factory;
    // Goes after the queue: its end waits for the tasks of every run.
    ProcessorRuns m_runs;
    ProcessorQueue m_queue;
};
