/*
 * Drives a sync run as a state machine over a WebDAV store, one category at a time: Kits, Devices,
 * Data. transition() sets a state and enterState() begins its work; listingFinished() and
 * replyFinished() take the answers and choose the next state. In each category the metadata files
 * are fetched one by one and queued as items, local objects join them by id, and workQueue() then
 * runs the items in turn. Items that moved data are held in m_ended until the source has reloaded
 * its list. m_run grows with each start, so that answers meant for an earlier run are dropped.
 */
#include "cloudsyncrun.h"

#include "cloudsyncmeta.h"
#include "cloudsyncobject.h"
#include "cloudsyncworker.h"
#include "folderentries.h"
#include "helper.h"
#include "logcategories.h"
#include "notificationhub.h"
#include "storable.h"
#include "webdavclient.h"
#include "webdavdirparser.h"

#include <QDir>
#include <QDirIterator>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// How long a run waits for a model that is still loading its list: 240 × 250 ms.
constexpr int kSnapshotAttempts = 240;
// The last attempt fails instead of waiting, so there are 239 waits, just under 60 s, plus the
// time the snapshots themselves take.
constexpr int kSnapshotRetryMs = 250;

// Reads the part before the first ".json" as a hexadecimal id: "1f.json" gives 31. A part that is
// not a hexadecimal number gives 0.
quint64 idOfMetaName(const QString& name)
{
    return name.left(name.indexOf(QLatin1String(".json"))).toULongLong(nullptr, 16);
}

}

CloudSyncRun::CloudSyncRun(WebdavClient* client, WebdavDirParser* parser, CloudSyncSource* source, Helper& helper,
                           NotificationHub* notifications, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_parser(parser)
    , m_source(source)
    , m_helper(helper)
    , m_notifications(notifications)
    , m_state(CloudSyncWorker::CLOUD_IDLE)
    , m_category(CloudSyncWorker::Kits)
{
    connect(m_parser, &WebdavDirParser::finished, this, &CloudSyncRun::listingFinished);
    // The flag is what listingFinished() goes by: without it, a failed listing would look like an
    // empty store.
    connect(m_parser, &WebdavDirParser::errorChanged, this, [this](const QString& error) {
        m_listingFailed = true;
        clientFailed(error);
    });
    connect(m_client, &WebdavClient::errorChanged, this, &CloudSyncRun::clientFailed);
    // Brings in the replies of the queued items too, not just this object's own; replyFinished()
    // sorts them out.
    connect(m_client, &QNetworkAccessManager::finished, this, &CloudSyncRun::replyFinished);
}

CloudSyncRun::~CloudSyncRun()
{
    // Nothing of the client or the parser may call back while this object goes.
    disconnect(m_parser, nullptr, this, nullptr);
    disconnect(m_client, nullptr, this, nullptr);
    // The items are destroyed at once here, whereas clearQueue() leaves them to the event loop.
    m_queue.clear();
    m_started.clear();
}

// ---- paths ----------------------------------------------------------------------------------------

QString CloudSyncRun::categoryFolder() const
{
    return CloudSyncWorker::categoryFolder(m_category);
}

QString CloudSyncRun::remoteCategoryPath() const
{
    return QLatin1Char('/') + m_helper.getSessionName() + QLatin1Char('/') + categoryFolder() + QLatin1Char('/');
}

QString CloudSyncRun::incomingCategoryPath() const
{
    // No separator is put before the category folder, so this relies on getCloudSyncInDir() ending
    // in one.
    return m_helper.getCloudSyncInDir() + categoryFolder() + QLatin1Char('/');
}

// Gives -1 for a name the last category listing did not hold or held without a size, the value
// CloudSyncObject::zipBound() takes as not told.
qint64 CloudSyncRun::announcedSize(const QString& name) const
{
    return m_remoteSizes.value(name, -1);
}

QString CloudSyncRun::localCategoryPath() const
{
    const QString base = m_helper.getBasePath();
    // An empty base path stays empty; joined as usual it would become a folder at the file
    // system's root.
    return base.isEmpty() ? QString() : QDir::cleanPath(base + QLatin1Char('/') + categoryFolder());
}

// Wrong credentials count as active too, which is why start() has to except that state by name.
bool CloudSyncRun::isActive() const
{
    return m_state != CloudSyncWorker::CLOUD_IDLE;
}

QString CloudSyncRun::stateText() const
{
    const bool downloading = m_state == CloudSyncWorker::CLOUD_DOWNLOAD_META;
    // While metadata is fetched the number is that of the names still to be asked for, without the
    // one under way, since downloadNextMeta() takes a name out before its request.
    return CloudSyncWorker::stateText(m_state, downloading ? int(m_remoteMetaNames.size()) : int(m_queue.size()));
}

// ---- the run --------------------------------------------------------------------------------------

void CloudSyncRun::start()
{
    if (isActive() && m_state != CloudSyncWorker::CLOUD_CREDENTIALS_WRONG) {
        // Its replies are still in flight: a second run would meet a busy listing and wait for ever.
        qCInfo(vnCloud).noquote() << "Cloud sync already running (" + CloudSyncWorker::stateName(m_state)
                        + "), not starting another";
        return;
    }
    // Has to come before the first transition: it drops the queue and pending replies of a run
    // that ended on wrong credentials and gives the new run its own number.
    prepare();
    CloudSyncWorker::resetStagingFolders(m_helper);
    transition(CloudSyncWorker::CLOUD_ASSURE_SESSION_DIR);
}

// The replies are not aborted. One that still arrives matches neither pointer in replyFinished()
// and so moves no state.
void CloudSyncRun::forgetPendingReplies()
{
    m_pendingMetaReply = nullptr;
    m_pendingFolderReply = nullptr;
}

void CloudSyncRun::prepare()
{
    clearQueue();
    m_remoteMetaNames.clear();
    m_remoteSizes.clear();
    m_unknownRemoteIds.clear();
    m_pendingMetaName.clear();
    forgetPendingReplies();
    m_folderAttempts = 0;
    // Snapshot and reload answers carry the number they were asked under; from here on those of
    // the run before no longer match and are ignored.
    ++m_run;
    setCategory(CloudSyncWorker::Kits);
    emit stateChanged();
}

// Ends the run from any state. Listeners get failed() first and then, by the transition to idle,
// finished() as well, unless the run was idle already.
void CloudSyncRun::fail(const QString& reason)
{
    qCWarning(vnCloud).noquote() << "Cloud sync stopped:" << reason;
    if (m_notifications)
        emit m_notifications->error(tr("Cloud sync stopped: %1").arg(reason));
    // These items were waiting for the list reload that would have confirmed them. They must be
    // told before clearQueue(), which empties m_ended.
    for (const Ended& item : m_ended)
        emit itemFinished(CloudSyncObject::FAILED, item.name, tr("its data moved, but the list was not read again"));
    emit failed(reason);
    clearQueue();
    forgetPendingReplies();
    transition(CloudSyncWorker::CLOUD_IDLE);
}

void CloudSyncRun::transition(int state)
{
    const int old = m_state;
    qCDebug(vnCloud).noquote() << "CloudSyncWorker Transition. OldState: " + CloudSyncWorker::stateName(old)
                                          + " new State: " + CloudSyncWorker::stateName(state) + " SyncCategory: "
                               << m_category;
    // Set before finished() goes out, so a directly connected slot finds isActive() false and can
    // start a new run.
    m_state = state;
    if (old != CloudSyncWorker::CLOUD_IDLE && state == CloudSyncWorker::CLOUD_IDLE) {
        qCDebug(vnCloud) << "COMPLETE: CloudSync is complete. ";
        emit finished();
    }
    // May move on to further states before it returns, as CLOUD_SESSION_DIR_EXISTS does. m_state
    // can then be past the state given here, and stateChanged() is emitted once for each level of
    // the nesting.
    enterState(state);
    emit stateChanged();
}

// Begins the work of a state. States without a case, such as CLOUD_SYNCING and CLOUD_IDLE, begin
// nothing here; syncing is carried on by workQueue().
void CloudSyncRun::enterState(int state)
{
    const QString session = m_helper.getSessionName();
    switch (state) {
    case CloudSyncWorker::CLOUD_ASSURE_SESSION_DIR:
        qCDebug(vnCloud) << "Cloud: DAV List Root";
        list(QStringLiteral("/"));
        break;
    case CloudSyncWorker::CLOUD_CREATE_SESSION_DIR:
        makeFolder(QLatin1Char('/') + session);
        break;
    case CloudSyncWorker::CLOUD_SESSION_DIR_EXISTS:
        m_folderAttempts = 0;
        transition(CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        break;
    case CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY:
        list(QLatin1Char('/') + session + QLatin1Char('/'));
        break;
    case CloudSyncWorker::CLOUD_CREATE_CATEGORY_REMOTE:
        makeFolder(QLatin1Char('/') + session + QLatin1Char('/') + categoryFolder());
        break;
    case CloudSyncWorker::CLOUD_LIST_CATEGORY_REMOTE:
        // The category folder was found, so its attempts no longer count.
        m_folderAttempts = 0;
        list(remoteCategoryPath());
        break;
    case CloudSyncWorker::CLOUD_DOWNLOAD_META:
        downloadNextMeta();
        break;
    case CloudSyncWorker::CLOUD_MERGE_META:
        qCDebug(vnCloud) << "Cloud: Merge Meta Data now";
        // The state must be CLOUD_SYNCING before the local items are asked for, because the
        // snapshot's answer and workQueue() both do nothing in another state. The store's items
        // are queued first so that enqueue() can attach each local object to the store's item of
        // the same id.
        transition(CloudSyncWorker::CLOUD_SYNCING);
        queueRemoteItems();
        requestLocalItems();
        break;
    default:
        break;
    }
}

void CloudSyncRun::list(const QString& path)
{
    qCDebug(vnCloud).noquote() << "Cloud: DAV List " + path;
    // Cleared before the listing starts, so that an error raised during the start itself is not
    // lost.
    m_listingFailed = false;
    if (!m_parser->startListing(m_client, path))
        fail(tr("the listing of %1 could not be started").arg(path));
}

void CloudSyncRun::makeFolder(const QString& path)
{
    // A missing category folder leads from creating to listing and back to creating. This count
    // ends that circle when the folder never shows up.
    if (m_folderAttempts >= CloudSyncWorker::FolderAttempts) {
        fail(tr("the remote folder %1 cannot be created").arg(path));
        return;
    }
    ++m_folderAttempts;
    qCDebug(vnCloud).noquote() << " Creating dir: " + path;
    m_pendingFolderReply = m_client->makeCollection(path);
}

void CloudSyncRun::listingFinished()
{
    qCDebug(vnCloud).noquote() << " PrintList in State: " + CloudSyncWorker::stateName(m_state);
    // A listing that ends after the run has left these three states, for example on wrong
    // credentials, is ignored.
    if (m_state != CloudSyncWorker::CLOUD_ASSURE_SESSION_DIR && m_state != CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY
        && m_state != CloudSyncWorker::CLOUD_LIST_CATEGORY_REMOTE)
        return;
    if (m_listingFailed) {
        // A failed listing says nothing of what the store holds: nothing may be uploaded over it.
        fail(tr("a listing of the store failed"));
        return;
    }
    const QList<WebdavEntry> entries = m_parser->entries();
    const QString session = m_helper.getSessionName();
    // Only a directory of exactly that name counts; a plain file of the same name does not.
    auto hasFolder = [&entries](const QString& name) {
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&name](const WebdavEntry& e) { return e.isDirectory() && e.name() == name; });
    };
    switch (m_state) {
    case CloudSyncWorker::CLOUD_ASSURE_SESSION_DIR:
        transition(hasFolder(session) ? CloudSyncWorker::CLOUD_SESSION_DIR_EXISTS : CloudSyncWorker::CLOUD_CREATE_SESSION_DIR);
        break;
    case CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY:
        transition(hasFolder(categoryFolder()) ? CloudSyncWorker::CLOUD_LIST_CATEGORY_REMOTE
                                               : CloudSyncWorker::CLOUD_CREATE_CATEGORY_REMOTE);
        break;
    case CloudSyncWorker::CLOUD_LIST_CATEGORY_REMOTE:
        // Names are looked up without their category, so sizes of the category before must not
        // remain.
        m_remoteSizes.clear();
        // Sizes are kept for all files, not just metadata. They are cut to 2^62 so that the
        // conversion to qint64 cannot turn negative and be taken for a size not told.
        for (const WebdavEntry& entry : entries) {
            qCDebug(vnCloud).noquote() << "Remote Data Item: " + entry.name();
            // A file listed without its size is asked for it before its download.
            if (!entry.isDirectory() && entry.sizeKnown())
                m_remoteSizes.insert(entry.name(), qint64(qMin<quint64>(entry.size(), quint64(1) << 62)));
            // Below 1 covers both a name without ".json" (-1) and one that begins with it (0) and
            // so has no id. "1f.json" gives 2 and passes.
            if (entry.isDirectory() || entry.name().indexOf(QLatin1String(".json")) < 1)
                continue;
            // The name is appended to the incoming folder's path to make the local file, so one
            // with path parts could end up outside that folder.
            if (!FolderEntries::isBareName(entry.name())) {
                qCWarning(vnCloud).noquote() << "Ignoring the remote item" << entry.name() << ": not a plain file name";
                continue;
            }
            m_remoteMetaNames.insert(entry.name());
        }
        transition(CloudSyncWorker::CLOUD_DOWNLOAD_META);
        break;
    default:
        break;
    }
}

// Only an authentication error changes the state here; other errors are just logged, and the
// finished reply or listing deals with them. The queue stays as it is until prepare() clears it at
// the next start.
void CloudSyncRun::clientFailed(const QString& error)
{
    qCDebug(vnCloud).noquote() << "Cloud WebDav::errorMsg " + error << " code: "
                               << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(m_client->lastError());
    if (error == WebdavClient::AuthenticationErrorText && isActive())
        transition(CloudSyncWorker::CLOUD_CREDENTIALS_WRONG);
}

void CloudSyncRun::replyFinished(QNetworkReply* reply)
{
    // A copy: an item may leave the queue while it handles the reply.
    const std::vector<QPointer<CloudSyncObject>> items = m_started;
    for (const QPointer<CloudSyncObject>& item : items) {
        // The copy holds guarded pointers: an item deleted while an earlier one handled the reply
        // reads as null.
        if (item)
            item->replyFinished(reply);
    }

    // The second test keeps a null reply from matching when no folder request is pending.
    if (reply == m_pendingFolderReply && reply) {
        m_pendingFolderReply = nullptr;
        if (m_state == CloudSyncWorker::CLOUD_CREATE_SESSION_DIR) {
            m_folderAttempts = 0;
            transition(CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        } else if (m_state == CloudSyncWorker::CLOUD_CREATE_CATEGORY_REMOTE) {
            // Success is not judged by the reply: the session folder is listed again and shows
            // whether the category folder exists. The attempts are kept here, since this is the
            // circle they limit.
            transition(CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        }
    } else if (reply == m_pendingMetaReply && reply) {
        m_pendingMetaReply = nullptr;
        if (!WebdavClient::succeeded(reply)) {
            // The store has this item, in a state nobody knows: its local object is not uploaded.
            qCWarning(vnCloud).noquote() << "Metadata" << m_pendingMetaName << "not received:" << reply->errorString();
            m_unknownRemoteIds.insert(idOfMetaName(m_pendingMetaName));
        }
        // Entering the same state again fetches the next name, so a failed file does not stop the
        // others. After wrong credentials the state differs and the fetching ends.
        if (m_state == CloudSyncWorker::CLOUD_DOWNLOAD_META)
            transition(CloudSyncWorker::CLOUD_DOWNLOAD_META);
    }
}

// Sends at most one request per call; replyFinished() calls for the next one. The loop goes round
// only past names whose local file cannot be opened.
void CloudSyncRun::downloadNextMeta()
{
    while (!m_remoteMetaNames.empty()) {
        const QString name = *m_remoteMetaNames.begin();
        m_remoteMetaNames.erase(m_remoteMetaNames.begin());
        const QString local = incomingCategoryPath() + name;
        QDir().mkpath(incomingCategoryPath());
        auto file = std::make_unique<QSaveFile>(local);
        if (!file->open(QIODevice::WriteOnly)) {
            qCWarning(vnCloud).noquote() << "Cannot write the metadata file" << local << ":" << file->errorString();
            // As with a failed download, the store has a copy nobody could read, so
            // queueLocalItems() must leave the local object of this id alone.
            m_unknownRemoteIds.insert(idOfMetaName(name));
            continue;
        }
        // Kept for replyFinished(), which needs the name to mark the id as unknown if the download
        // fails.
        m_pendingMetaName = name;
        // A larger file is refused while it comes, and nothing of it is kept.
        QNetworkReply* reply = m_client->getFile(remoteCategoryPath() + name, file.get(), 0, CloudSyncMeta::MaxBytes);
        // The save-file goes with its reply.
        file.release()->setParent(reply);
        m_pendingMetaReply = reply;
        emit stateChanged();
        return;
    }
    transition(CloudSyncWorker::CLOUD_MERGE_META);
}

// Works from the files that reached the incoming folder, not from the listing, so metadata that
// was never received makes no item.
void CloudSyncRun::queueRemoteItems()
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
        enqueue(std::make_unique<CloudSyncObject>(m_client, this, meta.id, meta.changeSeconds, meta.state));
    }
}

void CloudSyncRun::requestLocalItems(int attempt)
{
    // Without a source there are no local objects, and the store's items are worked alone.
    if (!m_source) {
        queueLocalItems({});
        return;
    }
    // The list is read in its models' thread, and the holds taken there; the answer comes back queued.
    const quint64 run = m_run;
    m_source->snapshot(m_category, this, [this, run, attempt](bool loading, CloudSyncSource::Items items) {
        // The holds of a snapshot that comes too late go with it.
        if (run != m_run || m_state != CloudSyncWorker::CLOUD_SYNCING)
            return;
        if (!loading) {
            queueLocalItems(std::move(items));
        } else if (attempt + 1 >= kSnapshotAttempts) {
            fail(tr("the measurement list does not finish loading"));
        } else {
            // The wait gives the run time to end or be replaced, so the run number and state are
            // tested once more before asking again.
            QTimer::singleShot(kSnapshotRetryMs, this, [this, attempt, run] {
                if (run == m_run && m_state == CloudSyncWorker::CLOUD_SYNCING)
                    requestLocalItems(attempt + 1);
            });
        }
    });
}

// Completes the category's queue and sets it going. No item is started before this, so a store
// item cannot run without the local object that belongs to it.
void CloudSyncRun::queueLocalItems(CloudSyncSource::Items items)
{
    for (CloudSyncSource::Item& local : items) {
        if (!local.object)
            continue;
        const quint64 id = local.object->getId();
        // Left out rather than queued: with no store item to compare with, it would look like an
        // object the store does not have.
        if (m_unknownRemoteIds.contains(id)) {
            qCWarning(vnCloud).noquote() << "Not synchronising" << QString::number(id, 16)
                                         << ": the store's copy could not be read";
            emit itemFinished(CloudSyncObject::FAILED,
                              CloudSyncObject::displayName(local.object->getLabel(), id, categoryFolder()),
                              QStringLiteral("skipped: the store's metadata of it could not be fetched"));
            continue;
        }
        qCDebug(vnCloud).noquote() << " Added" << categoryFolder() << "sync item to queue: " + QString::number(id, 16);
        enqueue(std::make_unique<CloudSyncObject>(m_client, this, local.object, std::move(local.hold)));
    }
    // The holds of the objects left out go here.
    items.clear();
    workQueue();
}

// Keeps one item per id. If the store's item 1f is queued and the local object 1f comes, the
// queued item takes over the object and its hold, and the new item is dropped. A second local
// object for the same id is dropped with its item.
void CloudSyncRun::enqueue(std::unique_ptr<CloudSyncObject> item)
{
    const quint64 id = item->getId();
    const auto queued = m_queue.find(id);
    if (queued == m_queue.end()) {
        m_queue.emplace(id, std::move(item));
        emit stateChanged();
        return;
    }
    if (!queued->second->hasStorable() && item->hasStorable())
        queued->second->takeStorableFrom(item.get());
    item.release()->deleteLater();
}

void CloudSyncRun::clearQueue()
{
    for (auto& entry : m_queue) {
        // Cut off first, so that an item waiting for its deletion cannot call workQueue() for a
        // queue it has left.
        disconnect(entry.second.get(), nullptr, this, nullptr);
        // Deleted later because the queue may be cleared while one of the item's own functions is
        // still running.
        entry.second.release()->deleteLater();
    }
    m_queue.clear();
    m_started.clear();
    m_ended.clear();
    // An answer to a reload still under way is thereby refused in nextCategory().
    m_reloading = false;
}

void CloudSyncRun::workQueue()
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
        if (m_state != CloudSyncWorker::CLOUD_SYNCING)
            break;
        qCDebug(vnCloud) << "CloudSync work Queue. SyncObjects: " << m_queue.size();
        while (!m_queue.empty()) {
            // The front item alone is looked at: ended ones are removed until one is found that
            // has yet to start or is still running.
            CloudSyncObject* item = m_queue.begin()->second.get();
            if (item->getState() != CloudSyncObject::SYNCED && item->getState() != CloudSyncObject::FAILED)
                break;
            qCDebug(vnCloud).noquote() << " Remove sync item from queue: " + QString::number(item->getId(), 16);
            const bool synced = item->getState() == CloudSyncObject::SYNCED;
            // An item that moved data is not reported yet; tellEnded() does so after the reload.
            // One that was in step already or failed has nothing to wait for and is reported now.
            if (synced && item->transfer() != CloudSyncObject::UNCHECKED) {
                m_ended.push_back(Ended { item->getId(), item->transfer(), item->displayName(),
                                          item->hasStorable() && item->transfer() == CloudSyncObject::DOWNLOADING });
            } else {
                emit itemFinished(synced ? item->transfer() : int(CloudSyncObject::FAILED), item->displayName(),
                                  synced ? QString() : item->reason());
            }
            // Ownership is given up before the erase, which would otherwise destroy the item at
            // once, possibly inside its own syncDone().
            m_queue.begin()->second.release();
            m_queue.erase(m_queue.begin());
            m_started.erase(std::remove(m_started.begin(), m_started.end(), item), m_started.end());
            disconnect(item, nullptr, this, nullptr);
            item->deleteLater();
            emit stateChanged();
        }
        if (m_queue.empty()) {
            // While the reload is awaited the queue is empty too; a further call must not ask for
            // a second one.
            if (!m_reloading)
                nextCategory();
        } else if (m_queue.begin()->second->getState() == CloudSyncObject::UNCHECKED) {
            CloudSyncObject* item = m_queue.begin()->second.get();
            // Connected and entered in m_started before start(), so that neither an immediate
            // syncDone() nor a reply is missed. If the front item is already running, nothing is
            // done until its syncDone().
            connect(item, &CloudSyncObject::syncDone, this, &CloudSyncRun::workQueue, Qt::UniqueConnection);
            if (std::find(m_started.cbegin(), m_started.cend(), item) == m_started.cend())
                m_started.emplace_back(item);
            item->start();
        }
    } while (m_workAgain);
    m_working = false;
}

void CloudSyncRun::nextCategory()
{
    qCDebug(vnCloud) << "Checking next category, current: " << m_category;
    if (!m_source) {
        tellEnded({});
        advanceCategory();
        return;
    }
    // The reload runs where the objects live; the run goes on once its list is whole.
    m_reloading = true;
    const quint64 run = m_run;
    m_source->reload(m_category, this, [this, run](CloudSyncSource::Listed listed) {
        // The last test drops an answer whose reload was called off by clearQueue().
        if (run != m_run || m_state != CloudSyncWorker::CLOUD_SYNCING || !m_reloading)
            return;
        m_reloading = false;
        tellEnded(listed);
        advanceCategory();
    });
}

void CloudSyncRun::tellEnded(const CloudSyncSource::Listed& listed)
{
    // Emptied before the signals go out, so a slot that makes the run fail cannot have the same
    // items reported twice.
    const std::vector<Ended> ended = std::exchange(m_ended, {});
    for (const Ended& item : ended) {
        // In step once what the list shows of it was read from the data it now has.
        QString reason;
        // An id listed as false still shows old data and fails. An id not listed fails only if a
        // download replaced a local object's data; an upload, or a download new to this side,
        // passes and is reported with its direction.
        if (listed.contains(item.id) && !listed.value(item.id))
            reason = tr("its store copy is in place, but the list still shows what was stored before it");
        else if (!listed.contains(item.id) && item.replacedListed)
            reason = tr("its store copy is in place, but the list did not read it again");
        if (!reason.isEmpty())
            qCWarning(vnCloud).noquote() << item.name << ":" << reason;
        emit itemFinished(reason.isEmpty() ? item.transfer : int(CloudSyncObject::FAILED), item.name, reason);
    }
}

// The next category starts at the listing of the session folder, as that folder is known to exist,
// and with its own folder attempts. After Data the run goes idle, which emits finished().
void CloudSyncRun::advanceCategory()
{
    switch (m_category) {
    case CloudSyncWorker::Kits:
        setCategory(CloudSyncWorker::Devices);
        m_folderAttempts = 0;
        transition(CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        break;
    case CloudSyncWorker::Devices:
        setCategory(CloudSyncWorker::Data);
        m_folderAttempts = 0;
        transition(CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        break;
    default:
        transition(CloudSyncWorker::CLOUD_IDLE);
        break;
    }
}

void CloudSyncRun::setCategory(int category)
{
    if (category == m_category)
        return;
    m_category = category;
    emit categoryChanged();
}
