#pragma once
// A real HTTP server on 127.0.0.1 for one test: python3's http.server on a temporary folder, or our
// own faulty one (tests/support/faultyhttpserver.py: status 500 below "/500/", a body in slow pieces
// below "/slow/", elsewhere a body cut short). Started in the constructor on a free port, terminated and waited for in the destructor, so
// also when a test fails.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class HttpTestServer
{
public:
    enum Kind { ServeFolder, Faulty };

    explicit HttpTestServer(Kind kind = ServeFolder);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_pid; }
    // "http://127.0.0.1:N/"
    QString url() const;
    // The served folder (ServeFolder only).
    QString folder() const { return m_dir.path(); }
    // Writes a file below the served folder, making its folders; false when it cannot.
    bool put(const QString& relativePath, const QByteArray& bytes) const;

    // The request lines the server logged so far ("GET /path HTTP/1.1"), in order.
    QStringList requestLines();

    // True while a process of that id exists (for checks that a server is gone).
    static bool processExists(qint64 pid);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    qint64 m_pid = 0;
    QByteArray m_log;
};
