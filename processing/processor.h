#pragma once
// Base of the processing algorithms that run over a stored or live measurement: the run's
// attributes, the abort flag, live mode, per-kit progress with its 250 ms snapshots, the end of a
// run, the look-up of input tracks and the creation of output tracks, and the pooled tasks a run
// starts (counted, so that whoever owns the processor knows when none is left).
#include <QAtomicInt>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

class Helper;
class Kit;
class Measurement;
class NotificationHub;
class Track;
class TrackChunkRegistry;

// One named step of a kit's processing and how far it got (0..100).
struct ProcessingStep
{
    QString name;
    quint8 percent = 0;
};

class QThreadPool;

class Processor : public QObject
{
    Q_OBJECT
public:
    enum QuaternionAlgo { QUAT_MADGWICK = 0, QUAT_MAHONY = 1 };
    Q_ENUM(QuaternionAlgo)

    static constexpr int kDefaultPermits = 4;
    // How often a live processor runs without settings handed in.
    static constexpr int kDefaultLiveIntervalMs = 500;
    static constexpr int kProgressIntervalMs = 250;
    static constexpr int kMaxProgressKits = 4;

    // permits: how many kit runs may go on at once.
    explicit Processor(int permits = kDefaultPermits);
    ~Processor() override;

    void setAttribute(const QString& key, const QVariant& value);
    // Invalid when absent.
    QVariant getAttribute(const QString& key) const;
    QMap<QString, QVariant> getAttributes() const;

    void setMeasurement(Measurement* measurement);
    Measurement* getMeasurement() const { return m_measurement; }
    bool isLiveMode() const { return m_liveMode; }
    QTimer* liveTimer() { return &m_liveTimer; }
    // Sample numbers that a windowed read loads at a time.
    quint32 dataWindow() const { return m_dataWindow; }

    // True while no abort was asked for: a run goes on while this holds.
    bool checkAbortCondition() const;
    bool isAborted() const { return m_abort.loadAcquire() != 0; }

    // The tracks of those ids on the device, looked up without creating anything; the first id
    // missing (or a device without a list) stops the look-up with ok false.
    QMap<quint16, Track*> getInputTracks(quint64 serial, const QList<quint16>& trackIds,
                                         const QString& processorName, bool* ok);
    // New tracks of those ids added to the device's list (created when missing), each replacing
    // the track of its id.
    QMap<quint16, Track*> createOutputTracks(quint64 serial, const QList<quint16>& trackIds,
                                             const QString& processorName, bool* ok);
    void clearTracks(const QMap<quint16, Track*>& tracks);
    void saveAndReleaseTracks(const QMap<quint16, Track*>& tracks);
    void requestTrackData(quint64 serial, const QList<quint16>& trackIds, quint32 from, quint32 to);
    void requestTracksData(const QList<Track*>& tracks, quint32 from, quint32 to);
    void releaseTracksData(const QList<Track*>& tracks, quint32 from, quint32 to);

    void addProcessingStep(Kit* kit, const QString& stepName);
    // Changes a step that was added; an unknown step changes nothing.
    void setStepProgress(Kit* kit, const QString& stepName, quint8 percent);
    void removeProcessingSteps(Kit* kit);
    QList<ProcessingStep> processingSteps(Kit* kit) const;
    QMap<QString, QString> progressSnapshot() const;

    // The end of a run: the measurement learns it, the owner hears AllProcessingsDone (not in
    // live mode), the screens its end text.
    void finishProcessing();
    // "All processings aborted" after an abort, else what the run could not do, else "All
    // processings done"; the progress value that goes with it is -1.0 after an abort, else 1.0.
    QString endText() const;
    // Sends the end text to the screens, unless this run is a step of another processor's run.
    void sendEndText() const;

    // Something the run could not do, in the user's words ("Orientation (Madgwick): the sensor
    // recorded no gyroscope"); a text already noted is not repeated.
    void reportShortfall(const QString& text);
    QStringList shortfalls() const;
    QStringList takeShortfalls();
    // A step of another processor's run tells the screens nothing; that run ends for it.
    void setStepOfRun(bool step) { m_stepOfRun = step; }
    // Where the end text goes (none: nowhere), handed in by whoever makes the processor.
    void setNotificationHub(NotificationHub* hub) { m_hub = hub; }
    // Which registry frees the chunks a run leaves loaded (none: they stay until it frees them).
    void setChunkRegistry(TrackChunkRegistry* registry) { m_chunkRegistry = registry; }
    TrackChunkRegistry* chunkRegistry() const { return m_chunkRegistry; }
    // Where the live interval and the processors' choices are read (none: their defaults).
    void setSettings(const Helper* settings) { m_settings = settings; }

    // The devices a run covers: the one serial, or for 0 every serial of the measurement's list,
    // without the first 0 and the first 0x123 in either case.
    static QList<quint64> devicesToProcess(quint64 serial, const QList<quint64>& measurementSerials);
    // Percent of done in total, 0..100; 100 for a total of 0.
    static int progressPercent(quint64 done, quint64 total);

    // Every task a processor runs goes through here, on the pool handed in (the global pool when
    // none was), so that the tasks still running are known. The count rises before the task can
    // run; it falls when the task has returned, or, with an observer, when the observer calls
    // taskReturned() for it: the owner then learns of the end in its own thread and nothing
    // touches the processor after it.
    QFuture<void> startPooled(std::function<void()> task);
    int runningTasks() const { return m_runningTasks.loadAcquire(); }
    using TaskObserver = std::function<void(Processor* processor, QFuture<void> task)>;
    // Set before the first task starts.
    void setTaskObserver(TaskObserver observer);
    // The pool the tasks run on, set before the first task starts; it outlives them.
    void setPool(QThreadPool* pool) { m_pool = pool; }
    void taskReturned();
    // Whether the processor reported the end of its run (AllProcessingsDone) since it was made.
    bool hasReportedEnd() const { return m_reportedEnd.loadAcquire() != 0; }

    // ---- computations shared by the processors (chunk by chunk; every range pinned is released) --
    // Serial, track id and, when not 0, extra, each in hexadecimal, without separators.
    static QString stepName(quint64 serial, uint trackId, uint extra);
    void CopyTrack(quint64 srcSerial, quint16 srcTrackId, quint64 dstSerial, uint dstTrackId);
    // The values of one track placed at the sample numbers that the other track holds as values.
    void CopyTrack(quint64 srcSerial, quint16 valueTrackId, quint16 sampleNumberTrackId, quint64 dstSerial,
                   uint dstTrackId);
    void SumTrack(quint64 srcSerial, const QList<quint16>& trackIds, quint64 dstSerial, uint dstTrackId);
    bool calcAccEarthReference(quint64 serial);
    bool calcMagEarthReference(quint64 serial);
    bool calcMagEarthAngle(quint64 serial, Kit* kit);
    // The mean of the values in [from, to] (0.0 when there are none; count then stays unchanged).
    double calcAverage(Track* track, uint from, uint to, int* count = nullptr);
    bool calcVecMagFast(quint64 serial, quint16 x, quint16 y, quint16 z, quint16 out, Kit* kit);
    bool calcVecMagMagnetometer(quint64 serial, Kit* kit);
    // Aggregates the source onto the ascending destination sample numbers: mode 0 the sum, 1 the
    // mean, 2 the sum over divisor; filter 1 takes only values above 0.
    void downSample(Kit* kit, quint64 serial, const QList<uint>& destSampleNumbers, uint destTrackId,
                    quint16 srcTrackId, int mode, int filter, quint8 destColumn, double divisor, quint8 srcColumn,
                    bool saveAtEnd);
    bool runningAverage(quint64 serial, quint16 srcTrackId, uint dstTrackId, uint maxGap, uint windowSize,
                        uint alignment, uint step);
    // The median of the values within window / 2 sample numbers either side, the upper middle one of
    // an even count; NaN counts above every number.
    void medianFilter(quint64 serial, quint16 srcTrackId, uint dstTrackId, uint window);
    static QList<uint> unionSampleNumbers(const QList<Track*>& tracks, uint from, uint to);

    int kitsPending() const { return m_kitsPending.loadAcquire(); }
    int kitsTotal() const { return m_kitsTotal.loadAcquire(); }
    bool isScheduled() const { return m_scheduled.loadAcquire() != 0; }

public Q_SLOTS:
    virtual void process();
    virtual void beforeProcess();
    virtual void abort();
    virtual QString name() const;
    virtual QString shortName() const;
    virtual void setAttributes(const QMap<QString, QVariant>& attributes);
    virtual void reset();
    virtual void scheduleProcessKit(bool forceProcess);
    virtual void startProcessKit(bool forceProcess, QString kitString);
    // The vector magnitude of the accelerometer (track 32978) of a device.
    virtual bool calcAccVecMag(quint64 serial, Kit* kit);
    // The devices a run covers: attribute "deviceSerial", or every device of the measurement
    // for 0, without the first 0 and the first 0x123.
    virtual QList<quint64> getDevicesToProcess();

    void updateProgress();
    void releaseAllData(Processor* p = nullptr);
    void startGuiUpdate();
    void stopGuiUpdate();
    void timedProcessing();

public:
    Q_INVOKABLE void setLiveMode(bool liveMode);

Q_SIGNALS:
    void OutputMeasurementCreated(Measurement* measurement);
    void AllProcessingsDone(Processor* processor);
    void ProcessingFailed(Processor* processor);
    void processingStarted();
    void newProcessingState(int kitsProcessed, int kitsTotal, QMap<QString, QString> currentlyProcessedKits);

protected:
    // The pending and total kit counts of a kit processor's batch change atomically.
    void addKits(int count);
    // One kit less pending; true for the one run that sees the count fall below 1.
    bool kitDone();
    void setScheduled() { m_scheduled.storeRelease(1); }
    // Tells the owner that the run ended (AllProcessingsDone), for runs that end without the rest
    // of finishProcessing.
    void reportEnd();
    // The label of a kit in the progress: its name in a SOLKA measurement, else its id.
    QString kitLabel(Kit* kit) const;
    QSemaphore* kitSemaphore() { return m_kitSemaphore.get(); }
    // A track of the device, looked up without creating anything.
    Track* findTrack(quint64 serial, quint16 trackId) const;
    // A new, empty track of the device in place of one of that id.
    Track* newTrack(quint64 serial, uint trackId);
    // Held for a whole run where runs must not overlap; the base does not take it.
    QMutex* runLock() { return &m_runLock; }
    // A setting of the handed-in settings, or the fallback without them or while it is unset.
    QVariant setting(const QString& name, const QVariant& fallback) const;
    // The calibration folder of the handed-in settings; empty without them.
    QString calibrationFolder() const;
    int liveInterval() const;

private:
    QMap<quint16, Track*> collectTracks(quint64 serial, const QList<quint16>& trackIds, const QString& processorName,
                                        bool* ok, bool create);
    bool rotateIntoEarthFrame(quint64 serial, quint16 firstInput, quint16 quaternion, quint16 firstOutput,
                              bool accelerometer);

    std::unique_ptr<QSemaphore> m_kitSemaphore;
    QAtomicInt m_abort;
    QTimer m_liveTimer;
    mutable QMutex m_attributesLock;
    QMap<QString, QVariant> m_attributes;
    bool m_liveMode = false;
    Measurement* m_measurement = nullptr;
    quint32 m_dataWindow = 100000;
    QMap<Kit*, QList<ProcessingStep>> m_kitSteps;
    QMap<QString, QString> m_progressSnapshot;
    QAtomicInt m_kitsPending;
    QAtomicInt m_kitsTotal;
    QAtomicInt m_scheduled;
    QTimer m_progressTimer;
    mutable QMutex m_processorLock;
    QMutex m_runLock;
    QAtomicInt m_runningTasks;
    TaskObserver m_taskObserver;
    QThreadPool* m_pool = nullptr;
    QAtomicInt m_reportedEnd;
    mutable QMutex m_shortfallLock;
    QStringList m_shortfalls;
    bool m_stepOfRun = false;
    NotificationHub* m_hub = nullptr;
    TrackChunkRegistry* m_chunkRegistry = nullptr;
    const Helper* m_settings = nullptr;
};
