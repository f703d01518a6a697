#include "solkaprocessor.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "solkakit.h"

SolkaProcessor::~SolkaProcessor()
{
    qCDebug(vnDsp) << " Solka Processor got destroyed.";
}

QString SolkaProcessor::name() const
{
    return QStringLiteral("SOLKA Processor");
}

QString SolkaProcessor::shortName() const
{
    return QStringLiteral("SOLKA");
}

SolkaKit* SolkaProcessor::kitOf(quint64 kitId) const
{
    Measurement* measurement = getMeasurement();
    return measurement ? qobject_cast<SolkaKit*>(measurement->getKit(kitId)) : nullptr;
}

bool SolkaProcessor::needsRun(SolkaKit* kit, bool forceProcess) const
{
    return forceProcess || kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() != SolkaKit::STATE_PROCESSED;
}

void SolkaProcessor::scheduleProcessKit(bool forceProcess)
{
    Measurement* measurement = getMeasurement();
    QStringList kits;
    if (measurement) {
        for (quint64 id : measurement->getKitIds()) {
            SolkaKit* kit = kitOf(id);
            if (kit && needsRun(kit, forceProcess))
                kits << Helper::toHex(id);
        }
    }
    addKits(kits.size());
    setScheduled();
    if (kits.isEmpty()) {
        finishProcessing();
        return;
    }
    for (const QString& kit : qAsConst(kits)) {
        qCDebug(vnProgress).noquote() << kit + " \t schedule startProcessKit ";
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
        // A kit counted by the schedule ends as done; a request for it alone ends the processing
        // when nothing else is pending, so that the request reports its end.
        if (isScheduled())
            endKit();
        else if (kitsPending() < 1)
            finishProcessing();
        qCDebug(vnProgress).noquote() << kitString + " \t returning from startProcessKit ";
        return;
    }
    if (!isScheduled())
        addKits(1);
    emit processingStarted();
    if (needsRun(kit, forceProcess)) {
        const bool processed = processKit(kit);
        // The kit lives in the screens' thread: its state changes there.
        QMetaObject::invokeMethod(
                kit,
                [kit, processed] {
                    if (processed)
                        kit->storeProcessorVersion(kProcessorId);
                    kit->setKitState(SolkaKit::ATTR_KIT_STATE,
                                     processed ? SolkaKit::STATE_PROCESSED : SolkaKit::STATE_UPLOADED);
                },
                Qt::QueuedConnection);
    }
    endKit();
    qCDebug(vnProgress).noquote() << kitString + " \t returning from startProcessKit ";
}

bool SolkaProcessor::processKit(SolkaKit* kit)
{
    kitSemaphore()->acquire();
    if (!m_kitRunsSucceed) {
        qCWarning(vnProcessing).noquote() << "Kit processing is not available in this build; kit "
                + kit->getKitIdString();
    }
    updateProgress();
    removeProcessingSteps(kit);
    kitSemaphore()->release();
    return m_kitRunsSucceed && checkAbortCondition();
}

void SolkaProcessor::endKit()
{
    if (!kitDone())
        return;
    // Saved in the measurement's own thread, where its deferred save lives.
    if (Measurement* measurement = getMeasurement())
        QMetaObject::invokeMethod(measurement, [measurement] { measurement->saveToDisk(); }, Qt::QueuedConnection);
    finishProcessing();
}
