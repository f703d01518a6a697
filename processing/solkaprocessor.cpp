/*
 * Takes the kits of a measurement through their analyses. The schedule counts the kits first and
 * then starts a pool task for each; a task finds its kit by id, waits for a permit, looks up the
 * hip's and backpack's track lists and runs the backpack's analyses before the hip's. The analyses
 * hand data on through tracks and the kit, so their order matters, and an abort is noticed between
 * groups of them. Kit states and the save are queued to the threads that own those objects; the
 * last kit ends the processing.
 */
#include "solkaprocessor.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "solkaactivity.h"
#include "solkaactivityclasses.h"
#include "solkadailystatistics.h"
#include "solkaenergy.h"
#include "solkaheartrate.h"
#include "solkaheight.h"
#include "solkakit.h"
#include "solkaminutestatistics.h"
#include "solkaspeed.h"
#include "track.h"
#include "trackids.h"
#include "tracklist.h"
#include "tracklistlocks.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The pressure filter: a median over ±320 sample numbers, then a running average.
constexpr uint kPressureMedianWindow = 640;
constexpr uint kPressureMaxGap = 128;
constexpr uint kPressureWindow = 5;
constexpr uint kPressureAlignment = 1;
constexpr uint kPressureStep = 128;
// Components of the daily statistics and of the one-minute statistics that have a step.
constexpr uint kDailyStepComponents[] = { 29, 30, 31 };
// The components are numbered from 0, so 8 stands for the steps 0 to 7.
constexpr uint kMinuteStepComponents = 8;

QString hex(quint64 value)
{
    return QString::number(value, 16);
}

}

// The activity and heart rate groups live as long as the processor and serve kits that may run at
// the same time, so a field added to them is shared between pool threads. The other groups are
// built anew for each call.
SolkaProcessor::SolkaProcessor(int permits)
    : KernelProcessor(permits)
    , m_activity(std::make_unique<SolkaActivity>(*this))
    , m_heartRate(std::make_unique<SolkaHeartRate>(*this))
{
    // Points the shared handles at the constant tables; a later construction writes nothing.
    detectStepsInitialize(stepKernel());
    countsKernelInitialize(countsKernel());
}

// Defined here and not in the header because the unique pointers need the complete SolkaActivity
// and SolkaHeartRate classes to delete them.
SolkaProcessor::~SolkaProcessor()
{
    qCDebug(vnDsp) << " Solka Processor got destroyed.";
}

// A local static is built once, on the first call, and the language makes that safe when several
// threads arrive together.
CountsKernelHandle* SolkaProcessor::countsKernel()
{
    static CountsKernelHandle handle;
    return &handle;
}

StepKernelHandle* SolkaProcessor::stepKernel()
{
    static StepKernelHandle handle;
    return &handle;
}

QString SolkaProcessor::name() const
{
    return QStringLiteral("SOLKA Processor");
}

QString SolkaProcessor::shortName() const
{
    return QStringLiteral("SOLKA");
}

// Names Processor directly, so an override in KernelProcessor would be passed over.
bool SolkaProcessor::calcAccVecMag(quint64 serial, Kit* kit)
{
    return Processor::calcAccVecMag(serial, kit);
}

// Null without a measurement, for an id that yields no kit, and for a kit of another type, since
// qobject_cast turns both of the latter into null.
SolkaKit* SolkaProcessor::kitOf(quint64 kitId) const
{
    Measurement* measurement = getMeasurement();
    return measurement ? qobject_cast<SolkaKit*>(measurement->getKit(kitId)) : nullptr;
}

// The kit must not be null. An aborted kit goes back to uploaded, so it needs a run again without
// being forced.
bool SolkaProcessor::needsRun(SolkaKit* kit, bool forceProcess) const
{
    return forceProcess || kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() != SolkaKit::STATE_PROCESSED;
}

// ---- scheduling ---------------------------------------------------------------------------------

void SolkaProcessor::scheduleProcessKit(bool forceProcess)
{
    Measurement* measurement = getMeasurement();
    QStringList kits;
    int loaded = 0;
    if (measurement) {
        for (quint64 id : measurement->getKitIds()) {
            SolkaKit* kit = kitOf(id);
            if (!kit) {
                qCWarning(vnDsp).noquote() << " Kit " + hex(id) + " of measurement " + hex(measurement->getId())
                        + " could not be loaded, it is not processed";
                continue;
            }
            // Counts processed kits too, so that an empty work list can be told apart from a
            // measurement without kits.
            ++loaded;
            if (needsRun(kit, forceProcess))
                kits << Helper::toHex(id);
        }
    }
    // The full number is counted before the first task starts. Counted one by one, a quick first
    // kit could bring the pending number to zero and end the processing while the others still
    // wait.
    addKits(kits.size());
    // Has to be set before the tasks start: startProcessKit would otherwise take itself for a
    // single request and count its kit a second time, so that three kits could leave up to three
    // pending for good.
    setScheduled();
    if (kits.isEmpty()) {
        // Nothing was processed: the end says why instead of that all is done.
        reportShortfall(loaded == 0
                ? QCoreApplication::translate("SolkaProcessor", "No kit to process: the measurement holds no kit")
                : QCoreApplication::translate("SolkaProcessor", "No kit to process: every kit is processed already"));
        // Without a task there is no endKit call, so the end has to come from here.
        finishProcessing();
        return;
    }
    for (const QString& kit : qAsConst(kits)) {
        qCDebug(vnProgress).noquote() << kit + " \t schedule startProcessKit ";
        // The task keeps its own copies of the flag and the id, as it outlives this loop. The
        // processor is captured as a plain pointer and must outlive the task.
        startPooled([this, forceProcess, kit] { startProcessKit(forceProcess, kit); });
    }
}

void SolkaProcessor::startProcessKit(bool forceProcess, QString kitString)
{
    qCDebug(vnProgress).noquote() << kitString + " \t in startProcessKit ";
    SolkaKit* kit = kitOf(Helper::hexToQuint64(kitString));
    if (!kit) {
        Measurement* measurement = getMeasurement();
        qCCritical(vnDsp).noquote() << "Kit to Process was returned NULLPTR for measurement: "
                + (measurement ? measurement->getLabel() : QString());
    }
    // A kit counted by the schedule ends as done. A single request for an unknown or an already
    // processed kit is not counted: it ends the processing when nothing else is pending, so that
    // the request reports its end.
    const bool runs = kit && needsRun(kit, forceProcess);
    // A scheduled kit goes on even when it can no longer be found or needs no run, because its
    // place in the pending count must still be given back by endKit.
    if (!isScheduled() && !runs) {
        if (kitsPending() < 1)
            finishProcessing();
        qCDebug(vnProgress).noquote() << kitString + " \t returning from startProcessKit ";
        return;
    }
    // A single request adds itself here; a scheduled kit was counted before its task started.
    if (!isScheduled())
        addKits(1);
    // Emitted once per kit, so a schedule of three kits sends it three times and receivers must
    // cope with repeats.
    emit processingStarted();
    if (runs) {
        // Blocks this thread until a permit is free and the analyses have ended; false means the
        // run was aborted.
        const bool processed = processKit(kit);
        // The kit lives in the screens' thread: its state changes there.
        QMetaObject::invokeMethod(
                kit,
                [kit, processed] {
                    // The version is stored for a complete run only. An aborted kit keeps its old
                    // version and becomes uploaded, which makes needsRun pick it up next time.
                    if (processed)
                        kit->storeProcessorVersion(kProcessorId);
                    kit->setKitState(SolkaKit::ATTR_KIT_STATE,
                                     processed ? SolkaKit::STATE_PROCESSED : SolkaKit::STATE_UPLOADED);
                },
                Qt::QueuedConnection);
    }
    // Comes after the state change was posted: where kit and measurement share a thread, Qt
    // delivers the calls in that order and the save sees the new state.
    endKit();
    qCDebug(vnProgress).noquote() << kitString + " \t returning from startProcessKit ";
}

void SolkaProcessor::endKit()
{
    if (!kitDone())
        return;
    // Saved in the measurement's own thread, where its deferred save lives.
    if (Measurement* measurement = getMeasurement())
        QMetaObject::invokeMethod(measurement, [measurement] { measurement->saveToDisk(); }, Qt::QueuedConnection);
    // Does not wait for the queued save, and is reached without a measurement as well.
    finishProcessing();
}

// ---- the run of one kit ---------------------------------------------------------------------------

bool SolkaProcessor::usesTargetValues(TrackList* hip) const
{
    Track* raw = hip && hip->hasTrack(TrackIds::MPU9250_ACC_X_RAW)
            ? hip->getTrack(TrackIds::MPU9250_ACC_X_RAW, false)
            : nullptr;
    const bool hipHasRawData = raw && raw->getNumberOfSamples() > 0;
    // Raw data is used only when the hip has raw samples and the setting is switched off; an unset
    // setting counts as on. A missing hip list gives true, which then decides for the backpack
    // too.
    return !hipHasRawData || setting(QStringLiteral("SOLKA/PreferTargetValues"), true).toBool();
}

// A serial of 0 leaves that sensor out. With raw data a full kit gets 19 steps: 4 for counts and
// steps, 1 for energy, 3 daily, 1 class and 8 minute steps for the hip, and 2 for the backpack.
// With target values 13 remain, all of them the hip's.
void SolkaProcessor::addKitSteps(SolkaKit* kit, quint64 hipSerial, quint64 backpackSerial, bool useTarget)
{
    if (hipSerial != 0) {
        if (!useTarget) {
            for (uint id : { TrackIds::DSP_SOLKA_COUNTS_X, TrackIds::DSP_SOLKA_COUNTS_Y, TrackIds::DSP_SOLKA_COUNTS_Z,
                             TrackIds::DSP_SOLKA_STEPS })
                addProcessingStep(kit, stepName(hipSerial, id, 0));
        }
        addProcessingStep(kit, stepName(hipSerial, TrackIds::DSP_SOLKA_TOTAL_EE, 0));
        for (uint component : kDailyStepComponents)
            addProcessingStep(kit, stepName(hipSerial, TrackIds::DSP_SOLKA_DAILY_STAT, component));
        addProcessingStep(kit, stepName(hipSerial, TrackIds::DSP_SOLKA_ACTIVITY_CLASS, 0));
        for (uint component = 0; component < kMinuteStepComponents; ++component)
            addProcessingStep(kit, stepName(hipSerial, TrackIds::DSP_SOLKA_60S_STAT, component));
    }
    if (backpackSerial != 0 && !useTarget) {
        addProcessingStep(kit, stepName(backpackSerial, TrackIds::DSP_SOLKA_COUNTS_VEC_MAG, 0));
        addProcessingStep(kit, stepName(backpackSerial, TrackIds::DSP_VEC_MAG_ACC, 0));
    }
}

bool SolkaProcessor::processKit(SolkaKit* kit)
{
    qCDebug(vnThreading) << " current thread is: " << QThread::currentThread() << " gui thread is: "
                         << QCoreApplication::instance()->thread();
    // Pairs with the release near the end of this method. There is no guard object, so a return
    // added in between has to release the permit itself, or later kits wait for it.
    kitSemaphore()->acquire();
    const QString kitName = kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString();
    const quint64 hipSerial = kit->getHipSerial();
    const quint64 backpackSerial = kit->getBackpackSerial();
    qCDebug(vnProgress).noquote() << kitName + " \t wants to aquire semaphore";
    // A sensor without a track list in the measurement gets none made: its steps are skipped.
    Measurement* measurement = getMeasurement();
    TrackList* hip = hipSerial != 0 ? measurement->findOrReadDeviceTrackList(hipSerial) : nullptr;
    TrackList* backpack = backpackSerial != 0 ? measurement->findOrReadDeviceTrackList(backpackSerial) : nullptr;
    for (const auto& [serial, list, role] : { std::make_tuple(hipSerial, hip, "hip"),
                                              std::make_tuple(backpackSerial, backpack, "backpack") }) {
        if (serial != 0 && !list) {
            qCWarning(vnDsp).noquote() << " No tracks of " + QString::fromLatin1(role) + " sensor " + hex(serial)
                    + " of kit " + kitName + " in the measurement, its steps are skipped";
        }
    }
    qCDebug(vnData).noquote() << "*** before init progress of kit " + kitName;
    // Decided once from the hip and used for both sensors, so that steps and analyses agree on the
    // source.
    const bool useTarget = usesTargetValues(hip);
    // The serial of a sensor without a track list is replaced by 0, so no step is announced that
    // nothing would work on.
    addKitSteps(kit, hip ? hipSerial : 0, backpack ? backpackSerial : 0, useTarget);
    qCDebug(vnDsp).noquote() << " Start Solka processing for measurement: " + hex(measurement->getId())
            + " Kit: " + kitName + " Hip Sensor: " + hex(hipSerial) + " Bp Sensor: " + hex(backpackSerial);
    // The backpack goes first because its counts also land in the hip's list, which runHip works
    // on and saves afterwards.
    if (backpack)
        runBackpack(kit, backpack, hip, useTarget);
    if (hip)
        runHip(kit, hip, useTarget);

    updateProgress();
    // Done after an abort as well, so that no step of this kit stays announced.
    removeProcessingSteps(kit);
    kitSemaphore()->release();
    // True means that the run may go on. An abort that arrives after the last analysis still makes
    // the kit count as aborted.
    const bool result = checkAbortCondition();
    qCDebug(vnProgress).noquote() << kitName + " \t released processing semaphore";
    return result;
}

void SolkaProcessor::runBackpack(SolkaKit* kit, TrackList* backpack, TrackList* hip, bool useTarget)
{
    const QString kitName = kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString();
    qCDebug(vnProgress).noquote() << kitName + " \t end sanitize deviceBackPack";
    // The backpack's counts go into the hip's list too: both are held.
    TrackListLocks locks({ backpack, hip });
    // The result is not looked at: a missing input does not stop the run. The locks end with this
    // method, so the hip's list is free again when runHip locks it.
    calcBackpackCounts(kit, useTarget);
    if (checkAbortCondition()) {
        qCDebug(vnProgress).noquote() << kitName + " \t start save and release bp";
        backpack->saveAllTracksToDisk();
        qCDebug(vnProgress).noquote() << kitName + " \t end save and release bp";
    }
}

// Holds the hip's lock from the first analysis to the save. The abort is asked for between the
// groups, so a group once begun runs to its end. Results of single analyses are ignored, and a kit
// lacking some inputs still ends as processed.
void SolkaProcessor::runHip(SolkaKit* kit, TrackList* hip, bool useTarget)
{
    const QString kitName = kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString();
    const quint64 hipSerial = hip->getDeviceSerial();
    const auto progress = [&kitName](const char* text) {
        qCDebug(vnProgress).noquote() << kitName + QString::fromLatin1(text);
    };
    progress(" \t end sanitize deviceHip");
    TrackListLocks locks({ hip });
    calcHipCounts(kit, useTarget);
    calcHipVecMagAndSteps(kit, useTarget);
    if (checkAbortCondition()) {
        progress(" \t start hr calculations ");
        calcHrAverage2s(hipSerial);
        interpolateHeartRate(hipSerial);
        calcRelativeHeartRate(kit);
        calcRestingHeartRate(kit);
        calcHrZones(hipSerial, kit);
        calcHeartRateVariability(kit);
        progress(" \t end hr calculations ");
    }
    if (checkAbortCondition()) {
        progress(" \t start pressure filt");
        filterPressure(hipSerial);
        calcAboveSeaLevel(kit);
        calcHeightDifferenceWalked(kit);
        progress(" \t end pressure filt");
    }
    if (checkAbortCondition()) {
        progress(" \t start speed and distance ");
        // Runs before calcClass2s, so the only 2 s classes it can find are those of an earlier
        // run.
        calcSpeed(kit);
        progress(" \t end speed and distance ");
    }
    if (checkAbortCondition()) {
        progress(" \t start classification / energy ");
        // Has to come before calcClass60s, which passes on the resting expenditure it reads from
        // the kit.
        calcRestingEnergyExpenditure(kit);
        calcClass2s(kit);
        calcClass60s(kit, TrackIds::DSP_SOLKA_COUNTS_RELEVANT);
        progress(" \t end classification / energy ");
    }
    if (checkAbortCondition()) {
        qCDebug(vnDsp) << "calculate one minute averages";
        progress(" \t start one minute average ");
        calcOneMinuteAverages(kit, useTarget);
        progress(" \t end one minute average ");
    }
    if (checkAbortCondition()) {
        progress(" \t start minutes per activity ");
        calcMinutesPerActivityClass(kit);
        progress(" \t end minutes per activity ");
        progress(" \t end one minute average ");
    }
    if (checkAbortCondition()) {
        qCDebug(vnDsp) << "calculate daily Statistics";
        progress(" \t start daylistats ");
        calcDayChange(hipSerial);
        calcDailyStats(kit);
        progress(" \t end daylistats ");
    }
    if (checkAbortCondition()) {
        progress(" \t start save and release hip");
        // Last of all, so that one save covers the results of each group; an aborted run does not
        // get here.
        hip->saveAllTracksToDisk();
        progress(" \t end save and release hip");
    }
}

void SolkaProcessor::filterPressure(quint64 hipSerial)
{
    if (!findTrack(hipSerial, TrackIds::MS5637_PRESS)) {
        qCDebug(vnDsp) << " input tracks of Solka calcFilteredPressure not found, aborting.";
        return;
    }
    // Emptied first, so that no filtered values of an earlier run remain where the new average
    // yields none.
    if (Track* filtered = newTrack(hipSerial, TrackIds::MS5637_PRESS_FILT))
        filtered->clearSamples();
    // The median goes into a track of its own, which the running average then reads, so the two
    // calls cannot change places.
    medianFilter(hipSerial, TrackIds::MS5637_PRESS, TrackIds::MS5637_PRESS_MEDIAN, kPressureMedianWindow);
    runningAverage(hipSerial, TrackIds::MS5637_PRESS_MEDIAN, TrackIds::MS5637_PRESS_FILT, kPressureMaxGap,
                   kPressureWindow, kPressureAlignment, kPressureStep);
}

// ---- the analyses ---------------------------------------------------------------------------------

bool SolkaProcessor::notAvailable(const char* analysis, SolkaKit* kit) const
{
    // Returns false in every case, so that an analysis can return this call as its own result. A
    // null kit is logged with an empty id.
    qCDebug(vnDsp).noquote() << " input tracks of Solka " + QString::fromLatin1(analysis)
            + " not found, aborting. (kit " + (kit ? kit->getKitIdString() : QString()) + ")";
    return false;
}

// This and the following analyses are virtual and mostly forward to a helper class, so a derived
// processor can replace one of them and keep the order of the run.
bool SolkaProcessor::calcBackpackCounts(SolkaKit* kit, bool useTarget)
{
    return m_activity->calcBackpackCounts(kit, useTarget);
}

bool SolkaProcessor::calcHipCounts(SolkaKit* kit, bool useTarget)
{
    return m_activity->calcHipCounts(kit, useTarget);
}

bool SolkaProcessor::calcHipVecMagAndSteps(SolkaKit* kit, bool useTarget)
{
    return m_activity->calcHipVecMagAndSteps(kit, useTarget);
}

bool SolkaProcessor::calcHrAverage2s(quint64 hipSerial)
{
    return m_heartRate->calcHrAverage2s(hipSerial);
}

bool SolkaProcessor::interpolateHeartRate(quint64 hipSerial)
{
    return m_heartRate->interpolateHeartRate(hipSerial);
}

bool SolkaProcessor::calcRelativeHeartRate(SolkaKit* kit)
{
    return m_heartRate->calcRelativeHeartRate(kit);
}

bool SolkaProcessor::calcRestingHeartRate(SolkaKit* kit)
{
    return m_heartRate->calcRestingHeartRate(kit);
}

bool SolkaProcessor::calcHrZones(quint64 hipSerial, SolkaKit* kit)
{
    return m_heartRate->calcHrZones(hipSerial, kit);
}

bool SolkaProcessor::calcHeartRateVariability(SolkaKit* kit)
{
    return m_heartRate->calcHeartRateVariability(kit);
}

bool SolkaProcessor::calcAboveSeaLevel(SolkaKit* kit)
{
    return SolkaHeight(*this).calcAboveSeaLevel(kit->getHipSerial());
}

// Uses a new SolkaHeight, so nothing the previous analysis kept in its object's fields is at hand
// here.
bool SolkaProcessor::calcHeightDifferenceWalked(SolkaKit* kit)
{
    return SolkaHeight(*this).calcHeightDifferenceWalked(kit->getHipSerial());
}

bool SolkaProcessor::calcSpeed(SolkaKit* kit)
{
    // A kit without a height value gives 0, for which SolkaSpeed takes its lowest stride factor,
    // 0.875.
    const int height = kit->getHeight().value(QStringLiteral("value")).toInt();
    return SolkaSpeed(*this).calcSpeed(kit->getHipSerial(), height);
}

bool SolkaProcessor::calcRestingEnergyExpenditure(SolkaKit* kit)
{
    SolkaEnergy::storeRestingEnergyExpenditure(kit);
    return true;
}

bool SolkaProcessor::calcClass2s(SolkaKit* kit)
{
    return SolkaActivityClasses(*this).calcClass2s(kit->getHipSerial(),
                                                   SolkaActivityClasses::recordingLength(getMeasurement()));
}

bool SolkaProcessor::calcClass60s(SolkaKit* kit, quint16 countsTrackId)
{
    return SolkaActivityClasses(*this).calcClass60s(kit, kit->getHipSerial(), countsTrackId, kit->getREE());
}

bool SolkaProcessor::calcOneMinuteAverages(SolkaKit* kit, bool useTarget)
{
    return SolkaMinuteStatistics(*this, kit, hipListOf(kit)).oneMinuteAverages(useTarget);
}

bool SolkaProcessor::calcMinutesPerActivityClass(SolkaKit* kit)
{
    return SolkaMinuteStatistics(*this, kit, hipListOf(kit)).minutesPerActivityClass();
}

bool SolkaProcessor::calcDayChange(quint64 hipSerial)
{
    Measurement* measurement = getMeasurement();
    if (!measurement)
        return false;
    // Needs no kit, only the hip's list and the measurement's start and stop times.
    return SolkaDailyStatistics(*this, nullptr, measurement->findOrReadDeviceTrackList(hipSerial))
            .dayChange(measurement->getStartTime(), measurement->getStopTime());
}

bool SolkaProcessor::calcDailyStats(SolkaKit* kit)
{
    return SolkaDailyStatistics(*this, kit, hipListOf(kit)).dailyStats();
}

// Null for a null kit or without a measurement; the list is looked up anew at each call.
TrackList* SolkaProcessor::hipListOf(SolkaKit* kit) const
{
    Measurement* measurement = getMeasurement();
    return measurement && kit ? measurement->findOrReadDeviceTrackList(kit->getHipSerial()) : nullptr;
}
