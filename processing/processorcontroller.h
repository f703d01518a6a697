#pragma once
// The one entry through which screens, controllers and tests start processing: the processor
// ids and their factory, the algorithm versions kits compare against, a queue of jobs, and the
// start, abort and live-mode operations. It keeps every processor it made, and the measurement
// each one works on, until that processor's run and every pooled task of it have ended.
#include "measurementprocessing.h"
#include "measurementuse.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class Kit;
class Measurement;
class MeasurementController;
class Processor;

// One queued processing.
class ProcessorJob
{
public:
    ProcessorJob(quint64 measurementId, quint16 processorId, quint64 deviceId, bool liveMode)
        : m_measurementId(measurementId)
        , m_processorId(processorId)
        , m_deviceId(deviceId)
        , m_liveMode(liveMode)
    {
    }
    quint64 getMeasurementId() const { return m_measurementId; }
    quint16 getProcessorId() const { return m_processorId; }
    // 0: every device.
    quint64 getDeviceId() const { return m_deviceId; }
    bool getLiveMode() const { return m_liveMode; }

private:
    quint64 m_measurementId = 0;
    quint16 m_processorId = 0;
    quint64 m_deviceId = 0;
    bool m_liveMode = false;
};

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

    explicit ProcessorController(MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
    ~ProcessorController() override;

    MeasurementController* getMeasurementController() const { return m_measurementController; }
    // The algorithm version that a processor applies today; 0.0 for every other id.
    static double processorVersion(quint16 processorId);
    // Whether the id names one of the common computations.
    static bool isCommonProcessorId(int processorId);
    // The name the screens give the processing of that id ("Orientation (Madgwick)"); the
    // processor's own name for an id the screens do not offer.
    static QString processingName(int processorId);
    // Whether the device of that serial is a sensor: kits and the measurement itself keep tracks
    // under their ids too.
    static bool isSensor(Measurement* measurement, quint64 serial);
    // The recorded tracks a processing cannot run without (none for a processing not listed).
    static QList<quint16> requiredTracks(int processorId);
    // What the device did not record of those tracks, in the user's words ("the sensor recorded no
    // gyroscope"); empty when it recorded them all.
    static QString missingRecording(Measurement* measurement, const QString& device, const QList<quint16>& trackIds);
    // Why the processing of that id cannot run on the measurement (no sensor of it recorded what
    // the processing needs); empty when it can.
    Q_INVOKABLE QString unavailableReason(QObject* measurement, int processorId) const;

    // A configured processor for the id (reset, "ProcessorId" its id in hexadecimal), or null.
    Processor* createProcessor(int processorId);
    // Tests put their own processors in: a maker's non-null result is taken instead of the
    // built-in class.
    using ProcessorMaker = std::function<Processor*(int processorId)>;
    void setProcessorMaker(ProcessorMaker maker) { m_processorMaker = std::move(maker); }
    // 1: runs go to the global pool; anything else: in the caller's thread.
    void setUseThreadPool(int use) { m_useThreadPool = use; }

    Processor* currentProcessor() const { return m_currentProcessor; }
    Measurement* currentMeasurement() const { return m_currentMeasurement; }
    // Processors made and not yet freed.
    int processorCount() const { return int(m_runs.size()); }
    int queuedJobCount() const { return m_jobs.size(); }
    // For tests: the set-up lock of runs.
    QMutex* processorMutex() { return &m_processorMutex; }

    // Appends a job to the queue without running it (workQueue runs it).
    void enqueue(const ProcessorJob& job);

    QFuture<void> processMeasurement(qulonglong measurementId, ushort processorId, bool liveMode = false,
                                     bool forceProcess = false, const QString& kitString = QString()) override;

public Q_SLOTS:
    void stopLiveMode();
    void addProcessingToQueueQml(const QString& measurementIdStr, const QString& deviceIdStr,
                                 const QString& processorIdStr, bool liveMode);
    void processMeasurementQml(const QString& measurementIdStr, const QString& processorIdStr, bool liveMode);
    void processMeasurementQml(Measurement* measurement, ushort processorId, bool liveMode = false,
                               bool forceProcess = false, const QString& kitString = QString());
    void processingFinished(Processor* processorToDelete);
    void Init();
    // Runs the queued jobs in order, each to its end, and then sends "All processings done";
    // events are handled meanwhile. Called while it runs, it returns at once: the running call
    // takes the jobs queued since.
    void workQueue();
    // Aborts every processor still running; queued jobs stay queued.
    void abortProcessing();
    void processKit(qulonglong measurementID, Kit* kit, int processorID);

private:
    // What the controller keeps of a processor it made.
    struct Run
    {
        MeasurementUse hold;
        // Something was started (a pooled task, a run in this thread, live mode).
        bool started = false;
        // The run is over: the processor reported its end, or its process() returned.
        bool ended = false;
        // It reported AllProcessingsDone, which is passed on as allProcessingsFinished().
        bool reportedDone = false;
    };

    Processor* makeCurrent(int processorId);
    void connectProcessor(Processor* processor);
    void holdMeasurement(Processor* processor, Measurement* measurement);
    void watchTask(Processor* processor, const QFuture<void>& task, bool endsRun);
    void processorDone(Processor* processor);
    // Frees a processor whose run and tasks have all ended, giving its measurement back first.
    void retireIfDone(Processor* processor);
    // Frees a processor that no longer is current and never ran.
    void dropIfIdle(Processor* processor);
    // True while the processor still runs for the measurement and was not aborted.
    bool isReusable(Processor* processor, Measurement* measurement, int processorId) const;

    // What the queued runs could not do, gathered by their tasks for the queue's end text.
    struct Shortfalls
    {
        QMutex lock;
        QStringList texts;
        void take(Processor* processor);
        QStringList takeAll();
    };

    int m_useThreadPool = 1;
    MeasurementController* m_measurementController = nullptr;
    Processor* m_currentProcessor = nullptr;
    Measurement* m_currentMeasurement = nullptr;
    QMutex m_processorMutex;
    QList<ProcessorJob> m_jobs;
    bool m_draining = false;
    std::map<Processor*, Run> m_runs;
    ProcessorMaker m_processorMaker;
    std::shared_ptr<Shortfalls> m_queueShortfalls = std::make_shared<Shortfalls>();
};
