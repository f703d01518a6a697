#pragma once
// Downloads recordings from the sensors' flash into host measurements: reads each sensor's
// allocation table, queues the downloads per sensor (the one asked for last first), runs one at a
// time per sensor (header page, then data pages), reports the progress of all of them together and
// closes every batch with one report; a failed or cancelled download leaves nothing behind.
#include "appcontroller.h"
#include "flashaddress.h"
#include "measurementuse.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

class FlashAddress;
class Kit;
class Measurement;
class ProcessorController;
class RecordController;
class SetupController;
class UploadDataPages;
class UploadHeader;
class UploadMAT;

// Named as the screens call them (keep): CheckPendingUploads, cancelAllUploads, scheduleUpload,
// uploadMATfromAllDevices, uploadMeasurement, uploadSolkaMeasurement.
class UploadController : public AppController
{
    Q_OBJECT
public:
    static constexpr int ProgressInterval = 100;

    explicit UploadController(MessageScheduler* scheduler = nullptr,
                              MeasurementController* measurementController = nullptr,
                              RecordController* recordController = nullptr,
                              ProcessorController* processorController = nullptr, QObject* parent = nullptr);
    ~UploadController() override;

    void setSetupController(SetupController* setupController) { m_setupController = setupController; }
    SetupController* getSetupController() const { return m_setupController; }
    RecordController* getRecordController() const { return m_recordController; }
    ProcessorController* getProcessorController() const { return m_processorController; }

    // Bookkeeping, for the screens' tests and the built-in test suite.
    QList<quint64> getPendingUploads(quint64 deviceSerial) const { return m_pendingUploads.values(deviceSerial); }
    bool hasActiveUpload(quint64 deviceSerial) const { return m_activeUploads.contains(deviceSerial); }
    quint64 getActiveUpload(quint64 deviceSerial) const { return m_activeUploads.value(deviceSerial).first; }
    int getCompletedCount() const { return m_completedUploads.size(); }
    bool isProgressTimerActive() const { return m_progressTimer.isActive(); }
    // The progress that the next report sends (sum of active and completed over all counted).
    double currentProgress() const;
    // Bytes of the flash pages received in the batch under way; read with its closing report, the
    // whole batch's.
    Q_INVOKABLE qint64 batchBytes() const { return qint64(m_pageReports) * FlashAddress::PageSize; }

    // The screens' forms of scheduleUpload and checkPendingUploads: serial and measurement id as
    // hexadecimal text (refused with a message when they are not). Together they download a
    // recording that only the sensor's allocation table lists.
    Q_INVOKABLE bool scheduleUpload(const QString& deviceSerial, const QString& measurementId);
    Q_INVOKABLE bool CheckPendingUploads(const QString& deviceSerial);

Q_SIGNALS:
    void uploadDone(qulonglong deviceSerial, qulonglong measurementID);
    void uploadAborted(qulonglong deviceSerial, qulonglong measurementID);
    void abortAllUploadMessages();

public Q_SLOTS:
    void uploadMATfromAllDevices();
    void deleteAllDataBlocks();
    bool uploadMeasurementFromDevice(qulonglong deviceSerial, qulonglong measurementID);
    void uploadMeasurementNoData(qulonglong deviceSerial, qulonglong measurementID);
    void uploadMatFromDevice(qulonglong deviceSerial);
    void scheduleUpload(qulonglong deviceId, qulonglong measurementId);
    void removeFromActiveUploads(qulonglong deviceSerial, qulonglong measurementID);
    void refreshDeviceState(qulonglong deviceSerial, qulonglong measurementID);
    bool checkPendingUploads(qulonglong deviceSerial);
    void getLastAddress();
    void cancelAllUploads(Measurement* measurement);
    // Drops the measurement's queued downloads and aborts its running ones (before it is deleted).
    void cancelUploadsOf(qulonglong measurementId);
    void uploadMeasurement(Measurement* measurement);
    void uploadSolkaMeasurement(Measurement* measurement, bool forceUpload);
    void uploadKit(qulonglong measurementID, Kit* kit);
    void reportProgressToGUI();
    void cleanupAbortedUpload(qulonglong deviceSerial, qulonglong measurementID);

private:
    // The messages of the download running on a sensor.
    struct Running
    {
        quint64 measurementId = 0;
        QPointer<UploadHeader> header;
        QPointer<UploadDataPages> pages;
        // The measurement whose tracks the pages fill is not freed (by a reload) before the end.
        MeasurementUse hold;
        // Tracks whose sample width in the header differs from the width their records are read
        // with: every record that carries one fails its check.
        QStringList layoutFaults;
    };
    enum class Start { Started, Dropped, Deferred };

    Start startDownload(quint64 serial, quint64 id);
    // Builds the download's messages and schedules both, or neither.
    bool scheduleDownload(quint64 serial, quint64 id, const FlashAddress& start, const FlashAddress& stop);
    void connectHeader(UploadHeader* header);
    void connectDataPages(UploadDataPages* pages);
    // A page of the pages message's download arrived; only the sensor's running download counts.
    void uploadPageDone(UploadDataPages* pages, quint64 serial, quint64 id, uint address, float progress);
    // The allocation-table read of that message id completed with the sensor's table.
    void deviceMATcomplete(quint64 readId, quint64 serial, const QMap<quint64, QPair<quint32, quint32>>& table);
    bool isRunning(quint64 serial, quint64 id, const QObject* message) const;
    // The running download ended well: saved, reported, the sensor's next one started.
    void finishDownload(quint64 serial, quint64 id);
    // The end of a save that finishDownload started; `save` tells it from a later one of the sensor.
    void downloadSaved(quint64 serial, quint64 id, quint64 save, bool ok);
    // The running download (or a pending pair that never started) ends as aborted: its messages
    // withdrawn, its partial data removed, reported once (with the reason, when one is known).
    void abortDownload(quint64 serial, quint64 id, const QString& reason = QString());
    // Counts the download as failed for the batch's closing report, with why when that is known.
    void reportAborted(quint64 serial, quint64 id, const QString& reason = QString());
    // The download ended without a sample of a sensor whose data the measurement waits for.
    static bool broughtNothingExpected(Measurement* measurement, quint64 serial);
    // Why a download brought nothing although the sensor sent its pages: its records failed their
    // check, with the tracks the header announced with another width than they are read with.
    static QString unreadableText(const QStringList& layoutFaults);
    // A track announced by a download's header whose records would be read with another width.
    void noteAnnouncedWidth(quint64 serial, quint64 id, quint16 trackId, quint8 width);
    // Takes the download's messages off the lists without their reports.
    void withdrawMessages(Running& running);
    // The allocation-table read of a sensor ended without a table: its pending downloads abort.
    void matReadEnded(quint64 readId, quint64 serial);
    bool readingTable(quint64 serial) const;
    void dropPending(quint64 serial);
    void deviceDisconnected(qulonglong deviceSerial);
    void startProgressTimer();
    // The sensor's download waits for a read of its stored data to end; the screens say so.
    void waitForReads(quint64 serial, quint64 id, const QString& reason);
    // The sensors' downloads that waited for a read of their data try again.
    void retryWaitingForReads();
    // One write claim on each measurement that a download of is queued, running or saving, so
    // that nothing deletes or replaces it meanwhile; given back once none is left.
    void updateClaims();
    // The batch's closing texts; each names the records dropped for their CRC when there were any.
    QString abortedText() const;
    QString doneText() const;
    QString droppedText() const;

    RecordController* m_recordController = nullptr;
    ProcessorController* m_processorController = nullptr;
    SetupController* m_setupController = nullptr;

    QMultiMap<quint64, quint64> m_pendingUploads;
    QMap<quint64, QPair<quint64, float>> m_activeUploads;
    QMap<quint64, QPair<quint64, float>> m_completedUploads;
    // Aborted downloads of the batch, for its closing report.
    struct Aborted
    {
        quint64 serial = 0;
        quint64 id = 0;
        QString reason;
    };
    QList<Aborted> m_abortedUploads;
    // Sensors whose next download waits for the end of a read of their stored data (an export),
    // with what it waits for; tried again when an export ends.
    QMap<quint64, QString> m_waitingForReads;
    // Records of the batch's downloads dropped for a CRC that failed on both readings of their page.
    QMap<QPair<quint64, quint64>, uint> m_droppedRecords;
    std::map<quint64, Running> m_running;
    std::map<quint64, StoredClaim> m_claims;
    // The save of each sensor's finished download that its report waits for, by number; a cancel
    // forgets it, so that its end never speaks for a download of the same recording started since.
    QMap<quint64, quint64> m_saves;
    quint64 m_lastSave = 0;
    // The allocation-table reads under way by message id, and the last table of each sensor.
    struct MatRead
    {
        quint64 serial = 0;
        QPointer<UploadMAT> message;
    };
    QMap<quint64, MatRead> m_matReads;
    QMap<quint64, QMap<quint64, QPair<quint32, quint32>>> m_tables;
    QElapsedTimer m_uploadClock;
    QTimer m_progressTimer;
    double m_transferSpeed = 0.0;
    quint64 m_pageReports = 0;
    quint64 m_rateSum = 0;
};
