#include "setupcontroller.h"

#include "helper.h"
#include "kit.h"
#include "logcategories.h"

SetupController::SetupController(DeviceManager* deviceManager, MeasurementController* measurementController,
                                 QObject* parent)
    : QObject(parent)
    , m_deviceManager(deviceManager)
    , m_measurementController(measurementController)
{
}

void SetupController::setUploadController(UploadController* uploadController)
{
    m_uploadController = uploadController;
}

void SetupController::setProcessorController(ProcessorController* processorController)
{
    m_processorController = processorController;
}

void SetupController::queryInitialState(qulonglong DeviceSerial)
{
    // The state query messages come with the command set; until then the request is only logged.
    qCDebug(vnSetup).noquote() << "Initial state query for device " + Helper::toHex(DeviceSerial);
}

void SetupController::stopSOLKAKit(Kit* kit)
{
    if (!kit)
        return;
    qCDebug(vnSetup).noquote() << "Stop requested for kit " + kit->getKitIdString();
}
