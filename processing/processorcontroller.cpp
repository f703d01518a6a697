#include "processorcontroller.h"

#include "kit.h"
#include "logcategories.h"

ProcessorController::ProcessorController(MeasurementController* measurementController, QObject* parent)
    : QObject(parent)
    , m_measurementController(measurementController)
{
}

void ProcessorController::processKit(qulonglong measurementID, Kit* kit, int processorID)
{
    qCWarning(vnProcessing).noquote() << "Kit processing is not available in this build; measurement"
                                      << QString::number(measurementID, 16) << "kit"
                                      << (kit ? kit->getKitIdString() : QStringLiteral("none"))
                                      << "processor" << processorID;
}
