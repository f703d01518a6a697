/*
 * Turns calls from workers into Qt signals, some of them with the progress value clamped or a text
 * composed first. A single hub is created on demand by instance() and removed by drop(), both
 * under one mutex. Kit states take a longer path: they are moved to the hub's thread, built as
 * child objects, sorted and emitted as a batch, and the previous batch is then freed.
 */
#include "notificationhub.h"

#include "helper.h"
#include "processingstate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QThread>

#include <algorithm>

namespace {
// One guard for creating and dropping the hub, so a drop can never race an instance() call.
QMutex g_hubMutex;
NotificationHub* g_hub = nullptr;
}

NotificationHub::NotificationHub()
    : QObject(nullptr)
{
    // Queued connections copy their arguments by registered type, so both registrations must
    // precede the first emit that crosses threads.
    qRegisterMetaType<QList<QObject*>>("QList<QObject*>");
    // Processors send their kits' snapshots from pool threads.
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
}

NotificationHub* NotificationHub::instance()
{
    QMutexLocker lock(&g_hubMutex);
    if (!g_hub)
        g_hub = new NotificationHub;
    return g_hub;
}

void NotificationHub::drop()
{
    QMutexLocker lock(&g_hubMutex);
    if (!g_hub)
        return;
    // A QObject may be deleted directly only in its own thread; from another one the deletion is
    // left to the hub's event loop. The pointer is cleared either way, so the next instance()
    // builds a new hub.
    if (g_hub->thread() == QThread::currentThread())
        delete g_hub;
    else
        g_hub->deleteLater();
    g_hub = nullptr;
}

double NotificationHub::clampProgress(double progress)
{
    // Tested before the limits, which would otherwise turn -1 into 0 and 2 into 1. Only exact
    // matches pass: -0.5 becomes 0 and 2.5 becomes 1.
    if (progress == FailedProgress || progress == 2.0)
        return progress;
    if (progress < 0.0)
        return 0.0;
    if (progress > 1.0)
        return 1.0;
    return progress;
}

void NotificationHub::sendProgressRecord(QString text, double progress)
{
    Q_EMIT progressRecord(text, clampProgress(progress));
}

void NotificationHub::sendProgressConfig(QString text, double progress)
{
    Q_EMIT progressConfig(text, clampProgress(progress));
}

void NotificationHub::sendProgressConnection(QString text, double progress)
{
    Q_EMIT progressConnection(text, clampProgress(progress));
}

void NotificationHub::sendProgressIO(QString text, double progress)
{
    Q_EMIT progressIO(text, clampProgress(progress));
}

void NotificationHub::sendProgressUpload(QString text, double progress, double speed)
{
    qDebug().noquote() << "notif: progress upload: " + QString::number(progress, 'g', 6);
    // Passed on unclamped, unlike the four kinds of progress above, so the caller's value reaches
    // the screens as it is.
    Q_EMIT progressUpload(text, progress, speed);
}

void NotificationHub::sendProgressUploadAborted(quint64 serial, quint64 measurementId, const QString& reason)
{
    QString sensor;
    // A sensor that is unknown, or known without a label, is named by its hexadecimal serial, so
    // the text never has a gap.
    if (!Helper::deviceInfo(serial, &sensor, nullptr) || sensor.isEmpty())
        sensor = Helper::toHex(serial);
    QString text = QCoreApplication::translate("NotificationHub", "Download of measurement %1 from sensor %2 aborted")
                       .arg(Helper::toHex(measurementId), sensor);
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    Q_EMIT progressUpload(text, FailedProgress, 0.0);
}

void NotificationHub::sendProgressProcess(QString text, double progress)
{
    qDebug().noquote() << "notif: progress process: " + QString::number(progress, 'g', 6);
    Q_EMIT progressProcess(text, progress);
}

void NotificationHub::sendProcessingEnd(const QString& text, bool complete)
{
    sendProgressProcess(text, 1.0);
    if (!complete)
        Q_EMIT warning(text);
}

void NotificationHub::sendProgressFwUpdate(QString text, float progress, float devices)
{
    Q_EMIT progressFwUpdate(text, double(progress), double(devices));
}

void NotificationHub::sendUpdatableDevices(int numberOfDevices, QString newFirmware)
{
    Q_EMIT updatableDevices(numberOfDevices, newFirmware);
}

void NotificationHub::sendProgressSOLKAUploadIncomplete(QString errorMessage)
{
    Q_EMIT progressUpload(errorMessage, FailedProgress, 0.0);
}

void NotificationHub::sendProgressMeasurementNotFound()
{
    // Emitted directly: clampProgress would turn -2 into 0, and the value differs from
    // FailedProgress, so a receiver can tell the two apart.
    Q_EMIT progressUpload(
        QCoreApplication::translate("NotificationHub",
                                    "No data to download. Measurement not found or all devices offline."),
        -2.0, 0.0);
}

void NotificationHub::sendNewProcessingState(int kitsProcessed, int kitsTotal,
                                             QMap<QString, QString> currentlyProcessedKits)
{
    // The states are children of the hub, so they are made in the hub's thread.
    if (thread() != QThread::currentThread()) {
        // The lambda holds its own copies of the arguments, so the caller need not wait. It runs
        // in the hub's thread, where the check above no longer holds, and is dropped if the hub is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, kitsProcessed, kitsTotal, currentlyProcessedKits] {
                sendNewProcessingState(kitsProcessed, kitsTotal, currentlyProcessedKits);
            },
            Qt::QueuedConnection);
        return;
    }

    QList<QObject*> list;
    for (auto it = currentlyProcessedKits.constBegin(); it != currentlyProcessedKits.constEnd(); ++it)
        list << new ProcessingState(this, it.key(), it.value());
    // QMap yields the kits by label and the stable sort keeps that order among equals: A at 40, B
    // at 10 and C at 40 come out as B, A, C.
    std::stable_sort(list.begin(), list.end(), processingStateLessThan);

    // A batch arrives every 250 ms while kits are processed: free the one it replaces. Later, so
    // that a queued delivery of the previous batch still finds its objects.
    for (const QPointer<QObject>& old : qAsConst(m_lastStates)) {
        // The QPointer is null if the state was already destroyed elsewhere, so it is not deleted
        // twice.
        if (old)
            old->deleteLater();
    }
    m_lastStates.clear();

    // Remembered for the next call to free; the last batch goes with the hub, its parent.
    for (QObject* state : qAsConst(list))
        m_lastStates << state;
    Q_EMIT newProcessingState(kitsProcessed, kitsTotal, list);
}
