#pragma once
// One synchronisation of the session with the WebDAV store, category by category (kits, sensor
// records, measurements): makes sure of the remote folders, fetches the store's metadata into the
// incoming staging folder, queues the store's and the local objects as sync items and works the
// queue; each category's objects are reloaded once its items are done, and an item that moved data
// counts as in step only once that reload lists what it brought.
#include "cloudsyncsource.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

class CloudSyncObject;
class Helper;
class NotificationHub;
class QNetworkReply;
class WebdavClient;
class WebdavDirParser;

class CloudSyncRun : public QObject
{
    Q_OBJECT
public:
    // The source's objects are synchronised; failures of a run are told to the notifications (both
    // may be missing). Lives in the thread of the client and the parser.
    CloudSyncRun(WebdavClient* client, WebdavDirParser* parser, CloudSyncSource* source, Helper& helper,
                 NotificationHub* notifications, QObject* parent = nullptr);
    ~CloudSyncRun() override;

    // Starts a run unless one is under way.
    void start();
    // Replies the run waits for are no longer awaited.
    void forgetPendingReplies();

    bool isActive() const;
    int state() const { return m_state; }
    int category() const { return m_category; }
    int queueSize() const { return int(m_queue.size()); }
    // The screens' text of the state, with the count of items left.
    QString stateText() const;
    QString categoryFolder() const;
    // "/" + session + "/" + category folder + "/"
    QString remoteCategoryPath() const;
    // The incoming staging folder + category folder + "/"
    QString incomingCategoryPath() const;
    // The session's folder of the category's stored objects.
    QString localCategoryPath() const;
    // The size the category's listing announced for that file; -1 when it did not list it or left
    // its size out.
    qint64 announcedSize(const QString& name) const;

Q_SIGNALS:
    void stateChanged();
    void categoryChanged();
    // Back to idle after a run.
    void finished();
    // An item left the queue: its CloudSyncObject::transfer() when it is in step now, else FAILED,
    // with the item's name for the user and, for FAILED, why it failed or was skipped.
    void itemFinished(int outcome, const QString& name, const QString& reason);
    // The run stops without having finished, for the reason given; finished() follows.
    void failed(const QString& reason);

private:
    void transition(int state);
    void enterState(int state);
    void prepare();
    void fail(const QString& reason);
    void list(const QString& path);
    void makeFolder(const QString& path);
    void listingFinished();
    void clientFailed(const QString& error);
    void replyFinished(QNetworkReply* reply);
    void downloadNextMeta();
    void queueRemoteItems();
    void requestLocalItems(int attempt = 0);
    void queueLocalItems(CloudSyncSource::Items items);
    void enqueue(std::unique_ptr<CloudSyncObject> item);
    void clearQueue();
    void workQueue();
    // Reloads the category's objects, tells the items held back, then goes on.
    void nextCategory();
    void tellEnded(const CloudSyncSource::Listed& listed);
    void advanceCategory();
    void setCategory(int category);

    WebdavClient* m_client = nullptr;
    WebdavDirParser* m_parser = nullptr;
    CloudSyncSource* m_source = nullptr;
    Helper& m_helper;
    NotificationHub* m_notifications = nullptr;
    // By id; an item that leaves it goes with deleteLater(), as it may be the one calling back.
    std::map<quint64, std::unique_ptr<CloudSyncObject>> m_queue;
    // The items started and still queued: only they wait for replies, each handed to them alone.
    std::vector<QPointer<CloudSyncObject>> m_started;
    // In name order, so that runs repeat.
    std::set<QString> m_remoteMetaNames;
    QHash<QString, qint64> m_remoteSizes;
    // Items of this category that moved data, told once its objects are read again.
    struct Ended
    {
        quint64 id = 0;
        int transfer = 0;
        QString name;
        // Its local object's files were replaced by the store copy.
        bool replacedListed = false;
    };
    std::vector<Ended> m_ended;
    bool m_reloading = false;
    // Ids whose store metadata could not be fetched: their local objects are not uploaded.
    QSet<quint64> m_unknownRemoteIds;
    QPointer<QNetworkReply> m_pendingMetaReply;
    QString m_pendingMetaName;
    QPointer<QNetworkReply> m_pendingFolderReply;
    int m_state = 0;
    int m_category = 0;
    int m_folderAttempts = 0;
    bool m_listingFailed = false;
    bool m_working = false;
    bool m_workAgain = false;
    // Answers of an older run's snapshots are dropped.
    quint64 m_run = 0;
};
