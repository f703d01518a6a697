#pragma once
// What the scheduler counts of each thread of this process, by thread id (names change: the links'
// thread takes the name of the link registered last): CPU time, the time it waited in the run
// queue while ready and how often it ran, from /proc/self/task/<id>/schedstat; and the id of a
// thread to look up.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QThread>

#include <map>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

inline qint64 currentThreadId()
{
    return qint64(::syscall(SYS_gettid));
}

// The id of a running QThread, asked inside it.
inline qint64 threadIdOf(QThread* thread)
{
    qint64 id = 0;
    QObject probe;
    probe.moveToThread(thread);
    QMetaObject::invokeMethod(&probe, [&id] { id = currentThreadId(); }, Qt::BlockingQueuedConnection);
    // Back to the asking thread, so that it is deleted here.
    QMetaObject::invokeMethod(&probe, [&probe, target = QThread::currentThread()] { probe.moveToThread(target); },
                              Qt::BlockingQueuedConnection);
    return id;
}

struct ThreadTimes
{
    std::string name;
    double cpuSeconds = 0;
    double waitSeconds = 0;
    // Times the thread was put on a CPU: each wake-up is one.
    double runs = 0;
};

// Every thread of the process now, by id.
inline std::map<qint64, ThreadTimes> threadTimes()
{
    std::map<qint64, ThreadTimes> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!schedstat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = schedstat.readAll().simplified().split(' ');
        ThreadTimes& times = out[tid.toLongLong()];
        times.name = comm.readAll().trimmed().toStdString();
        times.cpuSeconds = fields.value(0).toDouble() / 1e9;
        times.waitSeconds = fields.value(1).toDouble() / 1e9;
        times.runs = fields.value(2).toDouble();
    }
    return out;
}

// What the threads did between two snapshots; a thread new since the first counts from zero.
struct ThreadDeltas
{
    ThreadDeltas(const std::map<qint64, ThreadTimes>& before, const std::map<qint64, ThreadTimes>& after)
    {
        for (const auto& [id, now] : after) {
            const auto then = before.find(id);
            ThreadTimes& delta = deltas[id];
            delta.name = now.name;
            delta.cpuSeconds = now.cpuSeconds - (then == before.end() ? 0 : then->second.cpuSeconds);
            delta.waitSeconds = now.waitSeconds - (then == before.end() ? 0 : then->second.waitSeconds);
            delta.runs = now.runs - (then == before.end() ? 0 : then->second.runs);
        }
    }
    ThreadTimes of(qint64 id) const
    {
        const auto it = deltas.find(id);
        return it == deltas.end() ? ThreadTimes() : it->second;
    }
    double cpuNamed(const std::string& name) const
    {
        double sum = 0;
        for (const auto& entry : deltas)
            sum += entry.second.name == name ? entry.second.cpuSeconds : 0;
        return sum;
    }

    std::map<qint64, ThreadTimes> deltas;
};
