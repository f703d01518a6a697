#pragma once
// Erases a measurement from disk once every upload still writing into it has ended (done or
// aborted), or after at most ten minutes; deletes itself afterwards.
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

    // Waits for the uploads of the outstanding sensors into the measurement; with none outstanding
    // the measurement goes at once.
    DeferredMeasurementErase(UploadController* uploads, MeasurementController* measurements, quint64 measurementId,
                             const QSet<quint64>& outstanding, QObject* parent);

    QSet<quint64> outstanding() const { return m_outstanding; }

private:
    void uploadEnded(qulonglong deviceSerial, qulonglong measurementId);
    void erase();

    QPointer<MeasurementController> m_measurements;
    quint64 m_measurementId = 0;
    QSet<quint64> m_outstanding;
    QTimer m_limit;
    bool m_erased = false;
};
