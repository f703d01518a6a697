#pragma once
// A real WebDAV server on 127.0.0.1 for one test: lighttpd with mod_webdav on a temporary folder,
// with a basic-auth user, optionally HTTPS with a self-signed certificate, an access log and
// read-only folders. Started in the constructor (on a free port unless one is given), terminated
// and waited for in the destructor, so also when a test fails.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class WebdavTestServer
{
public:
    struct Options
    {
        quint16 port = 0; // 0: a free one
        bool https = false;
        bool accessLog = false;
        // Folders below the WebDAV root where MKCOL and PUT answer 403 (listings still work).
        QStringList readOnlyFolders;
        // Paths below the WebDAV root (a folder with its trailing "/") that answer every request
        // with 403, as a store does that keeps a file or folder from this user.
        QStringList deniedPaths;
    };

    WebdavTestServer();
    explicit WebdavTestServer(const Options& options);
    ~WebdavTestServer();
    WebdavTestServer(const WebdavTestServer&) = delete;
    WebdavTestServer& operator=(const WebdavTestServer&) = delete;

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("varnel"); }
    QString password() const { return QStringLiteral("s3cret pass"); }
    // The WebDAV root on the server.
    static QString rootPath() { return QStringLiteral("/remote.php/webdav"); }
    // The local folder that the root path serves.
    QString storeFolder() const;
    // Writes a file below the store, making its folders; false when it cannot.
    bool put(const QString& relativePath, const QByteArray& bytes) const;
    QByteArray read(const QString& relativePath) const;
    // The access log so far (Options::accessLog): one line per request, "METHOD path status".
    QStringList accessLog() const;
    // The certificate's fingerprints as "AB:CD:..." (Options::https).
    QString md5Fingerprint() const { return m_md5; }
    QString sha1Fingerprint() const { return m_sha1; }

private:
    bool start(quint16 port);
    bool makeCertificate();
    QString writeConfig(quint16 port) const;

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_md5;
    QString m_sha1;
};
