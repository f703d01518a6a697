#pragma once
// The work of the program's own update: asks the host-software server for the builds of its
// edition, downloads and unpacks a newer one, starts the updater program that came with it, hands
// it the paths through shared memory and quits when the updater says so. It stays in the thread it
// was made in (the GUI thread); its thread's start only starts it.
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

    // The worker stays in the thread it was made in: the thread's start only reaches Init().
    void startInThread(QThread* thread, QString name) override;

    bool isOutdated() const { return m_isOutdated; }
    QString newestBuild() const { return m_newestBuild; }
    int updaterState() const { return m_state; }
    QString remoteBase() const { return m_remoteBase; }
    // Why the server cannot be used (it is not reached over HTTPS); empty when it can.
    QString refusal() const { return m_refusal; }
    QJsonArray softwareVersions() const { return m_remoteVersions; }

Q_SIGNALS:
    void softwareVersionsChanged();
    void updaterStateChanged();
    void isOutdatedChanged();
    void refusalChanged();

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
    std::unique_ptr<QTimer> m_pollTimer;
    // The unpacking task on the pool: an empty text when it succeeded, else why not.
    QFutureWatcher<QString> m_extraction;
    QElapsedTimer m_connectWait;
    const int m_connectTimeoutMs = HostSoftwareUpdater::ConnectTimeoutMs;
};
