/*
 * Ties the stored connection settings, a reachability probe and the synchronisation run together,
 * and passes on what the run and the client report. The start of the registered thread calls
 * init(), which makes the client, parser, run and probe; until then the getters answer with idle
 * defaults. Changed probe answers go to onlineStateChanged(), and checkStart() combines them with
 * the enabled setting into m_ready. A run begins in autoSync() alone, and only while m_ready is
 * set. Each checkStart() also reads the connection settings again, so that the client and the
 * probe follow a change.
 */
#include "cloudsyncworker.h"

#include "cloudsyncrun.h"
#include "helper.h"
#include "logcategories.h"
#include "reachabilityprobe.h"
#include "webdavclient.h"
#include "webdavdirparser.h"

#include <QDir>
#include <QMetaEnum>
#include <QThread>

const QString CloudSyncWorker::RootPath = QStringLiteral("/remote.php/webdav");

// Makes none of the network objects: a QObject belongs to the thread that creates it, so they wait
// for init().
CloudSyncWorker::CloudSyncWorker(CloudSyncSource* source, Helper& helper, NotificationHub* notifications,
                                 QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_helper(helper)
    , m_notifications(notifications)
{
}

CloudSyncWorker::~CloudSyncWorker()
{
    // Nothing of the client may call back while this object goes.
    if (m_client)
        disconnect(m_client.get(), nullptr, this, nullptr);
    if (m_probe)
        disconnect(m_probe.get(), nullptr, this, nullptr);
    // The run's items use the client: they go first.
    m_run.reset();
}

// Call this before the thread is started, as a start that has already happened would not reach
// init(). Qt refuses to move an object that has a parent, so the worker must have none, and the
// call has to come from the thread the worker lives in now.
void CloudSyncWorker::registerWorkerThread(QThread* thread, const QString& name)
{
    if (!thread) {
        qCWarning(vnCloud).noquote() << "No thread given for the cloud sync worker " + name;
        return;
    }
    m_thread = thread;
    thread->setObjectName(name);
    // The receiver's thread is looked up when the signal is emitted, so init() runs in the new
    // thread although the connection is made before the move.
    connect(thread, &QThread::started, this, &CloudSyncWorker::init);
    moveToThread(thread);
}

// ---- names and paths ------------------------------------------------------------------------------

namespace {

// The categories' folders, which their names on the screens translate.
const char* const kCategoryFolders[] = { QT_TRANSLATE_NOOP("CloudSyncWorker", "Devices"),
                                         QT_TRANSLATE_NOOP("CloudSyncWorker", "Kits"),
                                         QT_TRANSLATE_NOOP("CloudSyncWorker", "Data") };

}

// The empty folder of an unknown number also guards the array access below: category 3 returns an
// empty name and never indexes the table.
QString CloudSyncWorker::categoryName(int category)
{
    const QString folder = categoryFolder(category);
    return folder.isEmpty() ? QString() : tr(kCategoryFolders[category]);
}

// The number is the index into kCategoryFolders, so the table must keep the order of SyncCategory.
// The untranslated text is returned, which keeps folder names the same in every language.
QString CloudSyncWorker::categoryFolder(int category)
{
    if (category < Devices || category > Data)
        return QString();
    return QString::fromLatin1(kCategoryFolders[category]);
}

// SyncState leaves out 2, between CLOUD_ASSURE_SESSION_DIR (1) and CLOUD_CREATE_SESSION_DIR (3),
// so that number has no key and gives an empty name like those out of range.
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

int CloudSyncWorker::state() const
{
    return m_run ? m_run->state() : CLOUD_IDLE;
}

int CloudSyncWorker::category() const
{
    return m_run ? m_run->category() : Kits;
}

int CloudSyncWorker::queueSize() const
{
    return m_run ? m_run->queueSize() : 0;
}

QString CloudSyncWorker::getStateString() const
{
    return m_run ? m_run->stateText() : stateText(CLOUD_IDLE);
}

void CloudSyncWorker::resetStagingFolders(Helper& helper)
{
    const QString in = helper.getCloudSyncInDir();
    const QString out = helper.getCloudSyncOutDir();
    // Without a session both are empty, which would name the working folder.
    if (in.isEmpty() || out.isEmpty())
        return;
    // Everything below both folders is deleted, so no run may be using them at this time.
    QDir(in).removeRecursively();
    QDir(out).removeRecursively();
    for (const QString& folder : { in, out, in + QStringLiteral("Data/"), out + QStringLiteral("Data/") })
        helper.AssureDirectoryExists(folder);
}

QStringList CloudSyncWorker::pingArguments(const QString& host)
{
    return ReachabilityProbe::pingArguments(host);
}

// ---- connectivity and readiness -----------------------------------------------------------------

void CloudSyncWorker::init()
{
    // init() can be reached twice, from the thread's start and from setEnabled(). Without this
    // check the second call would replace objects in use.
    if (!m_client) {
        m_client = std::make_unique<WebdavClient>();
        m_parser = std::make_unique<WebdavDirParser>();
        // The run gets plain pointers to the client and the parser, so both have to exist first
        // and outlive it.
        m_run = std::make_unique<CloudSyncRun>(m_client.get(), m_parser.get(), m_source, m_helper, m_notifications);
        connect(m_run.get(), &CloudSyncRun::stateChanged, this, &CloudSyncWorker::announceState);
        connect(m_run.get(), &CloudSyncRun::itemFinished, this, &CloudSyncWorker::itemFinished);
        connect(m_run.get(), &CloudSyncRun::failed, this, &CloudSyncWorker::runFailed);
        connect(m_run.get(), &CloudSyncRun::finished, this, &CloudSyncWorker::syncComplete);
        connect(m_run.get(), &CloudSyncRun::categoryChanged, this, [this] {
            emit categoryChanged();
            emit categoryNameChanged(categoryName());
        });
        connect(m_client.get(), &WebdavClient::currentBytesTransferredChanged, this, &CloudSyncWorker::progressChanged);
        connect(m_client.get(), &WebdavClient::currentBytesTransferredChanged, this,
                [this] { emit progressValueChanged(m_client->progress()); });
    }
    announceState();
    if (!m_probe) {
        m_probe = std::make_unique<ReachabilityProbe>(PingIntervalMs);
        // Only a changed answer is passed on; otherwise each repeated answer would read the
        // settings and configure the client again through checkStart().
        connect(m_probe.get(), &ReachabilityProbe::answered, this, [this](bool answered) {
            if (answered != m_online)
                onlineStateChanged(answered);
        });
        m_probe->setActive(true);
    }
    checkStart();
}

void CloudSyncWorker::announceState()
{
    emit stateStringChanged();
    emit stateTextChanged(getStateString());
}

// Does not store the choice: checkStart() reads CloudSync/Enabled itself, so the setting must be
// saved before this call. If there is no probe yet, init() makes the objects in the calling
// thread, which therefore has to be the worker's.
void CloudSyncWorker::setEnabled(bool enabled)
{
    if (!m_probe)
        init();
    m_probe->setActive(enabled);
    if (enabled)
        checkConnectivity();
    checkStart();
}

void CloudSyncWorker::checkConnectivity()
{
    if (m_probe)
        m_probe->ping();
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

// Starts no run in spite of its name. It reacts to the change from not ready to ready, where the
// run gives up waiting for replies requested earlier. The opposite change only makes autoSync()
// refuse; a run under way is not stopped here.
void CloudSyncWorker::checkStart()
{
    const bool enabled = m_helper.getSetting(QStringLiteral("CloudSync/Enabled")).toBool();
    qCDebug(vnCloud) << "Cloud: checkStart()";
    const bool ready = m_online && enabled;
    setupDavConnection();
    if (ready != m_ready) {
        m_ready = ready;
        if (ready) {
            if (m_run)
                m_run->forgetPendingReplies();
            qCDebug(vnCloud) << "Cloud: Ready()";
        }
    }
}

// The probe and the client get the same host, so that the online state speaks of the host the sync
// will use. Either may still be missing, and is then skipped.
void CloudSyncWorker::setupDavConnection()
{
    const bool https = m_helper.getSetting(QStringLiteral("CloudSync/UseHTTPS")).toBool();
    const QString user = m_helper.getSetting(QStringLiteral("CloudSync/User")).toString();
    const QString password = m_helper.getSetting(QStringLiteral("CloudSync/Password"), true).toString();
    const QString host = m_helper.getSetting(QStringLiteral("CloudSync/AddressFTP")).toString();
    if (m_probe)
        m_probe->setHost(host);
    if (m_client)
        m_client->configureConnection(https ? WebdavClient::HTTPS : WebdavClient::HTTP, host, RootPath, user,
                                      password, 0, QString(), QString());
}

double CloudSyncWorker::getProgress()
{
    return m_client ? m_client->progress() : 0.0;
}

// ---- the run --------------------------------------------------------------------------------------

void CloudSyncWorker::autoSync()
{
    // A refused request is not remembered: becoming ready later does not start the run, so the
    // caller has to ask again.
    if (!m_ready || !m_run) {
        qCInfo(vnCloud) << "Cloud sync not ready, aborting sync";
        return;
    }
    m_run->start();
}
