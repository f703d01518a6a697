/*
 * Builds WebDAV requests below a base URL and follows each reply to its end through the manager's
 * signals. A download is entered in a map from reply to bounded target; arriving data are checked
 * against the bound and coding, then written in blocks, and the finish either commits or drops the
 * target. Refusals are recorded as properties on the reply before it is aborted, so the handlers
 * that the abort runs, and later the caller, can read the reason. Connection settings must be
 * configured before the first request, since each request copies them from the members.
 */
#include "webdavclient.h"

#include "logcategories.h"
#include "transferdeadline.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslCertificate>

const QString WebdavClient::AuthenticationErrorText
        = QStringLiteral("WebDAV server requires authentication. Check WebDAV share settings!");

namespace {
// Names of dynamic properties: the verdict on a reply travels with it, so the static queries work
// without the client and after its map entry is gone.
const char* const kCallerOwned = "vnCallerOwned";
// A download refused by its bound or its coding: finished without error perhaps, but not received.
const char* const kRefused = "vnRefused";
const char* const kOversized = "vnOversized";
}

WebdavClient::WebdavClient(QObject* parent)
    : QNetworkAccessManager(parent)
{
    qRegisterMetaType<QNetworkReply*>();
    // Connected before anybody else: a receiver of finished() sees a download committed or cancelled.
    connect(this, &QNetworkAccessManager::finished, this, &WebdavClient::replyFinished, Qt::UniqueConnection);
    // These two slots must run directly, inside the emission: Qt reads the authenticator, and
    // whether the errors are ignored, as soon as the signal returns.
    connect(this, &QNetworkAccessManager::authenticationRequired, this, &WebdavClient::provideAuthenication);
    connect(this, &QNetworkAccessManager::sslErrors, this, &WebdavClient::acceptKnownCertificate);
}

WebdavClient::~WebdavClient()
{
    // The manager deletes its replies after this object's members are gone: none may reach them.
    for (QNetworkReply* reply : findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly))
        disconnect(reply, nullptr, this, nullptr);
}

void WebdavClient::configureConnection(int connectionType, const QString& host, const QString& rootPath,
                                       const QString& userName, const QString& password, int port,
                                       const QString& md5Digest, const QString& sha1Digest)
{
    // Kept for the comparison at the end, which leaves the path out: another root on the same
    // server keeps its connections and logins.
    const QUrl oldBase = m_baseUrl;
    const bool credentialsChanged = userName != m_userName || password != m_password;

    // Request paths bring their own leading slash, so the root gives up its last one: "/dav/" and
    // "/a.txt" join to "/dav/a.txt".
    m_rootPath = rootPath;
    if (m_rootPath.endsWith(QLatin1Char('/')))
        m_rootPath.chop(1);

    QUrl base;
    if (connectionType == HTTP)
        base.setScheme(QStringLiteral("http"));
    else if (connectionType == HTTPS)
        base.setScheme(QStringLiteral("https"));
    m_connectionType = connectionType;
    base.setHost(host, QUrl::DecodedMode);
    base.setPath(rootPath, QUrl::DecodedMode);
    const bool schemePort = (connectionType == HTTP && port == 80) || (connectionType == HTTPS && port == 443);
    if (port != 0 && !schemePort)
        base.setPort(port);
    m_baseUrl = base;

    // Held as raw bytes, the form in which QSslCertificate::digest() returns them.
    m_md5Digest = digestFromText(md5Digest);
    m_sha1Digest = digestFromText(sha1Digest);
    m_userName = userName;
    m_password = password;

    // Logins and connections of another server or user are not reused.
    if (credentialsChanged || oldBase.adjusted(QUrl::RemovePath) != m_baseUrl.adjusted(QUrl::RemovePath))
        clearAccessCache();
}

// Takes two characters, then two more after each colon, and stops at the first place without one.
// "AB:CD:EF" is read at positions 0, 3 and 6; "ABCD" gives only the byte 0xAB.
QByteArray WebdavClient::digestFromText(const QString& text)
{
    QString hex = text.left(2);
    int pos = 2;
    while (pos < text.size() && text.at(pos) == QLatin1Char(':')) {
        hex += text.mid(pos + 1, 2);
        pos += 3;
    }
    return QByteArray::fromHex(hex.toLatin1());
}

bool WebdavClient::refusedAsOversized(const QNetworkReply* reply)
{
    return reply && reply->property(kOversized).toBool();
}

QString WebdavClient::refusal(const QNetworkReply* reply)
{
    if (!reply)
        return QString();
    // The deadline comes first, as it is marked by the timer and not by refuse().
    if (TransferDeadline::passed(reply))
        return TransferDeadline::reason(reply);
    return reply->property(kRefused).toString();
}

bool WebdavClient::succeeded(const QNetworkReply* reply)
{
    return BoundedBody::successStatus(reply) && refusal(reply).isEmpty();
}

bool WebdavClient::loginRefused(const QNetworkReply* reply)
{
    // A reply cancelled after a second challenge has been reported as refused already.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A 401 with a cancellation is left out, so that provideAuthenication() and replyFinished() do
    // not both report the same refusal.
    return reply->error() == QNetworkReply::AuthenticationRequiredError
           || (status == 401 && reply->error() != QNetworkReply::OperationCanceledError);
}

QNetworkRequest WebdavClient::requestFor(const QString& path) const
{
    QUrl url = m_baseUrl;
    // Decoded mode takes the path literally: a file named "a%20b" keeps its percent sign instead
    // of becoming "a b".
    url.setPath(m_rootPath + path, QUrl::DecodedMode);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    BoundedBody::askUnencoded(&request);
    return request;
}

QNetworkReply* WebdavClient::getFile(const QString& path, QIODevice* target, quint64 offset, qint64 maxBytes)
{
    QNetworkRequest request = requestFor(path);
    // An open range: offset 500 sends "bytes=500-", everything from byte 500 to the end.
    if (offset != 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
    QNetworkReply* reply = get(request);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { replyReadyRead(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, reply](QNetworkReply::NetworkError code) { replyError(reply, code); });
    // A reply that its owner deletes unfinished takes its entry along.
    connect(reply, &QObject::destroyed, this, [this, reply] { m_downloadTargets.remove(reply); });
    // The entry marks the reply as a running download; handlers that find none leave the reply
    // alone.
    m_downloadTargets.insert(reply, BoundedBody(target, maxBytes));
    // The headers can already announce a length or coding that is refused, before any of the body
    // is written.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const auto it = m_downloadTargets.constFind(reply);
        if (it != m_downloadTargets.cend())
            refuseUnacceptable(reply);
    });
    // Without a bound there is no size to derive a deadline from, so only the idle time-out
    // applies.
    if (maxBytes > 0)
        TransferDeadline::arm(reply, maxBytes, m_transferTimeoutMs);
    return reply;
}

QNetworkReply* WebdavClient::sizeOf(const QString& path)
{
    QNetworkReply* reply = head(requestFor(path));
    TransferDeadline::arm(reply, TransferDeadline::SmallAnswerBytes, m_transferTimeoutMs);
    return reply;
}

QNetworkReply* WebdavClient::putFile(const QString& path, QIODevice* source)
{
    QNetworkReply* reply = put(requestFor(path), source);
    connect(reply, &QNetworkReply::uploadProgress, this, &WebdavClient::progressChanged);
    // The upload's size plus an allowance for the answer: 1 MiB gives 17 units of 64 KiB, so 17 s
    // on top of the idle time-out. A source of unknown or negative size counts as 0.
    TransferDeadline::arm(reply, (source ? qMax<qint64>(0, source->size()) : 0) + TransferDeadline::SmallAnswerBytes,
                          m_transferTimeoutMs);
    return reply;
}

QNetworkReply* WebdavClient::makeCollection(const QString& path)
{
    QNetworkReply* reply = sendCustomRequest(requestFor(path), "MKCOL");
    TransferDeadline::arm(reply, TransferDeadline::SmallAnswerBytes, m_transferTimeoutMs);
    return reply;
}

QNetworkReply* WebdavClient::listCollection(const QString& path, int depth)
{
    QMap<QString, QStringList> properties;
    properties.insert(QStringLiteral("DAV:"), { QStringLiteral("getlastmodified"), QStringLiteral("getcontentlength"),
                                                QStringLiteral("resourcetype") });
    return propfind(path, properties, depth);
}

QNetworkReply* WebdavClient::propfind(const QString& path, const QMap<QString, QStringList>& properties, int depth)
{
    return propfind(path, propfindBody(properties), depth);
}

QNetworkReply* WebdavClient::propfind(const QString& path, const QByteArray& body, int depth)
{
    QNetworkRequest request = requestFor(path);
    // Depth 2 stands for the whole tree; other values go out as the number itself.
    request.setRawHeader("Depth", depth == 2 ? QByteArray("infinity") : QByteArray::number(depth));
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    }
    return sendDavRequest(QStringLiteral("PROPFIND"), request, body);
}

QNetworkReply* WebdavClient::sendDavRequest(const QString& method, QNetworkRequest request, const QByteArray& body)
{
    // A time-out or Accept-Encoding header that the caller has set on the request is kept.
    if (request.transferTimeout() == 0)
        request.setTransferTimeout(m_transferTimeoutMs);
    if (!request.hasRawHeader("Accept-Encoding"))
        BoundedBody::askUnencoded(&request);
    // The reply reads the body from this buffer while sending, so it must live as long as the
    // reply. It becomes the reply's child once that exists, and is deleted with it.
    auto* buffer = new QBuffer;
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    QNetworkReply* reply = sendCustomRequest(request, method.toLatin1(), body.isEmpty() ? nullptr : buffer);
    buffer->setParent(reply);
    // Set before control returns to the event loop, so the deferred clean-up after the finish
    // finds it and leaves the reply to the caller.
    reply->setProperty(kCallerOwned, true);
    // Callers that bound a larger answer arm its deadline again.
    TransferDeadline::arm(reply, body.size() + TransferDeadline::SmallAnswerBytes, m_transferTimeoutMs);
    return reply;
}

QByteArray WebdavClient::propfindBody(const QMap<QString, QStringList>& properties)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\" ><D:prop>";
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        for (const QString& name : it.value()) {
            // DAV: names use the prefix declared on the root element, others declare their
            // namespace on the element itself. Names and namespaces are inserted as they stand, so
            // they must already be valid in XML.
            if (it.key() == QLatin1String("DAV:"))
                body += "<D:" + name.toUtf8() + "/>";
            else
                body += '<' + name.toUtf8() + " xmlns=\"" + it.key().toUtf8() + "\"/>";
        }
    }
    body += "</D:prop></D:propfind>";
    return body;
}

void WebdavClient::progressChanged(qint64 a, qint64 b)
{
    // The total is 0 or -1 when there is nothing to send or the size is unknown; the progress then
    // keeps its last value.
    if (b > 0) {
        m_progress = double(a) / double(b);
        qCDebug(vnCloud).nospace() << "Uploading " << a << "/" << b << ".  " << m_progress * 100 << " %";
    }
    if (a > 0)
        m_bytesTransferred = double(a);
    emit currentBytesTransferredChanged();
}

void WebdavClient::replyReadyRead(QNetworkReply* reply)
{
    // No entry means that the download was refused, cancelled or finished. The iterator is not
    // used after a refusal, because that removes the entry.
    const auto it = m_downloadTargets.find(reply);
    if (it == m_downloadTargets.end())
        return;
    // Checked on every arrival: the last data and the finish can follow one another directly.
    if (refuseUnacceptable(reply))
        return;
    // A failed write leaves the save-file unable to commit.
    if (reply->bytesAvailable() >= DownloadBlockBytes && it->target())
        it->writeAvailable(reply);
}

bool WebdavClient::refuseUnacceptable(QNetworkReply* reply)
{
    const auto it = m_downloadTargets.constFind(reply);
    if (it == m_downloadTargets.cend())
        return false;
    // Checked for every download, even one without a bound.
    const QByteArray coding = BoundedBody::contentCoding(reply);
    if (!coding.isEmpty()) {
        refuse(reply, QStringLiteral("the answer came encoded (%1), which no bound can count")
                              .arg(QString::fromLatin1(coding.left(32))));
        return true;
    }
    if (!it->exceedsBound(reply))
        return false;
    // Set before refuse(), whose abort runs the finish handlers at once. It tells a too large
    // answer from an encoded one, since both leave a reason.
    reply->setProperty(kOversized, true);
    // The text is complete before refuse() starts, which matters because the entry behind the
    // iterator is gone when it returns.
    refuse(reply, QStringLiteral("the answer is larger than %1 bytes").arg(it->maxBytes()));
    return true;
}

void WebdavClient::refuse(QNetworkReply* reply, const QString& reason)
{
    qCWarning(vnCloud).noquote() << "Refusing" << reply->url().path() << ":" << reason;
    // Recorded before the abort: replyFinished() runs inside it, and must see the reason to treat
    // the download as not received.
    reply->setProperty(kRefused, reason);
    if (!reply->isFinished()) {
        // The abort raises OperationCanceledError, on which replyError() removes the entry and
        // deletes the target.
        reply->abort();
        return;
    }
    // Finished already: the target is dropped here, as a cancellation would drop it.
    m_downloadTargets.take(reply).discard();
}

void WebdavClient::replyFinished(QNetworkReply* reply)
{
    m_bytesTransferred = 0;
    emit currentBytesTransferredChanged();

    m_lastError = reply->error();
    if (m_lastError != QNetworkReply::NoError)
        qCDebug(vnCloud).noquote() << "Reply error: " + reply->errorString();
    // The rest of the download is handled here alone, from the data still waiting in the reply.
    disconnect(reply, &QNetworkReply::readyRead, this, nullptr);
    disconnect(reply, &QNetworkReply::errorOccurred, this, nullptr);

    // A last check for answers that no earlier signal caught; skipped when a reason is recorded,
    // so that it is neither replaced nor logged twice.
    if (reply->property(kRefused).toString().isEmpty())
        refuseUnacceptable(reply);
    // A cancelled download has no entry any more, as replyError() took it.
    if (m_downloadTargets.contains(reply)) {
        BoundedBody download = m_downloadTargets.take(reply);
        // Null for a target that is not a save-file: it is finished the same way, only without the
        // log lines.
        auto* file = qobject_cast<QSaveFile*>(download.target());
        // Only a success status brings the file's content (a redirection carries another body).
        const bool received = succeeded(reply);
        if (download.finish(reply, received) && file)
            qCDebug(vnCloud).noquote() << " Successfully comitted file: " + file->fileName();
        else if (file && received)
            qCWarning(vnCloud).noquote() << " Error comitting file: " + file->fileName() << file->errorString();
    }
    // Qt fails a login refused without a second challenge with its own text; callers know this one.
    if (loginRefused(reply))
        emit errorChanged(AuthenticationErrorText);
    // After every receiver of finished() has seen the reply.
    QMetaObject::invokeMethod(
            this, [this, alive = QPointer<QNetworkReply>(reply)] {
                if (alive)
                    replyDeleteLater(alive);
            },
            Qt::QueuedConnection);
}

void WebdavClient::replyDeleteLater(QNetworkReply* reply)
{
    if (reply && !isCallerOwned(reply))
        reply->deleteLater();
}

bool WebdavClient::isCallerOwned(const QNetworkReply* reply)
{
    return reply->property(kCallerOwned).toBool();
}

void WebdavClient::replyError(QNetworkReply* reply, QNetworkReply::NetworkError code)
{
    // A refused login is reported once the reply has finished.
    if (code == QNetworkReply::AuthenticationRequiredError)
        return;
    // Failures other than a cancellation keep their entry, which replyFinished() then closes as
    // not received.
    if (code != QNetworkReply::OperationCanceledError) {
        emit errorChanged(reply->errorString());
        return;
    }
    // A cancelled download's data are discarded with its save-file.
    delete m_downloadTargets.take(reply).target();
}

void WebdavClient::provideAuthenication(QNetworkReply* reply, QAuthenticator* authenticator)
{
    if (reply && reply == m_lastChallengedReply) {
        // Asked again for the same request: the server refused these credentials.
        m_lastChallengedReply = nullptr;
        reply->abort();
        emit errorChanged(AuthenticationErrorText);
        reply->deleteLater();
        return;
    }
    // The first challenge of a reply is answered with the configured login, and the reply is
    // remembered to recognise a second one. The guarded pointer turns null when the reply is
    // deleted, so a new reply at the same address is not mistaken for it.
    m_lastChallengedReply = reply;
    authenticator->setUser(m_userName);
    authenticator->setPassword(m_password);
}

void WebdavClient::acceptKnownCertificate(QNetworkReply* reply, QList<QSslError> errors)
{
    // The certificate is taken from the first error; an empty list gives a null certificate and
    // ends in the refusal below.
    const QSslCertificate certificate = errors.isEmpty() ? QSslCertificate() : errors.first().certificate();
    // Both digests have to match, and an empty configured MD5 digest rules out any match.
    if (!certificate.isNull() && !m_md5Digest.isEmpty()
        && certificate.digest(QCryptographicHash::Md5) == m_md5Digest
        && certificate.digest(QCryptographicHash::Sha1) == m_sha1Digest) {
        reply->ignoreSslErrors();
        return;
    }
    qCWarning(vnCloud).noquote() << "Refusing the certificate of" << reply->url().host()
                                 << (errors.isEmpty() ? QString() : errors.first().errorString());
    // Receivers get the errors before the abort finishes the reply.
    emit checkSslCertifcate(errors);
    reply->abort();
}
