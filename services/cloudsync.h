#pragma once
// Keeps the session's measurements, sensors and kits in step with the cloud store; the screens use
// this object, the transfers run in its worker's thread.
#include <QObject>
#include <QString>

class CloudSyncWorker;
class DeviceManager;
class KitModel;
class MeasurementController;
class QThread;

class CloudSync : public QObject
{
    Q_OBJECT
public:
    explicit CloudSync(MeasurementController* measurementController = nullptr,
                       DeviceManager* deviceManager = nullptr, KitModel* kitModel = nullptr);
    ~CloudSync() override;

    // Hands the thread and its name to the worker, which moves there; the caller starts the thread.
    void registerWorkerThread(QThread* thread, QString name);
    CloudSyncWorker* worker() const { return m_worker; }

private:
    MeasurementController* m_measurementController = nullptr;
    DeviceManager* m_deviceManager = nullptr;
    KitModel* m_kitModel = nullptr;
    CloudSyncWorker* m_worker = nullptr;
};
