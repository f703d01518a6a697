#pragma once
// Lists one folder of the WebDAV store: a PROPFIND of depth 1 read into entries, directories first
// and in natural name order, without the listed folder itself.
#include "webdaventry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>

class QNetworkReply;
class WebdavClient;

class WebdavDirParser : public QObject
{
    Q_OBJECT
public:
    // A listing answer above this size is refused: the reply is aborted when it passes the bound.
    static constexpr qint64 MaxListingBytes = 32 * 1024 * 1024;

    explicit WebdavDirParser(QObject* parent = nullptr);
    ~WebdavDirParser() override;

    // Lists the folder (relative to the client's root path, ending with "/"); false, and nothing
    // sent, while a listing runs or for an unusable client or path. finished() follows in every case;
    // errorChanged() before it unless the store answered with a multistatus document (207) that
    // parsed, so a cancelled or timed-out listing is never an empty folder.
    bool startListing(WebdavClient* webdav, const QString& path);
    // The result of the last listing; empty after a failed one.
    QList<WebdavEntry> entries() const { return m_entries; }
    bool isBusy() const { return m_busy; }

    // A multistatus answer read into sorted entries: the listed folder (root path + listing path)
    // is left out, and the first rootLength characters are cut from every path. Anything that is
    // not a multistatus document gives no entries, and parsed false.
    static QList<WebdavEntry> parseMultistatus(const QByteArray& body, const QString& listedFolder, int rootLength,
                                               bool* parsed = nullptr);
    // A getlastmodified text with its "dt" attribute; invalid when unreadable.
    static QDateTime parseDate(const QString& text, const QString& attribute);

Q_SIGNALS:
    void finished();
    void errorChanged(QString error);

public Q_SLOTS:
    void abort();
    void replyDeleteLater(QNetworkReply* reply);

private:
    void limitBody(QNetworkReply* reply, qint64 received, qint64 total);
    void refuseEncoded(QNetworkReply* reply);
    void replyFinished(QNetworkReply* reply);
    // Reads a finished reply into the entries; the reason when it is no complete listing.
    QString readAnswer(QNetworkReply* reply);
    void queueDisposal(QNetworkReply* reply);
    void dispose(const QPointer<QNetworkReply>& reply);

    QRecursiveMutex m_mutex;
    QPointer<WebdavClient> m_client;
    QPointer<QNetworkReply> m_pendingReply;
    QList<WebdavEntry> m_entries;
    QString m_listingPath;
    bool m_busy = false;
    bool m_aborted = false;
    bool m_bodyTooLarge = false;
    // finished() is due once per started listing.
    bool m_finishOwed = false;
};
