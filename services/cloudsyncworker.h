#pragma once
// The part of the cloud sync that runs in its own thread: holds the WebDAV client and the store's
// settings, asks whether the store's host answers and, when it does and the sync is enabled, runs a
// synchronisation of the session's objects with the store when asked to.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CloudSyncRun;
class CloudSyncSource;
class Helper;
class NotificationHub;
class QThread;
class ReachabilityProbe;
class WebdavClient;
class WebdavDirParser;

class CloudSyncWorker : public QObject
{
    Q_OBJECT
public:
    enum SyncCategory { Devices = 0, Kits = 1, Data = 2 };
    Q_ENUM(SyncCategory)
    enum SyncState {
        CLOUD_IDLE = 0,
        CLOUD_ASSURE_SESSION_DIR = 1,
        CLOUD_CREATE_SESSION_DIR = 3,
        CLOUD_SESSION_DIR_EXISTS = 4,
        SYNCRONIZE_ITEMS_ASSURE_DIRECTORY = 5,
        CLOUD_CREATE_CATEGORY_REMOTE = 6,
        CLOUD_LIST_CATEGORY_REMOTE = 7,
        CLOUD_DOWNLOAD_META = 8,
        CLOUD_MERGE_META = 9,
        CLOUD_SYNCING = 10,
        CLOUD_CREDENTIALS_WRONG = 11
    };
    Q_ENUM(SyncState)

    static constexpr int PingIntervalMs = 5000;
    // How often a missing remote folder is created before the run gives up.
    static constexpr int FolderAttempts = 2;
    static const QString RootPath;

    // The source's objects are synchronised (none without one); settings and paths are read through
    // the helper; a stopped run is told to the notifications, when given.
    CloudSyncWorker(CloudSyncSource* source, Helper& helper, NotificationHub* notifications = nullptr,
                    QObject* parent = nullptr);
    ~CloudSyncWorker() override;

    // Names the thread, has its start reach init() and moves the worker there; the caller starts it.
    void registerWorkerThread(QThread* thread, const QString& name);
    QThread* workerThread() const { return m_thread; }

    bool isOnline() const { return m_online; }
    int state() const;
    int category() const;
    int queueSize() const;
    QString getStateString() const;
    QString categoryName() const { return categoryName(category()); }
    WebdavClient* client() const { return m_client.get(); }

    // The screens' name of a category, translated.
    static QString categoryName(int category);
    // The category's folder in the session, in the store and in the staging folders; empty for
    // no category.
    static QString categoryFolder(int category);
    static QString stateName(int state);
    // The screens' text of a state; count is the number the download and syncing texts end with.
    static QString stateText(int state, int count = 0);
    // Empties and creates again the incoming and outgoing staging folders with their "Data/".
    static void resetStagingFolders(Helper& helper);
    // The arguments of one ping of host on this platform.
    static QStringList pingArguments(const QString& host);

Q_SIGNALS:
    void measurementsFromCloudJSONChanged();
    void onlineChanged();
    void progressChanged();
    void stateStringChanged();
    void indexDownloadComplete();
    void syncComplete();
    void categoryChanged();
    // The same changes with their new values, for readers in other threads.
    void onlineValueChanged(bool online);
    void progressValueChanged(double progress);
    void stateTextChanged(QString text);
    void categoryNameChanged(QString name);
    // An item left the queue: its CloudSyncObject::transfer() when it is in step now, else FAILED
    // with its name and reason (CloudSyncRun::itemFinished).
    void itemFinished(int outcome, QString name, QString reason);
    // The run stops without having finished, for the reason given; syncComplete follows.
    void runFailed(QString reason);

public Q_SLOTS:
    void setEnabled(bool enabled);
    void init();
    double getProgress();
    void onlineStateChanged(bool isOnline);
    void checkStart();
    void autoSync();
    void setupDavConnection();
    void checkConnectivity();

private:
    void announceState();

    CloudSyncSource* m_source = nullptr;
    Helper& m_helper;
    NotificationHub* m_notifications = nullptr;
    // Made by init(), in the worker's thread.
    std::unique_ptr<WebdavClient> m_client;
    std::unique_ptr<WebdavDirParser> m_parser;
    std::unique_ptr<CloudSyncRun> m_run;
    std::unique_ptr<ReachabilityProbe> m_probe;
    bool m_online = false;
    bool m_ready = false;
    QThread* m_thread = nullptr;
};
