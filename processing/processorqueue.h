#pragma once
// The job queue of the processing: starts its jobs in the order they came, each once the run before
// it has ended, and returns to the events in between, so that the screens stay live while a queued
// run goes on. When the last run has ended it hands on what the runs could not do.
#include "processorjob.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class Processor;

class ProcessorQueue : public QObject
{
    Q_OBJECT
public:
    // What the queued runs could not do, gathered by their tasks in any thread.
    class Shortfalls
    {
    public:
        void take(Processor* processor);
        QStringList takeAll();

    private:
        QMutex m_lock;
        QStringList m_texts;
    };

    // Starts a job's run; the queue goes on when the future has finished.
    using Start = std::function<QFuture<void>(const ProcessorJob& job)>;
    explicit ProcessorQueue(Start start, QObject* parent = nullptr);

    void enqueue(const ProcessorJob& job);
    int count() const { return m_jobs.size(); }
    void clear() { m_jobs.clear(); }
    // From the first job's start until drained() is sent.
    bool isWorking() const { return m_working; }
    // Where a run of the working queue leaves its shortfalls; null while no queue works.
    std::shared_ptr<Shortfalls> shortfalls() const { return m_working ? m_shortfalls : nullptr; }
    // Starts the queued jobs and returns at once; called while the queue works it does nothing more:
    // the jobs queued meanwhile run after the running one.
    void work();

Q_SIGNALS:
    // Every job ran; missed is what they could not do, empty when they did everything.
    void drained(const QStringList& missed);

private:
    void startNext();

    Start m_start;
    QList<ProcessorJob> m_jobs;
    bool m_working = false;
    QFutureWatcher<void> m_running;
    std::shared_ptr<Shortfalls> m_shortfalls = std::make_shared<Shortfalls>();
};
