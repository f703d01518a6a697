#pragma once
// Keeps the program's installation up to date: asks the host-software server for the builds of its
// edition, downloads and unpacks a newer one, starts the updater program that came with it, hands
// it the paths through shared memory and quits when the updater says so. The screens use a front
// object; its worker of the same class, a child of the front, does the work in the GUI thread.
#include "threadproxy.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QString>

#include <memory>

class FileDownloader;
class QTimer;
class UpdaterLink;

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

    // How long the updater program may take to connect before the start counts as failed.
    static constexpr int ConnectTimeoutMs = 120000;

    // With proxy true, makes the worker (a child of this front) that does the work.
    explicit HostSoftwareUpdater(QObject* parent = nullptr, bool proxy = false);
    ~HostSoftwareUpdater() override;

    // The worker stays in the thread it was made in: the thread's start only reaches Init().
    void startInThread(QThread* thread, QString name) override;

    bool isOutdated() const;
    QString newestBuild() const;
    int updaterState() const;
    QString remoteBase() const;
    // Why the server cannot be used (it is not reached over HTTPS); empty when it can.
    QString refusal() const;
    void setConnectTimeoutMs(int ms);

Q_SIGNALS:
    void softwareVersionsChanged();
    void updaterStateChanged();
    void isOutdatedChanged();
    void refusalChanged();

public Q_SLOTS:
    // Makes the downloaders and the shared-memory link, then checks for an update at once.
    void Init() override;
    void indexDownloaded();
    void stepStateMachine();
    void downloadUpdate();
    void zipFileDownloaded();
    QJsonArray getSoftwareVersions() const;
    QString getSoftwareVersionsString() const;
    void launchUpdate();
    void startDownloadUpdate();
    void checkForUpdate();

private:
    // The object that does the work: the worker of a front, else this one.
    HostSoftwareUpdater* work() const;
    void setState(int state);
    // A storage session is selected; logged when not.
    bool hasSession() const;
    void startCheck();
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

    std::unique_ptr<FileDownloader> m_indexDownloader;
    std::unique_ptr<FileDownloader> m_zipDownloader;
    int m_state = Idle;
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
    int m_connectTimeoutMs = ConnectTimeoutMs;
};
