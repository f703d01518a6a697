/*
 * Mirrors, for the GUI thread, the state of a worker that does the updating elsewhere. The
 * worker's signals arrive queued and end in the setters, which store the value and emit the
 * matching change signal, so the getters read plain members without locking. Requests go the other
 * way as queued calls; the worker decides from its own state whether to act on them. Without a
 * helper there is no worker: the values keep their defaults and requests do nothing.
 */
#include "hostsoftwareupdater.h"

#include "hostsoftwareupdaterworker.h"

#include <QJsonDocument>

HostSoftwareUpdater::HostSoftwareUpdater(QObject* parent, Helper* helper, int connectTimeoutMs)
    : ThreadProxy(parent)
{
    if (!helper)
        return;
    setHasWorker(true);
    auto* worker = new HostSoftwareUpdaterWorker(*helper, this, connectTimeoutMs);
    // Read directly while the worker still belongs to this thread, that is before
    // registerWorkerObject().
    m_remoteBase = worker->remoteBase();
    // Queued once the worker is in its thread: the values come in the order the worker set them.
    connect(worker, &HostSoftwareUpdaterWorker::versionsRead, this,
            [this](const QJsonArray& versions) { m_versions = versions; });
    connect(worker, &HostSoftwareUpdaterWorker::softwareVersionsChanged, this, &HostSoftwareUpdater::setNewestBuild);
    connect(worker, &HostSoftwareUpdaterWorker::updaterStateChanged, this, &HostSoftwareUpdater::setState);
    connect(worker, &HostSoftwareUpdaterWorker::isOutdatedChanged, this, &HostSoftwareUpdater::setOutdated);
    connect(worker, &HostSoftwareUpdaterWorker::refusalChanged, this, &HostSoftwareUpdater::setRefusal);
    registerWorkerObject(worker);
}

HostSoftwareUpdater::~HostSoftwareUpdater() = default;

bool HostSoftwareUpdater::isOutdated() const
{
    return m_isOutdated;
}

QString HostSoftwareUpdater::newestBuild() const
{
    return m_newestBuild;
}

int HostSoftwareUpdater::updaterState() const
{
    return m_state;
}

QString HostSoftwareUpdater::remoteBase() const
{
    return m_remoteBase;
}

QString HostSoftwareUpdater::refusal() const
{
    return m_refusal;
}

QJsonArray HostSoftwareUpdater::getSoftwareVersions() const
{
    return m_versions;
}

QString HostSoftwareUpdater::getSoftwareVersionsString() const
{
    // Before an index has been read this is the text of an empty JSON array, not an empty string.
    return QString::fromUtf8(QJsonDocument(getSoftwareVersions()).toJson(QJsonDocument::Indented));
}

void HostSoftwareUpdater::setState(int state)
{
    m_state = state;
    emit updaterStateChanged();
}

void HostSoftwareUpdater::setOutdated(bool outdated)
{
    m_isOutdated = outdated;
    emit isOutdatedChanged();
}

void HostSoftwareUpdater::setNewestBuild(const QString& build)
{
    // softwareVersionsChanged also announces the version list, which versionsRead has already
    // stored because the worker emits it first.
    m_newestBuild = build;
    emit softwareVersionsChanged();
}

void HostSoftwareUpdater::setRefusal(const QString& refusal)
{
    m_refusal = refusal;
    emit refusalChanged();
}

HostSoftwareUpdaterWorker* HostSoftwareUpdater::updaterWorker() const
{
    // The cast holds because the constructor registers no other kind of worker.
    return static_cast<HostSoftwareUpdaterWorker*>(worker());
}

void HostSoftwareUpdater::launchUpdate()
{
    if (HostSoftwareUpdaterWorker* worker = updaterWorker())
        QMetaObject::invokeMethod(worker, &HostSoftwareUpdaterWorker::launchUpdate, Qt::QueuedConnection);
}

void HostSoftwareUpdater::startDownloadUpdate()
{
    if (HostSoftwareUpdaterWorker* worker = updaterWorker())
        QMetaObject::invokeMethod(worker, &HostSoftwareUpdaterWorker::downloadUpdate, Qt::QueuedConnection);
}

void HostSoftwareUpdater::checkForUpdate()
{
    if (HostSoftwareUpdaterWorker* worker = updaterWorker())
        QMetaObject::invokeMethod(worker, &HostSoftwareUpdaterWorker::checkForUpdate, Qt::QueuedConnection);
}
