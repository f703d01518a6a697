#include "cloudsyncworker.h"

#include "logcategories.h"

#include <QThread>

CloudSyncWorker::CloudSyncWorker(QObject* parent)
    : QObject(parent)
{
}

void CloudSyncWorker::registerWorkerThread(QThread* thread, const QString& name)
{
    if (!thread) {
        qCWarning(vnCloud).noquote() << "No thread given for the cloud sync worker " + name;
        return;
    }
    m_thread = thread;
    thread->setObjectName(name);
    connect(thread, &QThread::started, this, &CloudSyncWorker::init);
    moveToThread(thread);
}

void CloudSyncWorker::init()
{
    qCDebug(vnCloud) << "Cloud sync worker started.";
}
