#pragma once
// Forwards progress, processing-state and info/warning/error notices of every worker to the screens.
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class NotificationHub : public QObject
{
    Q_OBJECT
public:
    // The program's core uses instance(); tests make their own.
    NotificationHub();

    // The progress that closes a bar as failed (the screens keep its text up until it is closed).
    static constexpr double FailedProgress = -1.0;

    // Record, configuration, connection and input/output progress: FailedProgress and 2 pass,
    // anything else is held to 0..1.
    static double clampProgress(double progress);

    void sendProgressRecord(QString text, double progress);
    void sendProgressConfig(QString text, double progress);
    void sendProgressConnection(QString text, double progress);
    void sendProgressIO(QString text, double progress);
    void sendProgressUpload(QString text, double progress, double speed);
    // Upload progress -1 with a text naming the sensor and the measurement whose download aborted,
    // and why when a reason is given.
    void sendProgressUploadAborted(quint64 serial, quint64 measurementId, const QString& reason = QString());
    void sendProgressProcess(QString text, double progress);
    // The end of processing: progress 1 with its text, which is also a warning (kept on the screens
    // until closed) when not everything could be done.
    void sendProcessingEnd(const QString& text, bool complete);
    void sendProgressFwUpdate(QString text, float progress, float devices);
    void sendUpdatableDevices(int numberOfDevices, QString newFirmware);

Q_SIGNALS:
    void progressRecord(QString InfoString, double Progress);
    void progressConfig(QString InfoString, double Progress);
    void progressConnection(QString InfoString, double Progress);
    void progressIO(QString InfoString, double Progress);
    void progressUpload(QString InfoString, double Progress, double speed);
    void progressProcess(QString InfoString, double Progress);
    void progressFwUpdate(QString InfoString, double Progress, double devices);
    void updatableDevices(int numberOfDevices, QString newFirmware);
    void newProcessingState(int kitsProcessed, int kitsTotal, QList<QObject*> currentlyProcessedKits);
    void info(QString InfoString);
    void warning(QString InfoString);
    void error(QString InfoString);

public Q_SLOTS:
    void sendProgressSOLKAUploadIncomplete(QString errorMessage);
    void sendProgressMeasurementNotFound();
    void sendNewProcessingState(int kitsProcessed, int kitsTotal,
                                QMap<QString, QString> currentlyProcessedKits);
    static NotificationHub* instance();
    static void drop();

private:
    // The states handed out last; freed when the next batch replaces them.
    QList<QPointer<QObject>> m_lastStates;
};
