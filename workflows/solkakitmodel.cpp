/*
 * Presents kits as rows with live sensor values, edits them and copies them into a measurement.
 * The lifecycle runs through updateKitStateFromDevices: it compares a kit's stored state with its
 * sensors and the stop time, then sets the next state or emits a signal asking for a stop, a
 * download or processing. The outcomes return through kitUploaded, uploadAborted and the watcher
 * connected in startProcessing. Failure marks, keyed by measurement and kit, keep automatic mode
 * from repeating a failed step, and checkIfStateRevert repairs states left by an interrupted run
 * before the normal updates go on.
 */
#include "solkakitmodel.h"

#include "devicesmodel.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "movisordevice.h"
#include "solkakit.h"

#include <QDateTime>

#include <algorithm>

namespace {

// The processor of SOLKA kits.
constexpr int kSolkaProcessor = 1536;

}

SolkaKitModel::SolkaKitModel(DevicesModel* devicesModel, MeasurementController* measurementController,
                             bool isKitInMeasurement, QObject* parent)
    : KitModel(devicesModel, measurementController, isKitInMeasurement, parent)
{
    // Without a stored setting the variant is invalid and automatic mode is on; a plain toBool()
    // would turn it off. The value is read once, at construction.
    const QVariant automatic = Helper::instance().getSetting(QStringLiteral("SOLKA/AutomaticMode"));
    m_automaticMode = automatic.isValid() ? automatic.toBool() : true;
}

QHash<int, QByteArray> SolkaKitModel::roleNames() const
{
    return { { KitIDRole, "KitID" },
             { KitNameRole, "KitName" },
             { KitStateRole, "KitCurrentState" },
             { HipDeviceRole, "KitHipDevice" },
             { BackpackDeviceRole, "KitBackpackDevice" },
             { HrAddressRole, "KitHrAddress" },
             { HrNameRole, "KitHrName" },
             { HrTypeRole, "KitHrType" },
             { BackpackOnlineRole, "KitBackpackOnline" },
             { HipOnlineRole, "KitHipOnline" },
             { HipBatteryRole, "KitHipBattery" },
             { BackpackBatteryRole, "KitBackpackBattery" },
             { HipChargingRole, "KitHipCharging" },
             { BackpackChargingRole, "KitBackpackCharging" },
             { SelectedRole, "KitSelected" },
             { RestingEnergyRole, "REE" },
             { KitStatsRole, "KitStats" } };
}

// Stored texts come straight from the kit's attributes, while online, battery and charging values
// are looked up in the devices model by the numeric serial. An index without a SOLKA kit gives an
// invalid variant.
QVariant SolkaKitModel::data(const QModelIndex& index, int role) const
{
    const auto* kit = kitAt<SolkaKit>(index);
    if (!kit)
        return QVariant();
    const quint64 hip = kit->getHipSerial();
    const quint64 backpack = kit->getBackpackSerial();
    switch (role) {
    case KitIDRole: return kit->getKitIdString();
    case KitNameRole: return kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString();
    case KitStateRole: return stateOf(kit);
    case HipDeviceRole: return kit->getKitAttribute(SolkaKit::ATTR_HIP_SERIAL).toString();
    case BackpackDeviceRole: return kit->getKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL).toString();
    case HrAddressRole: return kit->getKitAttribute(SolkaKit::ATTR_HR_ADDRESS).toString();
    case HrNameRole: return kit->getKitAttribute(SolkaKit::ATTR_HR_NAME).toString();
    case HrTypeRole: return kit->getKitAttribute(SolkaKit::ATTR_HR_TYPE).toString();
    case BackpackOnlineRole: return getDeviceData(backpack, DevicesModel::OnlineRole);
    case HipOnlineRole: return getDeviceData(hip, DevicesModel::OnlineRole);
    case HipBatteryRole: return getDeviceData(hip, DevicesModel::BatteryVoltageRole);
    case BackpackBatteryRole: return getDeviceData(backpack, DevicesModel::BatteryVoltageRole);
    case HipChargingRole: return getDeviceData(hip, DevicesModel::IsChargingRole);
    case BackpackChargingRole: return getDeviceData(backpack, DevicesModel::IsChargingRole);
    case SelectedRole: return kit->isSelected();
    case RestingEnergyRole: return kit->getREE();
    // Read from the measurement's tracks at each call.
    case KitStatsRole: return getKitStatistics(kit);
    default: return QVariant();
    }
}

// Goes through text to a number, so a missing or unreadable state becomes 0, which is
// STATE_CONFIGURED.
int SolkaKitModel::stateOf(const Kit* kit) const
{
    return kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toString().toInt(nullptr, 10);
}

// Counts kits that are in the processed state now; a kit being processed again drops out until it
// is done.
uchar SolkaKitModel::getKitsProcessed() const
{
    return getKitNumberInState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_PROCESSED);
}

bool SolkaKitModel::isHrBeltAssigned(QString address) const
{
    // Kits without a belt hold an empty address, so an empty argument would otherwise match the
    // first of them.
    if (address.isEmpty())
        return false;
    for (int row = 0; row < m_items->size(); ++row) {
        const Kit* kit = getKitAt(row);
        if (kit && kit->getKitAttribute(kHrAddressAttribute).toString() == address)
            return true;
    }
    return false;
}

// The upload states are shown to the user as downloads: the data leave the sensor and arrive in
// the program.
QString SolkaKitModel::kitStateToString(int state) const
{
    switch (state) {
    case SolkaKit::STATE_CONFIGURED: return tr("Idle");
    case SolkaKit::STATE_INITIALIZED: return tr("Initializing");
    case SolkaKit::STATE_RUNNING: return tr("Running");
    case SolkaKit::STATE_STOPPED: return tr("Stopped");
    case SolkaKit::STATE_UPLOADED: return tr("Downloaded");
    case SolkaKit::STATE_PROCESSED: return tr("Processed");
    case SolkaKit::STATE_UPLOADING: return tr("Downloading");
    case SolkaKit::STATE_PROCESSING: return tr("Processing");
    default: return tr("Unknown Kit State");
    }
}

// ---- the list --------------------------------------------------------------------------------------

QString SolkaKitModel::createKitQML(QString kitName, QString sensorHip, QString sensorBackpack, QString hrAddress,
                                    QString hrName, QString hrType)
{
    // A new kit gets a random id and starts as configured. It is stored before it joins the list,
    // and the list is sorted afterwards, so callers should find it by the returned id and not by a
    // row.
    auto* kit = new SolkaKit(Helper::randomId64());
    kit->setKitAttribute(SolkaKit::ATTR_KIT_NAME, kitName);
    kit->setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, sensorHip);
    kit->setKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL, sensorBackpack);
    kit->setKitAttribute(SolkaKit::ATTR_HR_ADDRESS, hrAddress);
    kit->setKitAttribute(SolkaKit::ATTR_HR_NAME, hrName);
    kit->setKitAttribute(SolkaKit::ATTR_HR_TYPE, hrType);
    kit->setKitAttribute(SolkaKit::ATTR_KIT_STATE, int(SolkaKit::STATE_CONFIGURED));
    // Empty texts change nothing: the new kit is stored anyway.
    kit->saveToDiskImmediate();
    const QString id = kit->getKitIdString();
    addKit(kit);
    reorder();
    return id;
}

void SolkaKitModel::reorder()
{
    sortByName("Solka");
}

void SolkaKitModel::setData(int row, QVariant value, int role)
{
    Kit* kit = getKitAt(row);
    if (!kit)
        return;
    // Runs before the change, so the kit still holds its old value here. Roles that change nothing
    // below are passed to it as well.
    logEdit(kit, row, value, role);
    // A new name can move the kit to another row, so the row number passed in may no longer point
    // to it after the sort.
    if (role == KitNameRole) {
        kit->setKitAttribute(SolkaKit::ATTR_KIT_NAME, value);
        reorder();
    } else if (role >= HipDeviceRole && role <= HrTypeRole) {
        // The roles from HipDeviceRole to HrTypeRole stand in the same order as the attributes
        // from ATTR_HIP_SERIAL on, and the offset carries over: HrAddressRole 262 gives 2 + (262 -
        // 260) = 4, ATTR_HR_ADDRESS. Inserting a value into one enum without the other would write
        // to the wrong attribute.
        kit->setKitAttribute(SolkaKit::ATTR_HIP_SERIAL + (role - HipDeviceRole), value);
    } else if (role == SelectedRole) {
        setKitSelected(kit, value.toBool());
    }
}

bool SolkaKitModel::copyIntoMeasurement(Kit* kit, Measurement* measurement)
{
    auto* copy = qobject_cast<Kit*>(measurement->createKitForDevice(kit));
    if (!copy)
        return false;
    // The copy begins its own lifecycle in the measurement, whatever state the source kit carries;
    // the source kit's state is left alone.
    copy->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_CONFIGURED);
    qCDebug(vnData).noquote() << "added kit " << kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString()
                              << " to measurement";
    return true;
}

void SolkaKitModel::addSelectedKitsToMeasurement(QString measurementID)
{
    Measurement* measurement = m_measurementController
            ? m_measurementController->getMeasurement(Helper::hexToQuint64(measurementID))
            : nullptr;
    if (!measurement)
        return;
    // Works on a copy of the list, so a change to m_items during the loop cannot disturb the
    // iteration.
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        Kit* kit = qobject_cast<Kit*>(item);
        if (!kit || !kit->isSelected())
            continue;
        // The selection is cleared before the copy is tried, so a kit the measurement refuses is
        // deselected too.
        setKitSelected(kit, false);
        if (!copyIntoMeasurement(kit, measurement))
            qCDebug(vnData) << "ERROR: kit already in measurment!!!";
    }
    // One save after the loop covers the kits added in it.
    measurement->saveToDisk();
}

void SolkaKitModel::addOnlineKitsToMeasurement(quint64 measurementId)
{
    Measurement* measurement = m_measurementController ? m_measurementController->getMeasurement(measurementId)
                                                       : nullptr;
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        Kit* kit = qobject_cast<Kit*>(item);
        if (!kit)
            continue;
        // Clears the selection of every kit in the list, also of those that are offline and even
        // when the measurement was not found.
        setKitSelected(kit, false);
        // Only kits whose status is KIT_FULLY are taken, not partly online ones. The id check
        // leaves out kits the measurement already holds, so a repeated call adds no second copy.
        if (measurement && isKitOnline(kit) == KIT_FULLY && !measurement->getKitIds().contains(kit->getKitId()))
            copyIntoMeasurement(kit, measurement);
    }
}

// Adds a condition to the base check for kits inside a measurement: their state text must be
// exactly "0", STATE_CONFIGURED. A kit without a state attribute gives an empty text and is not
// ready, although stateOf would read it as 0.
bool SolkaKitModel::isKitReady(Kit* kit) const
{
    if (!KitModel::isKitReady(kit))
        return false;
    return !m_isKitInMeasurement || kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toString() == QLatin1String("0");
}

// True for any state past configured, so a stopped or processed kit counts as well, not just one
// that records.
bool SolkaKitModel::isKitRunningInThisMeasurement(Kit* kit) const
{
    return kit && stateOf(kit) != SolkaKit::STATE_CONFIGURED;
}

// ---- states ----------------------------------------------------------------------------------------

SolkaKitModel::KitKey SolkaKitModel::keyOf(const Kit* kit) const
{
    // The measurement id is part of the key, so a failure in one measurement does not hold back a
    // kit with the same id in another. Without a measurement that part is 0.
    return { m_measurement ? m_measurement->getId() : 0, kit->getKitId() };
}

// A true result also guarantees that m_measurement is set; the callers rely on this when they use
// its id.
bool SolkaKitModel::drivesAutomatically() const
{
    return m_measurement && m_automaticMode;
}

bool SolkaKitModel::stopTimePassed() const
{
    return m_measurement && m_measurement->getStopTime() < QDateTime::currentDateTime();
}

bool SolkaKitModel::sensorsAtRest(Kit* kit) const
{
    // Read once, so the four checks below judge the same readings.
    const QVector<SensorReading> sensors = readSensors(kit->getDeviceSerials());
    for (int busy : { MovisorDevice::STATE_WAIT_RECORD, MovisorDevice::STATE_RUNNING, MovisorDevice::STATE_INIT,
                      MovisorDevice::STATE_NOT_CONNECTED }) {
        // One sensor in a busy state is enough to say no. Being out of reach counts as busy,
        // because a recording sensor that lost its connection must not make the kit look stopped.
        if (stateStatus(kit, sensors, busy) != KIT_NONE)
            return false;
    }
    return true;
}

// Takes at most one step from the stored state per call and is meant to be called repeatedly.
// Recording states follow the sensors in either mode, while stopping, downloading and first
// processing are started here only in automatic mode.
void SolkaKitModel::updateKitStateFromDevices(Kit* kit)
{
    if (!qobject_cast<SolkaKit*>(kit))
        return;
    const int state = stateOf(kit);
    qCDebug(vnData).noquote() << "Kit " << kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString() << "is in state"
                              << kitStateToString(state);
    switch (state) {
    case SolkaKit::STATE_INITIALIZED:
        // A sensor waiting for its recording to begin has accepted its setup, so a fully waiting
        // kit counts as running just like a fully recording one.
        if (isKitInDeviceStateQML(kit, MovisorDevice::STATE_RUNNING) == KIT_FULLY
            || isKitInDeviceStateQML(kit, MovisorDevice::STATE_WAIT_RECORD) == KIT_FULLY)
            setKitStateIfChanged(kit, SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_RUNNING);
        break;
    case SolkaKit::STATE_RUNNING:
        // The state is not changed when the stop is requested: the kit stays running until a later
        // call finds its sensors at rest, and the request can be emitted again until then.
        if (sensorsAtRest(kit))
            setKitStateIfChanged(kit, SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_STOPPED);
        else if (drivesAutomatically() && stopTimePassed())
            emit stopKit(kit);
        break;
    case SolkaKit::STATE_STOPPED:
        // A kit whose automatic download aborted waits for the user.
        if (drivesAutomatically() && stopTimePassed() && sensorsAtRest(kit) && !m_downloadFailed.contains(keyOf(kit))) {
            // The state is set before the signal. Another update then no longer sees a stopped kit
            // and starts no second download, and uploadAborted, which looks for STATE_UPLOADING,
            // finds the kit even if the abort comes at once.
            kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_UPLOADING);
            emit startUploadKit(m_measurement->getId(), kit);
        }
        break;
    case SolkaKit::STATE_UPLOADED:
        // A kit whose processing failed in this run is not processed again on its own.
        if (drivesAutomatically() && !m_processingFailed.contains(keyOf(kit)))
            startProcessing(kit);
        break;
    case SolkaKit::STATE_PROCESSED:
        // Does not ask for automatic mode, so a kit that passes the processor version check is
        // processed again in manual mode too. If that fails, the kit falls back to uploaded, where
        // its failure mark stops a loop.
        if (m_measurement && kit->isNewerProcessorVersion(kSolkaProcessor))
            startProcessing(kit);
        break;
    default:
        break;
    }
}

// Needs m_measurement to be set; both callers in updateKitStateFromDevices check it first.
void SolkaKitModel::startProcessing(Kit* kit)
{
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_PROCESSING);
    // The processor moves the kit on: processed on success, back to uploaded on failure.
    const KitKey key = keyOf(kit);
    // Drops a watcher left from an earlier start, so a kit has one at most and an outcome is
    // handled once. Without an earlier one, take() returns an empty connection and nothing is
    // disconnected.
    disconnect(m_processing.take(key));
    m_processing.insert(key, connect(kit, &Kit::kitStateChanged, this, [this, key](int state) {
        if (state == SolkaKit::STATE_PROCESSING)
            return;
        // The first state other than processing ends the watch. If that is neither uploaded nor
        // processed, for example stopped by checkIfStateRevert, the failure marks stay as they
        // were.
        disconnect(m_processing.take(key));
        if (state == SolkaKit::STATE_UPLOADED)
            m_processingFailed.insert(key);
        else if (state == SolkaKit::STATE_PROCESSED)
            m_processingFailed.remove(key);
    }));
    // Emitted after the watcher is connected, so an outcome reported during the emit is not
    // missed.
    emit startProcessKit(m_measurement->getId(), kit, kSolkaProcessor);
}

void SolkaKitModel::kitUploaded(Kit* kit)
{
    // The marks of an old record are no new download.
    if (!kit || m_markingUploads)
        return;
    // A finished download lifts the earlier abort mark. The update at the end lets automatic mode
    // go on in the same call: uploading, uploaded, then processing.
    m_downloadFailed.remove(keyOf(kit));
    setKitStateIfChanged(kit, SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_UPLOADED);
    updateKitStateFromDevices(kit);
}

void SolkaKitModel::resetKitProcessed(QString kitID)
{
    Kit* kit = kitOfText(kitID);
    if (!kit)
        return;
    // The user asks for processing again: an earlier failure no longer holds it back.
    m_processingFailed.remove(keyOf(kit));
    // A kit that is merely uploaded keeps its state; with its mark gone, the next update can start
    // processing in automatic mode.
    if (stateOf(kit) != SolkaKit::STATE_PROCESSED)
        return;
    kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_UPLOADED);
    updateKitStateFromDevices(kit);
}

void SolkaKitModel::uploadAborted(qulonglong deviceSerial, qulonglong measurementID)
{
    if (!m_measurement || m_measurement->getId() != measurementID)
        return;
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        auto* kit = qobject_cast<SolkaKit*>(item);
        if (!kit || stateOf(kit) != SolkaKit::STATE_UPLOADING || !kit->getDeviceSerials().contains(deviceSerial))
            continue;
        qCWarning(vnData).noquote() << "Download of kit " + kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString()
                                       + " aborted; it waits for a download by hand";
        // Marked before the state goes back to stopped: a stopped kit without the mark is just
        // what automatic mode downloads, so the other order could restart the transfer.
        m_downloadFailed.insert(keyOf(kit));
        kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_STOPPED);
    }
}

// Works in two passes. Old records first get their sensors marked as downloaded where the kit had
// come that far; then each kit's state is checked against those marks and against steps that
// cannot have survived a program stop.
void SolkaKitModel::checkIfStateRevert(Measurement* measurement)
{
    if (!measurement)
        return;
    if (measurement->getFileVersion() < kUploadMarksVersion) {
        // While the flag is set, kitUploaded returns at once. Otherwise marking a sensor could set
        // a processed kit back to uploaded and start processing in the middle of the repair.
        m_markingUploads = true;
        for (Storable* item : qAsConst(*measurement->getKitList())) {
            auto* kit = qobject_cast<SolkaKit*>(item);
            // Goes by isStateAtLeast, as the enum numbers do not follow the lifecycle:
            // STATE_UPLOADING is 6 but comes before STATE_UPLOADED, 4.
            if (!kit || !kit->isStateAtLeast(stateOf(kit), SolkaKit::STATE_UPLOADED))
                continue;
            for (quint64 serial : kit->getDeviceSerials()) {
                if (!measurement->isDeviceUploaded(serial))
                    measurement->setDeviceUploaded(serial);
            }
        }
        m_markingUploads = false;
    }
    measurement->checkTrackListFilesExist();
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        auto* kit = qobject_cast<SolkaKit*>(item);
        if (!kit)
            continue;
        const int state = stateOf(kit);
        const QList<quint64> serials = kit->getDeviceSerials();
        // One sensor without downloaded data is enough. A kit without sensors has nothing missing.
        const bool dataMissing = std::any_of(serials.cbegin(), serials.cend(), [measurement](quint64 serial) {
            return !measurement->isDeviceUploaded(serial);
        });
        // A kit whose data are gone must be downloaded again, whatever step it was in.
        if (kit->isStateAtLeast(state, SolkaKit::STATE_UPLOADED) && dataMissing) {
            kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_STOPPED);
            // The switch must be skipped, since it works with the state read earlier: a kit in
            // processing with missing data would be set to stopped here and then to uploaded
            // there.
            continue;
        }
        switch (state) {
        case SolkaKit::STATE_INITIALIZED:
            // Running is the state from which resting sensors lead on to stopped. Left as
            // initialized, a kit whose recording ended while the program was closed would wait for
            // sensors that no longer run.
            kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_RUNNING);
            break;
        case SolkaKit::STATE_UPLOADING:
            // The interrupted transfer is not resumed; from stopped it can be started afresh.
            kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_STOPPED);
            break;
        case SolkaKit::STATE_PROCESSING:
            kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_UPLOADED);
            break;
        default:
            break;
        }
    }
}
