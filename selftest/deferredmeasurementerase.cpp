#include "deferredmeasurementerase.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "uploadcontroller.h"

DeferredMeasurementErase::DeferredMeasurementErase(UploadController* uploads, MeasurementController* measurements,
                                                   quint64 measurementId, const QSet<quint64>& outstanding,
                                                   QObject* parent, int maxWaitMs)
    : QObject(parent)
    , m_uploads(uploads)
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
    connect(&m_limit, &QTimer::timeout, this, &DeferredMeasurementErase::limitReached);
    // Nothing else writes into it: it goes now, before a program told to exit after its tests
    // ends its event loop.
    if (m_outstanding.isEmpty())
        erase();
    else
        m_limit.start(maxWaitMs);
}

void DeferredMeasurementErase::uploadEnded(qulonglong deviceSerial, qulonglong measurementId)
{
    if (m_finished || measurementId != m_measurementId || !m_outstanding.remove(deviceSerial))
        return;
    // From the event loop: the upload that ended last is still being reported.
    if (m_outstanding.isEmpty())
        QTimer::singleShot(0, this, &DeferredMeasurementErase::erase);
}

void DeferredMeasurementErase::limitReached()
{
    if (m_finished || m_outstanding.isEmpty())
        return;
    const QString id = Helper::toHex(m_measurementId);
    if (m_cancelled) {
        qCWarning(vnTesting).noquote() << "Uploads into measurement " + id
                + " did not end after their cancel; the measurement of the test is not erased";
        finish(false);
        return;
    }
    // Erasing under a running upload would leave it writing into a removed measurement: the
    // uploads are cancelled, and their end is awaited.
    qCWarning(vnTesting).noquote() << "Uploads into measurement " + id + " still running after "
            + QString::number(m_limit.interval() / 1000) + " s; cancelling them";
    m_cancelled = true;
    Measurement* measurement = m_measurements ? m_measurements->getMeasurement(m_measurementId) : nullptr;
    if (!m_uploads || !measurement) {
        erase();
        return;
    }
    m_limit.start(CancelWaitMs);
    m_uploads->cancelAllUploads(measurement);
}

void DeferredMeasurementErase::erase()
{
    if (m_finished)
        return;
    m_limit.stop();
    Measurement* measurement = m_measurements ? m_measurements->getMeasurement(m_measurementId) : nullptr;
    if (!measurement) {
        finish(true);
        return;
    }
    // Connections that waited for the end of its download go with it, and so does a download of it
    // still queued or running: the delete is refused while one is.
    if (m_uploads) {
        disconnect(m_uploads, nullptr, measurement, nullptr);
        m_uploads->cancelUploadsOf(m_measurementId);
    }
    MeasurementsModel* model = m_measurements->getMeasurementsModel();
    model->deleteMeasurement(measurement->getMeasurementIdString());
    // One in use, or whose files could not all be erased, stays listed and so stays alive.
    if (model->findById(m_measurementId)) {
        qCWarning(vnTesting).noquote() << "Measurement " + Helper::toHex(m_measurementId)
                + " of the test could not be erased";
        finish(false);
        return;
    }
    measurement->deleteLater();
    finish(true);
}

void DeferredMeasurementErase::finish(bool erased)
{
    m_finished = true;
    m_limit.stop();
    emit finished(erased);
}
