#include "hostsoftwareupdater.h"

#include "filedownloader.h"
#include "helper.h"
#include "hostsoftwareindex.h"
#include "logcategories.h"
#include "updaterlink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kProgramName = QStringLiteral("VarnelHostSoftwareUpdater");

// Unpacks the zip into the folder with "unzip" (on a pool thread); an empty text when the update's
// updater program is there afterwards, else why not.
QString unpack(const QString& zip, const QString& folder)
{
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    unzip.start(QStringLiteral("unzip"), { zip, QStringLiteral("-d"), folder });
    if (!unzip.waitForStarted(-1))
        return QStringLiteral("unzip could not be started: ") + unzip.errorString();
    unzip.closeWriteChannel();
    unzip.waitForFinished(-1);
    if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return QStringLiteral("unzip failed (exit code %1): ").arg(unzip.exitCode())
                + QString::fromLocal8Bit(unzip.readAll().right(400));
    const QFileInfo program(folder + QStringLiteral("/bin/") + kProgramName);
    if (!program.isFile() || !program.isExecutable())
        return QStringLiteral("the update holds no executable bin/") + kProgramName;
    return QString();
}

} // namespace

HostSoftwareUpdater::HostSoftwareUpdater(QObject* parent, bool proxy)
    : ThreadProxy(parent)
{
    const Helper& helper = Helper::instance();
    m_autoUpdate = helper.getSetting(QStringLiteral("Updater/AutoUpdateToLatestVersion")).toBool();
    m_remoteBase = helper.getSetting(QStringLiteral("Updater/HostSoftwareUrl")).toString()
            + helper.getSetting(QStringLiteral("Updater/RemoteBranch")).toString() + QStringLiteral("/Varnel")
            + helper.getAppCodeName() + QLatin1Char('/') + helper.getPlatform();
    if (proxy) {
        setHasWorker(true);
        auto* worker = new HostSoftwareUpdater(this, false);
        connect(worker, &HostSoftwareUpdater::softwareVersionsChanged, this,
                &HostSoftwareUpdater::softwareVersionsChanged);
        connect(worker, &HostSoftwareUpdater::updaterStateChanged, this, &HostSoftwareUpdater::updaterStateChanged);
        connect(worker, &HostSoftwareUpdater::isOutdatedChanged, this, &HostSoftwareUpdater::isOutdatedChanged);
        connect(worker, &HostSoftwareUpdater::refusalChanged, this, &HostSoftwareUpdater::refusalChanged);
        registerWorkerObject(worker);
        return;
    }
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->start(1000);
    connect(&m_extraction, &QFutureWatcher<QString>::finished, this, &HostSoftwareUpdater::extractionEnded);
}

HostSoftwareUpdater::~HostSoftwareUpdater()
{
    // The unpacking task changes nothing of this object; its end is no longer awaited.
    disconnect(&m_extraction, nullptr, this, nullptr);
}

void HostSoftwareUpdater::startInThread(QThread* thread, QString name)
{
    if (hasWorker()) {
        ThreadProxy::startInThread(thread, name);
        return;
    }
    if (!thread)
        return;
    thread->setObjectName(name);
    // Queued: the signal comes from the new thread, Init() runs here.
    connect(thread, &QThread::started, this, &HostSoftwareUpdater::Init);
}

HostSoftwareUpdater* HostSoftwareUpdater::work() const
{
    const HostSoftwareUpdater* object = this;
    while (object->hasWorker() && object->worker())
        object = static_cast<const HostSoftwareUpdater*>(object->worker());
    return const_cast<HostSoftwareUpdater*>(object);
}

bool HostSoftwareUpdater::isOutdated() const
{
    return work()->m_isOutdated;
}

QString HostSoftwareUpdater::newestBuild() const
{
    return work()->m_newestBuild;
}

int HostSoftwareUpdater::updaterState() const
{
    return work()->m_state;
}

QString HostSoftwareUpdater::remoteBase() const
{
    return work()->m_remoteBase;
}

QString HostSoftwareUpdater::refusal() const
{
    return work()->m_refusal;
}

bool HostSoftwareUpdater::mayFetch(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool loopback = host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
    const bool secure = url.isValid() && !host.isEmpty()
            && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback));
    const QString refusal = secure ? QString()
                                   : tr("Updates are only fetched over HTTPS; the update server %1 is refused.")
                                             .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    if (!secure)
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: " + refusal;
    if (refusal != m_refusal) {
        m_refusal = refusal;
        emit refusalChanged();
    }
    return secure;
}

void HostSoftwareUpdater::setConnectTimeoutMs(int ms)
{
    work()->m_connectTimeoutMs = ms;
}

QJsonArray HostSoftwareUpdater::getSoftwareVersions() const
{
    return work()->m_remoteVersions;
}

QString HostSoftwareUpdater::getSoftwareVersionsString() const
{
    return QString::fromUtf8(QJsonDocument(work()->m_remoteVersions).toJson(QJsonDocument::Indented));
}

void HostSoftwareUpdater::Init()
{
    if (hasWorker()) {
        work()->Init();
        return;
    }
    m_indexDownloader = std::make_unique<FileDownloader>();
    m_zipDownloader = std::make_unique<FileDownloader>();
    m_link = std::make_unique<UpdaterLink>();
    connect(m_indexDownloader.get(), &FileDownloader::finished, this, &HostSoftwareUpdater::indexDownloaded);
    connect(m_zipDownloader.get(), &FileDownloader::finished, this, &HostSoftwareUpdater::zipFileDownloaded);
    stepStateMachine();
}

void HostSoftwareUpdater::indexDownloaded()
{
    stepStateMachine();
}

void HostSoftwareUpdater::zipFileDownloaded()
{
    stepStateMachine();
}

void HostSoftwareUpdater::setState(int state)
{
    m_state = state;
    emit updaterStateChanged();
}

bool HostSoftwareUpdater::hasSession() const
{
    if (!Helper::instance().getBasePath().isEmpty())
        return true;
    qCWarning(vnUpdate) << "HostSoftwareUpdater: no storage session selected; no update is fetched or unpacked.";
    return false;
}

void HostSoftwareUpdater::checkForUpdate()
{
    HostSoftwareUpdater* worker = work();
    if (!worker->m_indexDownloader)
        return;
    if (worker->m_state != Idle && worker->m_state != WaitingToDownload) {
        qDebug() << "SoftwareUpdater: not checking for update because busy...";
        return;
    }
    worker->setState(Idle);
    worker->stepStateMachine();
}

void HostSoftwareUpdater::startDownloadUpdate()
{
    work()->downloadUpdate();
}

void HostSoftwareUpdater::launchUpdate()
{
    HostSoftwareUpdater* worker = work();
    if (worker != this) {
        QMetaObject::invokeMethod(worker, &HostSoftwareUpdater::launchUpdate, Qt::QueuedConnection);
        return;
    }
    if (!m_indexDownloader)
        return;
    // Only an unpacked update is started (again).
    if (m_state != WaitingStartUpdate && m_state != UpdaterConnected) {
        qCDebug(vnUpdate) << "HostSoftwareUpdater: no update to start in state" << m_state;
        return;
    }
    setState(StartingUpdater);
    QTimer::singleShot(100, this, &HostSoftwareUpdater::stepStateMachine);
}

void HostSoftwareUpdater::stepStateMachine()
{
    qCDebug(vnUpdate) << "HostSoftwareUpdater: StepStateMachine, state: " << m_state;
    switch (m_state) {
    case Idle:
        startCheck();
        break;
    case CheckingForUpdate:
        readIndex();
        finishCheck();
        break;
    case Downloading:
        qCDebug(vnUpdate).noquote() << "HostSoftwareUpdater: Download Zip done: " + m_zipName;
        if (!removeTempFolder()) {
            setState(WaitingToDownload);
            break;
        }
        setState(Extracting);
        stepStateMachine();
        break;
    case Extracting:
        startExtraction();
        break;
    case StartingUpdater:
        startUpdaterProgram();
        break;
    case WaitingToConnect:
        waitForConnection();
        break;
    case UpdaterConnected:
        if (m_quitRequested) {
            qCDebug(vnUpdate) << "HostSoftwareUpdater: Quitting now...";
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        } else {
            qCDebug(vnUpdate) << "HostSoftwareUpdater: not shutting down...";
            readUpdaterToHost();
        }
        break;
    default: // WaitingToDownload, WaitingStartUpdate: the user moves on
        break;
    }
}

void HostSoftwareUpdater::startCheck()
{
    if (!hasSession())
        return;
    qCDebug(vnUpdate) << "HostSoftwareUpdater: Idle";
    setState(CheckingForUpdate);
    const QString folder = Helper::instance().getHostSoftwarePath();
    Helper::instance().AssureDirectoryExists(folder);
    m_indexFilePath = folder + QStringLiteral("index.json");
    const QUrl index(m_remoteBase + QStringLiteral("/index.json"));
    if (!mayFetch(index)) {
        setState(Idle);
        return;
    }
    if (!m_indexDownloader->download(index,
                                     QUrl::fromLocalFile(m_indexFilePath))
        && m_state == CheckingForUpdate) {
        qCWarning(vnUpdate) << "HostSoftwareUpdater: the index could not be downloaded; a new check may follow.";
        setState(Idle);
    }
}

void HostSoftwareUpdater::readIndex()
{
    m_fileName.clear();
    QFile file(m_indexFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonArray entries;
    if (!HostSoftwareIndex::parse(file.readAll(), &entries)) {
        qCWarning(vnUpdate) << "HostSoftwareUpdater: the index is no JSON array; the versions stay as they were.";
        return;
    }
    m_remoteVersions = entries;
    m_buildCount = entries.size();
    qCDebug(vnUpdate) << "HostSoftwareUpdater: versions:" << m_remoteVersions;
    for (const HostSoftwareIndex::Entry& entry :
         HostSoftwareIndex::compare(entries, Helper::instance().buildDateHostSoftware())) {
        m_isOutdated = entry.newer;
        emit isOutdatedChanged();
        if (entry.newer) {
            m_newestBuild = entry.buildDate;
            emit softwareVersionsChanged();
            m_fileName = entry.fileName;
        }
    }
    qCDebug(vnUpdate).noquote() << "newestBuild:" << m_newestBuild << " file name: " << m_fileName;
}

void HostSoftwareUpdater::finishCheck()
{
    if (!m_isOutdated || m_fileName.isEmpty()) {
        setState(Idle);
        qCDebug(vnUpdate) << "HostSoftwareUpdater: Software is up to date.";
        return;
    }
    if (!m_autoUpdate) {
        setState(WaitingToDownload);
        return;
    }
    qCDebug(vnUpdate) << "HostSoftwareUpdater: Updating to newest version.";
    fetchUpdate();
}

void HostSoftwareUpdater::downloadUpdate()
{
    if (!m_zipDownloader)
        return;
    // A build is chosen only once a check has offered it.
    if (m_state != WaitingToDownload) {
        qCDebug(vnUpdate) << "HostSoftwareUpdater: no download in state" << m_state;
        return;
    }
    fetchUpdate();
}

void HostSoftwareUpdater::fetchUpdate()
{
    if (!hasSession())
        return;
    const QUrl zip(m_remoteBase + QLatin1Char('/') + m_fileName);
    if (!mayFetch(zip)) {
        setState(Idle);
        return;
    }
    m_zipName = m_fileName;
    const QString folder = Helper::instance().getHostSoftwarePath();
    Helper::instance().AssureDirectoryExists(folder);
    m_zipFilePath = folder + QStringLiteral("currentUpdate.zip");
    setState(Downloading);
    qCDebug(vnUpdate).noquote() << "HostSoftwareUpdater: Download Zip: " + m_zipName;
    if (!m_zipDownloader->download(zip, QUrl::fromLocalFile(m_zipFilePath))
        && m_state == Downloading) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the update" << m_zipName << "could not be downloaded.";
        setState(WaitingToDownload);
    }
}

bool HostSoftwareUpdater::removeTempFolder() const
{
    const Helper& helper = Helper::instance();
    const QString root = QDir::cleanPath(helper.getBasePath());
    const QString temp = QDir::cleanPath(helper.getTempPath());
    // Never "" (the working folder) nor a link that leads elsewhere.
    if (helper.getBasePath().isEmpty() || !QDir::isAbsolutePath(temp) || !temp.startsWith(root + QLatin1Char('/'))
        || QFileInfo(temp).isSymLink()) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: not removing" << temp << "outside the storage root";
        return false;
    }
    if (QDir(temp).removeRecursively())
        return true;
    qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the earlier update in" << temp << "could not be removed";
    return false;
}

void HostSoftwareUpdater::startExtraction()
{
    qCDebug(vnUpdate).noquote() << "HostSoftwareUpdater: Extracting Zip: " + m_zipName;
    const QString folder = Helper::instance().getTempPath();
    if (!Helper::instance().AssureDirectoryExists(folder)) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: cannot create" << folder;
        setState(WaitingToDownload);
        return;
    }
    const QString zip = m_zipFilePath;
    m_extraction.setFuture(QtConcurrent::run([zip, folder] { return unpack(zip, folder); }));
}

void HostSoftwareUpdater::extractionEnded()
{
    const QString failure = m_extraction.future().resultCount() > 0 ? m_extraction.result() : QStringLiteral("cancelled");
    if (m_state != Extracting)
        return;
    if (!failure.isEmpty()) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the update could not be unpacked:" << failure;
        setState(WaitingToDownload);
        return;
    }
    setState(m_autoUpdate ? StartingUpdater : WaitingStartUpdate);
    stepStateMachine();
}

void HostSoftwareUpdater::startUpdaterProgram()
{
    const QString separator = QDir::separator();
    const QString folder = Helper::instance().getTempPath() + separator + QStringLiteral("bin");
    const QString program = folder + separator + kProgramName;
    if (!QProcess::startDetached(program, {}, folder)) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the updater program could not be started:" << program;
        setState(WaitingStartUpdate);
        return;
    }
    m_updaterConnected = false;
    m_quitRequested = false;
    m_connectWait.start();
    setState(WaitingToConnect);
    connect(m_pollTimer.get(), &QTimer::timeout, this, &HostSoftwareUpdater::stepStateMachine, Qt::UniqueConnection);
}

void HostSoftwareUpdater::waitForConnection()
{
    if (m_updaterConnected) {
        qCDebug(vnUpdate) << "HostSoftwareUpdater: Connected!";
        setState(UpdaterConnected);
        QTimer::singleShot(1000, this, &HostSoftwareUpdater::stepStateMachine);
        return;
    }
    if (m_connectWait.elapsed() > m_connectTimeoutMs) {
        qCWarning(vnUpdate) << "HostSoftwareUpdater: the updater program did not connect within"
                            << m_connectTimeoutMs << "ms; the update may be started again.";
        stopPolling();
        setState(WaitingStartUpdate);
        return;
    }
    qCDebug(vnUpdate) << "HostSoftwareUpdater: Polling updatelauncher, wait to connect."
                      << " Running in proxy?: " << hasWorker() << " Thread: " << thread()
                      << " Gui Thread: " << QCoreApplication::instance()->thread();
    const Helper& helper = Helper::instance();
    m_link->writeToUpdater({ { UpdaterLink::TempFolder, helper.getTempPath() },
                             { UpdaterLink::InstallFolder, helper.getBinPath() },
                             { UpdaterLink::Always, true },
                             { UpdaterLink::ProgramFile, helper.getApplicationFilePath() } });
    readUpdaterToHost();
}

void HostSoftwareUpdater::readUpdaterToHost()
{
    UpdaterLink::Map map;
    if (!m_link->readFromUpdater(&map))
        return;
    m_updaterConnected = map.value(UpdaterLink::Connected).toBool();
    m_quitRequested = map.value(UpdaterLink::MayQuit).toBool();
}

void HostSoftwareUpdater::stopPolling()
{
    disconnect(m_pollTimer.get(), &QTimer::timeout, this, &HostSoftwareUpdater::stepStateMachine);
}
