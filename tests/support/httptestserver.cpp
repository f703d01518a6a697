/*
 * Runs a Python HTTP server as a child process and learns its state from its two output streams.
 * The constructor blocks until the first line on standard output names the port; requestLines()
 * later gathers the log from standard error. A start that fails at any step leaves the port at 0,
 * which isRunning() reports as false.
 */
#include "httptestserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <csignal>
#include <cerrno>
#include <sys/types.h>

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
constexpr int kStartTimeoutMs = 20000;
}

HttpTestServer::HttpTestServer(Kind kind)
{
    // Without -u Python would hold back its start line in a pipe's buffer, and the wait below
    // would run to its timeout.
    QStringList arguments { QStringLiteral("-u") };
    if (kind == ServeFolder) {
        arguments << "-m" << "http.server" << "0" << "--bind" << "127.0.0.1" << "--directory" << m_dir.path();
    } else {
        arguments << QStringLiteral(VARNEL_SOURCE_DIR "/tests/support/faultyhttpserver.py");
    }
    // The port line and the request log must not mix, as each is parsed from its own stream.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(kPython, arguments);
    if (!m_process.waitForStarted()) {
        qWarning() << "HTTP test server did not start:" << m_process.errorString();
        return;
    }
    // Kept because QProcess gives 0 once the process has ended.
    m_pid = m_process.processId();
    // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
    QElapsedTimer clock;
    clock.start();
    // Ends on a whole line, at the timeout, or early when the server exits.
    while (!m_process.canReadLine() && clock.elapsed() < kStartTimeoutMs
           && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    const QString line = QString::fromLocal8Bit(m_process.readLine());
    const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("^Serving HTTP on 127\\.0\\.0\\.1 port (\\d+)")).match(line);
    if (!match.hasMatch()) {
        qWarning() << "HTTP test server said" << line << m_process.readAllStandardError();
        return;
    }
    m_port = quint16(match.captured(1).toUInt());
}

HttpTestServer::~HttpTestServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString HttpTestServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

bool HttpTestServer::put(const QString& relativePath, const QByteArray& bytes) const
{
    const QString path = m_dir.filePath(relativePath);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList HttpTestServer::requestLines()
{
    // http.server logs one line per request on standard error:
    // 127.0.0.1 - - [date] "GET /path HTTP/1.1" 200 -
    m_process.waitForReadyRead(0);
    // Reading empties the process's buffer, so the log is kept and parsed anew each time; a line
    // that arrived in halves is matched once complete.
    m_log += m_process.readAllStandardError();
    QStringList lines;
    static const QRegularExpression request(QStringLiteral("\"([A-Z]+ [^\"]* HTTP/[0-9.]+)\""));
    for (const QString& line : QString::fromUtf8(m_log).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = request.match(line);
        if (match.hasMatch())
            lines.append(match.captured(1));
    }
    return lines;
}

bool HttpTestServer::processExists(qint64 pid)
{
    // Signal 0 only probes. EPERM means the process exists under another user, and a pid of 0
    // would address the caller's own process group.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
