#pragma once
// Fetches one file over HTTP into a local file without waiting for it: ended() tells how it went.
// The file is replaced only by a whole, successfully received body no larger than the bound; on any
// failure it stays as it was and nothing of the transfer is left behind.
#include "boundedbody.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QSaveFile;

class FileDownloader : public QObject
{
    Q_OBJECT
public:
    // A transfer that brings no data for this long is aborted.
    static constexpr int TransferTimeoutMs = 60000;

    explicit FileDownloader(QObject* parent = nullptr);
    FileDownloader(QUrl source, QUrl target, QObject* parent = nullptr);
    ~FileDownloader() override;

    // A body larger than this is refused while it comes (0: no bound); the bound also sets the
    // transfer's overall deadline (TransferDeadline). An encoded body is refused.
    void setMaxBytes(qint64 maxBytes) { m_maxBytes = maxBytes; }
    // How long a transfer may move no data; TransferTimeoutMs unless set.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    qint64 maxBytes() const { return m_maxBytes; }

    // Stores both, then starts the download.
    bool download(QUrl source, QUrl target);
    // Starts downloading the stored source into the stored target (its decoded path). False (and no
    // ended()) when it cannot start: one runs already or the target cannot be written. Otherwise
    // ended() follows: true only when the server answered with a success status and the whole body
    // was written and committed.
    bool download();
    bool isRunning() const { return m_reply != nullptr; }

    // One download bounded by maxBytes with a downloader of its own, a child of context (gone with
    // it, and then no call of done); done(true) when the whole file is in place (the form handed to
    // the firmware updater).
    static void fetch(const QUrl& source, const QUrl& target, qint64 maxBytes, QObject* context,
                      std::function<void(bool)> done);

    QUrl source() const { return m_source; }
    QUrl target() const { return m_target; }

signals:
    void error(QNetworkReply::NetworkError);
    // After ended(true).
    void finished();
    void ended(bool received);

private:
    void replyFinished();
    void readAvailable();
    // Ends the transfer: drops what was written, unless received and committed.
    void end(bool received);
    // False (logged) when the server answered with other than a success status.
    bool succeeded(QNetworkReply* reply) const;
    void networkError(QNetworkReply* reply, QNetworkReply::NetworkError err);

    QUrl m_source;
    QUrl m_target;
    qint64 m_maxBytes = 0;
    int m_transferTimeoutMs = TransferTimeoutMs;
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    BoundedBody m_body;
    bool m_refused = false;
};
