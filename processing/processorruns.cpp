/*
 * Keeps each processor in a run record, with its claims on a measurement and its sensors, until
 * its run and pooled tasks have ended. Ends come from watched futures, the processor's own signal
 * or endedHere(), and lead to retireIfDone(). That has the new tracks named on the pool, then
 * gives the claims back, erases the record and emits retired(). Threads that start tasks touch
 * only the task list, under its lock; the rest of their news is queued to this object's thread.
 */
#include "processorruns.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "processor.h"
#include "tracklist.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QMutexLocker>

#include <algorithm>
#include <iterator>

void ProcessorRuns::LaterDelete::operator()(Processor* processor) const
{
    if (processor)
        processor->deleteLater();
}

ProcessorRuns::ProcessorRuns(QObject* parent)
    : QObject(parent)
{
    // As many runs at once as the global pool was given threads.
    m_pool.setMaxThreadCount(QThreadPool::globalInstance()->maxThreadCount());
}

ProcessorRuns::~ProcessorRuns()
{
    // A run that had ended has its new tracks named, as at its retirement; those cut off here do not.
    std::vector<Processor*> ended;
    for (auto& [processor, run] : m_runs) {
        // A run already listing has its naming task in m_tasks, so the loop below waits for it
        // with the others.
        if (run.ended && !run.listing)
            ended.push_back(processor);
    }
    abortAll();
    // A task may start another before it returns: wait until none is left.
    for (;;) {
        QList<QFuture<void>> tasks;
        {
            QMutexLocker locker(&m_tasksLock);
            // Swapped out so that the waiting happens without the lock: a task that starts another
            // needs it in noteTask().
            tasks.swap(m_tasks);
        }
        if (tasks.isEmpty())
            break;
        for (QFuture<void>& task : tasks)
            task.waitForFinished();
    }
    for (Processor* processor : ended) {
        // No events are handled here any more, so the end of the naming is awaited on the pool and
        // not through its watcher.
        if (listNewTracks(processor, m_runs[processor]))
            m_pool.waitForDone();
    }
    for (auto& [processor, run] : m_runs) {
        release(run);
        // Taken out of the unique_ptr and deleted directly: LaterDelete would leave the processor
        // to later events, when the pool it was given is already gone.
        delete run.processor.release();
    }
}

void ProcessorRuns::add(Processor* processor)
{
    m_runs[processor].processor.reset(processor);
    processor->setPool(&m_pool);
    processor->setTaskObserver([this](Processor* p, QFuture<void> task) {
        // Noted at once in the starting thread, so the destructor finds the task even when the
        // queued call below is not delivered any more.
        noteTask(task);
        // Tasks start in any thread; their ends are handled in this one.
        QMetaObject::invokeMethod(this, [this, p, task] { watchTask(p, task, false); }, Qt::QueuedConnection);
    });
    // Queued also from this thread: the end is handled after the call that caused it returned.
    connect(processor, &Processor::AllProcessingsDone, this, [this, processor] { reportedEnd(processor); },
            Qt::QueuedConnection);
}

void ProcessorRuns::noteTask(const QFuture<void>& task)
{
    QMutexLocker locker(&m_tasksLock);
    // Finished futures are dropped with each new one, which keeps the list from growing over a
    // long session.
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(), [](const QFuture<void>& f) { return f.isFinished(); }),
                  m_tasks.end());
    m_tasks.append(task);
}

bool ProcessorRuns::hold(Processor* processor, Measurement* measurement, const QList<quint64>& sensors,
                        QString* refusal)
{
    Run& run = m_runs[processor];
    // A change of measurement gives up the old claims first; the same measurement keeps them, and
    // a further kit only adds its sensors.
    if (run.hold.measurement() != measurement) {
        release(run);
        run.hold = MeasurementUse(measurement, StoredUses::Kind::Write);
    }
    const auto refuse = [&run, refusal](const QString& why) {
        if (refusal)
            *refusal = why;
        // A running processor keeps what its runs hold; only the further run does not start.
        if (run.sensors.isEmpty())
            release(run);
        return false;
    };
    if (!run.hold.measurement())
        return refuse(run.hold.refusal());
    // The sensors of a further kit join those of the runs going on.
    const QString key = StoredUses::keyOf(measurement->getId());
    // Gathered apart from the record: when the third sensor is refused, the claims on the first
    // two have not joined it.
    std::vector<StoredClaim> claims;
    QList<quint64> added;
    for (quint64 sensor : sensors) {
        // With 5 already held and 5, 7, 7 asked for, only 7 is claimed, once for reading and once
        // for writing.
        if (run.sensors.contains(sensor) || added.contains(sensor))
            continue;
        for (StoredUses::Kind kind : { StoredUses::Kind::Read, StoredUses::Kind::Write }) {
            StoredClaim claim = StoredUses::claim(kind, key, QString(), nullptr, sensor);
            if (!claim.isHeld())
                return refuse(claim.refusal());
            claims.push_back(std::move(claim));
        }
        added.append(sensor);
    }
    std::move(claims.begin(), claims.end(), std::back_inserter(run.sensorClaims));
    run.sensors.append(added);
    processor->setMeasurement(measurement);
    return true;
}

void ProcessorRuns::release(Run& run)
{
    run.hold.release();
    run.sensorClaims.clear();
    run.sensors.clear();
}

void ProcessorRuns::markStarted(Processor* processor)
{
    // Looked up with find(), since operator[] would make an empty record for a processor that was
    // already retired.
    const auto it = m_runs.find(processor);
    if (it != m_runs.end())
        it->second.started = true;
}

void ProcessorRuns::watchRun(Processor* processor, const QFuture<void>& run)
{
    noteTask(run);
    watchTask(processor, run, true);
}

void ProcessorRuns::endedHere(Processor* processor)
{
    const auto it = m_runs.find(processor);
    if (it == m_runs.end())
        return;
    it->second.ended = true;
    // Queued, so that the caller can still use the processor after this call returns.
    QMetaObject::invokeMethod(this, [this, processor] { retireIfDone(processor); }, Qt::QueuedConnection);
}

bool ProcessorRuns::isRunning(Processor* processor) const
{
    const auto it = m_runs.find(processor);
    return it != m_runs.end() && !it->second.ended;
}

void ProcessorRuns::abortAll()
{
    for (auto& [processor, run] : m_runs) {
        // Only asks for the end: the record stays until the run's end has been handled as usual.
        if (run.started && !run.ended)
            processor->abort();
    }
}

void ProcessorRuns::drop(Processor* processor)
{
    const auto it = m_runs.find(processor);
    if (it == m_runs.end())
        return;
    // A started processor that is still busy stays here, and its later end retires it. One that
    // never started goes without retired().
    if (it->second.started) {
        retireIfDone(processor);
        return;
    }
    m_runs.erase(it);
}

void ProcessorRuns::watchTask(Processor* processor, const QFuture<void>& task, bool endsRun)
{
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, processor, endsRun] {
        watcher->deleteLater();
        // The processor may have been retired meanwhile, so the pointer serves only as a key until
        // its record is found.
        const auto it = m_runs.find(processor);
        if (it == m_runs.end())
            return;
        if (endsRun)
            it->second.ended = true;
        else
            processor->taskReturned();
        retireIfDone(processor);
    });
    // Set after connecting, so that the end of a task that has already finished is not missed.
    watcher->setFuture(task);
}

void ProcessorRuns::reportedEnd(Processor* processor)
{
    const auto it = m_runs.find(processor);
    if (it == m_runs.end())
        return;
    it->second.ended = true;
    it->second.reportedDone = true;
    retireIfDone(processor);
}

bool ProcessorRuns::listNewTracks(Processor* processor, Run& run)
{
    Measurement* measurement = run.hold.measurement();
    if (!measurement || run.sensors.isEmpty())
        return false;
    // The value for every sensor is no serial itself, so it is replaced by the serials that have
    // track lists.
    const QList<quint64> serials =
            run.sensors.contains(StoredUses::kEverySensor) ? measurement->getTrackListSerials() : run.sensors;
    QList<TrackList*> lists;
    for (quint64 serial : serials) {
        TrackList* list = measurement->findDeviceTrackList(serial);
        if (list && list->hasUnfinishedTracks())
            lists.append(list);
    }
    if (lists.isEmpty())
        return false;
    // The claims stay until then: the lists stay where they are, and whoever comes next reads the
    // records with the new tracks named.
    run.listing = true;
    const QFuture<void> task = QtConcurrent::run(&m_pool, [lists] {
        for (TrackList* list : lists) {
            if (!list->listFinishedTracks())
                qCWarning(vnProcessing) << "A processing's new tracks of sensor" << Helper::toHex(list->getDeviceSerial())
                                        << "were not all stored";
        }
    });
    noteTask(task);
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, processor] {
        watcher->deleteLater();
        const auto it = m_runs.find(processor);
        if (it == m_runs.end())
            return;
        it->second.listed = true;
        retireIfDone(processor);
    });
    watcher->setFuture(task);
    return true;
}

void ProcessorRuns::retireIfDone(Processor* processor)
{
    const auto it = m_runs.find(processor);
    // All ends must have come in: a run that reported its end with two tasks still running waits
    // until the second has returned.
    if (it == m_runs.end() || !it->second.ended || processor->runningTasks() > 0)
        return;
    // The first pass starts the naming and leaves; passes during it leave too, until listed is
    // set. With nothing to name, listNewTracks() returns false and the processor retires in this
    // same pass.
    if (it->second.listing ? !it->second.listed : listNewTracks(processor, it->second))
        return;
    // Read before the record goes. The processor is asked as well, because its queued signal may
    // not have been handled yet.
    const bool reportedDone = it->second.reportedDone || processor->hasReportedEnd();
    // The measurement is given back before the end is passed on: a receiver may delete it.
    release(it->second);
    m_runs.erase(it);
    // Erasing the record only scheduled the deletion, so a directly connected receiver still gets
    // a pointer to an existing object.
    emit retired(processor, reportedDone);
}
