#pragma once
// Talks to one WebDAV server: GET into a save-file, HEAD, PUT, MKCOL and PROPFIND below a root path,
// with the configured login and an accepted self-signed certificate given by its digests. Every
// request asks for its answer unencoded, and every transfer has an overall deadline besides its
// idle time-out (TransferDeadline).
#include "boundedbody.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>

class QAuthenticator;
class QIODevice;
class QNetworkRequest;

class WebdavClient : public QNetworkAccessManager
{
    Q_OBJECT
public:
    enum ConnectionType { HTTP = 1, HTTPS = 2 };
    // A request that moves no data for this long ends with an error.
    static constexpr int TransferTimeoutMs = 30000;
    // Download data are written to their target in blocks of at least this size.
    static constexpr qint64 DownloadBlockBytes = 256000;
    static const QString AuthenticationErrorText;

    explicit WebdavClient(QObject* parent = nullptr);
    ~WebdavClient() override;

    // Port 0, and the scheme's own port (80 for HTTP, 443 for HTTPS), leave the port out of the URL.
    // The digests are colon-separated hexadecimal pairs ("AB:CD:EF"); empty accepts no certificate
    // that does not verify.
    void configureConnection(int connectionType, const QString& host, const QString& rootPath,
                             const QString& userName, const QString& password, int port,
                             const QString& md5Digest, const QString& sha1Digest);

    // Paths begin with "/" and are relative to the root path; every character is literal.
    // The target is an opened QSaveFile: committed when the download succeeds, otherwise left as
    // it was. The caller owns it, except when the request is cancelled (a refused login or
    // certificate, a passed bound): the client then deletes it, so callers hold it through a
    // QPointer. With maxBytes above 0 a larger answer is refused: the reply is aborted as soon as
    // its announced or received length passes the bound, and nothing of it is written; the bound
    // also sets the transfer's deadline. An answer with a content coding is refused the same way.
    QNetworkReply* getFile(const QString& path, QIODevice* target, quint64 offset = 0, qint64 maxBytes = 0);
    // A HEAD request: its Content-Length is the file's size, when the server tells it.
    QNetworkReply* sizeOf(const QString& path);
    QNetworkReply* putFile(const QString& path, QIODevice* source);
    QNetworkReply* makeCollection(const QString& path);
    // Replies of PROPFIND and other requests with a body belong to the caller; the client deletes
    // every other reply once the receivers of finished(QNetworkReply*) have seen it.
    QNetworkReply* listCollection(const QString& path, int depth = 1);
    QNetworkReply* propfind(const QString& path, const QMap<QString, QStringList>& properties, int depth);
    QNetworkReply* propfind(const QString& path, const QByteArray& body, int depth);
    QNetworkReply* sendDavRequest(const QString& method, QNetworkRequest request, const QByteArray& body);

    // The body of a PROPFIND asking for the given properties by namespace.
    static QByteArray propfindBody(const QMap<QString, QStringList>& properties);
    // No error, a success status and not refused by a bound: the request did what it asked.
    static bool succeeded(const QNetworkReply* reply);
    // Refused as it passed the bound of its getFile().
    static bool refusedAsOversized(const QNetworkReply* reply);
    // Why the client refused or ended the transfer (its bound, its coding, its deadline); empty
    // when it did not.
    static QString refusal(const QNetworkReply* reply);
    // Qt's own failure of a refused login (or a 401 that comes without a second challenge).
    static bool loginRefused(const QNetworkReply* reply);
    // "AB:CD:EF" as the bytes 0xAB 0xCD 0xEF.
    static QByteArray digestFromText(const QString& text);

    QString rootPath() const { return m_rootPath; }
    QUrl baseUrl() const { return m_baseUrl; }
    QNetworkRequest requestFor(const QString& path) const;
    int lastError() const { return m_lastError; }
    // How long a request may move no data before it ends with an error; TransferTimeoutMs unless set.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    int transferTimeout() const { return m_transferTimeoutMs; }
    double progress() const { return m_progress; }

Q_SIGNALS:
    void checkSslCertifcate(QList<QSslError> errors);
    void errorChanged(QString error);
    void currentBytesTransferredChanged();

public Q_SLOTS:
    void progressChanged(qint64 a, qint64 b);
    double getCurrentBytesTransferred() { return m_bytesTransferred; }
    void replyFinished(QNetworkReply* reply);
    void replyDeleteLater(QNetworkReply* reply);
    void provideAuthenication(QNetworkReply* reply, QAuthenticator* authenticator);
    // Goes on despite certificate errors only for the certificate whose digests were configured.
    void acceptKnownCertificate(QNetworkReply* reply, QList<QSslError> errors);

private:
    // Bodies of PROPFIND and other DAV requests are children of their reply, which its caller owns.
    static bool isCallerOwned(const QNetworkReply* reply);
    void replyReadyRead(QNetworkReply* reply);
    void replyError(QNetworkReply* reply, QNetworkReply::NetworkError code);
    // Aborts a download whose answer is encoded or passes its bound (true then); its target is
    // discarded with the cancellation.
    bool refuseUnacceptable(QNetworkReply* reply);
    void refuse(QNetworkReply* reply, const QString& reason);

    QMap<QNetworkReply*, BoundedBody> m_downloadTargets;
    QString m_rootPath;
    QString m_userName;
    QString m_password;
    QUrl m_baseUrl;
    int m_connectionType = HTTP;
    QPointer<QNetworkReply> m_lastChallengedReply;
    QByteArray m_md5Digest;
    QByteArray m_sha1Digest;
    double m_bytesTransferred = 0;
    double m_progress = 0;
    int m_transferTimeoutMs = TransferTimeoutMs;
    int m_lastError = QNetworkReply::NoError;
};
