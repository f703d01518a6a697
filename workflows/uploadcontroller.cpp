/*
 * Brings recordings from the sensors' flash to the host. Batch calls read a sensor's allocation
 * table and queue sensor/measurement pairs in m_pendingUploads; the table's arrival runs
 * checkPendingUploads, which starts one queued recording per sensor as a header message and a data
 * page message. m_running holds those messages until finishDownload or abortDownload takes them
 * out, while m_activeUploads keeps the pair until its data are saved too. Leaving m_activeUploads
 * tries the sensor's next queued recording. Data stored earlier are set aside at the start,
 * dropped after a good save and restored after a failure. A timer sums all of this up for the GUI.
 */
#include "uploadcontroller.h"

#include "devicefeatures.h"
#include "devicemanager.h"
#include "helper.h"
#include "hexid.h"
#include "kit.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementsmodel.h"
#include "messages/deleteflashblock.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "messages/uploaddatapages.h"
#include "messages/uploadheader.h"
#include "messages/uploadmat.h"
#include "notificationhub.h"
#include "solkakit.h"
#include "storeduses.h"
#include "track.h"
#include "tracklist.h"
#include "tracktypeinfo.h"

#include <QThread>

#include <algorithm>
#include <set>

namespace {

QString hex(quint64 value)
{
    return Helper::toHex(value);
}

// Used wherever a recording proves to be gone: missing from the table, no header at its address,
// or a download that ended without samples or dropped records.
QString notHeldText()
{
    return UploadController::tr("the sensor no longer holds this recording");
}

// Why a table entry cannot be downloaded; empty when it can.
QString entryFault(const FlashAddress& start, const FlashAddress& stop)
{
    // Checked first, so the comparisons below work on valid addresses only.
    if (!start.isValid() || !stop.isValid())
        return QStringLiteral("invalid flash address");
    // Block 0 is reserved, block 1 holds the allocation table and block 2 the event log; the
    // recordings may start right after, at block 3.
    if (start.pageNumber() < FlashAddress(0, 3, 0).pageNumber())
        return QStringLiteral("start inside the table or event blocks");
    // Equal addresses pass: such a recording consists of its header page, and scheduleDownload
    // then creates no data page message.
    if (stop < start)
        return QStringLiteral("stop before start");
    return QString();
}

}

UploadController::UploadController(MessageScheduler* scheduler, MeasurementController* measurementController,
                                   RecordController* recordController, ProcessorController* processorController,
                                   QObject* parent)
    : AppController(scheduler, measurementController, parent)
    , m_recordController(recordController)
    , m_processorController(processorController)
{
    // Only the interval is set here. scheduleUpload, uploadPageDone and waitForReads start the
    // timer, and reportProgressToGUI stops it once nothing is queued or active.
    m_progressTimer.setInterval(ProgressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &UploadController::reportProgressToGUI);
    // A read that ended without an export's report (one started elsewhere) is seen here too.
    connect(&m_progressTimer, &QTimer::timeout, this, &UploadController::retryWaitingForReads);
    if (m_deviceManager)
        connect(m_deviceManager, &DeviceManager::deviceDisconnected, this, &UploadController::deviceDisconnected);
    // Lets a download that waits for an export go on at once instead of at the next timer tick.
    if (m_measurementController)
        connect(m_measurementController, &MeasurementController::exportFinished, this,
                &UploadController::retryWaitingForReads);
}

UploadController::~UploadController()
{
    // The table reads are deleted with the other messages of this controller; their end is no
    // failure to report any more.
    for (const MatRead& read : qAsConst(m_matReads)) {
        // This also cuts the destroyed connection, whose handler would run matReadEnded and report
        // the sensor's queued downloads as aborted while the controller is being torn down.
        if (read.message)
            read.message->disconnect(this);
    }
    m_matReads.clear();
    for (auto& [serial, running] : m_running) {
        Measurement::letGoOfSetAside(running.measurementId, serial);
        if (running.header)
            running.header->disconnect(this);
        if (running.pages)
            running.pages->disconnect(this);
    }
}

// ---- batches ------------------------------------------------------------------------------------

void UploadController::uploadMATfromAllDevices()
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials())
        uploadMatFromDevice(serial);
}

// The range starts at block 1, so the allocation table and the event log are covered along with
// the recordings, and only the reserved block 0 stays out. Queue and known tables are not touched
// here; the host learns of the change with the next table read.
void UploadController::deleteAllDataBlocks()
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials())
        scheduleMessage(new DeleteFlashBlock(serial, FlashAddress(0, 1, 0), FlashAddress(1, 4095, 0)));
}

void UploadController::getLastAddress()
{
    if (!m_deviceManager)
        return;
    for (quint64 serial : m_deviceManager->getOnlineSerials())
        scheduleMessage(new GetLastAddress(serial));
}

// Queues the measurement for each of its sensors that is online. Offline sensors are passed over
// without a report, so a later call is needed for their data.
void UploadController::uploadMeasurement(Measurement* measurement)
{
    if (!measurement)
        return;
    qCDebug(vnUpload).noquote() << " Uploading measurement: " + measurement->getMeasurementIdString();
    bool any = false;
    for (quint64 serial : measurement->getDeviceSerials()) {
        if (!m_deviceManager || !m_deviceManager->isDeviceOnline(serial))
            continue;
        // The table read is asked for first and the download is only queued. deviceMATcomplete
        // starts it when the table is there, because the flash addresses come from that table.
        uploadMatFromDevice(serial);
        scheduleUpload(serial, measurement->getId());
        any = true;
    }
    // With no sensor online nothing was queued and this call started no timer, so the closing
    // progress of 1.0 is sent from here.
    if (!any)
        NotificationHub::instance()->sendProgressUpload(tr("Download done"), 1.0, 0.0);
}

// Works like uploadMeasurement for one kit's sensors, but the measurement must already be known to
// the host, and nothing is reported when none of the sensors is online.
void UploadController::uploadKit(qulonglong measurementID, Kit* kit)
{
    if (!kit || !m_measurementController || !m_measurementController->getMeasurement(measurementID))
        return;
    for (quint64 serial : kit->getDeviceSerials()) {
        if (!m_deviceManager || !m_deviceManager->isDeviceOnline(serial))
            continue;
        uploadMatFromDevice(serial);
        scheduleUpload(serial, measurementID);
    }
}

// Queues the hip and backpack sensors of each kit and collects one report line per kit with
// sensors offline. Without forceUpload, kits whose state is uploading or later are passed over, so
// a second call does not fetch them again.
void UploadController::uploadSolkaMeasurement(Measurement* measurement, bool forceUpload)
{
    if (!measurement)
        return;
    QString report;
    int counted = 0;
    for (quint64 kitId : measurement->getKitIds()) {
        auto* kit = qobject_cast<SolkaKit*>(measurement->getKit(kitId));
        if (!kit) {
            qCCritical(vnUpload) << " Kit assigned to measurement was returned as NULL";
            continue;
        }
        if (!forceUpload && kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() >= SolkaKit::STATE_UPLOADING)
            continue;
        QString missing;
        const quint64 hip = kit->getHipSerial();
        const quint64 backpack = kit->getBackpackSerial();
        // Hip comes first, which fixes the order in the report: a kit with both sensors offline
        // gives "name: Hip/Backpack", one with only the second offline gives "name: Backpack".
        for (quint64 serial : { hip, backpack }) {
            // Serial 0 means that the place has no sensor; it is neither queued nor named as
            // missing.
            if (serial == 0)
                continue;
            if (m_deviceManager && m_deviceManager->isDeviceOnline(serial)) {
                uploadMatFromDevice(serial);
                scheduleUpload(serial, measurement->getId());
                ++counted;
            } else if (serial == hip) {
                missing += tr("Hip");
            } else {
                if (!missing.isEmpty())
                    missing += QLatin1Char('/');
                missing += tr("Backpack");
            }
        }
        if (!missing.isEmpty())
            report += kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString() + QStringLiteral(": ") + missing
                    + QLatin1Char('\n');
    }
    // The count runs over all kits. If nothing was queued, the general notice is sent and the
    // collected lines are not; the incomplete report needs at least one sensor that was queued.
    if (counted == 0)
        NotificationHub::instance()->sendProgressMeasurementNotFound();
    else if (!report.isEmpty())
        NotificationHub::instance()->sendProgressSOLKAUploadIncomplete(report);
}

void UploadController::cancelAllUploads(Measurement* measurement)
{
    // A null measurement cancels every download.
    const quint64 id = measurement ? measurement->getId() : 0;
    qCDebug(vnUpload).noquote() << " Cancelling uploads of measurement " + hex(id);
    emit abortAllUploadMessages();
    // Copied and cleared before the reports, since uploadAborted may lead a listener to queue
    // something new, which would disturb the loop and be lost in the clearing.
    const QMultiMap<quint64, quint64> pending = m_pendingUploads;
    m_pendingUploads.clear();
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it)
        reportAborted(it.key(), it.value());
    // A copy again, because abortDownload removes entries from m_activeUploads while this loop
    // runs.
    const QMap<quint64, QPair<quint64, float>> active = m_activeUploads;
    for (auto it = active.constBegin(); it != active.constEnd(); ++it) {
        if (!measurement || it.value().first == id)
            abortDownload(it.key(), it.value().first);
    }
}

// Ends the downloads of one measurement on all sensors and leaves those of other measurements
// alone. The pair can be in the queue, in m_activeUploads or in m_running, so all three are
// searched.
void UploadController::cancelUploadsOf(qulonglong measurementId)
{
    // Taken off first: the reports may queue or start other downloads.
    QList<quint64> queuedOn;
    for (auto it = m_pendingUploads.begin(); it != m_pendingUploads.end();) {
        if (it.value() == measurementId) {
            queuedOn << it.key();
            it = m_pendingUploads.erase(it);
        } else {
            ++it;
        }
    }
    for (quint64 serial : qAsConst(queuedOn))
        reportAborted(serial, measurementId);
    // A set, because a normal download stands in both m_activeUploads and m_running and must be
    // aborted and reported once.
    QSet<quint64> serials;
    // This also finds a download whose transfer is over and whose data are being saved: it has
    // left m_running but is still active.
    for (auto it = m_activeUploads.constBegin(); it != m_activeUploads.constEnd(); ++it) {
        if (it.value().first == measurementId)
            serials.insert(it.key());
    }
    // Started directly (not from the queue), a download runs without an active entry.
    for (const auto& running : m_running) {
        if (running.second.measurementId == measurementId)
            serials.insert(running.first);
    }
    for (quint64 serial : qAsConst(serials))
        abortDownload(serial, measurementId);
    updateClaims();
}

// Keeps one write claim for each measurement that is queued, active or running, so it has to be
// called after changes to those three containers. A measurement queued for three sensors has a
// single claim, which stays until the last of them is through.
void UploadController::updateClaims()
{
    std::set<quint64> ids;
    for (quint64 id : m_pendingUploads)
        ids.insert(id);
    for (const auto& active : qAsConst(m_activeUploads))
        ids.insert(active.first);
    for (const auto& running : m_running)
        ids.insert(running.second.measurementId);
    // Claims of measurements no longer in use go first; erase returns the following entry, so the
    // loop stays valid.
    for (auto it = m_claims.begin(); it != m_claims.end();)
        it = ids.count(it->first) ? std::next(it) : m_claims.erase(it);
    for (quint64 id : ids) {
        if (m_claims.count(id))
            continue;
        // Refused while a sync replaces the measurement: asked again at the next change.
        StoredClaim claim = StoredUses::claim(StoredUses::Kind::Write, StoredUses::keyOf(id));
        // A claim that was not granted is not stored, so the next call finds the id missing and
        // asks again.
        if (claim.isHeld())
            m_claims.emplace(id, std::move(claim));
    }
}

// ---- allocation table ---------------------------------------------------------------------------

void UploadController::uploadMatFromDevice(qulonglong deviceSerial)
{
    // Starts a fresh read of a sensor's allocation table and forgets what was known of it. The
    // result arrives later in deviceMATcomplete, or in matReadEnded if the message goes away
    // without a table.
    if (deviceSerial == 0)
        return;
    // The sensor's recordings are known again once this read has ended.
    if (m_measurementController)
        m_measurementController->getMeasurementsModelForDevice(deviceSerial)->clear();
    // While the table is missing and a read is under way, startDownload defers instead of
    // declaring a recording lost, so an outdated table must not stay here.
    m_tables.remove(deviceSerial);
    // Bytes of a download still running belong to it.
    if (m_deviceManager && !m_running.count(deviceSerial))
        m_deviceManager->clearReceiveBuffers(deviceSerial);
    auto* mat = new UploadMAT(deviceSerial);
    // Kept as a number for the two handlers below: by the time destroyed is handled the message
    // itself can no longer be asked. It also tells two reads of the same sensor apart.
    const quint64 readId = mat->getId();
    connect(mat, &UploadMAT::deviceMATcomplete, this,
            [this, readId](qulonglong serial, QMap<quint64, QPair<quint32, quint32>> table) {
                deviceMATcomplete(readId, serial, table);
            });
    mat->reset();
    // Entered before the message is scheduled, so an end of the read finds its entry however early
    // it comes.
    m_matReads.insert(readId, { deviceSerial, mat });
    connect(mat, &QObject::destroyed, this, [this, readId, deviceSerial] { matReadEnded(readId, deviceSerial); });
    if (!scheduleMessage(mat))
        qCWarning(vnUpload).noquote() << " Allocation table read refused for device " + hex(deviceSerial);
}

// Takes over a sensor's finished table, makes its recordings known to the MeasurementController
// and then starts what was queued for the sensor.
void UploadController::deviceMATcomplete(quint64 readId, quint64 deviceSerial,
                                         const QMap<quint64, QPair<quint32, quint32>>& measurementsOnDevice)
{
    // Taken off first: when the message is destroyed later, matReadEnded finds no entry and does
    // not treat the read as failed.
    m_matReads.remove(readId);
    // Must be stored before checkPendingUploads below, because startDownload and scheduleDownload
    // both look into it.
    m_tables.insert(deviceSerial, measurementsOnDevice);
    MeasurementsModel* model = nullptr;
    if (m_measurementController) {
        // startDownload later looks recordings up through the same controller with
        // getDeviceMeasurement, and takes the start and stop addresses from there.
        for (auto it = measurementsOnDevice.constBegin(); it != measurementsOnDevice.constEnd(); ++it)
            m_measurementController->foundCompleteMeasurement(deviceSerial, it.key(), it.value().first,
                                                              it.value().second);
        model = m_measurementController->getMeasurementsModelForDevice(deviceSerial);
    }
    qCDebug(vnUpload).noquote() << " Device MAT is complete for device: " + hex(deviceSerial)
            + " Number of measurements on device : " << (model ? model->rowCount() : 0);
    checkPendingUploads(deviceSerial);
}

void UploadController::matReadEnded(quint64 readId, quint64 serial)
{
    // Complete reads were taken off already: this one ended without its table.
    if (!m_matReads.remove(readId))
        return;
    qCWarning(vnUpload).noquote() << " Allocation table of device " + hex(serial)
            + " could not be read; its pending uploads are aborted";
    // While a download runs, the queue is left alone. It is tried again when that download leaves
    // m_activeUploads, and startDownload then decides what can be done without a table.
    if (!m_running.count(serial))
        dropPending(serial);
}

// The reads are keyed by message id, so the sensor has to be searched for among the values.
bool UploadController::readingTable(quint64 serial) const
{
    return std::any_of(m_matReads.cbegin(), m_matReads.cend(), [serial](const MatRead& read) { return read.serial == serial; });
}

// The ids are copied and the entries removed before the first report, so the claims updated in
// reportAborted no longer count them and a listener may queue the sensor again.
void UploadController::dropPending(quint64 serial)
{
    const QList<quint64> ids = m_pendingUploads.values(serial);
    m_pendingUploads.remove(serial);
    for (quint64 id : ids)
        reportAborted(serial, id);
}

void UploadController::deviceDisconnected(qulonglong deviceSerial)
{
    // Only a transfer needs the sensor. A download that is already being saved has no entry in
    // m_running, so it is not aborted and can finish normally.
    const auto running = m_running.find(deviceSerial);
    if (running != m_running.end())
        abortDownload(deviceSerial, running->second.measurementId);
    dropPending(deviceSerial);
}

// ---- pending and active downloads ---------------------------------------------------------------

void UploadController::scheduleUpload(qulonglong deviceId, qulonglong measurementId)
{
    if (deviceId == 0)
        return;
    // This only queues. The start comes from checkPendingUploads, which runs when a table arrives,
    // when the sensor's active download ends, or when a waiting one is retried. The claim taken
    // next covers the measurement from now on, not only from the start of its transfer.
    m_pendingUploads.insert(deviceId, measurementId);
    updateClaims();
    qCDebug(vnUpload).noquote() << "scheduled upload for device: " + hex(deviceId) + " and measurement: "
            + hex(measurementId);
    startProgressTimer();
}

// Takes both ids as hexadecimal text and queues nothing unless both can be read.
bool UploadController::scheduleUpload(const QString& deviceSerial, const QString& measurementId)
{
    quint64 serial = 0;
    quint64 id = 0;
    if (!readHexId(deviceSerial, tr("sensor serial"), &serial) || !readHexId(measurementId, tr("measurement id"), &id))
        return false;
    scheduleUpload(serial, id);
    // A serial of 0 reads correctly but is ignored by the numeric overload, so it counts as not
    // queued.
    return serial != 0;
}

bool UploadController::CheckPendingUploads(const QString& deviceSerial)
{
    quint64 serial = 0;
    return readHexId(deviceSerial, tr("sensor serial"), &serial) && checkPendingUploads(serial);
}

// Starts the sensor's next queued download if none is active. True means that the sensor has a
// download active or one waiting in the queue; false means that the queue is empty, possibly
// because its entries were dropped on the way.
bool UploadController::checkPendingUploads(qulonglong deviceSerial)
{
    qCDebug(vnUpload).noquote() << "UploadController, check PendingUploads for device: " + hex(deviceSerial);
    qCDebug(vnUpload).noquote() << "Device " + hex(deviceSerial) + " active upload: "
            + hex(getActiveUpload(deviceSerial)) + " pending uploads? "
                                << m_pendingUploads.contains(deviceSerial) << m_pendingUploads.values(deviceSerial);
    // The loop ends because each pass either returns or shortens the queue: startDownload removes
    // the pair before each return of Dropped. A new Dropped path that leaves the pair in place
    // would loop forever.
    while (m_pendingUploads.contains(deviceSerial)) {
        qCDebug(vnUpload).noquote() << "Device " + hex(deviceSerial) + " has pending uploads: ";
        // One queued download at a time per sensor. removeFromActiveUploads calls this method
        // again when the active one is through, and that includes its saving.
        if (m_activeUploads.contains(deviceSerial))
            return true;
        qCDebug(vnUpload).noquote() << " Uploads remaining for device " + hex(deviceSerial) + " : "
                                    << m_pendingUploads.count(deviceSerial);
        // The multi-map gives a key's values newest first.
        const quint64 id = m_pendingUploads.value(deviceSerial);
        qCDebug(vnUpload).noquote() << "PendingUpload found, try to upload measurement " + hex(id)
                + " for device: " + hex(deviceSerial);
        const Start start = startDownload(deviceSerial, id);
        // The pair stays queued, and a later table, retry or finished download brings it back
        // here.
        if (start == Start::Deferred)
            return true;
        if (start == Start::Started) {
            // Removes all entries of this pair, so a recording queued twice is downloaded once.
            // Moving it from the queue to the active entries keeps it in the total that
            // currentProgress divides by.
            m_pendingUploads.remove(deviceSerial, id);
            m_activeUploads.insert(deviceSerial, qMakePair(id, 0.0f));
            updateClaims();
            return true;
        }
        // Dropped: the sensor's next pending download is tried.
    }
    return false;
}

// Starts a download past the queue, so it gets no entry in m_activeUploads. Deferred and Dropped
// both give false, and a deferred download is not queued here for another attempt.
bool UploadController::uploadMeasurementFromDevice(qulonglong deviceSerial, qulonglong measurementID)
{
    const bool started = startDownload(deviceSerial, measurementID) == Start::Started;
    updateClaims();
    return started;
}

// Tries to start one download. Started means that its messages are scheduled and m_running has the
// entry; Deferred leaves the queue as it is, for another attempt; Dropped means that the pair was
// removed from the queue and reported as aborted. Checks that need only the host's knowledge come
// first, and the stored data are set aside as late as possible.
UploadController::Start UploadController::startDownload(quint64 serial, quint64 id)
{
    qCDebug(vnUpload).noquote() << "Measurementcontroller uploads measurement: " + hex(id) + " from device"
            + hex(serial);
    if (!m_measurementController)
        return Start::Deferred;
    Measurement* record = m_measurementController->getDeviceMeasurement(serial, id);
    if (!record && !m_tables.contains(serial)) {
        // Without the sensor's table nothing says the recording is missing: a read under way
        // decides it; none decides nothing.
        if (readingTable(serial))
            return Start::Deferred;
        qCWarning(vnUpload).noquote() << " Recording " + hex(id) + " of device " + hex(serial)
                + " not downloaded: no allocation table of the device was read";
        m_pendingUploads.remove(serial, id);
        reportAborted(serial, id);
        return Start::Dropped;
    }
    if (!record) {
        // Its recordings were erased (or the sensor is another one by now): what the host holds of
        // the recording stays as it is, and the download fails.
        qCWarning(vnUpload).noquote() << " Recording " + hex(id) + " of device " + hex(serial)
                + " not downloaded: the device's allocation table no longer lists it";
        m_pendingUploads.remove(serial, id);
        reportAborted(serial, id, notHeldText());
        return Start::Dropped;
    }
    // Read from the sensor's own record, not from the host's measurement, which gets these
    // addresses further down once the download can go ahead.
    const FlashAddress start(record->getDeviceStartAddress(serial));
    const FlashAddress stop(record->getDeviceStopAddress(serial));
    const QString fault = entryFault(start, stop);
    if (!fault.isEmpty()) {
        qCWarning(vnUpload).noquote() << " Recording " + hex(id) + " of device " + hex(serial)
                + " refused: " + fault + " (" + start.toString() + " to " + stop.toString() + ")";
        m_pendingUploads.remove(serial, id);
        reportAborted(serial, id);
        return Start::Dropped;
    }
    // Asked again before the sensor is, while a read of its data goes on.
    if (m_waitingForReads.contains(serial) && StoredUses::sensorRead(StoredUses::keyOf(id), serial))
        return Start::Deferred;
    // If the scheduler refuses this message, the download is deferred before anything stored on
    // the host has changed.
    if (!scheduleMessage(new SetFeature(serial, FEATURE_COM_TEST, 0)))
        return Start::Deferred;
    // A recording known only from the sensor's table gets its host measurement here; the lookup
    // below then has to find it, or the download is put off.
    if (!m_measurementController->getMeasurement(id))
        m_measurementController->addMeasurementOnHost(record->getId());
    Measurement* measurement = m_measurementController->getMeasurement(id);
    if (!measurement)
        return Start::Deferred;
    qCDebug(vnThreading) << " current thread is: " << QThread::currentThread() << " gui thread is: "
                         << thread();
    // The stored copy stays until the new one is stored whole; not moved while it is read.
    QString refusal;
    if (!measurement->setAsideDataForDevice(serial, &refusal)) {
        if (StoredUses::refusedAsWait(refusal)) {
            // Keeps all after the first ": ", so "a: b: c" is shown as "b: c".
            waitForReads(serial, id, refusal.section(QStringLiteral(": "), 1));
            return Start::Deferred;
        }
        m_pendingUploads.remove(serial, id);
        reportAborted(serial, id, refusal);
        return Start::Dropped;
    }
    m_waitingForReads.remove(serial);
    measurement->setDeviceStartAddress(serial, start.toUInt());
    measurement->setDeviceStopAddress(serial, stop.toUInt());
    // Without messages no new data will come, so the data just set aside go back at once and the
    // pair can be tried again later.
    if (!scheduleDownload(serial, id, start, stop)) {
        measurement->restoreDataForDevice(serial);
        return Start::Deferred;
    }
    // One clock serves all sensors: with several downloads at once, the time logged at an end
    // counts from the latest start.
    m_uploadClock.restart();
    return Start::Started;
}

// Schedules the header message and, where there are data pages, the message that reads them, then
// records both in m_running. Returns false with no entry made if either is refused.
bool UploadController::scheduleDownload(quint64 serial, quint64 id, const FlashAddress& start,
                                        const FlashAddress& stop)
{
    auto* header = new UploadHeader(serial, start, id);
    if (!scheduleMessage(header))
        return false;
    Running running;
    running.measurementId = id;
    running.header = header;
    // Held inside the entry and given up with it. finishDownload and abortDownload move the entry
    // into a local variable, so the hold lasts until the save was handed over or the cleanup is
    // done.
    running.hold = MeasurementUse(m_measurementController->getMeasurement(id), StoredUses::Kind::Write);
    // A recording whose stop is its header page has no data pages.
    if (start < stop) {
        // The header message reads the start page itself. With a start on page 100 and a stop on
        // page 103, the data request goes from page 101 to 103.
        FlashAddress first = start;
        first.nextPage();
        auto* pages = new UploadDataPages(serial, id, first, stop);
        pages->setNextRecordingStart(UploadMAT::nextRecordingStart(m_tables.value(serial), id));
        if (!scheduleMessage(pages)) {
            // Both or neither: the pair stays pending for the sensor's next table.
            withdrawMessage(header);
            return false;
        }
        running.pages = pages;
    }
    // Copied out before the move below empties the entry. That entry has to be in m_running before
    // the signals arrive, because the handlers ask isRunning first.
    UploadDataPages* pages = running.pages;
    m_running[serial] = std::move(running);
    connectHeader(header);
    if (pages)
        connectDataPages(pages);
    NotificationHub::instance()->sendProgressUpload(tr("Download started"), 0.0, 0.0);
    return true;
}

void UploadController::connectHeader(UploadHeader* header)
{
    connect(this, &UploadController::abortAllUploadMessages, header, &Message::abort, Qt::UniqueConnection);
    if (m_measurementController) {
        // Connected ahead of this controller's own handlers for the same signals. Qt calls slots
        // in the order of connection, so within one thread the MeasurementController has handled
        // the complete track list before finishDownload runs for a recording without data pages.
        connect(header, &ParseHeader::DeviceTrackFound, m_measurementController,
                &MeasurementController::DeviceTrackFound, Qt::UniqueConnection);
        connect(header, &ParseHeader::deviceTracksComplete, m_measurementController,
                &MeasurementController::trackListComplete, Qt::UniqueConnection);
        connect(header, &ParseHeader::BaseFrequencyFound, m_measurementController,
                &MeasurementController::BaseFrequencyFound, Qt::UniqueConnection);
    }
    // The header page does not parse: the download aborts. A page read that holds no header of the
    // recording (erased since the table was read) says why.
    connect(header, &UploadHeader::uploadAborted, this, [this, header](qulonglong serial, qulonglong id) {
        // Late signals of a header that was withdrawn or replaced are ignored here, so they cannot
        // end the sensor's newer download.
        if (isRunning(serial, id, header))
            abortDownload(serial, id, header->recordingMissing() ? notHeldText() : QString());
    });
    // Failed otherwise (refused, or no answer within the retries): retired without a report of its own.
    connect(header, &Message::messageFailed, this, [this, header](qulonglong serial) {
        // The signal carries only the serial, so the id comes from the running entry. Without an
        // entry isRunning gives false and the 0 is not used.
        const auto running = m_running.find(serial);
        const quint64 id = running != m_running.end() ? running->second.measurementId : 0;
        if (isRunning(serial, id, header))
            abortDownload(serial, id);
    });
    connect(header, &ParseHeader::DeviceTrackFound, this,
            [this, header](quint64 serial, quint64 id, quint16 trackId, quint8 width, quint16, quint8) {
                // Also guards noteAnnouncedWidth, which reads the entry with at() and would throw
                // if the sensor had none.
                if (isRunning(serial, id, header))
                    noteAnnouncedWidth(serial, id, trackId, width);
            });
    connect(header, &ParseHeader::deviceTracksComplete, this, [this, header](qulonglong serial, qulonglong id) {
        // Without data pages the download ends with its header.
        if (isRunning(serial, id, header) && !m_running.at(serial).pages)
            finishDownload(serial, id);
    });
}

void UploadController::connectDataPages(UploadDataPages* pages)
{
    connect(this, &UploadController::abortAllUploadMessages, pages, &Message::abort, Qt::UniqueConnection);
    // The page parser hears of track list changes through the MeasurementController, which the
    // header's signals reach in connectHeader.
    if (m_measurementController)
        connect(m_measurementController, &MeasurementController::DeviceTrackListChanged, pages,
                &ParseDataStream::DeviceTrackListChanged, Qt::UniqueConnection);
    connect(pages, &UploadDataPages::uploadPageDone, this,
            [this, pages](qulonglong serial, qulonglong id, uint address, float progress) {
                uploadPageDone(pages, serial, id, address, progress);
            });
    connect(pages, &UploadDataPages::uploadDone, this, [this, pages](qulonglong serial, qulonglong id) {
        if (isRunning(serial, id, pages))
            finishDownload(serial, id);
    });
    connect(pages, &UploadDataPages::uploadAborted, this, [this, pages](qulonglong serial, qulonglong id) {
        if (isRunning(serial, id, pages))
            abortDownload(serial, id);
    });
}

// Serial and id are not enough: after a cancel the same recording can be downloaded again, and a
// late signal of the old messages would match both. Only the message pointer tells the two apart.
// Callers pass a real message, since a null one would match a download without data pages.
bool UploadController::isRunning(quint64 serial, quint64 id, const QObject* message) const
{
    const auto it = m_running.find(serial);
    if (it == m_running.end() || it->second.measurementId != id)
        return false;
    return message == it->second.header.data() || message == it->second.pages.data();
}

// ---- progress and the end of downloads ------------------------------------------------------------

void UploadController::uploadPageDone(UploadDataPages* pages, quint64 deviceSerial, quint64 measurementID,
                                      uint address, float progress)
{
    // Only the pages of the sensor's running download count.
    if (!isRunning(deviceSerial, measurementID, pages))
        return;
    // Page count and rate sum grow over all sensors and are reset together when
    // reportProgressToGUI closes the batch.
    ++m_pageReports;
    m_rateSum += quint64(pages->getTransferRate());
    if (m_activeUploads.contains(deviceSerial))
        m_activeUploads.insert(deviceSerial, qMakePair(quint64(measurementID), progress));
    if (m_measurementController)
        m_measurementController->uploadPageDone(deviceSerial, measurementID, address, progress);
    // A download started past the queue does not keep the timer alive, so each page makes sure
    // that it runs.
    startProgressTimer();
}

void UploadController::startProgressTimer()
{
    if (!m_progressTimer.isActive())
        m_progressTimer.start();
}

// The mean over completed, active and queued downloads, where a queued one counts as 0. One
// completed, one at 0.5 and two queued give 1.5 / 4 = 0.375. With nothing to count the result is 0
// instead of a division by zero.
double UploadController::currentProgress() const
{
    double sum = 0.0;
    for (const auto& active : m_activeUploads)
        sum += double(active.second);
    for (const auto& completed : m_completedUploads)
        sum += double(completed.second);
    const quint16 total = quint16(m_completedUploads.size() + m_pendingUploads.size() + m_activeUploads.size());
    return total == 0 ? 0.0 : sum / double(total);
}

void UploadController::reportProgressToGUI()
{
    const double progress = currentProgress();
    const quint16 total = quint16(m_completedUploads.size() + m_pendingUploads.size() + m_activeUploads.size());
    // Mean rate per page report times the number of active downloads. Two reports of 30 and 50
    // with two active sensors give 80 * 2 / 2 = 80. Before the first page there is nothing to
    // divide by.
    m_transferSpeed = m_pageReports == 0 ? 0.0
                                         : double(m_rateSum * quint64(m_activeUploads.size()) / m_pageReports);
    NotificationHub* hub = NotificationHub::instance();
    // The batch is over when nothing is queued or active. One closing message tells success or
    // failure, then all lists and counters are emptied, so the next batch starts from zero and
    // does not repeat old failures.
    if (m_pendingUploads.isEmpty() && m_activeUploads.isEmpty()) {
        qCDebug(vnUpload) << " ++++++++++++++++++++++++UPLOAD COMPLETE!++++++++++++++++++++++++++1";
        if (m_abortedUploads.isEmpty())
            hub->sendProgressUpload(doneText(), 1.0, m_transferSpeed);
        else
            hub->sendProgressUpload(abortedText(), NotificationHub::FailedProgress, m_transferSpeed);
        m_progressTimer.stop();
        m_completedUploads.clear();
        m_abortedUploads.clear();
        m_droppedRecords.clear();
        m_pageReports = 0;
        m_rateSum = 0;
        m_transferSpeed = 0.0;
        return;
    }
    qCDebug(vnProgress).noquote() << "progress: " << progress << "  total : " << total
                                  << "  pending: " << m_pendingUploads.size() << " active: " << m_activeUploads.size()
                                  << " complete: " << m_completedUploads.size();
    QStringList waits;
    for (auto it = m_waitingForReads.cbegin(); it != m_waitingForReads.cend(); ++it) {
        // An entry can outlive its queued download, for example after a cancel; it is not shown,
        // and retryWaitingForReads removes it.
        if (m_pendingUploads.contains(it.key()))
            waits << tr("the download from sensor %1 waits: %2").arg(hex(it.key()), it.value());
    }
    const QString text = tr("Download in progress");
    hub->sendProgressUpload(waits.isEmpty() ? text : text + QStringLiteral("; ") + waits.join(QStringLiteral("; ")),
                            progress, m_transferSpeed);
}

void UploadController::waitForReads(quint64 serial, quint64 id, const QString& reason)
{
    // Logged for the first refusal only. The attempts that follow just replace the reason.
    if (!m_waitingForReads.contains(serial))
        qCInfo(vnUpload).noquote() << "Download of measurement " + hex(id) + " from device " + hex(serial)
                + " waits: " + reason;
    m_waitingForReads.insert(serial, reason);
    // Only a queued download is tried again.
    if (m_pendingUploads.contains(serial)) {
        // Shows the reason at once instead of at the next tick. The queue is not empty here, so
        // this report cannot close the batch.
        startProgressTimer();
        reportProgressToGUI();
    }
}

void UploadController::retryWaitingForReads()
{
    // Works on a copy of the keys, because a successful start removes its sensor from
    // m_waitingForReads. For the same reason each sensor is looked up again before it is retried.
    const QList<quint64> serials = m_waitingForReads.keys();
    for (quint64 serial : serials) {
        if (!m_pendingUploads.contains(serial))
            m_waitingForReads.remove(serial);
        else if (m_waitingForReads.contains(serial))
            checkPendingUploads(serial);
    }
}

// Lists the failures as "serial/id (reason)" separated by commas, leaves the brackets out where no
// reason is known, and appends the dropped records, if there are any, after a semicolon.
QString UploadController::abortedText() const
{
    QStringList pairs;
    for (const Aborted& aborted : m_abortedUploads) {
        QString pair = hex(aborted.serial) + QLatin1Char('/') + hex(aborted.id);
        if (!aborted.reason.isEmpty())
            pair += QStringLiteral(" (") + aborted.reason + QLatin1Char(')');
        pairs << pair;
    }
    const QString failed = tr("Download failed for sensor/measurement: %1").arg(pairs.join(QStringLiteral(", ")));
    const QString dropped = droppedText();
    return dropped.isEmpty() ? failed : failed + QStringLiteral("; ") + dropped;
}

QString UploadController::doneText() const
{
    const QString done = QStringLiteral("all downloads done");
    const QString dropped = droppedText();
    return dropped.isEmpty() ? done : done + QStringLiteral("; ") + dropped;
}

QString UploadController::droppedText() const
{
    if (m_droppedRecords.isEmpty())
        return QString();
    QStringList pairs;
    for (auto it = m_droppedRecords.cbegin(); it != m_droppedRecords.cend(); ++it)
        pairs << hex(it.key().first) + QLatin1Char('/') + hex(it.key().second) + QStringLiteral(": ")
                        + QString::number(it.value());
    return tr("damaged records dropped for sensor/measurement %1").arg(pairs.join(QStringLiteral(", ")));
}

void UploadController::removeFromActiveUploads(qulonglong deviceSerial, qulonglong measurementID)
{
    qCDebug(vnTiming) << "Upload took " << (m_uploadClock.isValid() ? m_uploadClock.elapsed() : 0) << " ms";
    // The id has to match as well: the sensor may be active with another recording by now, and
    // that entry must stay. Downloads started past the queue end here, having no entry.
    const auto it = m_activeUploads.constFind(deviceSerial);
    if (it == m_activeUploads.constEnd() || it->first != measurementID)
        return;
    // Aborted downloads come through here too and count as completed with 1.0, so the overall
    // progress does not fall back. Their failure is kept in m_abortedUploads.
    m_completedUploads.insert(deviceSerial, qMakePair(quint64(measurementID), 1.0f));
    m_activeUploads.remove(deviceSerial);
    // Only possible after the entry was removed, since checkPendingUploads starts nothing while
    // the sensor is active. The claims are updated afterwards, for the case that no further
    // download started.
    checkPendingUploads(deviceSerial);
    updateClaims();
}

void UploadController::refreshDeviceState(qulonglong deviceSerial, qulonglong)
{
    requestDeviceState(deviceSerial);
}

// Runs when the transfer is complete: checks that something came, then has it saved in the
// background. The download is settled only in downloadSaved.
void UploadController::finishDownload(quint64 serial, quint64 id)
{
    Running running;
    // The entry is taken out first, so later signals of these messages fail isRunning, and a
    // cancel during the save finds nothing left to withdraw.
    if (auto node = m_running.extract(serial))
        running = std::move(node.mapped());
    const uint dropped = running.pages ? running.pages->getDroppedRecords() : 0;
    if (dropped > 0) {
        // Added up, because the same recording can be downloaded more than once before the batch
        // closes.
        m_droppedRecords[qMakePair(serial, id)] += dropped;
        qCWarning(vnUpload).noquote() << " Upload of measurement " + hex(id) + " from device " + hex(serial)
                + " dropped " + QString::number(dropped) + " records that failed their CRC twice";
    }
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(id) : nullptr;
    if (!measurement) {
        // The measurement has gone in the meantime. The running entry is already out, so this only
        // reports the download and frees the sensor for its next one.
        abortDownload(serial, id);
        return;
    }
    // No more samples come: the memory prepared for the tracks' next chunks goes.
    if (TrackList* list = measurement->findDeviceTrackList(serial)) {
        for (Track* track : list->getTracks()) {
            if (track)
                track->endSampleStream();
        }
    }
    // Nothing came of a sensor the measurement waits for: the data stored before stay, and the
    // sensor is not marked as downloaded.
    if (broughtNothingExpected(measurement, serial)) {
        qCWarning(vnUpload).noquote() << " Upload of measurement " + hex(id) + " from device " + hex(serial)
                + " brought no samples";
        // If an earlier save for this sensor is still under way, its callback finds itself no
        // longer awaited.
        m_saves.remove(serial);
        cleanupAbortedUpload(serial, id);
        // Pages that came with records none of which could be read: the sensor still holds it.
        reportAborted(serial, id, dropped > 0 ? unreadableText(running.layoutFaults) : notHeldText());
        removeFromActiveUploads(serial, id);
        return;
    }
    // Active until its data are on the disk; only then is the device uploaded.
    if (m_activeUploads.contains(serial))
        m_activeUploads.insert(serial, qMakePair(id, 1.0f));
    // Each save gets its own number. If save 4 is cancelled and the recording is downloaded again
    // as save 5, the callback of 4 finds 5 in m_saves and knows that it is out of date.
    const quint64 save = ++m_lastSave;
    m_saves.insert(serial, save);
    measurement->saveDeviceDataInBackground(serial, this,
                                            [this, serial, id, save](bool ok) { downloadSaved(serial, id, save, ok); });
}

// Settles a download once its save has ended. The result counts only if this save is the latest
// for the sensor and the sensor is still active with the same recording.
void UploadController::downloadSaved(quint64 serial, quint64 id, quint64 save, bool ok)
{
    const bool awaited = m_saves.value(serial) == save;
    if (awaited)
        m_saves.remove(serial);
    const auto active = m_activeUploads.constFind(serial);
    const bool activeAgain = active != m_activeUploads.constEnd() && active->first == id;
    if (!awaited || !activeAgain) {
        // Cancelled while its data were saved: nothing of it stays, unless the same recording is
        // downloading again (which removed them when it started).
        if (!activeAgain)
            cleanupAbortedUpload(serial, id);
        return;
    }
    // Treated like a failed transfer: the new data go, the earlier ones come back, and the sensor
    // is released for its next download.
    if (!ok) {
        qCCritical(vnUpload).noquote() << " Saving the upload of measurement " + hex(id) + " from device "
                + hex(serial) + " failed";
        cleanupAbortedUpload(serial, id);
        reportAborted(serial, id);
        removeFromActiveUploads(serial, id);
        return;
    }
    // The controller needs no check: a save is started only after the measurement was found
    // through it. The earlier data are given up here and not sooner, because until now they were
    // the fallback.
    if (Measurement* measurement = m_measurementController->getMeasurement(id)) {
        measurement->dropSetAsideData(serial);
        measurement->setDeviceUploaded(serial);
    }
    emit uploadDone(serial, id);
    // Comes after the signal, so listeners hear of this download before the sensor's next one
    // starts.
    removeFromActiveUploads(serial, id);
    refreshDeviceState(serial, id);
}

void UploadController::withdrawMessages(Running& running)
{
    for (Message* msg : { static_cast<Message*>(running.header.data()), static_cast<Message*>(running.pages.data()) }) {
        if (!msg)
            continue;
        // Its reports are no longer wanted; its disposal still moves the sensor's numbering on.
        msg->disconnect(this);
        // Cuts the header's link to the MeasurementController as well, so a late answer adds no
        // tracks to a measurement that is being cleaned up.
        if (m_measurementController)
            msg->disconnect(m_measurementController);
        withdrawMessage(msg);
    }
}

// Ends a download in whatever stage it is and reports it. If its messages still run they are
// withdrawn and the earlier data restored; if only its save is under way, the cleanup is left to
// downloadSaved.
void UploadController::abortDownload(quint64 serial, quint64 id, const QString& reason)
{
    // With its number gone, the callback of a save under way sees that it was cancelled.
    m_saves.remove(serial);
    auto it = m_running.find(serial);
    if (it != m_running.end() && it->second.measurementId == id) {
        // Moved out and erased before the messages are withdrawn, so a signal they raise on the
        // way fails isRunning and cannot abort a second time.
        Running running = std::move(it->second);
        m_running.erase(it);
        withdrawMessages(running);
        // Pages of the withdrawn window may sit in the receive buffers.
        if (m_deviceManager)
            m_deviceManager->clearReceiveBuffers(serial);
        cleanupAbortedUpload(serial, id);
    }
    reportAborted(serial, id, reason);
    // Comes last, because it may start the sensor's next download at once; by then this one has
    // been cleaned up and reported.
    removeFromActiveUploads(serial, id);
}

// Records a failure for the closing message, then tells the listeners and the notification hub. It
// does not take the pair out of the queue or the active entries; that is the caller's part.
void UploadController::reportAborted(quint64 serial, quint64 id, const QString& reason)
{
    qCWarning(vnUpload).noquote() << " Upload of measurement " + hex(id) + " from device " + hex(serial)
            + " aborted" + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    m_abortedUploads.append({ serial, id, reason });
    updateClaims();
    emit uploadAborted(serial, id);
    NotificationHub::instance()->sendProgressUploadAborted(serial, id, reason);
}

bool UploadController::broughtNothingExpected(Measurement* measurement, quint64 serial)
{
    // A sensor counts as expected if the measurement lists it or one of its kits contains it. For
    // other sensors an empty download is accepted and saved like any other.
    bool expected = measurement->getDeviceSerials().contains(serial);
    for (quint64 kitId : measurement->getKitIds()) {
        const auto* kit = qobject_cast<const Kit*>(measurement->getKit(kitId));
        expected = expected || (kit && kit->getDeviceSerials().contains(serial));
    }
    if (!expected)
        return false;
    TrackList* list = measurement->findDeviceTrackList(serial);
    if (!list)
        return true;
    const QList<Track*> tracks = list->getTracks();
    // One sample in one track is enough for the download to count.
    return std::none_of(tracks.cbegin(), tracks.cend(), [](Track* track) { return track && track->getNumberOfSamples() > 0; });
}

QString UploadController::unreadableText(const QStringList& layoutFaults)
{
    QString text = tr("none of its records could be read");
    if (!layoutFaults.isEmpty())
        text += QStringLiteral(": ") + layoutFaults.join(QStringLiteral(", "));
    return text;
}

// Compares the bytes per sample that the header announces for a vector track with the sum of its
// component widths. Three components of 2 bytes are read as 6, so an announced 12 is noted and 6
// is not. The download goes on either way.
void UploadController::noteAnnouncedWidth(quint64 serial, quint64 id, quint16 trackId, quint8 width)
{
    // A track the sensor does not send (width 0) takes no room in the records; a scalar one is read
    // with the width announced.
    const TrackTypeInfo info = Track::getTypeInfo(trackId);
    if (width == 0 || info.sampleKind != TrackTypeInfo::VectorSamples)
        return;
    quint8 read = 0;
    for (const TrackComponentInfo& component : info.components)
        read = quint8(read + component.width);
    if (read == width)
        return;
    const QString fault = tr("the header gives track %1 (%2) %3 bytes a sample, its records are read with %4")
                                  .arg(trackId)
                                  .arg(info.displayName)
                                  .arg(width)
                                  .arg(read);
    qCWarning(vnUpload).noquote() << " Upload of measurement " + hex(id) + " from device " + hex(serial) + ": "
            + fault;
    // Kept for finishDownload, which names these faults only if records were dropped and no
    // samples came. The entry exists, since the caller has checked isRunning.
    m_running.at(serial).layoutFaults << fault;
}

void UploadController::cleanupAbortedUpload(qulonglong deviceSerial, qulonglong measurementID)
{
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(measurementID)
                                                        : nullptr;
    if (!measurement)
        return;
    // The release comes before the restore; the other way round it would hit the data just brought
    // back.
    measurement->releaseDeviceTrackListData(deviceSerial);
    // What the download brought goes; what was stored before it comes back.
    measurement->restoreDataForDevice(deviceSerial);
}

// Closes a queued download that has nothing to fetch: the sensor is marked as uploaded so the
// measurement does not go on waiting for it, and no failure is recorded.
void UploadController::uploadMeasurementNoData(qulonglong deviceSerial, qulonglong measurementID)
{
    qCDebug(vnUpload).noquote() << " Upload for measurement and device" + hex(measurementID) + " / "
            + hex(deviceSerial) + " has no data!!!";
    m_pendingUploads.remove(deviceSerial, measurementID);
    if (Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(measurementID)
                                                            : nullptr)
        measurement->setDeviceUploaded(deviceSerial);
}
