#pragma once
// Checks for and installs new versions of this program. The screens use a front object in the GUI
// thread; its worker of the same class runs in the updater thread.
#include "threadproxy.h"

class HostSoftwareUpdater : public ThreadProxy
{
    Q_OBJECT
public:
    enum UpdaterStates { UPDATER_IDLE = 0 };
    Q_ENUM(UpdaterStates)

    // With createWorker true, makes the worker that moves into the updater thread.
    explicit HostSoftwareUpdater(QObject* parent = nullptr, bool createWorker = false);

public Q_SLOTS:
    void Init() override;

Q_SIGNALS:
    void updaterStateChanged();
    void softwareVersionsChanged();
    void isOutdatedChanged();
};
