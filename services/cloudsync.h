#pragma once
// Keeps the session's measurements, sensors and kits in step with the cloud store; the screens use
// this object, the transfers run in its worker's thread. The properties are copies of the worker's
// values, updated by its queued signals, so that reading them never touches the worker's thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class CloudSyncSource;
class CloudSyncWorker;
class Helper;
class NotificationHub;
class QThread;

class CloudSync : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString categoryString READ getCategoryString NOTIFY categoryStringChanged)
    Q_PROPERTY(QString stateString READ getStateString NOTIFY stateStringChanged)
    Q_PROPERTY(double progress READ getProgress NOTIFY progressChanged)
    Q_PROPERTY(bool online READ getOnline NOTIFY onlineChanged)
    // What the last run came to: when it ended and how many items went up and down, with a line
    // for each item that failed or was skipped and why, or why the run stopped; empty before the
    // first run ends and while a run goes on.
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
    Q_PROPERTY(bool resultFailed READ resultFailed NOTIFY resultChanged)
public:
    // The items named one by one in the result; the others are counted.
    static constexpr int NamedFailures = 12;

    // The worker synchronises the source's objects, reads settings and paths through the helper and
    // tells a stopped run to the notifications.
    CloudSync(CloudSyncSource* source, Helper& helper, NotificationHub* notifications);
    ~CloudSync() override;

    // Hands the thread and its name to the worker, which moves there and is deleted there when the
    // thread ends; the caller starts the thread.
    void registerWorkerThread(QThread* thread, QString name);
    CloudSyncWorker* worker() const;
    QString resultText() const { return m_resultText; }
    bool resultFailed() const { return m_resultFailed; }

Q_SIGNALS:
    void categoryChanged();
    void onlineChanged();
    void progressChanged();
    void stateStringChanged();
    void syncComplete();
    void categoryStringChanged();
    void resultChanged();
    // The cloud settings or the session's credentials were saved and handed to the worker.
    void settingsApplied();

public Q_SLOTS:
    bool getOnline() const { return m_online; }
    double getProgress() const;
    QString getStateString() const { return m_stateString; }
    QString getCategoryString() const { return m_categoryString; }
    void checkStart();
    void autoSync();
    void setEnabled(bool enabled);

private:
    void countItem(int outcome, const QString& name, const QString& reason);
    void finishRun();

    QPointer<CloudSyncWorker> m_worker;
    QThread* m_thread = nullptr;
    bool m_online = false;
    double m_progress = 0;
    QString m_stateString;
    QString m_categoryString;
    int m_uploaded = 0;
    int m_downloaded = 0;
    int m_failedItems = 0;
    QStringList m_failedLines;
    QString m_failure;
    QString m_resultText;
    bool m_resultFailed = false;
};
