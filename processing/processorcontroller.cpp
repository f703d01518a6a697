#include "processorcontroller.h"

#include "commonprocessor.h"
#include "helper.h"
#include "kit.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "processor.h"
#include "quaternionprocessor.h"
#include "solkaprocessor.h"
#include "taloprocessor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QMutexLocker>

#include <algorithm>
#include <iterator>

namespace {

const QString kProcessorIdKey = QStringLiteral("ProcessorId");

QFuture<void> finishedFuture()
{
    QFutureInterface<void> done;
    done.reportStarted();
    done.reportFinished();
    return done.future();
}

}

ProcessorController::ProcessorController(MeasurementController* measurementController, QObject* parent)
    : MeasurementProcessing(parent)
    , m_measurementController(measurementController)
{
}

ProcessorController::~ProcessorController()
{
    for (auto& [processor, run] : m_runs) {
        run.hold.release();
        // A task still running after the shutdown's wait keeps its processor: freeing it would
        // pull it from under the task.
        if (processor->runningTasks() == 0)
            delete processor;
    }
}

double ProcessorController::processorVersion(quint16 processorId)
{
    switch (processorId) {
    case KSolkaProcessor: return 1.011;
    case KTaloProcessor: return 1.024;
    default: return 0.0;
    }
}

bool ProcessorController::isCommonProcessorId(int processorId)
{
    const int bit = processorId - KMagnetoCalibrationProcessor;
    if (bit < 0 || bit > 25)
        return false;
    constexpr quint32 commonIds = (1u << 10) - 1 | 1u << 15 | 1u << 25;
    return (commonIds >> bit) & 1u;
}

QString ProcessorController::processingName(int processorId)
{
    switch (processorId) {
    case KQuaternionProcessorMadgwick: return tr("Orientation (Madgwick)");
    case KQuaternionProcessorMahony: return tr("Orientation (Mahony)");
    case KMagnetoCalibrationProcessor: return tr("Magnetometer calibration");
    case KMagnetoCompensationProcessor: return tr("Magnetometer compensation");
    case KEarthReferencedAndCompensated: return tr("Earth reference with compensation");
    case KGyroCompensatedProcessor: return tr("Gyroscope offset compensation");
    default: return tr("Processing %1").arg(processorId);
    }
}

QList<quint16> ProcessorController::requiredTracks(int processorId)
{
    const QList<quint16> accelerometer { 272, 273, 274 };
    const QList<quint16> gyroscope { 288, 289, 290 };
    const QList<quint16> magnetometer { 304, 305, 306 };
    switch (processorId) {
    case KQuaternionProcessorMadgwick:
    case KQuaternionProcessorMahony:
        return accelerometer + gyroscope;
    case KGyroCompensatedProcessor:
        return gyroscope;
    case KMagnetoCalibrationProcessor:
    case KMagnetoCompensationProcessor:
    case KEarthReferencedAndCompensated:
        return magnetometer;
    default:
        return {};
    }
}

QString ProcessorController::missingRecording(Measurement* measurement, const QString& device,
                                              const QList<quint16>& trackIds)
{
    struct Sensor
    {
        quint16 firstTrack;
        const char* name;
    };
    static const Sensor sensors[] = { { 272, QT_TR_NOOP("accelerometer") },
                                      { 288, QT_TR_NOOP("gyroscope") },
                                      { 304, QT_TR_NOOP("magnetometer") } };
    QStringList missing;
    QList<quint16> unnamed;
    for (quint16 id : trackIds) {
        if (measurement && measurement->hasDeviceTrack(device, id))
            continue;
        const Sensor* sensor = std::find_if(std::begin(sensors), std::end(sensors), [id](const Sensor& s) {
            return id >= s.firstTrack && id < s.firstTrack + 3;
        });
        if (sensor == std::end(sensors))
            unnamed.append(id);
        else if (!missing.contains(tr(sensor->name)))
            missing.append(tr(sensor->name));
    }
    for (quint16 id : unnamed)
        missing.append(tr("track %1").arg(id));
    if (missing.isEmpty())
        return QString();
    return tr("the sensor recorded no %1").arg(missing.join(tr(" and no ")));
}

bool ProcessorController::isSensor(Measurement* measurement, quint64 serial)
{
    return measurement && serial != measurement->getId() && !measurement->getKitIds().contains(serial);
}

QString ProcessorController::unavailableReason(QObject* measurementObject, int processorId) const
{
    auto* measurement = qobject_cast<Measurement*>(measurementObject);
    const QList<quint16> required = requiredTracks(processorId);
    if (!measurement || required.isEmpty())
        return QString();
    QString reason;
    for (quint64 serial : measurement->getDeviceSerials()) {
        if (!isSensor(measurement, serial))
            continue;
        const QString missing = missingRecording(measurement, QString::number(serial, 16), required);
        if (missing.isEmpty())
            return QString();
        if (reason.isEmpty())
            reason = missing;
    }
    return reason.isEmpty() ? tr("the measurement holds no sensor") : reason;
}

Processor* ProcessorController::createProcessor(int processorId)
{
    Processor* processor = m_processorMaker ? m_processorMaker(processorId) : nullptr;
    if (!processor) {
        switch (processorId) {
        case KTaloProcessor:
            processor = new TaloProcessor(Processor::kDefaultPermits);
            break;
        case KSolkaProcessor:
            processor = new SolkaProcessor(Processor::kDefaultPermits);
            break;
        case KQuaternionProcessorMahony:
        case KQuaternionProcessorMadgwick:
            processor = new QuaternionProcessor(Processor::kDefaultPermits);
            processor->setAttribute(QStringLiteral("quatAlgo"), processorId == KQuaternionProcessorMahony
                                                                        ? Processor::QUAT_MAHONY
                                                                        : Processor::QUAT_MADGWICK);
            break;
        default:
            if (isCommonProcessorId(processorId))
                processor = new CommonProcessor(Processor::kDefaultPermits);
            break;
        }
    }
    if (!processor) {
        qCWarning(vnDsp) << " Warning, requested Processor not found, returning NULL.";
        return nullptr;
    }
    processor->reset();
    processor->setAttribute(kProcessorIdKey, QString::number(processorId, 16));
    return processor;
}

Processor* ProcessorController::makeCurrent(int processorId)
{
    Processor* previous = m_currentProcessor;
    m_currentProcessor = createProcessor(processorId);
    if (m_currentProcessor) {
        m_runs[m_currentProcessor];
        m_currentProcessor->setTaskObserver([this](Processor* p, QFuture<void> task) {
            // Tasks start in any thread; the controller watches them in its own.
            QMetaObject::invokeMethod(this, [this, p, task] { watchTask(p, task, false); }, Qt::QueuedConnection);
        });
    }
    if (previous)
        dropIfIdle(previous);
    return m_currentProcessor;
}

void ProcessorController::connectProcessor(Processor* processor)
{
    if (m_measurementController) {
        connect(processor, &Processor::OutputMeasurementCreated, m_measurementController,
                &MeasurementController::addMeasurementOnHostToList);
    }
    // Queued also from this thread: the end is handled after the call that caused it returned.
    connect(processor, &Processor::AllProcessingsDone, this, [this, processor] { processorDone(processor); },
            Qt::QueuedConnection);
    connect(processor, &Processor::newProcessingState, NotificationHub::instance(),
            &NotificationHub::sendNewProcessingState);
}

void ProcessorController::holdMeasurement(Processor* processor, Measurement* measurement)
{
    Run& run = m_runs[processor];
    if (run.hold.measurement() != measurement)
        run.hold = MeasurementUse(measurement);
    processor->setMeasurement(measurement);
}

QFuture<void> ProcessorController::processMeasurement(qulonglong measurementId, ushort processorId, bool liveMode,
                                                      bool forceProcess, const QString& kitString)
{
    if (!m_processorMutex.tryLock()) {
        qCWarning(vnDsp) << "could not aquire processor mutex";
        return finishedFuture();
    }
    QFuture<void> result = finishedFuture();
    Processor* processor = makeCurrent(processorId);
    if (!processor) {
        m_processorMutex.unlock();
        return result;
    }
    processor->setAttribute(QStringLiteral("deviceSerial"), Helper::hexToQuint64(kitString));
    processor->setLiveMode(liveMode);
    m_currentMeasurement = m_measurementController ? m_measurementController->getMeasurement(measurementId) : nullptr;
    if (!m_currentMeasurement) {
        m_processorMutex.unlock();
        return result;
    }
    connectProcessor(processor);
    holdMeasurement(processor, m_currentMeasurement);
    Run& run = m_runs[processor];
    run.started = true;

    if (processorId == KSolkaProcessor) {
        if (kitString.isEmpty())
            processor->scheduleProcessKit(forceProcess);
        else
            result = processor->startPooled([processor, forceProcess, kitString] {
                processor->startProcessKit(forceProcess, kitString);
            });
    } else {
        processor->beforeProcess();
        processor->setAttribute(kProcessorIdKey, int(processorId));
        if (!liveMode) {
            // A queued run leaves what it could not do for the queue's end text.
            const std::shared_ptr<Shortfalls> shortfalls = m_draining ? m_queueShortfalls : nullptr;
            if (m_useThreadPool == 1) {
                result = processor->startPooled([processor, shortfalls] {
                    processor->process();
                    if (shortfalls)
                        shortfalls->take(processor);
                });
                watchTask(processor, result, true);
            } else {
                processor->process();
                if (shortfalls)
                    shortfalls->take(processor);
                run.ended = true;
                QMetaObject::invokeMethod(this, [this, processor] { retireIfDone(processor); }, Qt::QueuedConnection);
            }
        }
    }
    m_processorMutex.unlock();
    return result;
}

void ProcessorController::processMeasurementQml(Measurement* measurement, ushort processorId, bool liveMode,
                                                bool forceProcess, const QString& kitString)
{
    if (measurement)
        processMeasurement(measurement->getId(), processorId, liveMode, forceProcess, kitString);
}

void ProcessorController::processMeasurementQml(const QString& measurementIdStr, const QString& processorIdStr,
                                                bool liveMode)
{
    bool idOk = false;
    bool processorOk = false;
    const quint64 measurementId = Helper::hexToQuint64(measurementIdStr, &idOk);
    const ushort processorId = processorIdStr.toUShort(&processorOk, 10);
    qCDebug(vnDsp).noquote() << " start processing measurement : " + Helper::toHex(measurementId)
            + " with processor: " + QString::number(processorId);
    if (idOk && processorOk)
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
    enqueue(ProcessorJob(measurementId, processorId, Helper::hexToQuint64(deviceIdStr), liveMode));
    workQueue();
}

void ProcessorController::enqueue(const ProcessorJob& job)
{
    qCDebug(vnDsp) << " numer of processorJobs: " << m_jobs.size();
    m_jobs.append(job);
}

void ProcessorController::workQueue()
{
    if (m_draining)
        return;
    m_draining = true;
    m_queueShortfalls->takeAll();
    while (!m_jobs.isEmpty()) {
        const ProcessorJob job = m_jobs.takeFirst();
        const QFuture<void> run = processMeasurement(job.getMeasurementId(), job.getProcessorId(), job.getLiveMode(),
                                                     false, Helper::toHex(job.getDeviceId()));
        if (run.isFinished())
            continue;
        // The screens stay alive while the job runs; a job queued meanwhile runs after this one.
        QFutureWatcher<void> watcher;
        QEventLoop loop;
        connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(run);
        if (!run.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_draining = false;
    // The end names what could not be done; only a queue that did everything is done.
    const QStringList missed = m_queueShortfalls->takeAll();
    NotificationHub::instance()->sendProgressProcess(
            missed.isEmpty() ? QCoreApplication::translate("ProcessorController", "All processings done")
                             : missed.join(QStringLiteral("; ")),
            1.0);
}

void ProcessorController::Shortfalls::take(Processor* processor)
{
    const QStringList taken = processor->shortfalls();
    QMutexLocker locker(&lock);
    for (const QString& text : taken) {
        if (!texts.contains(text))
            texts.append(text);
    }
}

QStringList ProcessorController::Shortfalls::takeAll()
{
    QMutexLocker locker(&lock);
    QStringList taken;
    taken.swap(texts);
    return taken;
}

bool ProcessorController::isReusable(Processor* processor, Measurement* measurement, int processorId) const
{
    if (!processor || processor->getAttribute(kProcessorIdKey).toInt() != processorId)
        return false;
    const auto it = m_runs.find(processor);
    return it != m_runs.end() && !it->second.ended && processor->getMeasurement() == measurement
            && !processor->isAborted() && !processor->hasReportedEnd();
}

void ProcessorController::processKit(qulonglong measurementID, Kit* kit, int processorID)
{
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(measurementID)
                                                       : nullptr;
    if (!measurement || !kit)
        return;
    m_currentMeasurement = measurement;
    Processor* processor = m_currentProcessor;
    if (!isReusable(processor, measurement, processorID)) {
        processor = makeCurrent(processorID);
        if (!processor)
            return;
        connectProcessor(processor);
        processor->setAttribute(kProcessorIdKey, processorID);
    }
    holdMeasurement(processor, measurement);
    m_runs[processor].started = true;
    const QString kitId = kit->getKitIdString();
    const QFuture<void> run = processor->startPooled([processor, kitId] { processor->startProcessKit(false, kitId); });
    // Only a kit processor reports the end of its kit runs; for any other the task is the run.
    if (processorID != KSolkaProcessor)
        watchTask(processor, run, true);
}

void ProcessorController::abortProcessing()
{
    qCDebug(vnDsp) << "****** About to abort current processings";
    for (auto& [processor, run] : m_runs) {
        if (run.started && !run.ended)
            processor->abort();
    }
}

void ProcessorController::stopLiveMode()
{
    Processor* processor = m_currentProcessor;
    if (!processor)
        return;
    processor->startPooled([processor] { processor->abort(); });
    processor->setLiveMode(false);
}

void ProcessorController::processingFinished(Processor* processorToDelete)
{
    if (processorToDelete == m_currentProcessor)
        m_currentProcessor = nullptr;
    // A running processor goes when its run ends.
    if (processorToDelete)
        dropIfIdle(processorToDelete);
}

void ProcessorController::Init()
{
    m_jobs.clear();
}

// ---- lifetime of the processors -------------------------------------------------------------------

void ProcessorController::watchTask(Processor* processor, const QFuture<void>& task, bool endsRun)
{
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, processor, endsRun] {
        watcher->deleteLater();
        const auto it = m_runs.find(processor);
        if (it == m_runs.end())
            return;
        if (endsRun)
            it->second.ended = true;
        else
            processor->taskReturned();
        retireIfDone(processor);
    });
    watcher->setFuture(task);
}

void ProcessorController::processorDone(Processor* processor)
{
    const auto it = m_runs.find(processor);
    if (it == m_runs.end())
        return;
    it->second.ended = true;
    it->second.reportedDone = true;
    retireIfDone(processor);
}

void ProcessorController::retireIfDone(Processor* processor)
{
    const auto it = m_runs.find(processor);
    if (it == m_runs.end() || !it->second.ended || processor->runningTasks() > 0)
        return;
    const bool reportedDone = it->second.reportedDone || processor->hasReportedEnd();
    // The measurement is given back before the end is passed on: a receiver may delete it.
    it->second.hold.release();
    m_runs.erase(it);
    if (processor == m_currentProcessor)
        m_currentProcessor = nullptr;
    processor->deleteLater();
    if (reportedDone)
        emit allProcessingsFinished();
}

void ProcessorController::dropIfIdle(Processor* processor)
{
    const auto it = m_runs.find(processor);
    if (it == m_runs.end())
        return;
    if (it->second.started) {
        retireIfDone(processor);
        return;
    }
    m_runs.erase(it);
    processor->deleteLater();
}
