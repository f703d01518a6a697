#include "webdavtestserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtDebug>

#include <signal.h>

namespace {
const QString kLighttpd = QStringLiteral("/usr/sbin/lighttpd");
constexpr int kStartTimeoutMs = 20000;

// Listening without a port number lets the system choose one. The probe closes on return, so the
// port is free for lighttpd to bind but not reserved. 0 when listening fails.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The digest is an openssl option such as "-md5". Empty on a timeout; without a "=" indexOf gives
// -1 and mid(0) keeps the whole line, so no output also yields an empty text, which
// makeCertificate() takes as failure.
QString fingerprint(const QString& certificate, const char* digest)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), { QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                               QLatin1String(digest), QStringLiteral("-in"), certificate });
    if (!openssl.waitForFinished(30000))
        return QString();
    // "MD5 Fingerprint=AB:CD:..."
    const QString line = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}
}

WebdavTestServer::WebdavTestServer()
    : WebdavTestServer(Options())
{
}

WebdavTestServer::WebdavTestServer(const Options& options)
    : m_options(options)
{
    if (!m_dir.isValid() || !QDir().mkpath(storeFolder())
        || !writeFile(m_dir.filePath(QStringLiteral("users")), (user() + QLatin1Char(':') + password() + QLatin1Char('\n')).toUtf8())) {
        qWarning() << "WebDAV test server: cannot prepare" << m_dir.path();
        return;
    }
    // Comes before any start, because the configuration names the certificate and key files.
    if (options.https && !makeCertificate())
        return;
    // A free port can be taken by another program between the probe and lighttpd's bind: once more.
    for (int attempt = 0; attempt < 2 && m_port == 0; ++attempt) {
        // A port fixed by the options is tried again unchanged, otherwise each attempt probes
        // anew. A probe that returns 0 uses up its attempt without a start.
        const quint16 port = options.port ? options.port : freePort();
        if (port && start(port))
            m_port = port;
    }
}

WebdavTestServer::~WebdavTestServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// The URL path is appended straight to "root", lighttpd's document root, so a rootPath() of "/dav"
// would be the folder root/dav.
QString WebdavTestServer::storeFolder() const
{
    return m_dir.filePath(QStringLiteral("root") + rootPath());
}

// Writes to the disk without a request: nothing appears in the access log, and denied paths or
// read-only folders do not hinder it.
bool WebdavTestServer::put(const QString& relativePath, const QByteArray& bytes) const
{
    return writeFile(storeFolder() + QLatin1Char('/') + relativePath, bytes);
}

// A missing file and an empty one both give an empty array.
QByteArray WebdavTestServer::read(const QString& relativePath) const
{
    QFile file(storeFolder() + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList WebdavTestServer::accessLog() const
{
    const QString path = m_dir.filePath(QStringLiteral("access.log"));
    // lighttpd holds log lines back for a few seconds; a hang-up has it write them out at once.
    if (m_process.state() == QProcess::Running && ::kill(pid_t(m_process.processId()), SIGHUP) == 0) {
        QElapsedTimer clock;
        clock.start();
        // No file has size -1, so the first poll never counts as steady. After it, 20 unchanged
        // polls of 50 ms make the second; any growth starts the count again, and 10 s is the
        // limit.
        qint64 size = -1;
        int steady = 0;
        // Written out when the file has not grown for a second.
        while (steady < 20 && clock.elapsed() < 10000) {
            QThread::msleep(50);
            const qint64 now = QFileInfo(path).size();
            steady = now == size ? steady + 1 : 0;
            size = now;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One entry per request, as method, path and status, for example "PUT /dav/a.zip 201". Empty
    // when the access log is not enabled.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool WebdavTestServer::makeCertificate()
{
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = m_dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // The key is left unencrypted (-nodes), so that lighttpd can load it without asking for a
    // passphrase.
    openssl.start(QStringLiteral("openssl"),
                  { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate });
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        qWarning() << "WebDAV test server: no certificate:" << openssl.readAll();
        return false;
    }
    m_md5 = fingerprint(certificate, "-md5");
    m_sha1 = fingerprint(certificate, "-sha1");
    return !m_md5.isEmpty() && !m_sha1.isEmpty();
}

// Returns the path of the written file, or an empty string when it cannot be written, which
// start() treats as a failed start.
QString WebdavTestServer::writeConfig(quint16 port) const
{
    const QString dir = m_dir.path();
    QStringList modules { "\"mod_access\"", "\"mod_auth\"", "\"mod_authn_file\"", "\"mod_webdav\"" };
    if (m_options.https)
        modules << "\"mod_openssl\"";
    if (m_options.accessLog)
        modules << "\"mod_accesslog\"";
    QString config = QStringLiteral("server.modules = (%1)\n").arg(modules.join(QStringLiteral(", ")));
    config += QStringLiteral("server.bind = \"127.0.0.1\"\nserver.port = %1\n").arg(port);
    config += QStringLiteral("server.document-root = \"%1/root\"\n").arg(dir);
    config += QStringLiteral("server.errorlog = \"%1/error.log\"\n").arg(dir);
    config += QStringLiteral("auth.backend = \"plain\"\nauth.backend.plain.userfile = \"%1/users\"\n").arg(dir);
    config += QStringLiteral("auth.require = ( \"\" => ( \"method\" => \"basic\", \"realm\" => \"webdav\", "
                             "\"require\" => \"valid-user\" ) )\n");
    config += QStringLiteral("webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n");
    config += QStringLiteral("webdav.sqlite-db-name = \"%1/webdav.db\"\n").arg(dir);
    config += QStringLiteral("mimetype.assign = ( \".zip\" => \"application/zip\", \".json\" => \"application/json\", "
                             "\".txt\" => \"text/plain\", \"\" => \"application/octet-stream\" )\n");
    if (m_options.https) {
        config += QStringLiteral("ssl.engine = \"enable\"\nssl.pemfile = \"%1/cert.pem\"\nssl.privkey = \"%1/key.pem\"\n").arg(dir);
    }
    if (m_options.accessLog) {
        config += QStringLiteral("accesslog.filename = \"%1/access.log\"\naccesslog.format = \"%m %U %s\"\n").arg(dir);
    }
    // The condition is a regular expression: dots are escaped, so "a.zip" does not match "aXzip",
    // and "$" limits the rule to that one path. The empty suffix in url.access-deny fits every URL
    // the condition lets through.
    for (const QString& path : m_options.deniedPaths) {
        config += QStringLiteral("$HTTP[\"url\"] =~ \"^%1/%2$\" { url.access-deny = (\"\") }\n")
                          .arg(QString(rootPath()).replace(QLatin1Char('.'), QLatin1String("\\.")),
                               QString(path).replace(QLatin1Char('.'), QLatin1String("\\.")));
    }
    // "(/|$)" covers the folder itself and all below it, but no sibling with the same beginning:
    // "in" matches "/in" and "/in/x", not "/inbox".
    for (const QString& folder : m_options.readOnlyFolders) {
        config += QStringLiteral("$HTTP[\"url\"] =~ \"^%1/%2(/|$)\" { webdav.is-readonly = \"enable\" }\n")
                          .arg(QString(rootPath()).replace(QLatin1Char('.'), QLatin1String("\\.")), folder);
    }
    const QString path = m_dir.filePath(QStringLiteral("lighttpd.conf"));
    return writeFile(path, config.toUtf8()) ? path : QString();
}

bool WebdavTestServer::start(quint16 port)
{
    const QString config = writeConfig(port);
    if (config.isEmpty())
        return false;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -D keeps lighttpd in the foreground. As a daemon it would detach, and the state, process id
    // and termination used elsewhere would no longer refer to the server.
    m_process.start(kLighttpd, { QStringLiteral("-D"), QStringLiteral("-f"), config });
    if (!m_process.waitForStarted()) {
        qWarning() << "WebDAV test server did not start:" << m_process.errorString();
        return false;
    }
    // Up once it accepts connections; gone when its port was taken.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartTimeoutMs && m_process.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return true;
        // The pause between probes; it also lets QProcess notice an exit without an event loop,
        // which ends the loop early.
        m_process.waitForFinished(50);
    }
    QFile log(m_dir.filePath(QStringLiteral("error.log")));
    log.open(QIODevice::ReadOnly);
    qWarning() << "WebDAV test server on port" << port << "is not up:" << m_process.readAll() << log.readAll();
    // Still running but not accepting within the time limit: it has to end here, since QProcess
    // refuses to start again while its process runs and the constructor may make another attempt.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    return false;
}
