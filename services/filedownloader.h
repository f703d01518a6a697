#pragma once
// Fetches one file over HTTP into a local file and returns once the transfer has ended; the file is
// replaced only by a whole, successfully received body.
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

class QSaveFile;

class FileDownloader : public QObject
{
    Q_OBJECT
public:
    // A transfer that brings no data for this long is aborted.
    static constexpr int TransferTimeoutMs = 60000;

    FileDownloader();
    FileDownloader(QUrl source, QUrl target);
    ~FileDownloader() override;

    // Stores both, then downloads.
    bool download(QUrl source, QUrl target);
    // Downloads the stored source into the stored target (its decoded path). True only when the
    // server answered with a success status and the whole body was written and committed; on any
    // failure the target is left as it was.
    bool download();

    // One download with a downloader of its own (the form handed to the firmware updater).
    static bool fetch(const QUrl& source, const QUrl& target);

    QUrl source() const { return m_source; }
    QUrl target() const { return m_target; }

signals:
    void error(QNetworkReply::NetworkError);
    void finished();

private slots:
    void fileDownloaded(QNetworkReply* pReply);

private:
    // False (logged) when the server answered with other than a success status.
    bool succeeded(QNetworkReply* reply) const;
    void networkError(QNetworkReply* reply, QNetworkReply::NetworkError err);
    // Appends what has arrived to the file; aborts the reply when it cannot be written.
    void writeAvailable(QNetworkReply* reply, QSaveFile* file);

    QUrl m_source;
    QUrl m_target;
    QEventLoop m_loop;
    QNetworkAccessManager m_manager;
    QNetworkReply* m_reply = nullptr;
    bool m_writeFailed = false;
};
