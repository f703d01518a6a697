/*
 * Takes an update from the index check to the start of the updater program as a state machine on
 * m_state. stepStateMachine() does the work of the current state and is called again when
 * something ends: a download, the unpacking, a timer tick or a user's request. The normal path is
 * Idle, CheckingForUpdate, Downloading, Extracting, StartingUpdater, WaitingToConnect,
 * UpdaterConnected; without automatic updating it pauses in WaitingToDownload and
 * WaitingStartUpdate for the user. A failed download, unpacking or start falls back to a state
 * from which it can be tried again.
 */
#include "hostsoftwareupdaterworker.h"

#include "filedownloader.h"
#include "helper.h"
#include "hostsoftwareindex.h"
#include "logcategories.h"
#include "updaterlink.h"
#include "workpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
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
    // Both output channels are merged so that the failure text below, the last 400 bytes of
    // output, includes unzip's error messages.
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    unzip.start(QStringLiteral("unzip"), { zip, QStringLiteral("-d"), folder });
    if (!unzip.waitForStarted(-1))
        return QStringLiteral("unzip could not be started: ") + unzip.errorString();
    // unzip may ask whether to overwrite a file. With its input closed it gets end of input
    // instead of waiting, which would block the unlimited waitForFinished(-1) below for good.
    unzip.closeWriteChannel();
    unzip.waitForFinished(-1);
    if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return QStringLiteral("unzip failed (exit code %1): ").arg(unzip.exitCode())
                + QString::fromLocal8Bit(unzip.readAll().right(400));
    // Exit code 0 proves only that the zip was unpacked; startUpdaterProgram() later runs exactly
    // this file in the temp folder.
    const QFileInfo program(folder + QStringLiteral("/bin/") + kProgramName);
    if (!program.isFile() || !program.isExecutable())
        return QStringLiteral("the update holds no executable bin/") + kProgramName;
    return QString();
}

} // namespace

HostSoftwareUpdaterWorker::HostSoftwareUpdaterWorker(Helper& helper, QObject* parent, int connectTimeoutMs)
    : ThreadProxy(parent)
    , m_helper(helper)
    , m_connectTimeoutMs(connectTimeoutMs)
{
    m_autoUpdate = helper.getSetting(QStringLiteral("Updater/AutoUpdateToLatestVersion")).toBool();
    // The URL and the branch are joined without a separator, so a slash between them has to come
    // from the settings. The result carries no trailing slash; its users add one.
    m_remoteBase = helper.getSetting(QStringLiteral("Updater/HostSoftwareUrl")).toString()
            + helper.getSetting(QStringLiteral("Updater/RemoteBranch")).toString() + QStringLiteral("/Varnel")
            + helper.getAppCodeName() + QLatin1Char('/') + helper.getPlatform();
    connect(&m_extraction, &QFutureWatcher<QString>::finished, this, &HostSoftwareUpdaterWorker::extractionEnded);
}

HostSoftwareUpdaterWorker::~HostSoftwareUpdaterWorker()
{
    // The unpacking task changes nothing of this object; its end is no longer awaited.
    disconnect(&m_extraction, nullptr, this, nullptr);
}

bool HostSoftwareUpdaterWorker::mayFetch(const QUrl& url)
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
        emit refusalChanged(m_refusal);
    }
    return secure;
}

void HostSoftwareUpdaterWorker::Init()
{
    // Made here and not in the constructor, because network objects and timers belong to the
    // thread that creates them. Until then the pointers are null, which the request slots take as
    // not ready yet.
    m_indexDownloader = std::make_unique<FileDownloader>();
    m_zipDownloader = std::make_unique<FileDownloader>();
    m_link = std::make_unique<UpdaterLink>();
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(1000);
    connect(m_pollTimer.get(), &QTimer::timeout, this, &HostSoftwareUpdaterWorker::stepStateMachine);
    m_indexDownloader->setMaxBytes(MaxIndexBytes);
    m_zipDownloader->setMaxBytes(MaxUpdateBytes);
    connect(m_indexDownloader.get(), &FileDownloader::ended, this, &HostSoftwareUpdaterWorker::downloadEnded);
    connect(m_zipDownloader.get(), &FileDownloader::ended, this, &HostSoftwareUpdaterWorker::downloadEnded);
    stepStateMachine();
}

void HostSoftwareUpdaterWorker::setState(int state)
{
    m_state = state;
    emit updaterStateChanged(m_state);
}

bool HostSoftwareUpdaterWorker::hasSession() const
{
    if (!m_helper.getBasePath().isEmpty())
        return true;
    qCWarning(vnUpdate) << "HostSoftwareUpdater: no storage session selected; no update is fetched or unpacked.";
    return false;
}

void HostSoftwareUpdaterWorker::checkForUpdate()
{
    if (!m_indexDownloader)
        return;
    // In the other states a transfer, an unpacking or a start is under way, an unpacked update
    // waits or the updater is connected; a new check would overwrite that state.
    if (m_state != HostSoftwareUpdater::Idle && m_state != HostSoftwareUpdater::WaitingToDownload) {
        qDebug() << "SoftwareUpdater: not checking for update because busy...";
        return;
    }
    setState(HostSoftwareUpdater::Idle);
    stepStateMachine();
}

void HostSoftwareUpdaterWorker::launchUpdate()
{
    if (!m_indexDownloader)
        return;
    // Only an unpacked update is started (again).
    if (m_state != HostSoftwareUpdater::WaitingStartUpdate && m_state != HostSoftwareUpdater::UpdaterConnected) {
        qCDebug(vnUpdate) << "HostSoftwareUpdater: no update to start in state" << m_state;
        return;
    }
    // Set before the delay, so a second request within the 100 ms is turned away by the check
    // above.
    setState(HostSoftwareUpdater::StartingUpdater);
    QTimer::singleShot(100, this, &HostSoftwareUpdaterWorker::stepStateMachine);
}

void HostSoftwareUpdaterWorker::stepStateMachine()
{
    qCDebug(vnUpdate) << "HostSoftwareUpdater: StepStateMachine, state: " << m_state;
    switch (m_state) {
    case HostSoftwareUpdater::Idle:
        startCheck();
        break;
    case HostSoftwareUpdater::CheckingForUpdate:
        readIndex();
        finishCheck();
        break;
    case HostSoftwareUpdater::Downloading:
        qCDebug(vnUpdate).noquote() << "HostSoftwareUpdater: Download Zip done: " + m_zipName;
        // The earlier update is removed first, so that none of its files mix with the new ones and
        // unzip finds nothing to overwrite.
        if (!removeTempFolder()) {
            setState(HostSoftwareUpdater::WaitingToDownload);
            break;
        }
        setState(HostSoftwareUpdater::Extracting);
        stepStateMachine();
        break;
    case HostSoftwareUpdater::Extracting:
        startExtraction();
        break;
    case HostSoftwareUpdater::StartingUpdater:
        startUpdaterProgram();
        break;
    case HostSoftwareUpdater::WaitingToConnect:
        waitForConnection();
        break;
    case HostSoftwareUpdater::UpdaterConnected:
        // The flag comes from the updater's last message. Until it allows quitting, the poll
        // timer, which is still running, brings the step back here each second to read again.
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

void HostSoftwareUpdaterWorker::startCheck()
{
    if (!hasSession())
        return;
    qCDebug(vnUpdate) << "HostSoftwareUpdater: Idle";
    setState(HostSoftwareUpdater::CheckingForUpdate);
    const QString folder = m_helper.getHostSoftwarePath();
    m_helper.AssureDirectoryExists(folder);
    m_indexFilePath = folder + QStringLiteral("index.json");
    const QUrl index(m_remoteBase + QStringLiteral("/index.json"));
    if (!mayFetch(index)) {
        setState(HostSoftwareUpdater::Idle);
        return;
    }
    // A download that cannot start emits no ended(), so its failure is reported by hand; otherwise
    // the state would stay CheckingForUpdate and later checks would be refused as busy.
    if (!m_indexDownloader->download(index, QUrl::fromLocalFile(m_indexFilePath)))
        downloadEnded(false);
}

void HostSoftwareUpdaterWorker::downloadEnded(bool received)
{
    if (received) {
        stepStateMachine();
        return;
    }
    if (m_state == HostSoftwareUpdater::CheckingForUpdate) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the index" << m_indexDownloader->source().toString()
                                      << "could not be downloaded; a new check may follow.";
        setState(HostSoftwareUpdater::Idle);
    } else if (m_state == HostSoftwareUpdater::Downloading) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the update" << m_zipName << "could not be downloaded.";
        setState(HostSoftwareUpdater::WaitingToDownload);
    }
}

void HostSoftwareUpdaterWorker::readIndex()
{
    // Cleared first: when the index cannot be read or parsed, finishCheck() finds no file name and
    // returns to Idle, even if m_isOutdated is still true from an earlier check.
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
    emit versionsRead(m_remoteVersions);
    qCDebug(vnUpdate) << "HostSoftwareUpdater: versions:" << m_remoteVersions;
    for (const HostSoftwareIndex::Entry& entry :
         HostSoftwareIndex::compare(entries, m_helper.buildDateHostSoftware())) {
        m_isOutdated = entry.newer;
        emit isOutdatedChanged(m_isOutdated);
        if (entry.newer) {
            m_newestBuild = entry.buildDate;
            emit softwareVersionsChanged(m_newestBuild);
            m_fileName = entry.fileName;
        }
    }
    qCDebug(vnUpdate).noquote() << "newestBuild:" << m_newestBuild << " file name: " << m_fileName;
}

void HostSoftwareUpdaterWorker::finishCheck()
{
    if (!m_isOutdated || m_fileName.isEmpty()) {
        setState(HostSoftwareUpdater::Idle);
        qCDebug(vnUpdate) << "HostSoftwareUpdater: Software is up to date.";
        return;
    }
    if (!m_autoUpdate) {
        setState(HostSoftwareUpdater::WaitingToDownload);
        return;
    }
    qCDebug(vnUpdate) << "HostSoftwareUpdater: Updating to newest version.";
    fetchUpdate();
}

void HostSoftwareUpdaterWorker::downloadUpdate()
{
    if (!m_zipDownloader)
        return;
    // A build is chosen only once a check has offered it.
    if (m_state != HostSoftwareUpdater::WaitingToDownload) {
        qCDebug(vnUpdate) << "HostSoftwareUpdater: no download in state" << m_state;
        return;
    }
    fetchUpdate();
}

void HostSoftwareUpdaterWorker::fetchUpdate()
{
    if (!hasSession())
        return;
    const QUrl zip(m_remoteBase + QLatin1Char('/') + m_fileName);
    if (!mayFetch(zip)) {
        setState(HostSoftwareUpdater::Idle);
        return;
    }
    m_zipName = m_fileName;
    const QString folder = m_helper.getHostSoftwarePath();
    m_helper.AssureDirectoryExists(folder);
    m_zipFilePath = folder + QStringLiteral("currentUpdate.zip");
    // Set before download(), because downloadEnded() reacts to a failed update download only in
    // this state and returns it to WaitingToDownload.
    setState(HostSoftwareUpdater::Downloading);
    qCDebug(vnUpdate).noquote() << "HostSoftwareUpdater: Download Zip: " + m_zipName;
    if (!m_zipDownloader->download(zip, QUrl::fromLocalFile(m_zipFilePath)))
        downloadEnded(false);
}

bool HostSoftwareUpdaterWorker::removeTempFolder() const
{
    const Helper& helper = m_helper;
    const QString root = QDir::cleanPath(helper.getBasePath());
    // cleanPath() resolves ".." before the prefix test, and the added slash keeps out siblings:
    // with root /data, /data/temp passes, while /data itself, /database/temp and /data/../etc are
    // refused. An empty root would reduce the prefix to "/", which each absolute path has, hence
    // the separate test for it.
    const QString temp = QDir::cleanPath(helper.getTempPath());
    // Never "" (the working folder) nor a link that leads elsewhere.
    if (helper.getBasePath().isEmpty() || !QDir::isAbsolutePath(temp) || !temp.startsWith(root + QLatin1Char('/'))
        || QFileInfo(temp).isSymLink()) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: not removing" << temp << "outside the storage root";
        return false;
    }
    // A folder that does not exist counts as removed, so a first update passes.
    if (QDir(temp).removeRecursively())
        return true;
    qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the earlier update in" << temp << "could not be removed";
    return false;
}

void HostSoftwareUpdaterWorker::startExtraction()
{
    qCDebug(vnUpdate).noquote() << "HostSoftwareUpdater: Extracting Zip: " + m_zipName;
    const QString folder = m_helper.getTempPath();
    if (!m_helper.AssureDirectoryExists(folder)) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: cannot create" << folder;
        setState(HostSoftwareUpdater::WaitingToDownload);
        return;
    }
    // The task gets copies and reads no member, since it runs on another thread and may outlast
    // this object.
    const QString zip = m_zipFilePath;
    m_extraction.setFuture(QtConcurrent::run(WorkPool::instance(), [zip, folder] { return unpack(zip, folder); }));
}

void HostSoftwareUpdaterWorker::extractionEnded()
{
    // A cancelled future may hold no result, and asking for one would be invalid, so the count is
    // checked first. An empty text means success.
    const QString failure = m_extraction.future().resultCount() > 0 ? m_extraction.result() : QStringLiteral("cancelled");
    if (m_state != HostSoftwareUpdater::Extracting)
        return;
    if (!failure.isEmpty()) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the update could not be unpacked:" << failure;
        setState(HostSoftwareUpdater::WaitingToDownload);
        return;
    }
    // In WaitingStartUpdate the following step does nothing and the user's launchUpdate() goes on
    // from there.
    setState(m_autoUpdate ? HostSoftwareUpdater::StartingUpdater : HostSoftwareUpdater::WaitingStartUpdate);
    stepStateMachine();
}

void HostSoftwareUpdaterWorker::startUpdaterProgram()
{
    const QString separator = QDir::separator();
    const QString folder = m_helper.getTempPath() + separator + QStringLiteral("bin");
    const QString program = folder + separator + kProgramName;
    // Detached, so that the updater lives on when this program quits for it.
    if (!QProcess::startDetached(program, {}, folder)) {
        qCWarning(vnUpdate).noquote() << "HostSoftwareUpdater: the updater program could not be started:" << program;
        setState(HostSoftwareUpdater::WaitingStartUpdate);
        return;
    }
    // Answers of an earlier run are cleared, or the first poll would take them for a connection.
    m_updaterConnected = false;
    m_quitRequested = false;
    m_connectWait.start();
    setState(HostSoftwareUpdater::WaitingToConnect);
    m_pollTimer->start();
}

void HostSoftwareUpdaterWorker::waitForConnection()
{
    // Tested before the timeout, so a connection read by the previous poll counts even when the
    // limit has passed meanwhile. With the default 120000 ms the wait ends at the first one-second
    // poll after more than that time.
    if (m_updaterConnected) {
        qCDebug(vnUpdate) << "HostSoftwareUpdater: Connected!";
        setState(HostSoftwareUpdater::UpdaterConnected);
        QTimer::singleShot(1000, this, &HostSoftwareUpdaterWorker::stepStateMachine);
        return;
    }
    if (m_connectWait.elapsed() > m_connectTimeoutMs) {
        qCWarning(vnUpdate) << "HostSoftwareUpdater: the updater program did not connect within"
                            << m_connectTimeoutMs << "ms; the update may be started again.";
        stopPolling();
        setState(HostSoftwareUpdater::WaitingStartUpdate);
        return;
    }
    qCDebug(vnUpdate) << "HostSoftwareUpdater: Polling updatelauncher, wait to connect."
                      << " Thread: " << thread()
                      << " Gui Thread: " << QCoreApplication::instance()->thread();
    const Helper& helper = m_helper;
    // The paths are sent anew on each poll until a connection is seen; what readUpdaterToHost()
    // then reads takes effect on the next poll, a second later.
    m_link->writeToUpdater({ { UpdaterLink::TempFolder, helper.getTempPath() },
                             { UpdaterLink::InstallFolder, helper.getBinPath() },
                             { UpdaterLink::Always, true },
                             { UpdaterLink::ProgramFile, helper.getApplicationFilePath() } });
    readUpdaterToHost();
}

void HostSoftwareUpdaterWorker::readUpdaterToHost()
{
    UpdaterLink::Map map;
    // When nothing can be read both flags keep their values; a message that lacks a key sets its
    // flag to false.
    if (!m_link->readFromUpdater(&map))
        return;
    m_updaterConnected = map.value(UpdaterLink::Connected).toBool();
    m_quitRequested = map.value(UpdaterLink::MayQuit).toBool();
}

// Ends the ticks after a timeout; startUpdaterProgram() starts the timer again.
void HostSoftwareUpdaterWorker::stopPolling()
{
    m_pollTimer->stop();
}
