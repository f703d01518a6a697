#pragma once
// A thread of their own for simulated devices in a host's process, so that they answer while the
// host's thread blocks (as a serial query does). Objects made inside run() live in that thread and
// must be deleted inside run() before the SimThread goes.
#include <QObject>
#include <QThread>

#include <utility>

class SimThread
{
public:
    SimThread()
    {
        m_thread.setObjectName(QStringLiteral("SimThread"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~SimThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    SimThread(const SimThread&) = delete;
    SimThread& operator=(const SimThread&) = delete;

    // Runs `work` in the thread and waits for it.
    template <typename Work>
    void run(Work work)
    {
        QMetaObject::invokeMethod(&m_context, std::move(work), Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_context;
};
