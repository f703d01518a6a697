#include "setupcontroller.h"

#include "helper.h"
#include "kit.h"
#include "logcategories.h"

SetupController::SetupController(DeviceManager* deviceManager, MeasurementController* measurementController,
                                 QObject* parent)
    : AppController(deviceManager, measurementController, parent)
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
    qCDebug(vnSetup).noquote() << "Initial state query for device " + Helper::toHex(DeviceSerial);
    requestDeviceState(DeviceSerial);
    requestDeviceFirmware(DeviceSerial);
}

void SetupController::stopSOLKAKit(Kit* kit)
{
    if (!kit)
        return;
    qCDebug(vnSetup).noquote() << "Stop requested for kit " + kit->getKitIdString();
}
