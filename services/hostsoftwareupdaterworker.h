#pragma once
// The work of the program's own update: asks the host-software server for the builds of its
// edition, downloads and unpacks a newer one, starts the updater program that came with it, hands
// it the paths through shared memory and quits when the updater says so. It works in its own
// thread, which it moves into before that starts; its signals carry every value the screens show.
#include "hostsoftwareupdater.h"
#include "threadproxy.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QString>

#include <memory>

class FileDownloader;
class Helper;
class QTimer;
class UpdaterLink;

class HostSoftwareUpdaterWorker : public ThreadProxy
{
    Q_OBJECT
public:
    // Larger indexes and update zips are refused while they come.
    static constexpr qint64 MaxIndexBytes = 4LL * 1024 * 1024;
    static constexpr qint64 MaxUpdateBytes = 2LL * 1024 * 1024 * 1024;

    // Settings, paths and the program's own build are read through the helper; the updater program
    // may take connectTimeoutMs to connect.
    explicit HostSoftwareUpdaterWorker(Helper& helper, QObject* parent = nullptr,
                                       int connectTimeoutMs = HostSoftwareUpdater::ConnectTimeoutMs);
    ~HostSoftwareUpdaterWorker() override;

    // Fixed when the worker is made, before it moves into its thread.
    QString remoteBase() const { return m_remoteBase; }

Q_SIGNALS:
    // The builds an index listed; a newer build found in it follows with softwareVersionsChanged.
    void versionsRead(const QJsonArray& versions);
    void softwareVersionsChanged(const QString& newestBuild);
    void updaterStateChanged(int state);
    void isOutdatedChanged(bool outdated);
    // Why the server cannot be used (it is not reached over HTTPS); empty when it can.
    void refusalChanged(const QString& refusal);

public Q_SLOTS:
    // Makes the downloaders and the shared-memory link, then checks for an update at once.
    void Init() override;
    void stepStateMachine();
    // Downloads the build a check has offered.
    void downloadUpdate();
    // Starts the unpacked update (again).
    void launchUpdate();
    // A new check, unless one or an update is under way.
    void checkForUpdate();

private:
    void setState(int state);
    // A storage session is selected; logged when not.
    bool hasSession() const;
    void startCheck();
    // A download's end: a received file steps the machine on, a failed one goes back a step.
    void downloadEnded(bool received);
    // True when the address may be asked; else the refusal is set and logged. Updates are started
    // without a signature check, so only HTTPS is trusted (plain HTTP only on the loopback).
    bool mayFetch(const QUrl& url);
    void readIndex();
    void finishCheck();
    // Downloads the chosen build; its end steps the machine on.
    void fetchUpdate();
    // Empties the temporary folder of the updates, only when it lies inside the storage root.
    bool removeTempFolder() const;
    void startExtraction();
    void extractionEnded();
    void startUpdaterProgram();
    void waitForConnection();
    void readUpdaterToHost();
    void stopPolling();

    Helper& m_helper;
    std::unique_ptr<FileDownloader> m_indexDownloader;
    std::unique_ptr<FileDownloader> m_zipDownloader;
    int m_state = HostSoftwareUpdater::Idle;
    QString m_indexFilePath;
    QString m_zipFilePath;
    int m_buildCount = 0;
    QJsonArray m_remoteVersions;
    QString m_newestBuild;
    QString m_fileName;
    bool m_autoUpdate = false;
    QString m_zipName;
    std::unique_ptr<UpdaterLink> m_link;
    bool m_updaterConnected = false;
    bool m_quitRequested = false;
    QString m_remoteBase;
    bool m_isOutdated = false;
    QString m_refusal;
    // Made in the worker's thread.
    std::unique_ptr<QTimer> m_pollTimer;
    // The unpacking task on the pool: an empty text when it succeeded, else why not. A child, so
    // that it moves into the worker's thread with it.
    QFutureWatcher<QString> m_extraction { this };
    QElapsedTimer m_connectWait;
    const int m_connectTimeoutMs = HostSoftwareUpdater::ConnectTimeoutMs;
};
