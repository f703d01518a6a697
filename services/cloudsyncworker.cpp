#include "cloudsyncworker.h"

#include "cloudsyncmeta.h"
#include "devicemanager.h"
#include "helper.h"
#include "kitmodel.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementuse.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "webdavclient.h"
#include "webdavdirparser.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QProcess>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <memory>

const QString CloudSyncWorker::RootPath = QStringLiteral("/remote.php/webdav");

namespace {

// How long a run waits for a model that is still loading its list: 240 × 250 ms.
constexpr int kSnapshotAttempts = 240;
constexpr int kSnapshotRetryMs = 250;

// A measurement's item keeps it in use while it stages, uploads or replaces it: a reload frees
// the old object only afterwards, and the user cannot delete it meanwhile. Taken in the model's
// thread, given back from the worker's.
CloudSyncObject::Release holdWhileSynced(Storable* object)
{
    auto* measurement = qobject_cast<Measurement*>(object);
    if (!measurement)
        return CloudSyncObject::Release();
    auto use = std::make_shared<MeasurementUse>(measurement);
    return [use] { use->release(); };
}

quint64 idOfMetaName(const QString& name)
{
    return name.left(name.indexOf(QLatin1String(".json"))).toULongLong(nullptr, 16);
}

}

CloudSyncWorker::CloudSyncWorker(MeasurementController* measurementController, DeviceManager* deviceManager,
                                 KitModel* kitModel, QObject* parent)
    : QObject(parent)
    , m_measurementController(measurementController)
    , m_deviceManager(deviceManager)
    , m_kitModel(kitModel)
{
    m_categoryFolders.insert(Devices, QStringLiteral("Devices"));
    m_categoryFolders.insert(Kits, QStringLiteral("Kits"));
    m_categoryFolders.insert(Data, QStringLiteral("Data"));
}

CloudSyncWorker::~CloudSyncWorker()
{
    // Nothing of the client or the parser may call back while this object goes.
    if (m_parser)
        disconnect(m_parser, nullptr, this, nullptr);
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    for (CloudSyncObject* item : qAsConst(m_queue))
        delete item;
    m_queue.clear();
    delete m_parser;
    delete m_client;
}

void CloudSyncWorker::registerWorkerThread(QThread* thread, const QString& name)
{
    if (!thread) {
        qCWarning(vnCloud).noquote() << "No thread given for the cloud sync worker " + name;
        return;
    }
    m_thread = thread;
    thread->setObjectName(name);
    connect(thread, &QThread::started, this, &CloudSyncWorker::init);
    moveToThread(thread);
}

// ---- names and paths ------------------------------------------------------------------------------

QString CloudSyncWorker::categoryName(int category)
{
    switch (category) {
    case Devices:
        return tr("Devices");
    case Kits:
        return tr("Kits");
    case Data:
        return tr("Data");
    default:
        return QString();
    }
}

QString CloudSyncWorker::stateName(int state)
{
    if (state == 2 || state < 0 || state > CLOUD_CREDENTIALS_WRONG)
        return QString();
    return QString::fromLatin1(QMetaEnum::fromType<SyncState>().valueToKey(state));
}

QString CloudSyncWorker::stateText(int state, int count)
{
    switch (state) {
    case CLOUD_IDLE:
        return tr("Cloud idle");
    case CLOUD_ASSURE_SESSION_DIR:
        return tr("Sync: Checking remote Session");
    case CLOUD_CREATE_SESSION_DIR:
        return tr("Sync: Creating remote Session");
    case CLOUD_SESSION_DIR_EXISTS:
        return tr("Sync: Remote Session exists");
    case SYNCRONIZE_ITEMS_ASSURE_DIRECTORY:
        return tr("Sync: Checking remote data folder");
    case CLOUD_CREATE_CATEGORY_REMOTE:
        return tr("Sync: Creating remote data folder");
    case CLOUD_LIST_CATEGORY_REMOTE:
        return tr("Sync: Listing remote items");
    case CLOUD_DOWNLOAD_META:
        return tr("Sync: Download remote index, items left: ") + QString::number(count);
    case CLOUD_MERGE_META:
        return tr("Sync: Merging indexes");
    case CLOUD_SYNCING:
        return tr("Sync: In progress, items left: ") + QString::number(count);
    case CLOUD_CREDENTIALS_WRONG:
        return tr("Error: Failed to log in, wrong credentials?");
    default:
        return QString();
    }
}

QString CloudSyncWorker::getStateString() const
{
    return stateText(m_state, m_state == CLOUD_DOWNLOAD_META ? m_remoteMetaNames.size() : m_queue.size());
}

QString CloudSyncWorker::remoteCategoryPath() const
{
    return QLatin1Char('/') + Helper::instance().getSessionName() + QLatin1Char('/') + categoryFolder() + QLatin1Char('/');
}

QString CloudSyncWorker::incomingCategoryPath() const
{
    return Helper::instance().getCloudSyncInDir() + categoryFolder() + QLatin1Char('/');
}

void CloudSyncWorker::resetStagingFolders()
{
    const QString in = Helper::instance().getCloudSyncInDir();
    const QString out = Helper::instance().getCloudSyncOutDir();
    // Without a session both are empty, which would name the working folder.
    if (in.isEmpty() || out.isEmpty())
        return;
    QDir(in).removeRecursively();
    QDir(out).removeRecursively();
    for (const QString& folder : { in, out, in + QStringLiteral("Data/"), out + QStringLiteral("Data/") })
        Helper::instance().AssureDirectoryExists(folder);
}

QStringList CloudSyncWorker::pingArguments(const QString& host)
{
#ifdef Q_OS_WIN
    return { QStringLiteral("-n"), QStringLiteral("1"), host };
#else
    return { QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("2"), host };
#endif
}

bool CloudSyncWorker::isBareName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// ---- connectivity and readiness -----------------------------------------------------------------

void CloudSyncWorker::init()
{
    transition(CLOUD_IDLE);
    if (!m_pingProcess) {
        m_pingProcess = new QProcess(this);
        connect(m_pingProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this](int exitCode) { pingFinished(exitCode); });
    }
    if (!m_client) {
        m_client = new WebdavClient;
        m_parser = new WebdavDirParser;
        connect(m_parser, &WebdavDirParser::finished, this, &CloudSyncWorker::printList, Qt::UniqueConnection);
        connect(m_parser, &WebdavDirParser::errorChanged, this, [this](const QString& error) {
            m_listingFailed = true;
            printError(error);
        });
        connect(m_client, &WebdavClient::errorChanged, this, &CloudSyncWorker::printError, Qt::UniqueConnection);
        connect(m_client, &QNetworkAccessManager::finished, this, &CloudSyncWorker::replyFinished, Qt::UniqueConnection);
        connect(m_client, &WebdavClient::currentBytesTransferredChanged, this, &CloudSyncWorker::progressChanged,
                Qt::UniqueConnection);
        connect(m_client, &WebdavClient::currentBytesTransferredChanged, this,
                [this] { emit progressValueChanged(m_client->progress()); });
    }
    if (!m_pingTimer) {
        m_pingTimer = new QTimer(this);
        connect(m_pingTimer, &QTimer::timeout, this, &CloudSyncWorker::checkConnectivity);
        m_pingTimer->start(PingIntervalMs);
    }
    checkStart();
}

void CloudSyncWorker::setEnabled(bool enabled)
{
    if (!m_pingTimer)
        init();
    if (enabled) {
        m_pingTimer->start(PingIntervalMs);
        checkConnectivity();
    } else {
        m_pingTimer->stop();
    }
    checkStart();
}

void CloudSyncWorker::checkConnectivity()
{
    if (!m_pingProcess || m_pingProcess->state() != QProcess::NotRunning || m_host.isEmpty())
        return;
    m_pingProcess->start(QStringLiteral("ping"), pingArguments(m_host), QIODevice::ReadWrite);
}

void CloudSyncWorker::pingFinished(int exitCode)
{
    Q_UNUSED(exitCode)
    const QString output = QString::fromLocal8Bit(m_pingProcess->readAllStandardOutput());
    const bool answered = output.contains(QLatin1String("ttl="), Qt::CaseInsensitive);
    if (!m_online && answered)
        onlineStateChanged(true);
    else if (m_online && !answered)
        onlineStateChanged(false);
}

void CloudSyncWorker::onlineStateChanged(bool isOnline)
{
    qCDebug(vnCloud) << "Cloud online state changed. is online: " << isOnline;
    if (isOnline != m_online) {
        m_online = isOnline;
        emit onlineChanged();
        emit onlineValueChanged(m_online);
    }
    checkStart();
}

void CloudSyncWorker::checkStart()
{
    const bool enabled = Helper::instance().getSetting(QStringLiteral("CloudSync/Enabled")).toBool();
    qCDebug(vnCloud) << "Cloud: checkStart()";
    const bool ready = m_online && enabled;
    setupDavConnection();
    if (ready != m_ready) {
        m_ready = ready;
        if (ready) {
            m_pendingMetaReply = nullptr;
            m_pendingFolderReply = nullptr;
            qCDebug(vnCloud) << "Cloud: Ready()";
        }
    }
}

void CloudSyncWorker::setupDavConnection()
{
    const Helper& helper = Helper::instance();
    const bool https = helper.getSetting(QStringLiteral("CloudSync/UseHTTPS")).toBool();
    const QString user = helper.getSetting(QStringLiteral("CloudSync/User")).toString();
    const QString password = helper.getSetting(QStringLiteral("CloudSync/Password"), true).toString();
    m_host = helper.getSetting(QStringLiteral("CloudSync/AddressFTP")).toString();
    if (m_client)
        m_client->configureConnection(https ? WebdavClient::HTTPS : WebdavClient::HTTP, m_host, RootPath, user,
                                      password, 0, QString(), QString());
}

void CloudSyncWorker::dataTransferProgress(qlonglong done, qlonglong total)
{
    if (total > 0)
        m_transferFraction = double(done) / double(total);
    qCDebug(vnCloud) << " tranfser progress: " << m_transferFraction;
    emit progressChanged();
    emit progressValueChanged(getProgress());
}

double CloudSyncWorker::getProgress()
{
    return m_client ? m_client->progress() : 0.0;
}

void CloudSyncWorker::done(bool error)
{
    qCDebug(vnCloud) << "cloudSync done, success? " << !error;
}

// ---- the run --------------------------------------------------------------------------------------

void CloudSyncWorker::autoSync()
{
    if (!m_ready || !m_client) {
        qCInfo(vnCloud) << "Cloud sync not ready, aborting sync";
        return;
    }
    if (runActive() && m_state != CLOUD_CREDENTIALS_WRONG) {
        // Its replies are still in flight: a second run would meet a busy listing and wait for ever.
        qCInfo(vnCloud).noquote() << "Cloud sync already running (" + stateName(m_state) + "), not starting another";
        return;
    }
    prepareRun();
    resetStagingFolders();
    transition(CLOUD_ASSURE_SESSION_DIR);
}

void CloudSyncWorker::prepareRun()
{
    clearQueue();
    m_remoteMetaNames.clear();
    m_unknownRemoteIds.clear();
    m_pendingMetaReply = nullptr;
    m_pendingMetaName.clear();
    m_pendingFolderReply = nullptr;
    m_transferFraction = 0;
    m_folderAttempts = 0;
    ++m_run;
    setCategory(Kits);
    announceState();
}

void CloudSyncWorker::failRun(const QString& reason)
{
    qCWarning(vnCloud).noquote() << "Cloud sync stopped:" << reason;
    emit NotificationHub::instance()->error(tr("Cloud sync stopped: %1").arg(reason));
    emit runFailed(reason);
    clearQueue();
    m_pendingMetaReply = nullptr;
    m_pendingFolderReply = nullptr;
    transition(CLOUD_IDLE);
}

void CloudSyncWorker::transition(int state)
{
    const int old = m_state;
    qCDebug(vnCloud).noquote() << "CloudSyncWorker Transition. OldState: " + stateName(old)
                                          + " new State: " + stateName(state) + " SyncCategory: "
                               << m_category;
    m_state = state;
    if (old != CLOUD_IDLE && state == CLOUD_IDLE) {
        qCDebug(vnCloud) << "COMPLETE: CloudSync is complete. ";
        emit syncComplete();
    }
    enterState(state);
    announceState();
}

void CloudSyncWorker::announceState()
{
    emit stateStringChanged();
    emit stateTextChanged(getStateString());
}

void CloudSyncWorker::enterState(int state)
{
    const QString session = Helper::instance().getSessionName();
    switch (state) {
    case CLOUD_ASSURE_SESSION_DIR:
        qCDebug(vnCloud) << "Cloud: DAV List Root";
        list(QStringLiteral("/"));
        break;
    case CLOUD_CREATE_SESSION_DIR:
        makeFolder(QLatin1Char('/') + session);
        break;
    case CLOUD_SESSION_DIR_EXISTS:
        m_folderAttempts = 0;
        transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        break;
    case SYNCRONIZE_ITEMS_ASSURE_DIRECTORY:
        list(QLatin1Char('/') + session + QLatin1Char('/'));
        break;
    case CLOUD_CREATE_CATEGORY_REMOTE:
        makeFolder(QLatin1Char('/') + session + QLatin1Char('/') + categoryFolder());
        break;
    case CLOUD_LIST_CATEGORY_REMOTE:
        m_folderAttempts = 0;
        list(remoteCategoryPath());
        break;
    case CLOUD_DOWNLOAD_META:
        downloadNextMeta();
        break;
    case CLOUD_MERGE_META:
        qCDebug(vnCloud) << "Cloud: Merge Meta Data now";
        transition(CLOUD_SYNCING);
        indexDownLoadComplete();
        requestLocalItems();
        break;
    default:
        break;
    }
}

void CloudSyncWorker::list(const QString& path)
{
    qCDebug(vnCloud).noquote() << "Cloud: DAV List " + path;
    m_listingFailed = false;
    if (!m_parser->startListing(m_client, path))
        failRun(tr("the listing of %1 could not be started").arg(path));
}

void CloudSyncWorker::makeFolder(const QString& path)
{
    if (m_folderAttempts >= FolderAttempts) {
        failRun(tr("the remote folder %1 cannot be created").arg(path));
        return;
    }
    ++m_folderAttempts;
    qCDebug(vnCloud).noquote() << " Creating dir: " + path;
    m_pendingFolderReply = m_client->makeCollection(path);
}

void CloudSyncWorker::printList()
{
    qCDebug(vnCloud).noquote() << " PrintList in State: " + stateName(m_state);
    if (m_state != CLOUD_ASSURE_SESSION_DIR && m_state != SYNCRONIZE_ITEMS_ASSURE_DIRECTORY
        && m_state != CLOUD_LIST_CATEGORY_REMOTE)
        return;
    if (m_listingFailed) {
        // A failed listing says nothing of what the store holds: nothing may be uploaded over it.
        failRun(tr("a listing of the store failed"));
        return;
    }
    const QList<WebdavEntry> entries = m_parser->entries();
    const QString session = Helper::instance().getSessionName();
    auto hasFolder = [&entries](const QString& name) {
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&name](const WebdavEntry& e) { return e.isDirectory() && e.name() == name; });
    };
    switch (m_state) {
    case CLOUD_ASSURE_SESSION_DIR:
        transition(hasFolder(session) ? CLOUD_SESSION_DIR_EXISTS : CLOUD_CREATE_SESSION_DIR);
        break;
    case SYNCRONIZE_ITEMS_ASSURE_DIRECTORY:
        transition(hasFolder(categoryFolder()) ? CLOUD_LIST_CATEGORY_REMOTE : CLOUD_CREATE_CATEGORY_REMOTE);
        break;
    case CLOUD_LIST_CATEGORY_REMOTE:
        for (const WebdavEntry& entry : entries) {
            qCDebug(vnCloud).noquote() << "Remote Data Item: " + entry.name();
            if (entry.isDirectory() || entry.name().indexOf(QLatin1String(".json")) < 1)
                continue;
            if (!isBareName(entry.name())) {
                qCWarning(vnCloud).noquote() << "Ignoring the remote item" << entry.name() << ": not a plain file name";
                continue;
            }
            m_remoteMetaNames.insert(entry.name());
        }
        transition(CLOUD_DOWNLOAD_META);
        break;
    default:
        break;
    }
}

void CloudSyncWorker::printError(QString errorMsg)
{
    qCDebug(vnCloud).noquote() << "Cloud WebDav::errorMsg " + errorMsg << " code: "
                               << (m_client ? QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(m_client->lastError())
                                            : "");
    if (errorMsg == WebdavClient::AuthenticationErrorText && runActive())
        transition(CLOUD_CREDENTIALS_WRONG);
}

void CloudSyncWorker::replyFinished(QNetworkReply* reply)
{
    const QList<QPointer<CloudSyncObject>> items = [this] {
        QList<QPointer<CloudSyncObject>> list;
        for (CloudSyncObject* item : qAsConst(m_queue))
            list << item;
        return list;
    }();
    for (const QPointer<CloudSyncObject>& item : items) {
        if (item)
            item->replyFinished(reply);
    }

    if (reply == m_pendingFolderReply && reply) {
        m_pendingFolderReply = nullptr;
        if (m_state == CLOUD_CREATE_SESSION_DIR) {
            m_folderAttempts = 0;
            transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        } else if (m_state == CLOUD_CREATE_CATEGORY_REMOTE) {
            transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        }
    } else if (reply == m_pendingMetaReply && reply) {
        m_pendingMetaReply = nullptr;
        if (!WebdavClient::succeeded(reply)) {
            // The store has this item, in a state nobody knows: its local object is not uploaded.
            qCWarning(vnCloud).noquote() << "Metadata" << m_pendingMetaName << "not received:" << reply->errorString();
            m_unknownRemoteIds.insert(idOfMetaName(m_pendingMetaName));
        }
        if (m_state == CLOUD_DOWNLOAD_META)
            transition(CLOUD_DOWNLOAD_META);
    }
}

void CloudSyncWorker::downloadNextMeta()
{
    while (!m_remoteMetaNames.isEmpty()) {
        // In name order, so that runs repeat.
        const QString name = *std::min_element(m_remoteMetaNames.cbegin(), m_remoteMetaNames.cend());
        m_remoteMetaNames.remove(name);
        const QString local = incomingCategoryPath() + name;
        QDir().mkpath(incomingCategoryPath());
        auto* file = new QSaveFile(local);
        if (!file->open(QIODevice::WriteOnly)) {
            qCWarning(vnCloud).noquote() << "Cannot write the metadata file" << local << ":" << file->errorString();
            delete file;
            m_unknownRemoteIds.insert(idOfMetaName(name));
            continue;
        }
        m_pendingMetaName = name;
        // A larger file is refused while it comes, and nothing of it is kept.
        QNetworkReply* reply = m_client->getFile(remoteCategoryPath() + name, file, 0, CloudSyncMeta::MaxBytes);
        // The save-file goes with its reply.
        file->setParent(reply);
        m_pendingMetaReply = reply;
        announceState();
        return;
    }
    transition(CLOUD_MERGE_META);
}

void CloudSyncWorker::startDownloadIndex()
{
    qCDebug(vnCloud) << " Downloading WebDav index";
}

void CloudSyncWorker::indexDownLoadComplete()
{
    const QString folder = incomingCategoryPath();
    qCDebug(vnCloud).noquote() << "---CloudSync browsing local files in directory: " + folder + "---";
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String(".json")))
            continue;
        QString error;
        const CloudSyncMeta meta = CloudSyncMeta::read(path, &error);
        if (!meta.parsed)
            qCWarning(vnCloud).noquote() << "Error parsing file from cloud: " + error << path;
        enqueue(new CloudSyncObject(m_client, this, meta.id, meta.changeSeconds, meta.state));
    }
}

void CloudSyncWorker::requestLocalItems(int attempt)
{
    QObject* model = m_category == Kits      ? static_cast<QObject*>(m_kitModel)
                     : m_category == Devices ? static_cast<QObject*>(m_deviceManager)
                                             : static_cast<QObject*>(m_measurementController);
    if (!model) {
        queueLocalItems({});
        return;
    }
    // The list is read in its model's thread, and the holds taken there; the answer comes back queued.
    const quint64 run = m_run;
    const int category = m_category;
    const QPointer<CloudSyncWorker> self(this);
    KitModel* kits = m_kitModel;
    DeviceManager* devices = m_deviceManager;
    MeasurementController* measurements = m_measurementController;
    QMetaObject::invokeMethod(
            model,
            [=] {
                QList<Storable*> objects;
                bool loading = false;
                if (category == Kits) {
                    objects = *kits->getItems();
                } else if (category == Devices) {
                    for (MovisorDevice* device : devices->getAllDevices())
                        objects << device;
                } else {
                    loading = measurements->isLoading();
                    for (Measurement* measurement : measurements->getMeasurements())
                        objects << measurement;
                }
                QList<LocalObject> snapshot;
                if (!loading) {
                    for (Storable* object : qAsConst(objects))
                        snapshot << LocalObject { object, holdWhileSynced(object) };
                }
                if (!self)
                    return;
                QMetaObject::invokeMethod(
                        self,
                        [=] {
                            if (!self || run != self->m_run || self->m_state != CLOUD_SYNCING) {
                                for (const LocalObject& local : snapshot) {
                                    if (local.release)
                                        local.release();
                                }
                                return;
                            }
                            if (!loading) {
                                self->queueLocalItems(snapshot);
                            } else if (attempt + 1 >= kSnapshotAttempts) {
                                self->failRun(tr("the measurement list does not finish loading"));
                            } else {
                                QTimer::singleShot(kSnapshotRetryMs, self, [self, attempt, run] {
                                    if (self && run == self->m_run && self->m_state == CLOUD_SYNCING)
                                        self->requestLocalItems(attempt + 1);
                                });
                            }
                        },
                        Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
}

void CloudSyncWorker::queueLocalItems(const QList<LocalObject>& objects)
{
    for (const LocalObject& local : objects) {
        if (!local.object) {
            if (local.release)
                local.release();
            continue;
        }
        const quint64 id = local.object->getId();
        if (m_unknownRemoteIds.contains(id)) {
            qCWarning(vnCloud).noquote() << "Not synchronising" << QString::number(id, 16)
                                         << ": the store's copy could not be read";
            if (local.release)
                local.release();
            continue;
        }
        qCDebug(vnCloud).noquote() << " Added" << categoryFolder() << "sync item to queue: " + QString::number(id, 16);
        enqueue(new CloudSyncObject(m_client, this, local.object, local.release));
    }
    workQueue();
}

void CloudSyncWorker::enqueue(CloudSyncObject* item)
{
    const quint64 id = item->getId();
    CloudSyncObject* queued = m_queue.value(id);
    if (!queued) {
        m_queue.insert(id, item);
        announceState();
        return;
    }
    if (!queued->hasStorable() && item->hasStorable())
        queued->takeStorableFrom(item);
    item->deleteLater();
}

void CloudSyncWorker::clearQueue()
{
    for (CloudSyncObject* item : qAsConst(m_queue)) {
        disconnect(item, nullptr, this, nullptr);
        item->deleteLater();
    }
    m_queue.clear();
}

void CloudSyncWorker::workQueue()
{
    // An item may end while it is started: its syncDone() comes back here, and is worked after the
    // start has returned, so that each item is removed once.
    if (m_working) {
        m_workAgain = true;
        return;
    }
    m_working = true;
    do {
        m_workAgain = false;
        if (m_state != CLOUD_SYNCING)
            break;
        qCDebug(vnCloud) << "CloudSync work Queue. SyncObjects: " << m_queue.size();
        while (!m_queue.isEmpty()) {
            CloudSyncObject* item = m_queue.first();
            if (item->getState() != CloudSyncObject::SYNCED && item->getState() != CloudSyncObject::FAILED)
                break;
            qCDebug(vnCloud).noquote() << " Remove sync item from queue: " + QString::number(item->getId(), 16);
            emit itemFinished(item->getState() == CloudSyncObject::SYNCED ? item->transfer() : int(CloudSyncObject::FAILED));
            // Not remove(firstKey()): the key it would look for again goes with the node.
            m_queue.erase(m_queue.begin());
            disconnect(item, nullptr, this, nullptr);
            item->deleteLater();
            announceState();
        }
        if (m_queue.isEmpty()) {
            nextCategory();
        } else if (m_queue.first()->getState() == CloudSyncObject::UNCHECKED) {
            CloudSyncObject* item = m_queue.first();
            connect(item, &CloudSyncObject::syncDone, this, &CloudSyncWorker::workQueue, Qt::UniqueConnection);
            item->start();
        }
    } while (m_workAgain);
    m_working = false;
}

void CloudSyncWorker::nextCategory()
{
    qCDebug(vnCloud) << "Checking next category, current: " << m_category;
    // The reloads run in their models' threads while the run goes on.
    switch (m_category) {
    case Kits:
        if (m_kitModel)
            QMetaObject::invokeMethod(m_kitModel, [kits = m_kitModel] { kits->reloadStorables(); }, Qt::QueuedConnection);
        setCategory(Devices);
        m_folderAttempts = 0;
        transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        break;
    case Devices:
        if (m_deviceManager)
            QMetaObject::invokeMethod(m_deviceManager, [devices = m_deviceManager] { devices->reloadStorables(); },
                                      Qt::QueuedConnection);
        setCategory(Data);
        m_folderAttempts = 0;
        transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        break;
    default:
        if (m_measurementController)
            QMetaObject::invokeMethod(
                    m_measurementController, [measurements = m_measurementController] { measurements->reloadStorables(); },
                    Qt::QueuedConnection);
        transition(CLOUD_IDLE);
        break;
    }
}

void CloudSyncWorker::setCategory(int category)
{
    if (category == m_category)
        return;
    m_category = category;
    emit categoryChanged();
    emit categoryNameChanged(categoryName());
}
