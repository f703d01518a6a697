#include "filedownloader.h"

#include "logcategories.h"

#include <QMetaEnum>
#include <QNetworkRequest>
#include <QSaveFile>

FileDownloader::FileDownloader()
    : QObject(nullptr)
{
    connect(&m_manager, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
}

FileDownloader::FileDownloader(QUrl source, QUrl target)
    : FileDownloader()
{
    m_source = source;
    m_target = target;
}

FileDownloader::~FileDownloader() = default;

bool FileDownloader::fetch(const QUrl& source, const QUrl& target)
{
    FileDownloader downloader(source, target);
    return downloader.download();
}

bool FileDownloader::download(QUrl source, QUrl target)
{
    m_source = source;
    m_target = target;
    return download();
}

bool FileDownloader::download()
{
    // The local loop lets the caller's other events run; one of them may call again.
    if (m_loop.isRunning()) {
        qCWarning(vnUpdate).noquote() << "A download is already running; not fetching" << m_source.toString();
        return false;
    }
    const QString path = m_target.path(QUrl::FullyDecoded);
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        qCWarning(vnUpdate).noquote() << "Cannot write downloaded file" << path << ":" << file.errorString();
        return false;
    }
    m_reply = nullptr;
    m_writeFailed = false;

    QNetworkRequest request(m_source);
    request.setTransferTimeout(TransferTimeoutMs);
    QNetworkReply* reply = m_manager.get(request);
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, reply](QNetworkReply::NetworkError err) { networkError(reply, err); });
    connect(reply, &QNetworkReply::errorOccurred, this, &FileDownloader::error);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, &file] { writeAvailable(reply, &file); });
    if (!reply->isFinished())
        m_loop.exec();
    disconnect(reply, &QNetworkReply::readyRead, this, nullptr);
    // The loop also ends when the application exits (and a loop started after that returns at
    // once): a transfer counts only when its reply has finished.
    const bool ended = reply->isFinished();
    if (!ended) {
        qCWarning(vnUpdate).noquote() << "Download of" << m_source.toString()
                                      << "interrupted before it ended; the target stays as it was";
        reply->abort();
    } else {
        writeAvailable(reply, &file);
    }
    const bool received = ended && reply->error() == QNetworkReply::NoError && !m_writeFailed && succeeded(reply);
    // Finished replies go with the next turn of the event loop.
    reply->deleteLater();
    m_reply = nullptr;
    if (!received) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(vnUpdate).noquote() << "Cannot write downloaded file" << path << ":" << file.errorString();
        return false;
    }
    qCDebug(vnUpdate).noquote() << "Downloaded file to: " << path;
    emit finished();
    return true;
}

bool FileDownloader::succeeded(QNetworkReply* reply) const
{
    // Redirects are not followed: anything but a success status is no file.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 || (status >= 200 && status <= 299))
        return true;
    qCWarning(vnUpdate).noquote() << "Download of" << m_source.toString() << "answered with status" << status;
    return false;
}

void FileDownloader::writeAvailable(QNetworkReply* reply, QSaveFile* file)
{
    if (m_writeFailed)
        return;
    const QByteArray bytes = reply->readAll();
    if (bytes.isEmpty() || file->write(bytes) == bytes.size())
        return;
    m_writeFailed = true;
    qCWarning(vnUpdate).noquote() << "Cannot write downloaded file" << file->fileName() << ":" << file->errorString();
    reply->abort();
}

void FileDownloader::fileDownloaded(QNetworkReply* pReply)
{
    m_reply = pReply;
    m_loop.quit();
}

void FileDownloader::networkError(QNetworkReply* reply, QNetworkReply::NetworkError err)
{
    qCWarning(vnUpdate).noquote() << "Error happened downloading a file: " << reply->url().toString()
                                  << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(err);
}
