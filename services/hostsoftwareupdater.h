#pragma once
// Keeps the program's installation up to date: the object the core and the screens see. Its worker
// (a HostSoftwareUpdaterWorker) does the work; the front reads the worker's values and passes the
// screens' requests and the worker's changes on.
#include "threadproxy.h"

#include <QJsonArray>
#include <QString>

class Helper;
class HostSoftwareUpdaterWorker;

class HostSoftwareUpdater : public ThreadProxy
{
    Q_OBJECT
    Q_PROPERTY(bool isOutdated READ isOutdated NOTIFY isOutdatedChanged)
    Q_PROPERTY(QString newestBuild READ newestBuild NOTIFY softwareVersionsChanged)
    Q_PROPERTY(QString remoteVersionsString READ getSoftwareVersionsString NOTIFY softwareVersionsChanged)
    Q_PROPERTY(QJsonArray remoteVersionsJSON READ getSoftwareVersions NOTIFY softwareVersionsChanged)
    Q_PROPERTY(int updaterState READ updaterState NOTIFY updaterStateChanged)
    Q_PROPERTY(QString refusal READ refusal NOTIFY refusalChanged)
public:
    enum UpdaterStates {
        Idle = 0,
        CheckingForUpdate = 1,
        WaitingToDownload = 2,
        Downloading = 3,
        Extracting = 4,
        WaitingStartUpdate = 5,
        StartingUpdater = 6,
        WaitingToConnect = 7,
        UpdaterConnected = 8
    };
    Q_ENUM(UpdaterStates)
    // How long the updater program may take to connect before its start counts as failed.
    static constexpr int ConnectTimeoutMs = 120000;

    // With a helper, makes its worker (a child of this front) that reads settings and paths through
    // it; without one (the screens' type of the states) there is no worker and nothing to update.
    // The updater program may take connectTimeoutMs to connect after its start (tests shorten it).
    explicit HostSoftwareUpdater(QObject* parent = nullptr, Helper* helper = nullptr,
                                 int connectTimeoutMs = ConnectTimeoutMs);
    ~HostSoftwareUpdater() override;

    bool isOutdated() const;
    QString newestBuild() const;
    int updaterState() const;
    QString remoteBase() const;
    // Why the server cannot be used (it is not reached over HTTPS); empty when it can.
    QString refusal() const;

Q_SIGNALS:
    void softwareVersionsChanged();
    void updaterStateChanged();
    void isOutdatedChanged();
    void refusalChanged();

public Q_SLOTS:
    void Init() override;
    QJsonArray getSoftwareVersions() const;
    QString getSoftwareVersionsString() const;
    void launchUpdate();
    void startDownloadUpdate();
    void checkForUpdate();

private:
    HostSoftwareUpdaterWorker* m_worker = nullptr;
};
