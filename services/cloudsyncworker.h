#pragma once
// The part of the cloud sync that runs in its own thread: pings the store's host and, asked to,
// mirrors the session's kits, sensor records and measurements with the WebDAV store, category by
// category, through a queue of sync items.
#include "cloudsyncobject.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class DeviceManager;
class KitModel;
class MeasurementController;
class QNetworkReply;
class QProcess;
class QSaveFile;
class QThread;
class QTimer;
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

    CloudSyncWorker(MeasurementController* measurementController = nullptr, DeviceManager* deviceManager = nullptr,
                    KitModel* kitModel = nullptr, QObject* parent = nullptr);
    ~CloudSyncWorker() override;

    // Names the thread, has its start reach init() and moves the worker there; the caller starts it.
    void registerWorkerThread(QThread* thread, const QString& name);
    QThread* workerThread() const { return m_thread; }

    bool isOnline() const { return m_online; }
    int state() const { return m_state; }
    int category() const { return m_category; }
    int queueSize() const { return m_queue.size(); }
    QString getStateString() const;
    QString categoryName() const { return categoryName(m_category); }
    QString categoryFolder() const { return m_categoryFolders.value(quint16(m_category)); }
    // "/" + session + "/" + category folder + "/"
    QString remoteCategoryPath() const;
    // The incoming staging folder + category folder + "/"
    QString incomingCategoryPath() const;
    WebdavClient* client() const { return m_client; }

    static QString categoryName(int category);
    static QString stateName(int state);
    // The screens' text of a state; count is the number the download and syncing texts end with.
    static QString stateText(int state, int count = 0);
    // Empties and creates again the incoming and outgoing staging folders with their "Data/".
    static void resetStagingFolders();
    // The arguments of one ping of host on this platform.
    static QStringList pingArguments(const QString& host);
    // A name the store lists that may become a local file name: no folders, no drive, no control
    // characters, not "." or "..".
    static bool isBareName(const QString& name);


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
    // An item left the queue: its CloudSyncObject::transfer() when it is in step now, else FAILED.
    void itemFinished(int outcome);
    // The run stops without having finished, for the reason given; syncComplete follows.
    void runFailed(QString reason);

public Q_SLOTS:
    void setEnabled(bool enabled);
    void init();
    void dataTransferProgress(qlonglong done, qlonglong total);
    double getProgress();
    void done(bool error);
    void onlineStateChanged(bool isOnline);
    void checkStart();
    void workQueue();
    void startDownloadIndex();
    void indexDownLoadComplete();
    void printList();
    void printError(QString errorMsg);
    void replyFinished(QNetworkReply* reply);
    void autoSync();
    void setupDavConnection();
    void checkConnectivity();
    void pingFinished(int exitCode);

private:
    void transition(int state);
    void announceState();
    void enterState(int state);
    void prepareRun();
    void failRun(const QString& reason);
    void list(const QString& path);
    void makeFolder(const QString& path);
    void downloadNextMeta();
    struct LocalObject
    {
        QPointer<Storable> object;
        CloudSyncObject::Release release;
    };
    void requestLocalItems(int attempt = 0);
    void queueLocalItems(const QList<LocalObject>& objects);
    void enqueue(CloudSyncObject* item);
    void clearQueue();
    void nextCategory();
    void setCategory(int category);
    bool runActive() const { return m_state != CLOUD_IDLE; }

    QProcess* m_pingProcess = nullptr;
    QTimer* m_pingTimer = nullptr;
    MeasurementController* m_measurementController = nullptr;
    DeviceManager* m_deviceManager = nullptr;
    KitModel* m_kitModel = nullptr;
    QMap<quint64, CloudSyncObject*> m_queue;
    QString m_host;
    bool m_online = false;
    QSet<QString> m_remoteMetaNames;
    // Ids whose store metadata could not be fetched: their local objects are not uploaded.
    QSet<quint64> m_unknownRemoteIds;
    QPointer<QNetworkReply> m_pendingMetaReply;
    QString m_pendingMetaName;
    QPointer<QNetworkReply> m_pendingFolderReply;
    double m_transferFraction = 0;
    bool m_ready = false;
    int m_state = CLOUD_IDLE;
    WebdavClient* m_client = nullptr;
    WebdavDirParser* m_parser = nullptr;
    QMap<quint16, QString> m_categoryFolders;
    int m_category = Kits;
    QThread* m_thread = nullptr;
    int m_folderAttempts = 0;
    bool m_listingFailed = false;
    bool m_working = false;
    bool m_workAgain = false;
    // Answers of an older run's requests to the models are dropped.
    quint64 m_run = 0;
};
