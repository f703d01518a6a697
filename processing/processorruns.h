#pragma once
// The processors the controller made, each owned in its run record with the measurement it works
// on, kept until its run and every pooled task of it have ended. On its own end it aborts every run
// still going and waits for every task before a processor or a measurement goes. The tasks run on
// a pool of their own: a run holds its thread for as long as it works, and the global pool must
// stay free for Qt's own short work (the render thread converts a chart's image there).
#include "measurementuse.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <map>
#include <memory>
#include <vector>

class Measurement;
class Processor;

class ProcessorRuns : public QObject
{
    Q_OBJECT
public:
    explicit ProcessorRuns(QObject* parent = nullptr);
    ~ProcessorRuns() override;

    // Takes the processor over and watches every pooled task it starts from here on.
    void add(Processor* processor);
    // Processors kept: made and not yet freed.
    int count() const { return int(m_runs.size()); }
    // The measurement is held for the processor (neither deleted nor freed) until it goes, and the
    // data of the sensors it reads (serials, or StoredUses::kEverySensor) stay where they are: a
    // new download of them waits. False, with the reason in refusal, when a claim is refused (the
    // measurement is deleted or replaced now, or those sensors' data are downloaded again): the
    // run does not start.
    bool hold(Processor* processor, Measurement* measurement, const QList<quint64>& sensors,
              QString* refusal = nullptr);
    // Something was started for the processor (a pooled task, a run in this thread, live mode).
    void markStarted(Processor* processor);
    // The task is the processor's run: the run ends with it.
    void watchRun(Processor* processor, const QFuture<void>& run);
    // The run ended in the caller's thread; the processor goes with the next events.
    void endedHere(Processor* processor);
    // True while the processor's run has not ended.
    bool isRunning(Processor* processor) const;
    // Aborts every processor whose run was started and has not ended.
    void abortAll();
    // Waits at most this long for every task to end; false when some still runs.
    bool waitForTasks(int ms) { return m_pool.waitForDone(ms); }
    // A processor that never ran goes now; a started one when its run and tasks have ended.
    void drop(Processor* processor);

Q_SIGNALS:
    // The processor is gone, its new tracks named in the stored track lists, its measurement given
    // back; reportedDone: its run reported its end.
    void retired(Processor* processor, bool reportedDone);

private:
    // Frees processors with deleteLater(): an event of theirs may still be on its way.
    struct LaterDelete
    {
        void operator()(Processor* processor) const;
    };
    struct Run
    {
        std::unique_ptr<Processor, LaterDelete> processor;
        MeasurementUse hold;
        // The sensors whose data the runs read and whose tracks they write, until these are saved.
        QList<quint64> sensors;
        std::vector<StoredClaim> sensorClaims;
        bool started = false;
        // The processor reported its end, or its run's task or process() returned.
        bool ended = false;
        // It reported AllProcessingsDone.
        bool reportedDone = false;
        // The new tracks its runs wrote are being saved and named in their lists' records; then
        // they were, and the claims may go.
        bool listing = false;
        bool listed = false;
    };

    static void release(Run& run);
    void watchTask(Processor* processor, const QFuture<void>& task, bool endsRun);
    void reportedEnd(Processor* processor);
    void retireIfDone(Processor* processor);
    // Starts naming the run's new tracks in their lists' records on the pool; false when there
    // are none to name.
    bool listNewTracks(Processor* processor, Run& run);
    // Every task started, as the processors started them (any thread); finished ones are pruned.
    void noteTask(const QFuture<void>& task);

    // Declared first: it goes last, once no processor is left to start a task.
    QThreadPool m_pool;
    std::map<Processor*, Run> m_runs;
    QMutex m_tasksLock;
    QList<QFuture<void>> m_tasks;
};
