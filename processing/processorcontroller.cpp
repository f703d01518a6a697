/*
 * Gives a measurement a processor, holds the sensor data it reads and starts the run in the pool
 * or in the calling thread. Screen calls start at once or, while the queue works, become jobs that
 * return through startJob to processMeasurement. The kits of a measurement go through processKit,
 * which goes on using the current processor while that one still fits. The order counts: make the
 * processor, hold the data, mark it started, then run. A refused hold leaves its reason with the
 * queue's shortfalls or, without a working queue, sends it to the hub.
 */
#include "processorcontroller.h"

#include "helper.h"
#include "kit.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "processor.h"
#include "processorcatalogue.h"

#include <QCoreApplication>
#include <QFutureInterface>

namespace {

const QString kProcessorIdKey = QStringLiteral("ProcessorId");

const QList<quint64> kEverySensor { StoredUses::kEverySensor };

// The sensor a run covers when it names one of the measurement's; every sensor otherwise (a text
// that names no sensor of it).
QList<quint64> sensorsRead(const Processor* processor, const Measurement* measurement)
{
    // An absent or unreadable attribute converts to 0, which counts as no sensor named.
    const quint64 serial = processor->getAttribute(QStringLiteral("deviceSerial")).toULongLong();
    return serial != 0 && measurement->getDeviceSerials().contains(serial) ? QList<quint64> { serial } : kEverySensor;
}

// The sensors of a kit, which its runs read; every sensor when it names none.
QList<quint64> sensorsOf(const Kit* kit)
{
    QList<quint64> serials = kit->getDeviceSerials();
    // Zero serials are dropped first, so a kit listing 0 and 26 reads only 26, and one listing
    // only zeros falls back to every sensor.
    serials.removeAll(0);
    return serials.isEmpty() ? kEverySensor : serials;
}

// An already finished future for starts that leave nothing to wait for. It is built by hand
// because a default-constructed QFuture also counts as cancelled.
QFuture<void> finishedFuture()
{
    QFutureInterface<void> done;
    done.reportStarted();
    done.reportFinished();
    return done.future();
}

}

ProcessorController::ProcessorController(MeasurementController* measurementController, NotificationHub* hub,
                                         TrackChunkRegistry* registry, const Helper* settings, QObject* parent)
    : MeasurementProcessing(parent)
    , m_measurementController(measurementController)
    , m_hub(hub)
    , m_factory(hub, registry, settings)
    , m_queue([this](const ProcessorJob& job) { return startJob(job); })
{
    connect(&m_runs, &ProcessorRuns::retired, this, &ProcessorController::processorRetired);
    connect(&m_queue, &ProcessorQueue::drained, this, &ProcessorController::queueDrained);
}

// The runs abort and wait for every task as they go.
ProcessorController::~ProcessorController() = default;

QString ProcessorController::unavailableReason(QObject* measurement, int processorId) const
{
    return ProcessorCatalogue::unavailableReason(qobject_cast<Measurement*>(measurement), processorId);
}

QString ProcessorController::deviceUnavailableReason(QObject* measurement, const QString& device, int processorId) const
{
    return ProcessorCatalogue::missingRecording(qobject_cast<Measurement*>(measurement), device,
                                                ProcessorCatalogue::requiredTracks(processorId));
}

// The ids arrive as variants from QML. Track ids keep only their low 16 bits, so 65537 would
// become 1, and a value that is no number becomes 0.
QString ProcessorController::plotShortfall(QObject* measurement, const QString& device, const QVariantList& trackIds,
                                           const QVariantList& processorIds) const
{
    QList<quint16> tracks;
    for (const QVariant& id : trackIds)
        tracks.append(quint16(id.toUInt()));
    QList<int> processors;
    for (const QVariant& id : processorIds)
        processors.append(id.toInt());
    return ProcessorCatalogue::plotShortfall(qobject_cast<Measurement*>(measurement), device, tracks, processors);
}

Processor* ProcessorController::createProcessor(int processorId)
{
    return m_factory.create(processorId);
}

// Replaces the current processor and hands the new one to m_runs. The member is switched before
// the previous one is dropped, so a retirement reported for the old processor does not clear the
// new one. An unknown id still drops the previous processor and leaves none current.
Processor* ProcessorController::makeCurrent(int processorId)
{
    Processor* previous = m_currentProcessor;
    m_currentProcessor = createProcessor(processorId);
    if (m_currentProcessor)
        m_runs.add(m_currentProcessor);
    if (previous)
        m_runs.drop(previous);
    return m_currentProcessor;
}

// Called once per new processor; connecting the same one twice would deliver its signals twice.
void ProcessorController::connectProcessor(Processor* processor)
{
    if (m_measurementController) {
        connect(processor, &Processor::OutputMeasurementCreated, m_measurementController,
                &MeasurementController::addMeasurementOnHostToList);
    }
    if (m_hub)
        connect(processor, &Processor::newProcessingState, m_hub, &NotificationHub::sendNewProcessingState);
}

QFuture<void> ProcessorController::processMeasurement(qulonglong measurementId, ushort processorId, bool liveMode,
                                                      bool forceProcess, const QString& kitString)
{
    // The lock is tried, not waited for: a call that arrives during another's set-up, even on the
    // same thread through a signal, gets a finished future and starts nothing. Each return below
    // has to unlock by hand.
    if (!m_processorMutex.tryLock()) {
        qCWarning(vnDsp) << "could not aquire processor mutex";
        return finishedFuture();
    }
    // Every early return hands back this finished future, so a queue waiting on it can go on to
    // its next job.
    QFuture<void> result = finishedFuture();
    Processor* processor = makeCurrent(processorId);
    if (!processor) {
        m_processorMutex.unlock();
        return result;
    }
    // Must come before sensorsRead below, which reads this attribute back to choose the sensors to
    // hold.
    processor->setAttribute(QStringLiteral("deviceSerial"), Helper::hexToQuint64(kitString));
    processor->setLiveMode(liveMode);
    m_currentMeasurement = m_measurementController ? m_measurementController->getMeasurement(measurementId) : nullptr;
    if (!m_currentMeasurement) {
        m_processorMutex.unlock();
        return result;
    }
    connectProcessor(processor);
    // Only a kit processing reads the text as a kit id. If the measurement has no such kit, the
    // pointer stays null and every sensor is held.
    const auto* kit = processorId == KSolkaProcessor && !kitString.isEmpty()
            ? qobject_cast<const Kit*>(m_currentMeasurement->getKit(Helper::hexToQuint64(kitString)))
            : nullptr;
    const QList<quint64> sensors = processorId != KSolkaProcessor ? sensorsRead(processor, m_currentMeasurement)
                                   : kit                          ? sensorsOf(kit)
                                                                  : kEverySensor;
    // Nothing has run yet at this point, and hold has already told the reason, so unlocking is all
    // that is left to do.
    if (!hold(processor, m_currentMeasurement, sensors)) {
        m_processorMutex.unlock();
        return result;
    }
    m_runs.markStarted(processor);

    if (processorId == KSolkaProcessor) {
        if (kitString.isEmpty())
            processor->scheduleProcessKit(forceProcess);
        else
            result = processor->startPooled([processor, forceProcess, kitString] {
                processor->startProcessKit(forceProcess, kitString);
            });
    } else {
        processor->beforeProcess();
        // Overwrites the factory's hexadecimal text with the number that isReusable compares. For
        // 2313 the text is "909", which toInt would read as 909.
        processor->setAttribute(kProcessorIdKey, int(processorId));
        // In live mode beforeProcess is the only step taken here, and the returned future is
        // already finished.
        if (!liveMode) {
            // A queued run leaves what it could not do for the queue's end text.
            const std::shared_ptr<ProcessorQueue::Shortfalls> shortfalls = m_queue.shortfalls();
            // The pooled task shares ownership of the shortfalls, so they last until it has handed
            // over its own. They are taken after process, once the run has had its chance to
            // report any.
            if (m_useThreadPool == 1) {
                result = processor->startPooled([processor, shortfalls] {
                    processor->process();
                    if (shortfalls)
                        shortfalls->take(processor);
                });
                // A pooled run's end is known from its future; the direct run below has ended when
                // process returns, so endedHere tells m_runs at once.
                m_runs.watchRun(processor, result);
            } else {
                // This runs with the mutex still locked, so other calls to processMeasurement are
                // turned away until it returns.
                processor->process();
                if (shortfalls)
                    shortfalls->take(processor);
                m_runs.endedHere(processor);
            }
        }
    }
    // For a pooled run the lock covers the set-up only; the task may still be going.
    m_processorMutex.unlock();
    return result;
}

void ProcessorController::processMeasurementQml(Measurement* measurement, ushort processorId, bool liveMode,
                                                bool forceProcess, const QString& kitString)
{
    if (!measurement)
        return;
    // Enqueuing is enough here, without workQueue, because a working queue also runs the jobs
    // added behind the current one.
    if (m_queue.isWorking())
        enqueue(ProcessorJob::start(measurement->getId(), processorId, liveMode, forceProcess, kitString));
    else
        processMeasurement(measurement->getId(), processorId, liveMode, forceProcess, kitString);
}

void ProcessorController::processMeasurementQml(const QString& measurementIdStr, const QString& processorIdStr,
                                                bool liveMode)
{
    bool idOk = false;
    bool processorOk = false;
    const quint64 measurementId = Helper::hexToQuint64(measurementIdStr, &idOk);
    // Base 10 and 16 bits: "2313" is accepted, while "0x909" and "70000" fail and give 0. The log
    // line below is written before that check.
    const ushort processorId = processorIdStr.toUShort(&processorOk, 10);
    qCDebug(vnDsp).noquote() << " start processing measurement : " + Helper::toHex(measurementId)
            + " with processor: " + QString::number(processorId);
    if (!idOk || !processorOk)
        return;
    if (m_queue.isWorking())
        enqueue(ProcessorJob::start(measurementId, processorId, liveMode, false, QString()));
    else
        processMeasurement(measurementId, processorId, liveMode, false, QString());
}

void ProcessorController::addProcessingToQueueQml(const QString& measurementIdStr, const QString& deviceIdStr,
                                                  const QString& processorIdStr, bool liveMode)
{
    bool idOk = false;
    bool processorOk = false;
    const quint64 measurementId = Helper::hexToQuint64(measurementIdStr, &idOk);
    const ushort processorId = processorIdStr.toUShort(&processorOk, 10);
    if (!idOk || !processorOk)
        return;
    // The job goes in before the queue is told to work, so an idle queue finds it; a queue already
    // working reaches it in turn.
    enqueue(ProcessorJob(measurementId, processorId, Helper::hexToQuint64(deviceIdStr), liveMode));
    workQueue();
}

void ProcessorController::enqueue(const ProcessorJob& job)
{
    m_queue.enqueue(job);
}

void ProcessorController::workQueue()
{
    m_queue.work();
}

// The queue starts its next job when the future returned here has ended.
QFuture<void> ProcessorController::startJob(const ProcessorJob& job)
{
    return processMeasurement(job.getMeasurementId(), job.getProcessorId(), job.getLiveMode(), job.getForceProcess(),
                              job.getKitString());
}

void ProcessorController::queueDrained(const QStringList& missed)
{
    // The end names what could not be done; only a queue that did everything is done.
    if (m_hub) {
        // Two missed texts "A" and "B" are sent as "A; B" with false; an empty list sends the done
        // text with true.
        m_hub->sendProcessingEnd(missed.isEmpty()
                                         ? QCoreApplication::translate("ProcessorController", "All processings done")
                                         : missed.join(QStringLiteral("; ")),
                                 missed.isEmpty());
    }
}

// Both pointers must be non-null. On refusal the text is first recorded on the processor, then
// taken from there by the queue's shortfalls or joined for the hub, so one path reports it and not
// both.
bool ProcessorController::hold(Processor* processor, Measurement* measurement, const QList<quint64>& sensors)
{
    QString refusal;
    if (m_runs.hold(processor, measurement, sensors, &refusal))
        return true;
    // A claim that would wait is refused on this thread: the user reads what it would wait for.
    const QString why = StoredUses::refusedAsWait(refusal) ? refusal.section(QStringLiteral(": "), 1) : refusal;
    processor->reportShortfall(
            QCoreApplication::translate("ProcessorController", "Processing of measurement %1 did not start: %2")
                    .arg(measurement->getMeasurementIdString(), why));
    if (const std::shared_ptr<ProcessorQueue::Shortfalls> shortfalls = m_queue.shortfalls())
        shortfalls->take(processor);
    else if (m_hub)
        m_hub->sendProcessingEnd(processor->shortfalls().join(QStringLiteral("; ")), false);
    return false;
}

// The null test comes first because the rest dereferences the processor. One that has reported its
// end or was aborted is refused even while m_runs still counts it as running.
bool ProcessorController::isReusable(Processor* processor, Measurement* measurement, int processorId) const
{
    if (!processor || processor->getAttribute(kProcessorIdKey).toInt() != processorId)
        return false;
    return m_runs.isRunning(processor) && processor->getMeasurement() == measurement && !processor->isAborted()
            && !processor->hasReportedEnd();
}

void ProcessorController::processKit(qulonglong measurementID, Kit* kit, int processorID)
{
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(measurementID)
                                                       : nullptr;
    if (!measurement || !kit)
        return;
    m_currentMeasurement = measurement;
    Processor* processor = m_currentProcessor;
    // A reused processor skips the set-up below: it is connected already, and a second connection
    // would double its signals.
    if (!isReusable(processor, measurement, processorID)) {
        processor = makeCurrent(processorID);
        if (!processor)
            return;
        connectProcessor(processor);
        // Stored as a number so the next kit's isReusable check can match it: the factory's text
        // for 1536 is "600", which would read as 600.
        processor->setAttribute(kProcessorIdKey, processorID);
    }
    // Asked for each kit, also on a reused processor, since every kit brings its own sensors.
    if (!hold(processor, measurement, sensorsOf(kit)))
        return;
    m_runs.markStarted(processor);
    // The id is copied out now so that the pooled task does not touch the kit.
    const QString kitId = kit->getKitIdString();
    const QFuture<void> run = processor->startPooled([processor, kitId] { processor->startProcessKit(false, kitId); });
    // Only a kit processor reports the end of its kit runs; for any other the task is the run.
    if (processorID != KSolkaProcessor)
        m_runs.watchRun(processor, run);
}

void ProcessorController::abortProcessing()
{
    qCDebug(vnDsp) << "****** About to abort current processings";
    m_runs.abortAll();
}

void ProcessorController::stopLiveMode()
{
    Processor* processor = m_currentProcessor;
    if (!processor)
        return;
    // The abort goes to the pool, so the caller does not wait for it. The processor stays current
    // until it is retired, replaced or finished.
    processor->startPooled([processor] { processor->abort(); });
    processor->setLiveMode(false);
}

// Accepts null. The current pointer is cleared before the drop, so currentProcessor no longer
// returns a processor that is on its way out.
void ProcessorController::processingFinished(Processor* processorToDelete)
{
    if (processorToDelete == m_currentProcessor)
        m_currentProcessor = nullptr;
    // A running processor goes when its run ends.
    if (processorToDelete)
        m_runs.drop(processorToDelete);
}

// Empties the queue only; m_runs and the current processor are not touched here.
void ProcessorController::Init()
{
    m_queue.clear();
}

// Only the address is compared; the processor is not dereferenced. The pointer is cleared before
// the signal, so a slot that asks for the current processor does not get the retired one. The
// signal goes out for each processor that reported done, not once per queue.
void ProcessorController::processorRetired(Processor* processor, bool reportedDone)
{
    if (processor == m_currentProcessor)
        m_currentProcessor = nullptr;
    if (reportedDone)
        emit allProcessingsFinished();
}
