#pragma once
// Removes a measurement through the measurement controller once every upload still writing into it
// has ended (done or aborted). Uploads still running after the limit are cancelled, and the
// measurement goes once their end is reported; reports finished. Its owner deletes it.
#include "measurementcontroller.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

class UploadController;

class DeferredMeasurementErase : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxWaitMs = 10 * 60 * 1000;
    // How long cancelled uploads may take to report their end before the erase is refused.
    static constexpr int CancelWaitMs = 60 * 1000;

    // Waits for the uploads of the outstanding sensors into the measurement; with none outstanding
    // the measurement goes at once.
    DeferredMeasurementErase(UploadController* uploads, MeasurementController* measurements, quint64 measurementId,
                             const QSet<quint64>& outstanding, QObject* parent, int maxWaitMs = MaxWaitMs);

    QSet<quint64> outstanding() const { return m_outstanding; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    // Once: erased tells whether the measurement is gone from the list and the disk.
    void finished(bool erased);

private:
    void uploadEnded(qulonglong deviceSerial, qulonglong measurementId);
    void limitReached();
    void erase();
    void finish(bool erased);

    QPointer<UploadController> m_uploads;
    QPointer<MeasurementController> m_measurements;
    quint64 m_measurementId = 0;
    QSet<quint64> m_outstanding;
    QTimer m_limit;
    bool m_cancelled = false;
    bool m_finished = false;
};
