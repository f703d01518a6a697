/*
 * Carries a run around an algorithm that subclasses put into process(), which is empty here. A
 * caller or the live timer starts process(), work goes to a thread pool through startPooled(),
 * kits count down through kitDone(), and finishProcessing() announces the end. Pooled tasks and
 * the processor's own thread share the attributes, kit steps and shortfalls, each group under its
 * own mutex, while the abort flag and the counters are atomics. The measurement pointer and the
 * live flag have no lock.
 */
#include "processor.h"

#include "helper.h"
#include "kit.h"
#include "logcategories.h"
#include "measurement.h"
#include "notificationhub.h"
#include "solkakit.h"
#include "track.h"
#include "trackchunkregistry.h"
#include "trackcreator.h"
#include "tracklist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

constexpr quint64 kIgnoredSerial = 0x123;

// Looks texts up in the context "Processor", the one the class's own tr() uses, so both find the
// same translations.
QString trProcessor(const char* text)
{
    return QCoreApplication::translate("Processor", text);
}

}

Processor::Processor(int permits)
    : m_kitSemaphore(std::make_unique<QSemaphore>(permits))
{
    m_progressTimer.setInterval(kProgressIntervalMs);
    // The timers belong to the processor's thread and must be started and stopped there. These
    // connections see to that: a signal emitted in a pool thread is queued to the processor's
    // thread.
    connect(&m_progressTimer, &QTimer::timeout, this, &Processor::updateProgress);
    connect(this, &Processor::processingStarted, this, &Processor::startGuiUpdate);
    connect(this, &Processor::AllProcessingsDone, this, &Processor::stopGuiUpdate);
}

// Does not wait for pooled tasks, which hold a plain pointer to this object, so the owner must see
// runningTasks() at 0 first.
Processor::~Processor()
{
    qCDebug(vnDsp) << " Processor got destroyed.";
}

void Processor::setAttribute(const QString& key, const QVariant& value)
{
    QMutexLocker locker(&m_attributesLock);
    m_attributes.insert(key, value);
}

QVariant Processor::getAttribute(const QString& key) const
{
    QMutexLocker locker(&m_attributesLock);
    return m_attributes.value(key);
}

// Hands out a copy, so the caller can walk through it without the lock while tasks set attributes.
QMap<QString, QVariant> Processor::getAttributes() const
{
    QMutexLocker locker(&m_attributesLock);
    return m_attributes;
}

// Replaces the whole map: keys that the new one lacks are gone, unlike setAttribute(), which
// touches one key.
void Processor::setAttributes(const QMap<QString, QVariant>& attributes)
{
    QMutexLocker locker(&m_attributesLock);
    m_attributes = attributes;
}

void Processor::setMeasurement(Measurement* measurement)
{
    // A running processor is handed its measurement again with each further kit: its tasks read it
    // meanwhile, so the same one is not written again.
    if (m_measurement == measurement)
        return;
    m_measurement = measurement;
    if (measurement && vnDsp().isDebugEnabled()) {
        qCDebug(vnDsp).noquote() << " Adding Measurement " + measurement->getMeasurementIdString()
                + " to postprocessor " + shortName() + "/" + name();
    }
}

bool Processor::checkAbortCondition() const
{
    const bool aborted = isAborted();
    qCDebug(vnProcessing) << "Checking for abort condition: " << aborted;
    return !aborted;
}

void Processor::process() {}

void Processor::beforeProcess() {}

// Interrupts nothing: a running task ends early only where it tests the flag itself. The flag
// stays set until reset().
void Processor::abort()
{
    m_abort.storeRelease(1);
}

QString Processor::name() const
{
    return QStringLiteral("Unspecific Processor");
}

QString Processor::shortName() const
{
    return QStringLiteral("Unspecific Processor");
}

// Attributes, live mode, noted shortfalls and the count of running tasks survive a reset, but the
// measurement must be set again before the next run.
void Processor::reset()
{
    m_measurement = nullptr;
    m_abort.storeRelease(0);
    m_kitsPending.storeRelease(0);
    m_kitsTotal.storeRelease(0);
    m_scheduled.storeRelease(0);
    QMutexLocker locker(&m_processorLock);
    m_kitSteps.clear();
}

void Processor::scheduleProcessKit(bool) {}

void Processor::startProcessKit(bool, QString) {}

QList<quint64> Processor::getDevicesToProcess()
{
    // An absent attribute, or one that is no number, reads as 0 and so selects every device;
    // without a measurement the list is then empty.
    const quint64 serial = getAttribute(QStringLiteral("deviceSerial")).toULongLong();
    return devicesToProcess(serial, serial == 0 && m_measurement ? m_measurement->getDeviceSerials() : QList<quint64>());
}

// removeOne() takes out the first match only: {0, 0x123, 5, 0} becomes {5, 0}. An explicit serial
// of 0x123 leaves an empty list.
QList<quint64> Processor::devicesToProcess(quint64 serial, const QList<quint64>& measurementSerials)
{
    QList<quint64> devices = serial != 0 ? QList<quint64> { serial } : measurementSerials;
    devices.removeOne(0);
    devices.removeOne(kIgnoredSerial);
    return devices;
}

// ---- tracks -------------------------------------------------------------------------------------

QMap<quint16, Track*> Processor::getInputTracks(quint64 serial, const QList<quint16>& trackIds,
                                                const QString& processorName, bool* ok)
{
    return collectTracks(serial, trackIds, processorName, ok, false);
}

QMap<quint16, Track*> Processor::createOutputTracks(quint64 serial, const QList<quint16>& trackIds,
                                                    const QString& processorName, bool* ok)
{
    return collectTracks(serial, trackIds, processorName, ok, true);
}

// One loop serves look-up and creation. On failure the map keeps what was gathered before: for ids
// 1, 2, 3 with 2 missing it holds track 1 alone. Callers must therefore test ok, not whether the
// map is empty.
QMap<quint16, Track*> Processor::collectTracks(quint64 serial, const QList<quint16>& trackIds,
                                               const QString& processorName, bool* ok, bool create)
{
    QMap<quint16, Track*> tracks;
    for (quint16 id : trackIds) {
        Track* track = create ? newTrack(serial, id) : findTrack(serial, id);
        if (!track) {
            qCDebug(vnDsp).noquote() << " Track id: " + QString::number(id) + " not found for processor: "
                    + processorName + ", aborting.";
            if (ok)
                *ok = false;
            return tracks;
        }
        qCDebug(vnDsp).noquote() << (create ? " Track id: " : " Inut Track id: ") + QString::number(id)
                + (create ? " added in processor: " : " found in processor: ") + processorName;
        tracks.insert(id, track);
    }
    if (ok)
        *ok = true;
    return tracks;
}

void Processor::clearTracks(const QMap<quint16, Track*>& tracks)
{
    for (Track* track : tracks)
        track->clearSamples();
}

void Processor::saveAndReleaseTracks(const QMap<quint16, Track*>& tracks)
{
    for (Track* track : tracks)
        track->saveAndReleaseAll();
}

// An id without a track is passed over silently, whereas getInputTracks() stops and reports it.
void Processor::requestTrackData(quint64 serial, const QList<quint16>& trackIds, quint32 from, quint32 to)
{
    for (quint16 id : trackIds) {
        if (Track* track = findTrack(serial, id))
            track->requestData(from, to);
    }
}

void Processor::requestTracksData(const QList<Track*>& tracks, quint32 from, quint32 to)
{
    for (Track* track : tracks) {
        if (track)
            track->requestData(from, to);
    }
}

// Counterpart of requestTracksData(): pass the same tracks and range, so that each range pinned is
// released.
void Processor::releaseTracksData(const QList<Track*>& tracks, quint32 from, quint32 to)
{
    for (Track* track : tracks) {
        if (track)
            track->releaseData(from, to);
    }
}

// ---- progress -----------------------------------------------------------------------------------

void Processor::addProcessingStep(Kit* kit, const QString& stepName)
{
    QMutexLocker locker(&m_processorLock);
    // The first step of a kit creates its list. Adding one name twice gives two entries, of which
    // setStepProgress() changes the first it finds.
    m_kitSteps[kit].append({ stepName, 0 });
}

void Processor::setStepProgress(Kit* kit, const QString& stepName, quint8 percent)
{
    if (!kit)
        return;
    QMutexLocker locker(&m_processorLock);
    // find() instead of operator[], which would bring back an entry for a kit whose steps were
    // already removed.
    auto it = m_kitSteps.find(kit);
    if (it == m_kitSteps.end())
        return;
    QList<ProcessingStep>& steps = it.value();
    const auto found = std::find_if(steps.begin(), steps.end(),
                                    [&stepName](const ProcessingStep& step) { return step.name == stepName; });
    if (found == steps.end())
        return;
    // Erasing and appending moves the step to the end, so the list closes with the step that
    // reported last.
    steps.erase(found);
    steps.append({ stepName, std::min<quint8>(percent, 100) });
}

void Processor::removeProcessingSteps(Kit* kit)
{
    QMutexLocker locker(&m_processorLock);
    m_kitSteps.remove(kit);
}

QList<ProcessingStep> Processor::processingSteps(Kit* kit) const
{
    QMutexLocker locker(&m_processorLock);
    return m_kitSteps.value(kit);
}

QMap<QString, QString> Processor::progressSnapshot() const
{
    QMutexLocker locker(&m_processorLock);
    return m_progressSnapshot;
}

// Dereferences the kit, and updateProgress() does so on each tick, so a kit's steps must be
// removed before the kit is deleted.
QString Processor::kitLabel(Kit* kit) const
{
    if (m_measurement && m_measurement->getMeasurementType() == 1)
        return kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString();
    return kit->getKitIdString();
}

void Processor::updateProgress()
{
    QMap<QString, QString> snapshot;
    {
        QMutexLocker locker(&m_processorLock);
        for (auto it = m_kitSteps.constBegin(); it != m_kitSteps.constEnd(); ++it) {
            const QList<ProcessingStep>& steps = it.value();
            int sum = 0;
            for (const ProcessingStep& step : steps)
                sum += step.percent;
            // Whole-number mean: steps at 100, 50 and 25 give 175 / 3 = 58. The empty check avoids
            // dividing by zero.
            const int mean = steps.isEmpty() ? 0 : sum / steps.size();
            snapshot.insert(kitLabel(it.key()), QString::number(mean));
        }
        // The map is sorted by label, so the last labels go first: of A to F, F and E are dropped
        // and A to D stay.
        while (snapshot.size() > kMaxProgressKits)
            snapshot.erase(std::prev(snapshot.end()));
        m_progressSnapshot = snapshot;
    }
    // Emitted after the lock is released: the mutex is not recursive, and a directly connected
    // slot that calls progressSnapshot() would otherwise deadlock.
    emit newProcessingState(kitsTotal() - kitsPending(), kitsTotal(), snapshot);
}

void Processor::startGuiUpdate()
{
    if (m_progressTimer.isActive())
        return;
    m_progressTimer.start();
    // Shows a state at once instead of after the first interval.
    emit newProcessingState(kitsTotal() - kitsPending(), kitsTotal(), progressSnapshot());
}

void Processor::stopGuiUpdate()
{
    m_progressTimer.stop();
    // The counts are current here, but the snapshot is the one from the last tick.
    emit newProcessingState(kitsTotal() - kitsPending(), kitsTotal(), progressSnapshot());
}

int Processor::progressPercent(quint64 done, quint64 total)
{
    if (total == 0)
        return 100;
    // Multiplied before dividing, as 1 / 3 would already be 0: 1 of 3 gives 33. Capping done keeps
    // 5 of 4 at 100.
    return int(std::min<quint64>(done, total) * 100 / total);
}

// Count a batch in before any of its kits can finish; otherwise an early kitDone() could bring the
// count to 0 and end the run too soon.
void Processor::addKits(int count)
{
    m_kitsPending.fetchAndAddOrdered(count);
    m_kitsTotal.fetchAndAddOrdered(count);
}

bool Processor::kitDone()
{
    // The atomic call returns the old value: three kits get 3, 2 and 1, so the results are 2, 1
    // and 0 and the last alone is true. Reading the counter in a separate step would let two kits
    // both see 0.
    return m_kitsPending.fetchAndAddOrdered(-1) - 1 < 1;
}

// ---- end of a run -------------------------------------------------------------------------------

void Processor::finishProcessing()
{
    if (m_measurement)
        m_measurement->emitSignalProcessingComplete();
    // A live run finishes again and again, so its end is reported once, by setLiveMode(false). The
    // signal goes out before the end text and the release below, so a listener must not take it as
    // leave to delete the processor.
    if (!m_liveMode)
        reportEnd();
    sendEndText();
    if (isAborted())
        qCDebug(vnProgress) << " \t Aborted processing!!!!";
    else
        qCDebug(vnProgress) << " \t Finished processing!!!!";
    releaseAllData(this);
}

QString Processor::endText() const
{
    if (isAborted())
        return trProcessor("All processings aborted");
    const QStringList missed = shortfalls();
    return missed.isEmpty() ? trProcessor("All processings done") : missed.join(QStringLiteral("; "));
}

void Processor::sendEndText() const
{
    if (m_stepOfRun || !m_hub)
        return;
    // An abort outranks shortfalls and goes out as a progress value; any other end carries a flag
    // that is false once a shortfall was noted.
    if (isAborted())
        m_hub->sendProgressProcess(endText(), -1.0);
    else
        m_hub->sendProcessingEnd(endText(), shortfalls().isEmpty());
}

// Each call is logged, even when the text is already in the list. The lock lets several tasks
// report at once.
void Processor::reportShortfall(const QString& text)
{
    qCWarning(vnDsp).noquote() << text;
    QMutexLocker lock(&m_shortfallLock);
    if (!m_shortfalls.contains(text))
        m_shortfalls.append(text);
}

QStringList Processor::shortfalls() const
{
    QMutexLocker lock(&m_shortfallLock);
    return m_shortfalls;
}

QStringList Processor::takeShortfalls()
{
    QMutexLocker lock(&m_shortfallLock);
    QStringList taken;
    // Swapping under one lock hands the list over and empties it together, so a text reported
    // meanwhile lands in this result or the next, never in neither.
    taken.swap(m_shortfalls);
    return taken;
}

void Processor::reportEnd()
{
    // Set before the signal, so that a slot asking hasReportedEnd() already gets true.
    m_reportedEnd.storeRelease(1);
    emit AllProcessingsDone(this);
}

void Processor::releaseAllData(Processor*)
{
    if (m_chunkRegistry)
        QMetaObject::invokeMethod(m_chunkRegistry, "releaseAll", Qt::QueuedConnection);
}

// ---- live mode ----------------------------------------------------------------------------------

void Processor::setLiveMode(bool liveMode)
{
    // Without this test, switching off a processor that is not live would report an end.
    if (liveMode == m_liveMode)
        return;
    m_liveMode = liveMode;
    if (liveMode) {
        m_liveTimer.setInterval(liveInterval());
        // Switching off does not disconnect, so a plain connection would run process() twice per
        // tick after live mode is switched on again.
        connect(&m_liveTimer, &QTimer::timeout, this, &Processor::timedProcessing, Qt::UniqueConnection);
        m_liveTimer.start();
        return;
    }
    qCDebug(vnDsp).noquote() << " stopping live processing" << QDateTime::currentDateTime();
    m_liveTimer.stop();
    qCDebug(vnDsp).noquote() << " stopped live processing" << QDateTime::currentDateTime();
    reportEnd();
}

void Processor::timedProcessing()
{
    // Read on each tick: while the setting is false the timer keeps ticking without work, so live
    // processing resumes without a restart.
    if (!setting(QStringLiteral("SignalProcessing/LiveProcessEnabled"), true).toBool())
        return;
    m_liveTimer.setInterval(liveInterval());
    process();
}

int Processor::liveInterval() const
{
    return int(setting(QStringLiteral("SignalProcessing/LiveProcessIntervalMs"), kDefaultLiveIntervalMs).toUInt());
}

QVariant Processor::setting(const QString& name, const QVariant& fallback) const
{
    const QVariant value = m_settings ? m_settings->getSetting(name) : QVariant();
    // Only an invalid value gives way to the fallback; a stored false or 0 stands.
    return value.isValid() ? value : fallback;
}

QString Processor::calibrationFolder() const
{
    return m_settings ? m_settings->getCalibrationPath() : QString();
}

// ---- pooled tasks -------------------------------------------------------------------------------

QFuture<void> Processor::startPooled(std::function<void()> task)
{
    m_runningTasks.ref();
    // Noted before the start and copied into the task, so that an observed task need not touch the
    // processor once its work has returned.
    const bool observed = bool(m_taskObserver);
    QThreadPool* pool = m_pool ? m_pool : QThreadPool::globalInstance();
    QFuture<void> future = QtConcurrent::run(pool, [this, observed, task = std::move(task)] {
        task();
        // Without an observer this is the task's last access to the processor, so a count of 0
        // means no task will use it again.
        if (!observed)
            m_runningTasks.deref();
    });
    if (observed)
        m_taskObserver(this, future);
    return future;
}

void Processor::setTaskObserver(TaskObserver observer)
{
    m_taskObserver = std::move(observer);
}

// Call it once for each observed task; a second call would lower the count while another task
// still runs.
void Processor::taskReturned()
{
    m_runningTasks.deref();
}
