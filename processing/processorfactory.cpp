/*
 * Turns a processor id into a configured object: the maker is asked first, then the built-in
 * classes, and whichever answers gets the same reset, hub, registry and settings.
 */
#include "processorfactory.h"

#include "commonprocessor.h"
#include "logcategories.h"
#include "processorcatalogue.h"
#include "processorcontroller.h"
#include "quaternionprocessor.h"
#include "solkaprocessor.h"
#include "taloprocessor.h"

namespace {

Processor* makeBuiltIn(int processorId)
{
    switch (processorId) {
    case ProcessorController::KTaloProcessor:
        return new TaloProcessor(Processor::kDefaultPermits);
    case ProcessorController::KSolkaProcessor:
        return new SolkaProcessor(Processor::kDefaultPermits);
    // Two ids share one class and differ in quatAlgo: 2049 selects Mahony, 2050 Madgwick. Since
    // create calls reset afterwards, reset has to leave this attribute in place.
    case ProcessorController::KQuaternionProcessorMahony:
    case ProcessorController::KQuaternionProcessorMadgwick: {
        auto* processor = new QuaternionProcessor(Processor::kDefaultPermits);
        processor->setAttribute(QStringLiteral("quatAlgo"), processorId == ProcessorController::KQuaternionProcessorMahony
                                                                    ? Processor::QUAT_MAHONY
                                                                    : Processor::QUAT_MADGWICK);
        return processor;
    }
    default:
        return ProcessorCatalogue::isCommonProcessorId(processorId) ? new CommonProcessor(Processor::kDefaultPermits)
                                                                    : nullptr;
    }
}

}

Processor* ProcessorFactory::create(int processorId) const
{
    // An empty std::function throws when called, hence the test. A maker returning null passes the
    // id on to the built-in classes.
    Processor* processor = m_maker ? m_maker(processorId) : nullptr;
    if (!processor)
        processor = makeBuiltIn(processorId);
    if (!processor) {
        qCWarning(vnDsp) << " Warning, requested Processor not found, returning NULL.";
        return nullptr;
    }
    // Reset comes first, so it cannot undo what is set below.
    processor->reset();
    processor->setNotificationHub(m_hub);
    processor->setChunkRegistry(m_registry);
    processor->setSettings(m_settings);
    // Base 16 without a prefix: 2049 is stored as "801".
    processor->setAttribute(QStringLiteral("ProcessorId"), QString::number(processorId, 16));
    return processor;
}
