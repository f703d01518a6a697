#pragma once
// What the device workflows need of the processing: run a processor on a stored measurement and
// hear when every run asked for has finished. The processing layer implements it.
#include <QFuture>
#include <QObject>
#include <QString>

class MeasurementProcessing : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The future of a run on the thread pool; an empty, finished one when nothing was started
    // there (a run in the caller's thread, a live run, a refused request).
    virtual QFuture<void> processMeasurement(qulonglong measurementId, ushort processorId, bool liveMode = false,
                                             bool forceProcess = false, const QString& kitString = QString()) = 0;

Q_SIGNALS:
    void allProcessingsFinished();
};
