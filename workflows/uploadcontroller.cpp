#include "uploadcontroller.h"

#include "kit.h"
#include "logcategories.h"

UploadController::UploadController(DeviceManager* deviceManager, MeasurementController* measurementController,
                                   RecordController* recordController, ProcessorController* processorController,
                                   QObject* parent)
    : AppController(deviceManager, measurementController, parent)
    , m_recordController(recordController)
    , m_processorController(processorController)
{
}

void UploadController::uploadKit(qulonglong measurementID, Kit* kit)
{
    qCWarning(vnUpload).noquote() << "Kit upload is not available in this build; measurement"
                                  << QString::number(measurementID, 16) << "kit"
                                  << (kit ? kit->getKitIdString() : QStringLiteral("none"));
}
