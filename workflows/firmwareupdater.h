#pragma once
// Brings the connected sensors to the newest firmware of the edition: fetches the server's index and
// image, announces the out-of-date sensors, reboots them into their bootloaders one after another,
// flashes each bootloader port that appears and reports the combined progress until all are back.
#include "appcontroller.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>

class PortEnumerator;
class USBcommunication;

// Named as the screens call them (keep): downloadLatestFirmware, setAutomatic, setEnabled,
// setManualUpdateFile, start.
class FirmwareUpdater : public AppController
{
    Q_OBJECT
public:
    // Starts a download of source into the local file target, refusing a body above maxBytes; done
    // is called once it has ended, with true when the whole file is there. The download belongs to
    // context: gone with it, and then done is not called.
    using DownloadFunction = std::function<void(const QUrl& source, const QUrl& target, qint64 maxBytes,
                                                QObject* context, std::function<void(bool)> done)>;
    enum State { Checking = 0, Updating = 1, WaitingForReturn = 2 };

    explicit FirmwareUpdater(MessageScheduler* scheduler = nullptr,
                             MeasurementController* measurementController = nullptr, QObject* parent = nullptr);
    ~FirmwareUpdater() override;

    // Tests offer their own ports; the system's are used otherwise.
    void setPortEnumerator(QSharedPointer<PortEnumerator> enumerator);
    // Ports of sensors in their boot loader, leaving out every port that is a connected link.
    QStringList bootloaderPorts() const;
    // How files are fetched, handed in by an upper layer at start-up; without it every download fails.
    static void setDownloadFunction(DownloadFunction download);
    // Intervals of the polling, progress and reboot timers (tests shorten them).
    void setIntervals(int pollingMs, int progressMs, int rebootMs);

    int state() const { return m_state; }
    bool isAutomatic() const { return m_automatic; }
    quint64 newestStamp() const { return m_newestStamp; }
    QList<quint64> updatableDevices() const { return m_updatableDevices; }
    int expectedDevices() const { return m_expectedDevices; }
    // The local file of the newest image ("" while there is none).
    QString newestImagePath() const;
    // "Update in progress: " and the mean in percent.
    static QString progressText(double mean);

    // Starts fetching the index and the newest image; firmwareFetched() tells how it went. False
    // when one runs already or it failed at once (then firmwareFetched(false) came already, unless
    // one runs).
    Q_INVOKABLE bool downloadLatestFirmware();
    Q_INVOKABLE QString getUpdateRevision() const;
    Q_INVOKABLE void checkUpdatableDevices();
    Q_INVOKABLE bool setManualUpdateFile(QString file);

Q_SIGNALS:
    void fwUpdateAvailable();
    void networkErrorHappened();
    // The end of downloadLatestFirmware(): true when the newest image is in place.
    void firmwareFetched(bool fetched);

public Q_SLOTS:
    void setEnabled(bool enable);
    void setAutomatic(bool automatic);
    // Starts a run; false (with a text to the screens) when it is refused.
    bool start();
    void pollingTasks();
    void listAndFlashDevicesInBootloader();
    void startUpdate(QString portName);
    void rebootNextDeviceToBootloader();
    void reportProgress(QString port, double progress);
    void reportProgressToGUI();
    void UpdateDone(QString portName);

private:
    // Fetches url into saveAs through the handed-in download; then(true) once the file is there.
    void downloadFile(const QUrl& url, const QUrl& saveAs, qint64 maxBytes, std::function<void(bool)> then);
    void indexFetched(const QString& folder);
    void imageFetched(const QString& image, quint64 stamp);
    void endFetch(bool fetched);
    void refuse(const QString& text);
    // The image the index names, or "" (logged) when the index is unreadable or refused.
    QString readLocalIndex(quint64* stamp) const;
    void transferEnded(const QString& port, bool success);
    // The bookkeeping of a transfer whose link was lost moves from its port's name to an entry of
    // its own (returned), so that the name is free: a bootloader that comes back under it is served
    // as on any new port.
    QString setAside(const QString& port);
    // The port an entry of the bookkeeping stands for.
    QString portName(const QString& entry) const;
    // The sensor of a failed transfer is no longer waited for: it stays in its bootloader.
    void giveUp(const QString& port);
    // The failed port whose sensor a new bootloader port of `serial` (0 in a manual run) brings
    // back, or "".
    QString returnedFrom(quint64 serial) const;
    // A port of a manual run beyond the expected ones, or of the same sensor, whose transfer runs
    // while the one on `failedPort` failed; "" when none.
    QString servedAgainOn(const QString& failedPort) const;
    // The transfer on `port` flashes the sensor of the failed transfer on `failedPort` again.
    void takeOver(const QString& failedPort, const QString& port);
    // State 2 once every expected device's transfer has ended and no failed one's sensor may still
    // come back.
    void checkTransfersEnded();
    void checkReturned();
    // The sensors flashed in this run that must come back with the image's stamp.
    QList<quint64> flashedSerials() const;
    // Asks each flashed sensor that is back for its firmware; true once all have answered.
    bool returnedFirmwareKnown(const QList<quint64>& online);
    void firmwareAfterReturn(quint64 serial, const QString& firmware);
    void finishRun();
    void releaseTransfers();
    double meanProgress() const;
    void announceProgress(const QString& text, double progress);

    QSharedPointer<PortEnumerator> m_portEnumerator;
    QMap<QString, USBcommunication*> m_transfers;
    QMap<QString, double> m_portProgress;
    // Outcome of each ended transfer of this run, and the sensor each port was asked for.
    QMap<QString, bool> m_transferSucceeded;
    QHash<QString, quint64> m_portSerial;
    // Failed transfers whose port went away, since when: the sensor may come back in its bootloader
    // on a new port for a while, to be flashed again there. The try of each port's transfer, and the
    // transfers started in this run.
    QHash<QString, QElapsedTimer> m_awaitingReturn;
    // The port each set-aside entry stands for.
    QHash<QString, QString> m_lostPortNames;
    QHash<QString, int> m_portTry;
    int m_transfersStarted = 0;
    // Ports of a manual run beyond the expected ones that brought back no failed sensor (yet).
    QStringList m_sparePorts;
    // Unanswered questions for the serial, per bootloader port, in this run.
    struct SerialQueries
    {
        int count = 0;
        QElapsedTimer since;
    };
    QHash<QString, SerialQueries> m_serialQueries;
    QList<quint64> m_updatableDevices;
    QList<quint64> m_devicesToUpdate;
    QList<quint64> m_rebootList;
    int m_rebootPosition = 0;
    int m_expectedDevices = 0;
    bool m_automatic = true;
    QString m_manualFile;
    QString m_runFile;
    // The image's build stamp (0 when its name does not tell), and what each flashed sensor reported
    // once back: it names a sensor that came back with other firmware.
    quint64 m_runStamp = 0;
    QHash<quint64, QString> m_returnedFirmware;
    QSet<quint64> m_firmwareAsked;
    quint64 m_newestStamp = 0;
    QString m_code;
    QString m_remoteFolder;
    QUrl m_remoteIndex;
    int m_state = Checking;
    bool m_downloading = false;
    QTimer m_pollingTimer;
    QTimer m_progressTimer;
    QTimer m_rebootTimer;
};
