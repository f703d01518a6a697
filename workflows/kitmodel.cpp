/*
 * Lists kits and condenses the readings of their sensors, taken from the devices model, into a
 * status per kit and into counts over the kits. The list is either the model's own, filled by a
 * scan of the kits folder, or the one of a measurement, which loadKitsForMeasurement() puts in its
 * place until that measurement is destroyed. Each change in the devices model runs through
 * update(), which announces the kits concerned, recomputes the counts and leaves it to
 * storeCounts() to signal the differences. Several virtual-looking operations at the end do
 * nothing here and are the places where an edition adds its behaviour.
 */
#include "kitmodel.h"

#include "archiveextractor.h"
#include "devicesmodel.h"
#include "editionkits.h"
#include "helper.h"
#include "kit.h"
#include "logcategories.h"
#include "measurement.h"
#include "movisordevice.h"
#include "talokit.h"
#include "texttables.h"
#include "track.h"
#include "tracklist.h"

#include <QDateTime>
#include <QDir>
#include <QQmlEngine>
#include <QUrl>

#include <quazip/JlCompress.h>

#include <algorithm>

namespace {

// The local path of a file dialog's URL; a plain path as it stands.
QString localPathOf(const QString& urlOrPath)
{
    const QUrl url(urlOrPath);
    return url.isLocalFile() ? url.toLocalFile() : urlOrPath;
}

}

// m_ownKits keeps hold of the list the model starts with, so that measurementDestroyed() can
// return to it after m_items was pointed at a measurement's list. Without a devices model nothing
// triggers update() by itself, and each sensor reads as unknown.
KitModel::KitModel(DevicesModel* devicesModel, MeasurementController* measurementController, bool isKitInMeasurement,
                   QObject* parent)
    : m_devicesModel(devicesModel)
    , m_measurementController(measurementController)
    , m_isKitInMeasurement(isKitInMeasurement)
    , m_ownKits(m_items)
{
    setParent(parent);
    if (m_devicesModel)
        connect(m_devicesModel, &QAbstractItemModel::dataChanged, this, &KitModel::update);
}

QVariant KitModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return QVariant();
}

QHash<int, QByteArray> KitModel::roleNames() const
{
    return {};
}

int KitModel::columnCount(const QModelIndex& parent) const
{
    // At least one column at the top level, because update() and getDataByID() address a row
    // through index(row, 0).
    return parent.isValid() ? 0 : qMax(1, StandardModel::columnCount(parent));
}

// ---- lookups ---------------------------------------------------------------------------------------

Kit* KitModel::getKitAt(int row) const
{
    // Row -1 is an expected input: getKitById() passes on the "not found" of getKitIndexById() and
    // relies on getting null for it.
    if (row < 0 || row >= m_items->size())
        return nullptr;
    return qobject_cast<Kit*>(m_items->at(row));
}

Kit* KitModel::getKitById(quint64 kitId) const
{
    return getKitAt(getKitIndexById(kitId));
}

int KitModel::getKitIndexById(quint64 kitId) const
{
    for (int row = 0; row < m_items->size(); ++row) {
        const Kit* kit = qobject_cast<Kit*>(m_items->at(row));
        if (kit && kit->getKitId() == kitId)
            return row;
    }
    return -1;
}

Kit* KitModel::kitOfText(const QString& kitID) const
{
    // Empty text is answered before the conversion, so it cannot match a kit by whatever number it
    // would convert to.
    return kitID.isEmpty() ? nullptr : getKitById(Helper::hexToQuint64(kitID));
}

int KitModel::getKitIndexByIdQML(QString kitID) const
{
    return getKitIndexById(Helper::hexToQuint64(kitID));
}

Kit* KitModel::getKitByIdString(QString id) const
{
    Kit* kit = kitOfText(id);
    // QML takes ownership of a parentless object that an invokable method returns and may collect
    // it as garbage. The kits of a measurement get no parent from this model, so without this call
    // a listed kit could be deleted under it.
    if (kit)
        QQmlEngine::setObjectOwnership(kit, QQmlEngine::CppOwnership);
    return kit;
}

QStringList KitModel::getKitIDs() const
{
    QStringList ids;
    for (Storable* item : qAsConst(*m_items)) {
        if (const Kit* kit = qobject_cast<Kit*>(item))
            ids << kit->getKitIdString();
    }
    return ids;
}

quint64 KitModel::kitIdAt(int row) const
{
    const Kit* kit = getKitAt(row);
    return kit ? kit->getKitId() : 0;
}

bool KitModel::isDeviceAssignedToKit(QString serial) const
{
    const quint64 number = Helper::hexToQuint64(serial);
    for (Storable* item : qAsConst(*m_items)) {
        const Kit* kit = qobject_cast<Kit*>(item);
        if (kit && kit->getDeviceSerials().contains(number))
            return true;
    }
    return false;
}

bool KitModel::getTaloKitSerials(quint64 kitId, quint64* left, quint64* right) const
{
    const auto* kit = qobject_cast<const TaloKit*>(getKitById(kitId));
    if (!kit)
        return false;
    // Either pointer may be null when the caller wants one side only. Both targets stay untouched
    // when the result is false.
    if (left)
        *left = kit->getLeftSerial();
    if (right)
        *right = kit->getRightSerial();
    return true;
}

bool KitModel::isHrBeltAssigned(QString address) const
{
    Q_UNUSED(address)
    return false;
}

QVariant KitModel::getDataByID(QString kitID, int roleName) const
{
    if (kitID.isEmpty())
        return QString();
    const int row = getKitIndexById(Helper::hexToQuint64(kitID));
    if (row < 0)
        return QString();
    return data(index(row, 0), roleName);
}

void KitModel::setDataByID(QString kitID, QVariant value, int roleName)
{
    const int row = getKitIndexById(Helper::hexToQuint64(kitID));
    if (row >= 0)
        setData(row, value, roleName);
}

QString KitModel::getKitAttributeQML(quint64 kitId, int kitAttribute) const
{
    const Kit* kit = getKitById(kitId);
    return kit ? kit->getKitAttributeQML(kitAttribute) : QString();
}

QString KitModel::getKitAttributeQML(QString kitIdStr, int kitAttribute) const
{
    return getKitAttributeQML(Helper::hexToQuint64(kitIdStr), kitAttribute);
}

void KitModel::setKitAttributeQML(QString kitIdStr, int kitAttribute, QString value)
{
    if (Kit* kit = getKitById(Helper::hexToQuint64(kitIdStr)))
        kit->setKitAttribute(kitAttribute, value);
}

uchar KitModel::getKitNumberInState(int stateAttribute, int targetState) const
{
    int count = 0;
    for (Storable* item : qAsConst(*m_items)) {
        const Kit* kit = qobject_cast<Kit*>(item);
        // A kit whose state was never stored reads as 0 and is therefore counted for target state
        // 0.
        if (kit && kit->getKitAttribute(stateAttribute).toInt() == targetState)
            ++count;
    }
    return uchar(count);
}

bool KitModel::hasDataForTrack(QString kitID, int trackID) const
{
    const Kit* kit = getKitById(Helper::hexToQuint64(kitID));
    // A model without a measurement, such as the library's, has no tracks to look in. Otherwise
    // one sensor with a single sample on the track is enough for true.
    if (!kit || !m_measurement)
        return false;
    for (quint64 serial : kit->getDeviceSerials()) {
        // Looked up without creating a track list for a sensor the measurement does not hold.
        TrackList* list = m_measurement->findDeviceTrackList(serial);
        Track* track = list ? list->getTrack(quint16(trackID), false) : nullptr;
        if (track && track->getNumberOfSamples() > 0)
            return true;
    }
    return false;
}

void KitModel::setKitStateIfChanged(Kit* kit, int attribute, int state)
{
    // Kit::setKitState() saves to disk and signals even for an equal state. Sensor data can change
    // often, so this test keeps each change from causing another save.
    if (kit && kit->getKitAttribute(attribute).toInt() != state)
        kit->setKitState(attribute, state);
}

QString KitModel::kitStateToString(int state) const
{
    Q_UNUSED(state)
    return tr("Unknown Kit State");
}

// ---- sensor conditions -----------------------------------------------------------------------------

QVariant KitModel::getDeviceData(quint64 serial, int role) const
{
    const int row = m_devicesModel ? m_devicesModel->rowOfSerial(serial) : -1;
    if (row < 0)
        return QVariant(false);
    return m_devicesModel->data(m_devicesModel->index(row, 0), role);
}

// Takes one reading per sensor, in the order of the serials, so that update() can test several
// conditions against the same values without asking the devices model again.
QVector<KitModel::SensorReading> KitModel::readSensors(const QList<quint64>& serials) const
{
    QVector<SensorReading> sensors;
    sensors.reserve(serials.size());
    for (quint64 serial : serials) {
        SensorReading sensor;
        sensor.serial = serial;
        sensor.online = getDeviceData(serial, DevicesModel::OnlineRole).toBool();
        sensor.state = getDeviceData(serial, DevicesModel::StateRole).toInt();
        sensor.volts = getDeviceData(serial, DevicesModel::BatteryVoltageRole).toDouble();
        sensors.append(sensor);
    }
    return sensors;
}

KitModel::KitStateStatus KitModel::statusOf(int met, int total)
{
    // Tested before the comparison with total, so that a kit without sensors, 0 of 0, is KIT_NONE
    // and not KIT_FULLY. With two sensors, 0 met gives KIT_NONE, 1 KIT_PARTLY and 2 KIT_FULLY.
    if (met == 0)
        return KIT_NONE;
    return met == total ? KIT_FULLY : KIT_PARTLY;
}

KitModel::KitStateStatus KitModel::stateStatus(const Kit* kit, const QVector<SensorReading>& sensors,
                                               int deviceState) const
{
    const bool debug = vnData().isDebugEnabled();
    int met = 0;
    for (const SensorReading& sensor : sensors) {
        if (sensor.state == deviceState)
            ++met;
        if (debug)
            qCDebug(vnData).noquote() << "Kit " + kit->getKitIdString() + " device " + QString::number(sensor.serial)
                            + "is in state " + TextTables::deviceStateToString(sensor.state);
    }
    return statusOf(met, sensors.size());
}

KitModel::KitStateStatus KitModel::isKitOnline(Kit* kit) const
{
    if (!kit)
        return KIT_NONE;
    const QList<quint64> serials = kit->getDeviceSerials();
    int online = 0;
    for (quint64 serial : serials) {
        if (getDeviceData(serial, kDeviceOnlineRole).toBool())
            ++online;
    }
    return statusOf(online, serials.size());
}

int KitModel::isKitOnlineById(quint64 kitId) const
{
    return isKitOnline(getKitById(kitId));
}

KitModel::KitStateStatus KitModel::isKitOnlineQML(QString kitID) const
{
    return isKitOnline(getKitById(Helper::hexToQuint64(kitID)));
}

KitModel::KitStateStatus KitModel::isKitCharged(Kit* kit) const
{
    if (!kit)
        return KIT_NONE;
    const QVector<SensorReading> sensors = readSensors(kit->getDeviceSerials());
    int charged = 0;
    for (const SensorReading& sensor : sensors) {
        // The limit itself does not count as charged; the voltage has to lie above it. update()
        // uses the same comparison, and the two must agree for isKitReady() to match the ready
        // count.
        if (sensor.volts > kChargedVolts)
            ++charged;
    }
    return statusOf(charged, sensors.size());
}

KitModel::KitStateStatus KitModel::isKitInDeviceState(Kit* kit, int deviceState) const
{
    if (!kit)
        return KIT_NONE;
    return stateStatus(kit, readSensors(kit->getDeviceSerials()), deviceState);
}

KitModel::KitStateStatus KitModel::isKitInDeviceStateQML(Kit* kit, int deviceState) const
{
    return isKitInDeviceState(kit, deviceState);
}

bool KitModel::isKitReady(Kit* kit) const
{
    // Each condition must hold for all sensors: with one of two idle the status is KIT_PARTLY and
    // the kit is not ready. A kit without sensors is never ready, as its status is KIT_NONE.
    return kit && isKitOnline(kit) == KIT_FULLY && isKitInDeviceState(kit, MovisorDevice::STATE_IDLE) == KIT_FULLY
            && isKitCharged(kit) == KIT_FULLY;
}

void KitModel::moveStateWithSensors(Kit* kit, bool lowBatteryStops)
{
    enum { Configured = 0, Running = 1, Stopped = 2 };
    if (!kit)
        return;
    // Attribute 0 holds the kit state, which moves forward by at most one step per call and never
    // back. All sensors have to share one state: with one running and one waiting to record,
    // neither test gives KIT_FULLY and the kit stays configured. In the same way one idle and one
    // low-battery sensor leave it running, whatever lowBatteryStops says. Other states are left
    // alone.
    const int state = kit->getKitAttribute(0).toInt();
    if (state == Configured) {
        if (isKitInDeviceState(kit, MovisorDevice::STATE_RUNNING) == KIT_FULLY
            || isKitInDeviceState(kit, MovisorDevice::STATE_WAIT_RECORD) == KIT_FULLY)
            setKitStateIfChanged(kit, 0, Running);
    } else if (state == Running) {
        if (isKitInDeviceState(kit, MovisorDevice::STATE_IDLE) == KIT_FULLY
            || (lowBatteryStops && isKitInDeviceState(kit, MovisorDevice::STATE_LOW_BATTERY) == KIT_FULLY))
            setKitStateIfChanged(kit, 0, Stopped);
    }
}

// ---- aggregates ------------------------------------------------------------------------------------

void KitModel::forceUpdate()
{
    // Invalid indexes name no sensor, so the counts are recomputed without announcing a row.
    update(QModelIndex(), QModelIndex(), {});
}

// Recomputes the counts from nothing on each call, as a funnel: a kit that fails one stage is
// skipped for the later ones, so number >= online >= charged >= ready. Running is counted between
// online and charged and so does not depend on the battery. For example, an online kit with one
// weak battery raises number and online, and running if it records, but neither charged nor ready.
void KitModel::update(const QModelIndex& indexStart, const QModelIndex& indexEnd, const QVector<int>& foo)
{
    Q_UNUSED(indexEnd)
    Q_UNUSED(foo)
    const quint64 changed = indexStart.isValid()
            ? Helper::hexToQuint64(indexStart.data(DevicesModel::DeviceSerialRole).toString())
            : 0;
    const bool debug = vnData().isDebugEnabled();
    Counts counts;
    for (int row = 0; row < m_items->size(); ++row) {
        Kit* kit = qobject_cast<Kit*>(m_items->at(row));
        if (!kit)
            continue;
        const QList<quint64> serials = kit->getDeviceSerials();
        // Comes before the selection test, so that rows of unselected kits are refreshed too. The
        // state is updated first, because receivers of dataChanged read the kit again.
        if (changed != 0 && serials.contains(changed)) {
            if (m_isKitInMeasurement)
                updateKitStateFromDevices(kit);
            emit dataChanged(index(row, 0), index(row, 0), {});
            emit modelCountChanged();
        }
        // In the library only selected kits count; in a measurement all of its kits do.
        if (!m_isKitInMeasurement && !kit->isSelected())
            continue;
        ++counts.number;
        if (debug)
            qCDebug(vnData).noquote() << "***Kit" << kit->getKitAttribute(1).toString() << " is selected: total "
                                      << counts.number;
        const QVector<SensorReading> sensors = readSensors(serials);
        int online = 0;
        int charged = 0;
        for (const SensorReading& sensor : sensors) {
            online += sensor.online ? 1 : 0;
            charged += sensor.volts > kChargedVolts ? 1 : 0;
        }
        if (statusOf(online, sensors.size()) != KIT_FULLY)
            continue;
        ++counts.online;
        // One sensor that runs or waits to record makes the whole kit count as running, whereas
        // ready demands the right state from all of them.
        if (stateStatus(kit, sensors, MovisorDevice::STATE_RUNNING) != KIT_NONE
            || stateStatus(kit, sensors, MovisorDevice::STATE_WAIT_RECORD) != KIT_NONE) {
            ++counts.running;
            if (!isKitRunningInThisMeasurement(kit))
                ++counts.runningOther;
        }
        if (statusOf(charged, sensors.size()) != KIT_FULLY)
            continue;
        ++counts.charged;
        if (stateStatus(kit, sensors, MovisorDevice::STATE_IDLE) != KIT_FULLY)
            continue;
        ++counts.ready;
        // The level kept is the highest of any sensor in a ready kit: levels 20 and 65 give 65. It
        // stays at its starting value when no kit is ready.
        for (const SensorReading& sensor : sensors) {
            if (sensor.online)
                counts.memoryLevel = qMax(counts.memoryLevel,
                                          uchar(getDeviceData(sensor.serial, DevicesModel::MemoryLevelRole).toInt()));
        }
    }
    storeCounts(counts);
}

void KitModel::storeCounts(const Counts& counts)
{
    // The new counts are in place before the first signal, so a receiver reading several of them
    // gets one consistent set. The comparison uses a local copy, which a receiver that triggers
    // another update() cannot disturb.
    const Counts old = m_counts;
    m_counts = counts;
    if (old.running != counts.running)
        emit selectedKitsRunningChanged();
    if (old.online != counts.online)
        emit selectedKitsOnlineChanged();
    if (old.ready != counts.ready)
        emit selectedKitsReadyChanged();
    if (old.charged != counts.charged)
        emit selectedKitsChargedChanged();
    if (old.memoryLevel != counts.memoryLevel)
        emit selectedKitsMemoryChanged();
    if (old.number != counts.number)
        emit selectedKitsNumberChanged();
    if (old.runningOther != counts.runningOther)
        emit selectedKitsRunningOtherMeasurementChanged();
}

// ---- selection -------------------------------------------------------------------------------------

void KitModel::setKitSelected(Kit* kit, bool selected)
{
    if (!kit)
        return;
    kit->setSelected(selected);
    for (quint64 serial : kit->getDeviceSerials()) {
        const int row = m_devicesModel ? m_devicesModel->rowOfSerial(serial) : -1;
        const QModelIndex sensor = row >= 0 ? m_devicesModel->index(row, 0) : QModelIndex();
        // Passing the sensor's index makes update() announce this kit's row as well as recount. A
        // sensor missing from the devices model gives an invalid index, which still recounts.
        update(sensor, sensor, {});
    }
}

void KitModel::setAllKitsSelected(bool selected)
{
    // Works on a copy, since the signals sent while selecting may reach code that changes the list
    // during the loop.
    const QList<Storable*> items = *m_items;
    for (Storable* item : items)
        setKitSelected(qobject_cast<Kit*>(item), selected);
}

void KitModel::setAvailableKitsSelected(Measurement* measurement)
{
    const QList<quint64> listed = measurement ? measurement->getKitIds() : QList<quint64>();
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        Kit* kit = qobject_cast<Kit*>(item);
        // Replaces the earlier selection: kits that are already in the measurement or not ready
        // are deselected. Without a measurement only readiness decides.
        if (kit)
            setKitSelected(kit, !listed.contains(kit->getKitId()) && isKitReady(kit));
    }
}

void KitModel::setAllKitsNotInMeasurementSelected(Measurement* measurement)
{
    const QList<quint64> listed = measurement ? measurement->getKitIds() : QList<quint64>();
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        Kit* kit = qobject_cast<Kit*>(item);
        if (kit)
            setKitSelected(kit, !listed.contains(kit->getKitId()));
    }
}

void KitModel::updateAllKitStates()
{
    const QList<Storable*> items = *m_items;
    for (Storable* item : items) {
        if (Kit* kit = qobject_cast<Kit*>(item))
            updateKitStateFromDevices(kit);
    }
}

// ---- the list --------------------------------------------------------------------------------------

void KitModel::reorder()
{
}

void KitModel::sortByName(const char* edition)
{
    qCDebug(vnData).noquote() << QStringLiteral(" Before ordering %1 Kits Model").arg(QLatin1String(edition));
    beginResetModel();
    // The editions that sort by name keep it in attribute 1.
    auto nameOf = [](const Storable* item) {
        const auto* kit = qobject_cast<const Kit*>(item);
        return kit ? kit->getKitAttribute(1).toString().toLower() : QString();
    };
    // Lower-cased names put "alpha" before "Beta", and the stable sort keeps kits of equal name in
    // their present order. Items that are no kits have an empty name and come first.
    std::stable_sort(m_items->begin(), m_items->end(), [&nameOf](const Storable* a, const Storable* b) {
        return nameOf(a) < nameOf(b);
    });
    endResetModel();
    qCDebug(vnData).noquote() << QStringLiteral(" After ordering %1 Kits Model").arg(QLatin1String(edition));
}

void KitModel::logEdit(const Kit* kit, int row, const QVariant& value, int role)
{
    qCDebug(vnData).noquote() << "Set value in Kitsmodel. Role: " << role << " value: " << value.toString()
                              << " index: " << row << " Kit: " << kit->getKitIdString();
}

void KitModel::addKit(Kit* kit)
{
    // Handing in a listed kit again changes nothing. Another object with a listed id is refused
    // below, so that lookups by id stay unambiguous.
    if (!kit || m_items->contains(kit))
        return;
    if (getKitById(kit->getKitId())) {
        qCWarning(vnData).noquote() << "Kit " + kit->getKitIdString() + " is already listed; the copy is dropped";
        // A kit with a parent is left to that parent. Deletion is deferred because
        // Kit::readFromStream() emits measurementKitLoaded with the same pointer right after the
        // signal that leads here.
        if (!kit->parent())
            kit->deleteLater();
        return;
    }
    // The library keeps the kits it is handed; a measurement keeps its own.
    if (!m_isKitInMeasurement && !kit->parent() && kit->thread() == thread())
        kit->setParent(this);
    addItem(kit);
}

void KitModel::releaseKits()
{
    // The copy keeps the pointers while the list is cleared first, so no row shows a kit that is
    // about to go. Only kits that addKit() gave this model as parent are deleted; others belong
    // elsewhere.
    const QList<Storable*> items = *m_items;
    clear();
    for (Storable* item : items) {
        if (item && item->parent() == this)
            item->deleteLater();
    }
}

void KitModel::deleteKitByIdQML(QString kitID)
{
    Kit* kit = kitOfText(kitID);
    if (!kit)
        return;
    // A kit whose file could not be erased stays listed (and alive).
    if (!removeItem(kit))
        return;
    // Reached only after the kit left the list. A kit with another parent, or none, is not this
    // model's to delete.
    if (kit->parent() == this)
        kit->deleteLater();
}

void KitModel::reloadStorables()
{
    releaseKits();
    // Each call takes a new number and the lambdas below keep their own. If one call took 5 and a
    // second takes 6 while the first scan still delivers, the kits of 5 no longer match and are
    // dropped.
    const quint64 generation = ++m_scanGeneration;
    auto* prototype = qobject_cast<Kit*>(EditionKits::make(Helper::instance().getSelectedApp()));
    if (!prototype) {
        // Sent without a scan too, so that whoever waits for the end of a reload is not left
        // waiting.
        emit reloaded();
        return;
    }
    // A scan started before this one may still deliver: its kits are dropped.
    connect(prototype, &Kit::loadedKitFromDisk, this, [this, generation](Kit* kit) {
        if (generation == m_scanGeneration)
            addKit(kit);
        else if (kit && !kit->parent())
            kit->deleteLater();
    });
    // An outdated scan ends silently, so overlapping reloads report one end, that of the latest.
    // Sorting waits until here, when the kits of the scan have been added.
    connect(prototype, &Storable::scanFinished, this, [this, generation] {
        if (generation == m_scanGeneration) {
            reorder();
            emit reloaded();
        }
    });
    // Started after both connections are made, so that no kit and no end of scan can be missed.
    prototype->startScan(true);
}

bool KitModel::exportKitsTo(QString targetPath)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss"));
    // The stamp runs from year to second with leading zeros, so the names of the archives sort by
    // the time they were made.
    const QString archive = localPathOf(targetPath) + QStringLiteral("/KitsExport_") + stamp + QStringLiteral(".zip");
    const QString source = Helper::instance().getKitsPath();
    qCDebug(vnData).noquote() << "export kits in " + source + " to " + archive;
    // Without a storage session there is no kits folder (an empty one would name the working folder).
    if (source.isEmpty() || !QDir().mkpath(source) || !JlCompress::compressDir(archive, source, true)) {
        qCWarning(vnData).noquote() << "Kits could not be exported to " + archive;
        return false;
    }
    return true;
}

bool KitModel::importKitsFrom(QString zipFile)
{
    // The listed kits come from files that the archive may replace, so they are let go before the
    // extraction.
    releaseKits();
    const QString archive = localPathOf(zipFile);
    const QString kitsFolder = Helper::instance().getKitsPath();
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(archive, kitsFolder, kImportByteLimit);
    qCDebug(vnData).noquote() << "imported << " << result.written.size() << " kits to " << kitsFolder << " from "
                              << archive;
    if (!result.opened)
        qCWarning(vnData).noquote() << "Kit import failed, the archive could not be read: " + archive;
    else if (result.damaged)
        qCWarning(vnData).noquote() << "Kit import incomplete, the archive is damaged: " + archive;
    else if (!result.refused.isEmpty())
        qCWarning(vnData).noquote() << "Kit import from " + archive + " refused " << result.refused.size()
                                    << " entries";
    // Done after a failure as well: the list was emptied above, and the folder may hold earlier
    // kits and those extracted before the failure.
    reloadStorables();
    // True speaks for the extraction alone; the end of the scan is told by reloaded(). False does
    // not mean that nothing was imported, as a single refused entry is enough for it.
    return result.opened && !result.damaged && result.refused.isEmpty();
}

// ---- the kits of a measurement ---------------------------------------------------------------------

bool KitModel::loadKitsForMeasurement(Measurement* measurement)
{
    if (m_measurement) {
        // Needed even when the same measurement is loaded again: the connection made below is not
        // a unique one, so a second would report each upload twice.
        disconnect(m_measurement, &Measurement::deviceUploaded, this, &KitModel::deviceUploaded);
        if (measurement && measurement != m_measurement) {
            // The kits of the measurement shown so far no longer reach this model.
            disconnect(m_measurement, &QObject::destroyed, this, &KitModel::measurementDestroyed);
            for (Storable* item : qAsConst(*m_items))
                disconnect(item, nullptr, this, nullptr);
        }
    }
    // The reset has to begin before m_items changes, so that views do not apply their old rows to
    // the new list. With a null measurement the list stays as it is and only the upload reports
    // stop.
    beginResetModel();
    if (measurement) {
        m_measurement = measurement;
        connect(measurement, &Measurement::deviceUploaded, this, &KitModel::deviceUploaded);
        connect(measurement, &QObject::destroyed, this, &KitModel::measurementDestroyed, Qt::UniqueConnection);
        measurement->loadKitsForMeasurement();
        // Fetched after the measurement has loaded its kits. From here on the model works on the
        // measurement's own list.
        m_items = measurement->getKitList();
        measurement->setKitModel(this);
        // Set without signals. The next update() compares with these starting values and so
        // signals each count that differs from them.
        m_counts = Counts();
        for (Storable* item : qAsConst(*m_items)) {
            connectItem(item);
            if (Kit* kit = qobject_cast<Kit*>(item))
                connect(kit, &Kit::kitStateChanged, this, &KitModel::kitStateChanged, Qt::UniqueConnection);
        }
        checkIfStateRevert(measurement);
    }
    reorder();
    endResetModel();
    emit modelCountChanged();
    emit kitStateChanged();
    return true;
}

void KitModel::measurementDestroyed(QObject* measurement)
{
    // destroyed() comes from QObject's destructor, when the Measurement part is already gone, so
    // the pointer may be compared but not used.
    if (measurement != m_measurement)
        return;
    // The measurement's kit list is gone with it: show the model's own, empty one.
    m_measurement = nullptr;
    // Switched before the reset begins, because a receiver of modelAboutToBeReset may still ask
    // for rows and the old list can no longer answer.
    m_items = m_ownKits;
    beginResetModel();
    m_ownKits->clear();
    endResetModel();
    storeCounts(Counts());
    emit modelCountChanged();
    emit kitStateChanged();
}

void KitModel::clearKitsInMeasurementList()
{
    for (Storable* item : qAsConst(*m_items)) {
        // loadKitsForMeasurement() makes this connection in addition to connectItem(), so it is
        // undone here, while the list still names the kits.
        if (Kit* kit = qobject_cast<Kit*>(item))
            disconnect(kit, &Kit::kitStateChanged, this, &KitModel::kitStateChanged);
    }
    clear();
}

void KitModel::deviceUploaded(qulonglong deviceSerial, Measurement* measurement)
{
    if (!measurement)
        return;
    const QList<Storable*> kits = *measurement->getKitList();
    for (Storable* item : kits) {
        Kit* kit = qobject_cast<Kit*>(item);
        if (!kit)
            continue;
        const QList<quint64> serials = kit->getDeviceSerials();
        if (!serials.contains(deviceSerial))
            continue;
        // The list contains at least deviceSerial, so all_of() cannot be true for want of sensors.
        // With sensors 5 and 7, the report for 5 does nothing while 7 is missing, and the report
        // for 7 then completes the kit. A repeated report calls kitUploaded() again.
        const bool all = std::all_of(serials.cbegin(), serials.cend(),
                                     [measurement](quint64 serial) { return measurement->isDeviceUploaded(serial); });
        if (all)
            kitUploaded(kit);
    }
}

// ---- edition operations (nothing in the base) -------------------------------------------------------

void KitModel::addSelectedKitsToMeasurement(QString measurementID)
{
    Q_UNUSED(measurementID)
}

void KitModel::addOnlineKitsToMeasurement(quint64 measurementId)
{
    Q_UNUSED(measurementId)
}

// Called inside the reset of loadKitsForMeasurement(), after the kits were connected, so state
// changes made by an override already reach this model.
void KitModel::checkIfStateRevert(Measurement* measurement)
{
    Q_UNUSED(measurement)
}

bool KitModel::isKitRunningInThisMeasurement(Kit* kit) const
{
    // With this answer update() counts each running kit as running in another measurement too.
    Q_UNUSED(kit)
    return false;
}

void KitModel::setData(int row, QVariant value, int role)
{
    Q_UNUSED(row)
    Q_UNUSED(value)
    Q_UNUSED(role)
}

// In a measurement's model update() calls this during its walk over the rows, just before it
// announces the kit, so an override should leave the list itself unchanged.
void KitModel::updateKitStateFromDevices(Kit* kit)
{
    Q_UNUSED(kit)
}

void KitModel::kitUploaded(Kit* kit)
{
    Q_UNUSED(kit)
}

void KitModel::setDeviceManager(DeviceManager* deviceManager)
{
    m_deviceManager = deviceManager;
}
