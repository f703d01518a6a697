#include "hostsoftwareupdater.h"

#include "hostsoftwareupdaterworker.h"

#include <QJsonDocument>

HostSoftwareUpdater::HostSoftwareUpdater(QObject* parent, Helper* helper, int connectTimeoutMs)
    : ThreadProxy(parent)
{
    if (!helper)
        return;
    setHasWorker(true);
    m_worker = new HostSoftwareUpdaterWorker(*helper, this, connectTimeoutMs);
    connect(m_worker, &HostSoftwareUpdaterWorker::softwareVersionsChanged, this,
            &HostSoftwareUpdater::softwareVersionsChanged);
    connect(m_worker, &HostSoftwareUpdaterWorker::updaterStateChanged, this, &HostSoftwareUpdater::updaterStateChanged);
    connect(m_worker, &HostSoftwareUpdaterWorker::isOutdatedChanged, this, &HostSoftwareUpdater::isOutdatedChanged);
    connect(m_worker, &HostSoftwareUpdaterWorker::refusalChanged, this, &HostSoftwareUpdater::refusalChanged);
    registerWorkerObject(m_worker);
}

HostSoftwareUpdater::~HostSoftwareUpdater() = default;

bool HostSoftwareUpdater::isOutdated() const
{
    return m_worker && m_worker->isOutdated();
}

QString HostSoftwareUpdater::newestBuild() const
{
    return m_worker ? m_worker->newestBuild() : QString();
}

int HostSoftwareUpdater::updaterState() const
{
    return m_worker ? m_worker->updaterState() : int(Idle);
}

QString HostSoftwareUpdater::remoteBase() const
{
    return m_worker ? m_worker->remoteBase() : QString();
}

QString HostSoftwareUpdater::refusal() const
{
    return m_worker ? m_worker->refusal() : QString();
}

QJsonArray HostSoftwareUpdater::getSoftwareVersions() const
{
    return m_worker ? m_worker->softwareVersions() : QJsonArray();
}

QString HostSoftwareUpdater::getSoftwareVersionsString() const
{
    return QString::fromUtf8(QJsonDocument(getSoftwareVersions()).toJson(QJsonDocument::Indented));
}

void HostSoftwareUpdater::Init()
{
    if (m_worker)
        m_worker->Init();
}

void HostSoftwareUpdater::launchUpdate()
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, &HostSoftwareUpdaterWorker::launchUpdate, Qt::QueuedConnection);
}

void HostSoftwareUpdater::startDownloadUpdate()
{
    if (m_worker)
        m_worker->downloadUpdate();
}

void HostSoftwareUpdater::checkForUpdate()
{
    if (m_worker)
        m_worker->checkForUpdate();
}
