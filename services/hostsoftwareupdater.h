#pragma once
// Keeps the program's installation up to date: the object the core and the screens see, in the GUI
// thread. Its worker (a HostSoftwareUpdaterWorker) works in the updater's thread; the front keeps
// the values the worker's signals carry and posts the screens' requests to it.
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
    QJsonArray getSoftwareVersions() const;
    QString getSoftwareVersionsString() const;
    void launchUpdate();
    void startDownloadUpdate();
    void checkForUpdate();

private:
    void setState(int state);
    void setOutdated(bool outdated);
    void setNewestBuild(const QString& build);
    void setRefusal(const QString& refusal);
    // Null without a helper, and once the worker's thread has ended.
    HostSoftwareUpdaterWorker* updaterWorker() const;

    int m_state = Idle;
    bool m_isOutdated = false;
    QString m_newestBuild;
    QJsonArray m_versions;
    QString m_refusal;
    QString m_remoteBase;
};
