#include "threadproxy.h"

#include "logcategories.h"

#include <QThread>

ThreadProxy::ThreadProxy(QObject* parent)
    : QObject(parent)
{
}

ThreadProxy::~ThreadProxy()
{
    if (!m_ownsDetachedWorker || !m_worker)
        return;
    // A worker whose thread still runs goes there; one whose thread never ran goes here, as no
    // event loop would ever delete it later (one whose thread ended went with it).
    QThread* thread = m_worker->thread();
    if (thread && thread != QThread::currentThread() && thread->isRunning())
        m_worker->deleteLater();
    else
        delete m_worker;
}

void ThreadProxy::startInThread(QThread* thread, QString name)
{
    if (m_hasWorker) {
        if (!m_worker) {
            qCWarning(vnThreading).noquote() << "No worker registered to start in thread " + name;
            return;
        }
        m_worker->startInThread(thread, name);
        return;
    }
    if (!thread) {
        qCWarning(vnThreading).noquote() << "No thread given to start in: " + name;
        return;
    }
    if (this->thread() != QThread::currentThread()) {
        qCWarning(vnThreading).noquote() << "Cannot move an object of another thread into " + name;
        return;
    }
    // An object with a parent cannot change threads: a worker made as its front's child leaves
    // it, and the front deletes it instead.
    if (QObject* owner = parent()) {
        auto* front = qobject_cast<ThreadProxy*>(owner);
        if (!front || front->m_worker != this) {
            qCWarning(vnThreading).noquote() << "Cannot move an object with a parent into " + name;
            return;
        }
        setParent(nullptr);
        front->m_ownsDetachedWorker = true;
        // Deleted in its own thread as that ends, so that what it made there goes there too.
        connect(thread, &QThread::finished, this, &QObject::deleteLater);
    }
    m_thread = thread;
    thread->setObjectName(name);
    // By signature, so that the slot of the object's own class is found.
    connect(thread, SIGNAL(started()), this, SLOT(Init()));
    moveToThread(thread);
}

void ThreadProxy::Init()
{
}

void ThreadProxy::registerWorkerObject(ThreadProxy* workerObject)
{
    m_worker = workerObject;
}
