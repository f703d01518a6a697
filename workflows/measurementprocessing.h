#pragma once
// What the device workflows need of the processing: run a processor on a stored measurement and
// hear when every run asked for has finished. The processing layer implements it.
#include <QObject>
#include <QString>

class MeasurementProcessing : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void processMeasurement(quint64 measurementId, int processorId, bool liveMode, bool forceProcess,
                                    const QString& kitString) = 0;

Q_SIGNALS:
    void allProcessingsFinished();
};
