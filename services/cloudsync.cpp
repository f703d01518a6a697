#include "cloudsync.h"

#include "cloudsyncworker.h"

#include <QThread>

CloudSync::CloudSync(MeasurementController* measurementController, DeviceManager* deviceManager,
                     KitModel* kitModel)
    : m_measurementController(measurementController)
    , m_deviceManager(deviceManager)
    , m_kitModel(kitModel)
    , m_worker(new CloudSyncWorker)
{
}

CloudSync::~CloudSync()
{
    // A worker whose thread still runs goes there; one whose thread has ended (or never ran) goes here.
    QThread* thread = m_worker->thread();
    if (thread && thread != QThread::currentThread() && thread->isRunning())
        m_worker->deleteLater();
    else
        delete m_worker;
}

void CloudSync::registerWorkerThread(QThread* thread, QString name)
{
    m_worker->registerWorkerThread(thread, name);
}
