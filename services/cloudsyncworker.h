#pragma once
// The part of the cloud sync that runs in its own thread: transfers stored objects to and from the
// cloud store.
#include <QObject>
#include <QString>

class QThread;

class CloudSyncWorker : public QObject
{
    Q_OBJECT
public:
    explicit CloudSyncWorker(QObject* parent = nullptr);

    // Names the thread, has its start reach init() and moves the worker there; the caller starts it.
    void registerWorkerThread(QThread* thread, const QString& name);
    QThread* workerThread() const { return m_thread; }

public Q_SLOTS:
    void init();

private:
    QThread* m_thread = nullptr;
};
