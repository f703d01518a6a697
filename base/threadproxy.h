#pragma once
// Base of an object the screens use in the GUI thread while its work runs in a worker thread: a
// front object that owns a worker of the same class passes the start in a thread on to it.
#include <QObject>
#include <QPointer>
#include <QString>

class QThread;

class ThreadProxy : public QObject
{
    Q_OBJECT
public:
    explicit ThreadProxy(QObject* parent = nullptr);
    ~ThreadProxy() override;

    // Names the thread, has its start reach Init() and moves the object there (a front object
    // passes this on to its worker). Call from the thread the object lives in; the thread is not
    // started here.
    virtual void startInThread(QThread* thread, QString name);

    bool hasWorker() const { return m_hasWorker; }
    ThreadProxy* worker() const { return m_worker.data(); }
    QThread* workerThread() const { return m_thread; }

public Q_SLOTS:
    // Runs in the worker thread once it starts; nothing to do in the base.
    virtual void Init();
    void registerWorkerObject(ThreadProxy* workerObject);

protected:
    // A subclass sets this in its constructor when it creates a worker object.
    void setHasWorker(bool hasWorker) { m_hasWorker = hasWorker; }

private:
    bool m_hasWorker = false;
    // A worker that moved into its thread goes there as the thread ends.
    QPointer<ThreadProxy> m_worker;
    QThread* m_thread = nullptr;
    // The worker was a child of this front and left it to move into its thread: deleted with it
    // unless its thread ended first.
    bool m_ownsDetachedWorker = false;
};
