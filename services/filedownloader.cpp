/*
 * Streams an HTTP answer into a QSaveFile, so the target changes only at the commit. download()
 * opens the file and starts the request; readAvailable() then moves each arriving piece through
 * m_body, which writes to m_file, and aborts the reply when it must refuse it. Whatever the
 * outcome, the reply's finished signal leads through replyFinished() to end(), which commits or
 * drops the file and clears m_reply. A non-null m_reply marks a running transfer and bars a second
 * one, and m_refused keeps a refused one from counting as received.
 */
#include "filedownloader.h"

#include "logcategories.h"
#include "transferdeadline.h"

#include <QMetaEnum>
#include <QNetworkRequest>
#include <QSaveFile>

FileDownloader::FileDownloader(QObject* parent)
    : QObject(parent)
{
}

FileDownloader::FileDownloader(QUrl source, QUrl target, QObject* parent)
    : FileDownloader(parent)
{
    m_source = source;
    m_target = target;
}

FileDownloader::~FileDownloader()
{
    // A transfer still running leaves the target as it was; its save-file drops what came.
    if (m_reply) {
        // abort() emits finished at once; without the disconnect, replyFinished() would run and
        // emit ended() from a half-destroyed object.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        qCWarning(vnUpdate).noquote() << "Download of" << m_source.toString()
                                      << "interrupted before it ended; the target stays as it was";
    }
    m_body.discard();
}

void FileDownloader::fetch(const QUrl& source, const QUrl& target, qint64 maxBytes, QObject* context,
                           std::function<void(bool)> done)
{
    auto* downloader = new FileDownloader(source, target, context);
    downloader->setMaxBytes(maxBytes);
    // deleteLater() and not delete, since end() still emits finished() on the downloader after
    // ended().
    connect(downloader, &FileDownloader::ended, downloader, [downloader, done](bool received) {
        downloader->deleteLater();
        done(received);
    });
    // A false return brings no ended(), so it is emitted here, or done would never be called.
    if (!downloader->download()) {
        // Told on the next turn, as a download that ended at once.
        QMetaObject::invokeMethod(downloader, [downloader] { emit downloader->ended(false); }, Qt::QueuedConnection);
    }
}

bool FileDownloader::download(QUrl source, QUrl target)
{
    if (isRunning()) {
        qCWarning(vnUpdate).noquote() << "A download is already running; not fetching" << source.toString();
        return false;
    }
    m_source = source;
    m_target = target;
    return download();
}

bool FileDownloader::download()
{
    if (isRunning()) {
        qCWarning(vnUpdate).noquote() << "A download is already running; not fetching" << m_source.toString();
        return false;
    }
    const QString path = m_target.path(QUrl::FullyDecoded);
    auto file = std::make_unique<QSaveFile>(path);
    if (path.isEmpty() || !file->open(QIODevice::WriteOnly)) {
        qCWarning(vnUpdate).noquote() << "Cannot write downloaded file" << path << ":" << file->errorString();
        return false;
    }
    m_file = std::move(file);
    m_body = BoundedBody(m_file.get(), m_maxBytes);
    m_refused = false;

    QNetworkRequest request(m_source);
    request.setTransferTimeout(m_transferTimeoutMs);
    BoundedBody::askUnencoded(&request);
    QNetworkReply* reply = m_manager.get(request);
    m_reply = reply;
    if (m_maxBytes > 0)
        TransferDeadline::arm(reply, m_maxBytes, m_transferTimeoutMs);
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, reply](QNetworkReply::NetworkError err) { networkError(reply, err); });
    connect(reply, &QNetworkReply::errorOccurred, this, &FileDownloader::error);
    // The headers come before the body, so an encoded answer can be refused before its bytes are
    // stored.
    connect(reply, &QNetworkReply::metaDataChanged, this, &FileDownloader::readAvailable);
    connect(reply, &QNetworkReply::readyRead, this, &FileDownloader::readAvailable);
    connect(reply, &QNetworkReply::finished, this, &FileDownloader::replyFinished);
    return true;
}

void FileDownloader::readAvailable()
{
    if (!m_reply || m_refused)
        return;
    const QByteArray coding = BoundedBody::contentCoding(m_reply);
    if (!coding.isEmpty() || m_body.exceedsBound(m_reply)) {
        qCWarning(vnUpdate).noquote() << "Refusing" << m_source.toString() << ":"
                                      << (coding.isEmpty() ? QStringLiteral("the answer is larger than %1 bytes").arg(m_maxBytes)
                                                           : QStringLiteral("the answer came encoded (%1), which no bound can count")
                                                                     .arg(QString::fromLatin1(coding.left(32))));
        // Set before abort(), which emits finished synchronously: replyFinished() runs inside that
        // call and must already see the refusal. m_reply and m_file can be gone when abort()
        // returns.
        m_refused = true;
        m_reply->abort();
        return;
    }
    if (m_body.writeAvailable(m_reply))
        return;
    // Logged before abort(), because end() may free m_file within it.
    qCWarning(vnUpdate).noquote() << "Cannot write downloaded file" << m_file->fileName() << ":" << m_file->errorString();
    m_refused = true;
    m_reply->abort();
}

void FileDownloader::replyFinished()
{
    // Takes what arrived since the last readyRead before the result is judged; a bound broken by
    // this last piece still sets m_refused.
    readAvailable();
    end(!m_refused && succeeded(m_reply));
}

void FileDownloader::end(bool received)
{
    QNetworkReply* reply = m_reply;
    const bool committed = m_body.finish(reply, received);
    if (received && !committed)
        qCWarning(vnUpdate).noquote() << "Cannot write downloaded file" << m_file->fileName() << ":" << m_file->errorString();
    // m_body writes to m_file, so it lets go before the file is destroyed. An uncommitted
    // QSaveFile leaves the target untouched.
    m_body = BoundedBody();
    m_file.reset();
    m_reply = nullptr;
    // Finished replies go with the next turn of the event loop.
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    if (committed)
        qCDebug(vnUpdate).noquote() << "Downloaded file to: " << m_target.path(QUrl::FullyDecoded);
    // m_reply is null by now, so a slot on ended() may start the next download directly.
    emit ended(committed);
    if (committed)
        emit finished();
}

bool FileDownloader::succeeded(QNetworkReply* reply) const
{
    // Redirects are not followed: anything but a success status is no file.
    if (TransferDeadline::passed(reply)) {
        qCWarning(vnUpdate).noquote() << "Download of" << m_source.toString() << "ended:" << TransferDeadline::reason(reply);
        return false;
    }
    // networkError() has already logged the reason, so this returns without a message.
    if (reply->error() != QNetworkReply::NoError)
        return false;
    if (BoundedBody::successStatus(reply))
        return true;
    qCWarning(vnUpdate).noquote() << "Download of" << m_source.toString() << "answered with status"
                                  << BoundedBody::status(reply);
    return false;
}

void FileDownloader::networkError(QNetworkReply* reply, QNetworkReply::NetworkError err)
{
    qCWarning(vnUpdate).noquote() << "Error happened downloading a file: " << reply->url().toString()
                                  << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(err);
}
