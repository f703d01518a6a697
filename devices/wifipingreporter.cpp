/*
 * Pings the known hosts in turn, once per timer cycle, and reports a mean time for each. addHost()
 * only queues an address; run() merges the queue into m_hosts and then calls ping(), which blocks
 * until the process ends or is killed. The output goes through pingTimes() to meanPingTime(),
 * where 0.0 stands for no usable reply.
 */
#include "wifipingreporter.h"

#include "logcategories.h"

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>

namespace {

// How often a running ping is looked at while waiting for it to end.
constexpr int PollInterval = 100;

}

WiFiPingReporter::WiFiPingReporter(QObject* parent)
    : QObject(parent)
{
}

void WiFiPingReporter::init()
{
    if (m_process)
        return;
    // Process and timer are children of this object, so init() must run in the thread the object
    // lives in.
    m_process = new QProcess(this);
    connect(m_process, &QProcess::errorOccurred, this, &WiFiPingReporter::errorOccurred);
    m_pingTimer = new QTimer(this);
    m_pingTimer->setInterval(CycleInterval);
    connect(m_pingTimer, &QTimer::timeout, this, &WiFiPingReporter::run);
    m_pingTimer->start();
}

void WiFiPingReporter::addHost(const QHostAddress& address)
{
    // Bridges are pinged and reported by their IPv4 address, however their connection saw them.
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    const QHostAddress host = isIpv4 ? QHostAddress(ipv4) : address;
    // Guards only the queues, so a caller on another thread does not wait for a running ping.
    QMutexLocker lock(&m_hostsMutex);
    if (!m_pendingAdditions.contains(host))
        m_pendingAdditions.append(host);
}

void WiFiPingReporter::run()
{
    {
        QMutexLocker lock(&m_hostsMutex);
        for (const QHostAddress& address : qAsConst(m_pendingAdditions)) {
            // A bridge that reconnects is handed in again: ping it once per cycle all the same.
            if (!m_hosts.contains(address))
                m_hosts.append(address);
        }
        // Removals come after additions: a host in both queues ends up removed.
        for (const QHostAddress& address : qAsConst(m_pendingRemovals))
            m_hosts.removeOne(address);
        m_pendingAdditions.clear();
        m_pendingRemovals.clear();
    }
    const QList<QHostAddress> hosts = m_hosts;
    for (const QHostAddress& address : hosts) {
        if (m_stopping)
            return;
        emit newPingTime(address, ping(address));
    }
}

double WiFiPingReporter::ping(const QHostAddress& address)
{
    if (!m_process)
        return 0.0;
    // Five requests 0.2 s apart are sent within about 0.8 s; -W 1 limits the wait for a reply to
    // one second.
    m_process->start(QStringLiteral("ping"),
                     { address.toString(), QStringLiteral("-c"), QStringLiteral("5"),
                       QStringLiteral("-i"), QStringLiteral(".2"), QStringLiteral("-W"),
                       QStringLiteral("1") });
    QElapsedTimer clock;
    clock.start();
    // Waits in short steps so that stop() ends a long ping early.
    while (m_process->state() != QProcess::NotRunning
           && !m_process->waitForFinished(PollInterval)) {
        if (m_stopping || clock.elapsed() >= PingTimeout) {
            m_process->kill();
            // Gives the killed process time to end, because start() does nothing while the
            // previous one still runs.
            m_process->waitForFinished(PollInterval);
            break;
        }
    }
    const QString output = QString::fromLocal8Bit(m_process->readAllStandardOutput()
                                                  + m_process->readAllStandardError());
    return meanPingTime(output);
}

QList<double> WiFiPingReporter::pingTimes(const QString& output)
{
    // iputils writes "time=123 ms", "time=12.3 ms" and "time=0.845 ms".
    static const QRegularExpression pattern(QStringLiteral("time=(\\d+(?:\\.\\d+)?)\\s*ms"));
    QList<double> times;
    // The equals sign matters: the summary line of iputils has "time 804ms" without it and is not
    // taken for a reply.
    QRegularExpressionMatchIterator it = pattern.globalMatch(output);
    while (it.hasNext()) {
        bool ok = false;
        const double time = it.next().captured(1).toDouble(&ok);
        if (ok && std::isfinite(time))
            times.append(time);
    }
    return times;
}

double WiFiPingReporter::meanPingTime(const QString& output)
{
    const QList<double> times = pingTimes(output);
    if (times.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (double time : times)
        sum += time;
    // Divides by the replies found, not by the requests sent: 12.0 and 13.0 give 12.5, even if
    // three more were lost.
    return sum / times.size();
}

void WiFiPingReporter::errorOccurred(QProcess::ProcessError error)
{
    // A ping killed by ping() is reported here as well, as a crash.
    qCDebug(vnNetwork) << " error occured with wifi ping reporter process: "
                       << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
}
