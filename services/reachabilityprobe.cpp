/*
 * Runs the system's ping as a child process, one echo request at a time, and turns the text it
 * prints into a yes or no. The timer calls ping, the end of the process calls pingFinished, and
 * that emits answered.
 */
#include "reachabilityprobe.h"

#include <QProcess>
#include <QTimer>

ReachabilityProbe::ReachabilityProbe(int intervalMs, QObject* parent)
    : QObject(parent)
    , m_process(std::make_unique<QProcess>())
    , m_timer(std::make_unique<QTimer>())
    , m_intervalMs(intervalMs)
{
    connect(m_process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ReachabilityProbe::pingFinished);
    connect(m_timer.get(), &QTimer::timeout, this, &ReachabilityProbe::ping);
}

ReachabilityProbe::~ReachabilityProbe()
{
    // A ping still running is ended with its process; its end reports nothing any more.
    disconnect(m_process.get(), nullptr, this, nullptr);
}

QStringList ReachabilityProbe::pingArguments(const QString& host)
{
#ifdef Q_OS_WIN
    return { QStringLiteral("-n"), QStringLiteral("1"), host };
#else
    return { QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("2"), host };
#endif
}

void ReachabilityProbe::setActive(bool active)
{
    if (active)
        m_timer->start(m_intervalMs);
    else
        m_timer->stop();
}

void ReachabilityProbe::ping()
{
    // A tick that comes while the last ping still runs is dropped, since a QProcess runs one
    // program at a time.
    if (m_process->state() != QProcess::NotRunning || m_host.isEmpty())
        return;
    m_process->start(QStringLiteral("ping"), pingArguments(m_host), QIODevice::ReadWrite);
}

void ReachabilityProbe::pingFinished()
{
    const QString output = QString::fromLocal8Bit(m_process->readAllStandardOutput());
    // Windows prints TTL= and other systems ttl=, hence the search that ignores case.
    emit answered(output.contains(QLatin1String("ttl="), Qt::CaseInsensitive));
}
