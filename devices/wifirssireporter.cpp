/*
 * Polls iwconfig from a timer and turns its text into a number. init() finds the interface name
 * once, then creates the process and timer that run() depends on. Each tool call blocks the
 * calling thread until the tool ends or times out, so the object belongs in a thread that can
 * wait.
 */
#include "wifirssireporter.h"

#include "logcategories.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>

WiFiRssiReporter::WiFiRssiReporter(QObject* parent)
    : QObject(parent)
{
}

void WiFiRssiReporter::init()
{
    // A second call would otherwise start a second timer.
    if (m_process)
        return;
    if (m_interfaceName.isEmpty()) {
        QProcess lookup;
        const QString output = runTool(&lookup, QStringLiteral("ip"),
                                       { QStringLiteral("link"), QStringLiteral("show") },
                                       InterfaceQueryTimeout);
        m_interfaceName = findInterfaceName(output);
        if (m_interfaceName.isEmpty())
            qCDebug(vnNetwork) << "could not find interface name.";
        else
            qCDebug(vnNetwork) << "found interface name: " << m_interfaceName;
    }
    m_process = new QProcess(this);
    connect(m_process, &QProcess::errorOccurred, this, &WiFiRssiReporter::errorOccurred);
    m_rssiTimer = new QTimer(this);
    m_rssiTimer->setInterval(Interval);
    connect(m_rssiTimer, &QTimer::timeout, this, &WiFiRssiReporter::run);
    m_rssiTimer->start();
}

void WiFiRssiReporter::run()
{
    if (!m_process)
        return;
    // Without a name iwconfig lists all interfaces, and signalLevel() takes the first level it
    // finds.
    const QStringList arguments =
        m_interfaceName.isEmpty() ? QStringList() : QStringList { m_interfaceName };
    const QString output = runTool(m_process, QStringLiteral("iwconfig"), arguments,
                                   SignalQueryTimeout);
    emit newLinkQuality(signalLevel(output));
}

QString WiFiRssiReporter::runTool(QProcess* process, const QString& program,
                                  const QStringList& arguments, int timeout)
{
    process->start(program, arguments);
    // The wait also fails when the program could not start, and then there is nothing to kill. A
    // tool that hangs must be ended, since a QProcess still running cannot be started again; with
    // 2500 ms per wait, a signal query can take about 5000 ms.
    if (!process->waitForFinished(timeout) && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(timeout);
    }
    return QString::fromLocal8Bit(process->readAllStandardOutput()
                                  + process->readAllStandardError());
}

QString WiFiRssiReporter::findInterfaceName(const QString& output)
{
    // Whole names such as "wlan0", "wlp3s0" or "wlx00c0ca123456".
    static const QRegularExpression pattern(QStringLiteral("(wl[a-z]+\\d[a-z0-9]*)"));
    // Without a match this is a null string, which callers see as empty.
    return pattern.match(output).captured(0);
}

// For example, "Signal level=54/70" gives 54 / 70, about 0.77, while a level in dBm has no slash
// and gives 0.0.
double WiFiRssiReporter::signalLevel(const QString& output)
{
    static const QRegularExpression pattern(QStringLiteral("Signal level=((\\d{1,})\\/(\\d{1,}))"));
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch())
        return 0.0;
    bool levelOk = false, scaleOk = false;
    const double level = match.captured(2).toDouble(&levelOk);
    const double scale = match.captured(3).toDouble(&scaleOk);
    // Digits beyond what a number holds read as no level.
    if (!levelOk || !scaleOk || !std::isfinite(level) || !std::isfinite(scale))
        return 0.0;
    return scale > 0 ? level / scale : level;
}

// Only logs: run() still emits its value, 0.0 when there was no output. A kill in runTool() also
// arrives here, as Crashed.
void WiFiRssiReporter::errorOccurred(QProcess::ProcessError error)
{
    qCDebug(vnNetwork) << " error occured with wifi rssi reporter process: "
                       << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
}
