#pragma once
// Sets sensors and kits up: asks a newly connected sensor for its state, reports heart-rate belts
// found in scans and stops kits of the automatic mode. Editions with their own setup derive from it.
#include <QObject>
#include <QString>

class DeviceManager;
class Kit;
class MeasurementController;
class ProcessorController;
class QueryCommand;
class UploadController;

class SetupController : public QObject
{
    Q_OBJECT
public:
    enum MagnetoCalibration { MAGNETO_CALIBRATION_NONE = 0 };
    Q_ENUM(MagnetoCalibration)

    explicit SetupController(DeviceManager* deviceManager = nullptr,
                             MeasurementController* measurementController = nullptr, QObject* parent = nullptr);

    void setUploadController(UploadController* uploadController);
    void setProcessorController(ProcessorController* processorController);
    DeviceManager* getDeviceManager() const { return m_deviceManager; }
    MeasurementController* getMeasurementController() const { return m_measurementController; }
    UploadController* getUploadController() const { return m_uploadController; }
    ProcessorController* getProcessorController() const { return m_processorController; }

public Q_SLOTS:
    // Asks a newly connected sensor for its initial state.
    virtual void queryInitialState(qulonglong DeviceSerial);
    void stopSOLKAKit(Kit* kit);

Q_SIGNALS:
    void HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name);

protected:
    // Sends a query of the sensor's values and resends it until it is answered, fails or the sensor goes.
    void sendQuery(QueryCommand* query);

    DeviceManager* m_deviceManager = nullptr;
    MeasurementController* m_measurementController = nullptr;
    UploadController* m_uploadController = nullptr;
    ProcessorController* m_processorController = nullptr;
};
