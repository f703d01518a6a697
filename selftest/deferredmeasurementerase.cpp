#include "deferredmeasurementerase.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "uploadcontroller.h"

DeferredMeasurementErase::DeferredMeasurementErase(UploadController* uploads, MeasurementController* measurements,
                                                   quint64 measurementId, const QSet<quint64>& outstanding,
                                                   QObject* parent)
    : QObject(parent)
    , m_measurements(measurements)
    , m_measurementId(measurementId)
    , m_outstanding(outstanding)
{
    if (uploads) {
        connect(uploads, &UploadController::uploadDone, this, &DeferredMeasurementErase::uploadEnded);
        connect(uploads, &UploadController::uploadAborted, this, &DeferredMeasurementErase::uploadEnded);
    } else {
        m_outstanding.clear();
    }
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        if (!m_outstanding.isEmpty())
            qCWarning(vnTesting).noquote() << "Uploads into measurement " + Helper::toHex(m_measurementId)
                    + " still running after " + QString::number(MaxWaitMs / 1000) + " s; erasing it now";
        erase();
    });
    // Nothing else writes into it: it goes now, before a program told to exit after its tests
    // ends its event loop.
    if (m_outstanding.isEmpty())
        erase();
    else
        m_limit.start(MaxWaitMs);
}

void DeferredMeasurementErase::uploadEnded(qulonglong deviceSerial, qulonglong measurementId)
{
    if (measurementId != m_measurementId || !m_outstanding.remove(deviceSerial))
        return;
    // From the event loop: the upload that ended last is still being reported.
    if (m_outstanding.isEmpty())
        m_limit.start(0);
}

void DeferredMeasurementErase::erase()
{
    if (m_erased)
        return;
    m_erased = true;
    m_limit.stop();
    Measurement* measurement = m_measurements ? m_measurements->getMeasurement(m_measurementId) : nullptr;
    if (measurement && !measurement->eraseFromDisk())
        qCWarning(vnTesting).noquote() << "Measurement " + Helper::toHex(m_measurementId)
                + " of the test could not be erased";
    deleteLater();
}
