/*
 * Keeps the list of measurements held on the host and, for each device serial, a separate list of
 * those found on that device. Upload slots look the measurement up in the host list by id and pass
 * tracks, sampling rate, page addresses and the final save on to it. Entries reach the host list
 * through listOnHost, which refuses a wrong edition or a known id; a reload puts back entries with
 * a download in progress directly. A reload empties the list, scans the disk in another thread and
 * takes the results back in the controller's thread, where a generation number tells current
 * results from outdated ones. Exports and the sample data import run on top of these lists.
 */
#include "measurementcontroller.h"

#include "archiveextractor.h"
#include "filteredmeasurementsmodel.h"
#include "helper.h"
#include "hexid.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementsmodel.h"
#include "notificationhub.h"
#include "pendingobjects.h"
#include "storeduses.h"
#include "track.h"
#include "tracklist.h"
#include "workpool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

MeasurementController::MeasurementController()
    : m_measurementsModel(new MeasurementsModel())
{
    // A deletion in the host list is passed on as measurementsChanged, the same signal that ends a
    // reload, so listeners need just one connection for both.
    connect(m_measurementsModel, &MeasurementsModel::measurementDeleted, this,
            &MeasurementController::measurementsChanged);
    m_filteredModel = new FilteredMeasurementsModel(m_measurementsModel, 0);
    m_pendingModel = new FilteredMeasurementsModel(m_measurementsModel, 1);
    m_activeModel = new FilteredMeasurementsModel(m_measurementsModel, 2);
    m_finishedModel = new FilteredMeasurementsModel(m_measurementsModel, 3);
    m_notificationHub = NotificationHub::instance();
}

// The order matters: getMeasurements walks m_measurementsModel, so the entries have to be
// collected and released while that model still exists.
MeasurementController::~MeasurementController()
{
    // The host's list entries are the controller's, freed once nothing runs on them; each sensor's
    // list owns its entries as children.
    releaseOldMeasurements(getMeasurements());
    qDeleteAll(m_deviceModels);
    // The filtered views go before the model they show.
    for (FilteredMeasurementsModel* view : { m_finishedModel, m_activeModel, m_pendingModel, m_filteredModel })
        delete view;
    delete m_measurementsModel;
}

// ---- lookups --------------------------------------------------------------------------------------

Measurement* MeasurementController::getMeasurement(quint64 measurementId) const
{
    // Gives null for an unknown id, so callers have to test the result. The upload slots mostly
    // call findById themselves in order to log which signal brought the unknown id.
    Measurement* measurement = m_measurementsModel->findById(measurementId);
    if (!measurement)
        qCDebug(vnData).noquote() << " MeasurementController was asked for non-existing measurement: "
                                  << Helper::toHex(measurementId);
    return measurement;
}

// The result is a separate list of pointers, not a view: reloadStorables relies on this to clear
// the model and still reach the old entries. Rows without a measurement are left out, so a
// position in the list need not equal the row.
QList<Measurement*> MeasurementController::getMeasurements() const
{
    QList<Measurement*> list;
    for (int row = 0; row < m_measurementsModel->rowCount(); ++row) {
        if (Measurement* m = m_measurementsModel->measurementAt(row))
            list.append(m);
    }
    return list;
}

QList<quint64> MeasurementController::getDeviceSerialsOfMeasurement(quint64 measurementId) const
{
    const Measurement* measurement = getMeasurement(measurementId);
    return measurement ? measurement->getDeviceSerials() : QList<quint64>();
}

TrackList* MeasurementController::getTrackList(quint64 measurementId, quint64 deviceSerial)
{
    Measurement* measurement = getMeasurement(measurementId);
    // Null covers two cases, an unknown measurement and a measurement without a list for this
    // device; the warning below is the same for both.
    TrackList* list = measurement ? measurement->getDeviceTrackList(deviceSerial) : nullptr;
    if (!list)
        qCWarning(vnData).noquote() << "Warning, get Tracklist returns null for dev " << Helper::toHex(deviceSerial)
                                    << " MeasurementId " << Helper::toHex(measurementId);
    return list;
}

MeasurementsModel* MeasurementController::getMeasurementsModelForDevice(quint64 deviceSerial)
{
    // The reference points into the container: operator[] adds a null entry for a new serial, and
    // the assignment below fills that very entry. With a plain pointer copy the new model would be
    // lost and created again on each call.
    MeasurementsModel*& model = m_deviceModels[deviceSerial];
    if (!model) {
        model = new MeasurementsModel();
        qCDebug(vnData).noquote() << "Created Measurements Model for device: " << Helper::toHex(deviceSerial);
    }
    return model;
}

Measurement* MeasurementController::getDeviceMeasurementAt(quint64 deviceSerial, int index) const
{
    // value() gives null for an unknown serial without adding an entry, so asking about a device
    // never creates a list for it, unlike getMeasurementsModelForDevice.
    const MeasurementsModel* model = m_deviceModels.value(deviceSerial);
    const QString head = QStringLiteral("Measurement Controller was asked for measurement on device  %1, at index: %2")
                             .arg(deviceSerial)
                             .arg(index);
    if (!model) {
        qCDebug(vnData).noquote() << head + QStringLiteral(" Device does not exist. ");
        return nullptr;
    }
    // With three rows, index 2 is the last one served and index 3 ends here with null.
    if (index >= model->rowCount()) {
        qCDebug(vnData).noquote() << head + QStringLiteral(" Index does not exist. ");
        return nullptr;
    }
    return model->measurementAt(index);
}

Measurement* MeasurementController::getDeviceMeasurement(quint64 deviceSerial, quint64 measurementId) const
{
    const MeasurementsModel* model = m_deviceModels.value(deviceSerial);
    return model ? model->findById(measurementId) : nullptr;
}

// ---- upload and live side -------------------------------------------------------------------------

void MeasurementController::foundCompleteMeasurement(qulonglong DeviceSerial, qulonglong MeasurementId,
                                                     uint StartAddress, uint StopAddress)
{
    MeasurementsModel* model = getMeasurementsModelForDevice(DeviceSerial);
    // A device may report the same measurement again; the first entry stays, its addresses are not
    // updated and no second newMeasurementFound is sent.
    if (model->findById(MeasurementId))
        return;
    // Nothing but the device's list holds the entry: it goes when the list is read again.
    auto* measurement = new Measurement(model, MeasurementId);
    // Both addresses are set before the entry is added, so whoever reacts to the new row or to the
    // signal finds them filled in.
    measurement->setDeviceStartAddress(DeviceSerial, StartAddress);
    measurement->setDeviceStopAddress(DeviceSerial, StopAddress);
    model->addItem(measurement);
    emit newMeasurementFound(DeviceSerial, MeasurementId);
}

void MeasurementController::DeviceTrackFound(qulonglong DeviceSerial, qulonglong MeasurementId, ushort trackID,
                                             uchar dataWidth, ushort downSampling, uchar configIndex)
{
    qCDebug(vnData).noquote() << " DeviceTrack Track: " << Helper::toHex(trackID);
    Measurement* measurement = m_measurementsModel->findById(MeasurementId);
    if (!measurement) {
        qCDebug(vnData).noquote() << " DeviceTrackFound was emitted for unknown measurement: "
                                  << Helper::toHex(MeasurementId);
        return;
    }
    // A track of width 0 ends here, before the list is touched, so it causes no
    // DeviceTrackListChanged either.
    if (dataWidth == 0) {
        qCDebug(vnUpload) << "found invisible track. not creating host track";
        return;
    }
    TrackList* list = measurement->getDeviceTrackList(DeviceSerial);
    if (!list)
        return;
    list->AddTrack(trackID, downSampling, dataWidth, configIndex);
    emit DeviceTrackListChanged(DeviceSerial, MeasurementId, list);
}

// The device serial is ignored: the rate belongs to the measurement as a whole, whichever device
// reported it.
void MeasurementController::BaseFrequencyFound(qulonglong, qulonglong MeasurementId, ushort baseFrequency)
{
    Measurement* measurement = m_measurementsModel->findById(MeasurementId);
    if (!measurement) {
        qCDebug(vnData).noquote() << " BaseFrequencyFound complete was emitted for unknown meausrement: "
                                  << Helper::toHex(MeasurementId);
        return;
    }
    measurement->setSamplingRate(baseFrequency);
}

void MeasurementController::trackListComplete(qulonglong DeviceSerial, qulonglong MeasurementId)
{
    Measurement* measurement = m_measurementsModel->findById(MeasurementId);
    if (!measurement) {
        qCDebug(vnData).noquote() << " Tracklist complete was emitted for unknown measurement: "
                                  << Helper::toHex(MeasurementId);
        return;
    }
    qCDebug(vnData) << " TrackList complete: ";
    TrackList* list = measurement->getDeviceTrackList(DeviceSerial);
    if (!list)
        return;
    for (Track* track : list->getTracks()) {
        if (!track)
            continue;
        qCDebug(vnData).noquote() << " Track " << track->getTrackName();
        // Its samples come next: their memory is made ready on the pool meanwhile.
        track->expectSampleStream();
    }
    // Completion is announced once the loop has prepared every track, first by the device's list
    // and then by the measurement. If the device has no list, neither is told.
    list->emitComplete();
    measurement->trackListCompleted();
}

void MeasurementController::uploadPageDone(qulonglong DeviceSerial, qulonglong MeasurementId, uint Address, float)
{
    // Unlike the other upload slots, this one passes over an unknown id without a log line.
    if (Measurement* measurement = m_measurementsModel->findById(MeasurementId))
        measurement->setDeviceUploadAddress(DeviceSerial, Address);
}

void MeasurementController::saveMeasurementStateToDisk(qulonglong DeviceSerial, qulonglong MeasurementId)
{
    qCDebug(vnData).noquote() << " saveMeasurementStateToDisk for measurement: " << Helper::toHex(MeasurementId)
                              << " and device: " << Helper::toHex(DeviceSerial);
    Measurement* measurement = m_measurementsModel->findById(MeasurementId);
    if (!measurement) {
        qCDebug(vnData).noquote() << " saveMeasurementStateToDisk was called for unknown meausrement: "
                                  << Helper::toHex(MeasurementId);
        return;
    }
    // The device is marked as uploaded after the save call has returned, so the mark does not run
    // ahead of the stored tracks.
    measurement->saveDeviceTrackList(DeviceSerial);
    measurement->setDeviceUploaded(DeviceSerial);
}

// Drops the track data of one device; the measurement itself stays in the host list.
void MeasurementController::releaseMeasurementData(qulonglong DeviceSerial, qulonglong MeasurementId)
{
    qCDebug(vnData).noquote() << " release  data for measurement: " << Helper::toHex(MeasurementId)
                              << " and device: " << Helper::toHex(DeviceSerial);
    if (Measurement* measurement = getMeasurement(MeasurementId))
        measurement->releaseDeviceTrackListData(DeviceSerial);
}

// ---- host list ------------------------------------------------------------------------------------

Measurement* MeasurementController::generateMeasurementOnHost()
{
    auto* measurement = new Measurement(nullptr, Helper::randomId64());
    // An object without a parent that is handed to QML could otherwise be taken over by the
    // JavaScript garbage collector and deleted while C++ still uses it. The measurement is not
    // listed yet; addMeasurementOnHostToList does that.
    QQmlEngine::setObjectOwnership(measurement, QQmlEngine::CppOwnership);
    return measurement;
}

bool MeasurementController::listOnHost(Measurement* measurement)
{
    return listOnHost(measurement, Helper::instance().getSelectedApp());
}

// The result decides ownership: true means the host list now holds the measurement and the
// controller frees it later, false means it was not listed and the caller still has to dispose of
// it. The edition is a parameter so that a reload can keep to the one selected when it began.
bool MeasurementController::listOnHost(Measurement* measurement, int edition)
{
    if (!measurement || measurement->getMeasurementType() != edition)
        return false;
    if (m_measurementsModel->findById(measurement->getId()))
        return false;
    // Done after both refusals, so a rejected measurement is left untouched, and before addItem,
    // so the row appears with its data restored.
    measurement->restoreLeftAsideData();
    m_measurementsModel->addItem(measurement);
    return true;
}

void MeasurementController::addMeasurementOnHost(qulonglong measurementID)
{
    auto* measurement = new Measurement(nullptr, measurementID);
    // A record of that id stored already (not listed yet while a reload runs, or of another
    // edition) is read first, so that its fields are kept and not written over by empty ones.
    if (QFile::exists(measurement->getAbsoluteFileName())
        && (!measurement->loadFromDisk() || measurement->getId() != measurementID)) {
        qCWarning(vnData).noquote() << " Stored record of measurement " + Helper::toHex(measurementID)
                + " could not be read; a new one replaces it";
        // The failed read may have left some fields or a different id behind, so the object is
        // replaced rather than reused. Nothing else has been given the pointer yet, so it can be
        // deleted at once.
        delete measurement;
        measurement = new Measurement(nullptr, measurementID);
    }
    // Of the running edition's type, so that it is listed and found by what recorded it.
    measurement->setMeasurementType(Helper::instance().getSelectedApp());
    // Saved before it is listed, so the record on disk already carries the type set above when the
    // views learn of the entry.
    measurement->saveToDisk();
    if (!listOnHost(measurement))
        measurement->deleteLater();
}

bool MeasurementController::addMeasurementOnHost(const QString& measurementId)
{
    quint64 id = 0;
    if (!readHexId(measurementId, tr("measurement id"), &id))
        return false;
    // An id that is already listed counts as success and its record is not written again.
    if (!m_measurementsModel->findById(id))
        addMeasurementOnHost(id);
    // The overload taking a number reports nothing, so the list is asked again: true means the id
    // is listed now, whether by this call or before it.
    return m_measurementsModel->findById(id) != nullptr;
}

void MeasurementController::addMeasurementOnHostToList(Measurement* measurement)
{
    // Null and an id already listed are refused there, so a second call for the same measurement
    // changes nothing.
    listOnHost(measurement);
}

void MeasurementController::scanMeasurement(qulonglong MeasurementId)
{
    // Id 0 is not looked up on disk; reloadStorables gives it to the object that merely runs the
    // scan.
    if (MeasurementId == 0 || m_measurementsModel->findById(MeasurementId))
        return;
    auto* measurement = new Measurement(nullptr, MeasurementId);
    // A record that is missing or cannot be read is not listed as an empty measurement.
    if (!measurement->loadFromDisk() || !listOnHost(measurement)) {
        measurement->deleteLater();
        return;
    }
    m_measurementsModel->reorder();
}

void MeasurementController::reloadStorables()
{
    QList<Measurement*> old = getMeasurements();
    m_loading = true;
    // Tells overlapping scans apart. If a scan with generation 1 is still running when a second
    // reload raises the counter to 2, its late results compare 1 with 2 and are freed, and its
    // scanFinished is ignored; only scan 2 ends the loading state.
    const quint64 generation = ++m_scanGeneration;
    m_measurementsModel->clear();
    // A measurement a download writes into stays the one listed: the download's tracks, samples
    // and set-aside data are its, and a record read anew would know none of them.
    for (auto it = old.begin(); it != old.end();) {
        if (StoredUses::anyAside(StoredUses::keyOf((*it)->getId()))) {
            // Added back before the scan starts, so the copy read from disk under the same id is
            // later refused by listOnHost as a duplicate. Erasing it from old keeps
            // releaseOldMeasurements from freeing an entry that is listed again.
            m_measurementsModel->addItem(*it);
            it = old.erase(it);
        } else {
            ++it;
        }
    }
    releaseOldMeasurements(old);
    m_notificationHub->sendProgressIO(tr("Initializing..."), -1.0);
    // Captured once for the whole scan, so a change of the selected app while it runs cannot mix
    // two editions in one list.
    const int edition = Helper::instance().getSelectedApp();
    auto* scanner = new Measurement(nullptr, 0);
    // Each record read is held, owned, until this controller lists it: another edition's, a
    // duplicate, a stale result (of a scan started before this one) and one this controller never
    // gets, as it went first, go with the last of the two connections' holds on them.
    auto unlisted = std::make_shared<PendingObjects<Measurement>>();
    // This connection must come before the next one and stay direct: it puts the measurement into
    // the holder before the other handler tries to take it out.
    connect(scanner, &Measurement::loadedMeasurementFromDisk, scanner,
            [unlisted](Measurement* loaded) {
                // In the scan's thread: the first look's file walk stays off the screens' thread.
                loaded->removeLeftUnlistedTracks();
                unlisted->put(loaded);
            },
            Qt::DirectConnection);
    // With the controller as context, this handler runs in the controller's thread, so the model
    // is not changed from the scan's thread.
    connect(scanner, &Measurement::loadedMeasurementFromDisk, this, [this, unlisted, generation, edition](Measurement* loaded) {
        std::unique_ptr<Measurement> owned = unlisted->take(loaded);
        // The generation is tested first, so an outdated result never reaches the list. Ownership
        // is given up only after listOnHost has accepted; in every other case the unique_ptr
        // deletes the measurement when the handler returns.
        if (owned && generation == m_scanGeneration && listOnHost(owned.get(), edition))
            owned.release();
    });
    connect(scanner, &Storable::scanFinished, this, [this, generation] {
        if (generation == m_scanGeneration)
            reloadStorablesFinished();
    });
    // Started last, since results sent before the connections exist would be lost.
    scanner->startScan(true);
}

void MeasurementController::releaseOldMeasurements(const QList<Measurement*>& old)
{
    for (Measurement* measurement : old) {
        // Exports, processing runs and sync items still at work on it keep it until they end.
        if (!measurement->parent())
            measurement->deleteWhenIdle();
    }
}

void MeasurementController::reloadStorablesFinished()
{
    // Cleared before any signal goes out, so slots that react already find the loading over. The
    // entries are put in order once for the whole scan, and reloaded comes last, when the order is
    // final.
    m_loading = false;
    m_notificationHub->sendProgressIO(tr("Ready"), 1.0);
    emit measurementsChanged();
    m_measurementsModel->reorder();
    emit reloaded();
}

// ---- export ---------------------------------------------------------------------------------------

void MeasurementController::exportSets(Measurement* measurement, const QSet<quint64>& devices,
                                       const QSet<quint16>& tracks)
{
    // A call that arrives while another one holds the lock is dropped, not queued, and sends no
    // exportFinished of its own.
    if (!m_exportMutex.tryLock())
        return;
    if (measurement) {
        qCDebug(vnData).noquote() << " Measurement to export: " << measurement->generateFileName();
        // The name is fixed here and copied into the handler, so the final message shows the label
        // as it was when the export began, or the id if there was no label.
        const QString name = measurement->getLabel().isEmpty() ? measurement->getMeasurementIdString()
                                                                  : measurement->getLabelText();
        // A lambda cannot be connected with Qt::UniqueConnection, so the handler of an earlier
        // export is removed by hand. Otherwise a second export of the same measurement would
        // report twice, once under the old name.
        disconnect(measurement, &Measurement::exportFinished, this, nullptr);
        connect(measurement, &Measurement::exportFinished, this,
                [this, name](int files, const QString& folder, const QString& failure, const QString& note) {
                    emit exportFinished(name, files, folder, failure, note);
                });
        measurement->Export(devices, tracks);
    }
    m_exportMutex.unlock();
}

void MeasurementController::exportMeasurement(Measurement* measurement)
{
    exportSets(measurement, {}, {});
}

void MeasurementController::exportMeasurement(Measurement* measurement, QVariantList devsToExport,
                                              QVariantList tracksToExport)
{
    qCDebug(vnData) << "about to export devices " << devsToExport << " and tracks " << tracksToExport;
    QSet<quint64> devices;
    for (const QVariant& device : qAsConst(devsToExport))
        devices.insert(Helper::hexToQuint64(device.toString()));
    QSet<quint16> tracks;
    // Read as a decimal number: "12" gives track 12 and text that is not a number gives 0. Only
    // the low 16 bits are kept, so 65537 would become 1. Repeated entries merge in the set.
    for (const QVariant& track : qAsConst(tracksToExport))
        tracks.insert(quint16(track.toString().toInt()));
    exportSets(measurement, devices, tracks);
}

// ---- sample data ----------------------------------------------------------------------------------

void MeasurementController::loadSampleData()
{
    qCDebug(vnData) << "Varnel loads sample data";
    const QString zipPath = QCoreApplication::applicationDirPath() + QStringLiteral("/sampledata.zip");
    if (!QFile::exists(zipPath)) {
        qCDebug(vnData) << "sample data not available!";
        return;
    }
    // Connected before the work starts, so the signal cannot be missed. Without the unique
    // connection each further import would add one more reload per signal.
    connect(this, &MeasurementController::extractedSampleData, this, &MeasurementController::reloadStorables,
            Qt::UniqueConnection);
    QtConcurrent::run(WorkPool::instance(), [this, zipPath] { importSampleData(zipPath); });
    m_notificationHub->sendProgressIO(tr("Importing..."), -1.0);
}

// Runs on a pool thread. The reload connected to extractedSampleData is still carried out in the
// controller's thread, because Qt queues a signal sent from a different thread than the
// receiver's.
void MeasurementController::importSampleData(const QString& zipPath)
{
    const QString dataPath = Helper::instance().getDataPath();
    // The archive is unpacked only into a data path that is set and lies inside the storage root;
    // otherwise nothing is written.
    if (!dataPath.isEmpty() && Storable::isInsideStorageRoot(dataPath))
        ArchiveExtractor::extractInto(zipPath, dataPath);
    else
        qCWarning(vnData).noquote() << "No storage session: sample data not unpacked";
    // Sent in both cases, so the lists are read again even when nothing was unpacked.
    emit extractedSampleData();
    m_notificationHub->sendProgressIO(tr("Ready"), 1.0);
    qCDebug(vnData) << "sample data copied, reloading...";
}
