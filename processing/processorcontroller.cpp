#include "processorcontroller.h"

#include "logcategories.h"
#include "solkakit.h"

#include <QPointer>

ProcessorController::ProcessorController(MeasurementController* measurementController, QObject* parent)
    : MeasurementProcessing(parent)
    , m_measurementController(measurementController)
{
}

double ProcessorController::processorVersion(quint16 processorId)
{
    switch (processorId) {
    case KSolkaProcessor: return 1.011;
    case KTaloProcessor: return 1.024;
    default: return 0.0;
    }
}

void ProcessorController::processMeasurement(quint64 measurementId, int processorId, bool liveMode,
                                             bool forceProcess, const QString& kitString)
{
    m_measurementRuns.append({ measurementId, quint16(processorId), liveMode, forceProcess, kitString });
    qCWarning(vnProcessing).noquote() << "Measurement processing is not available in this build; measurement"
                                      << QString::number(measurementId, 16) << "processor" << processorId;
    emit allProcessingsFinished();
}

void ProcessorController::processKit(qulonglong measurementID, Kit* kit, int processorID)
{
    const bool succeeded = m_kitRunsSucceed;
    if (!succeeded) {
        qCWarning(vnProcessing).noquote() << "Kit processing is not available in this build; measurement"
                                          << QString::number(measurementID, 16) << "kit"
                                          << (kit ? kit->getKitIdString() : QStringLiteral("none"))
                                          << "processor" << processorID;
    }
    auto* solkaKit = qobject_cast<SolkaKit*>(kit);
    if (!solkaKit)
        return;
    // Reported as a finished run would be: after the caller has returned.
    QPointer<SolkaKit> target(solkaKit);
    QMetaObject::invokeMethod(
            this,
            [target, succeeded, processorID] {
                if (!target)
                    return;
                // A kit processed by this program's processor is not processed again.
                if (succeeded)
                    target->storeProcessorVersion(quint16(processorID));
                target->setKitState(SolkaKit::ATTR_KIT_STATE,
                                    succeeded ? SolkaKit::STATE_PROCESSED : SolkaKit::STATE_UPLOADED);
            },
            Qt::QueuedConnection);
}
