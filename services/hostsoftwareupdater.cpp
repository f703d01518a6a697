#include "hostsoftwareupdater.h"

#include "logcategories.h"

HostSoftwareUpdater::HostSoftwareUpdater(QObject* parent, bool createWorker)
    : ThreadProxy(parent)
{
    if (!createWorker)
        return;
    setHasWorker(true);
    auto* worker = new HostSoftwareUpdater(this, false);
    connect(worker, &HostSoftwareUpdater::updaterStateChanged, this, &HostSoftwareUpdater::updaterStateChanged);
    connect(worker, &HostSoftwareUpdater::softwareVersionsChanged, this,
            &HostSoftwareUpdater::softwareVersionsChanged);
    connect(worker, &HostSoftwareUpdater::isOutdatedChanged, this, &HostSoftwareUpdater::isOutdatedChanged);
    registerWorkerObject(worker);
}

void HostSoftwareUpdater::Init()
{
    qCDebug(vnUpdate) << "Host software updater started.";
}
