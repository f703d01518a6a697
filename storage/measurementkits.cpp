// The measurement's kits, the status summed from their states, and its export runs.
#include "measurement.h"

#include "exporter.h"
#include "helper.h"
#include "logcategories.h"
#include "measurementkit.h"
#include "notificationhub.h"
#include "tracklist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

constexpr int kOrvik = 0;
constexpr int kSolka = 1;
constexpr int kTalo = 3;
constexpr int kDarnow = 5;
// The export compares attribute 0 with this for equality: a kit in any other state, lower or
// higher, is left out.
constexpr int kSolkaProcessed = 5;
constexpr int kSolkaName = 1;
constexpr int kSolkaHipSerial = 2;

bool editionHasKits(int edition)
{
    return edition == kOrvik || edition == kSolka || edition == kTalo;
}

QString trMeasurement(const char* text)
{
    return QCoreApplication::translate("Measurement", text);
}

}

// Searches without logging, which lets the loader probe for a kit that may well be missing. The
// mutex covers only the walk through the list; the returned pointer is used after it is unlocked.
MeasurementKit* Measurement::attachedKit(quint64 kitId) const
{
    QMutexLocker locker(&m_kitsMutex);
    for (Storable* item : qAsConst(*m_kits)) {
        auto* kit = qobject_cast<MeasurementKit*>(item);
        if (kit && kit->getKitId() == kitId)
            return kit;
    }
    return nullptr;
}

MeasurementKit* Measurement::getKit(quint64 kitId) const
{
    if (MeasurementKit* kit = attachedKit(kitId))
        return kit;
    qCCritical(vnData).noquote() << "Returning Null, Kit with id " << Helper::toHex(kitId)
                                 << " not found in measurement " << Helper::toHex(getId());
    return nullptr;
}

QString Measurement::getFirstKitIdInMeasurementString() const
{
    const QList<quint64> ids = getKitIds();
    return ids.isEmpty() ? QStringLiteral("0") : Helper::toHex(ids.first());
}

// Attaches a kit object but leaves m_kitIds alone: createKitForDevice enters the id before
// calling, and the loader starts from ids already recorded. The folder is set here because
// createKitForDevice saves the copy right afterwards. Adding the same object twice changes
// nothing, as the connection is unique and the list is checked.
void Measurement::addKit(MeasurementKit* kit)
{
    if (!kit)
        return;
    adoptKit(kit);
    kit->setInMeasurement(true);
    kit->setStoragePath(dataFolder());
    connect(kit, &Storable::persistentChanged, this, &Storable::persistentChanged, Qt::UniqueConnection);
    QMutexLocker locker(&m_kitsMutex);
    if (!m_kits->contains(kit))
        m_kits->prepend(kit);
}

void Measurement::adoptKit(MeasurementKit* kit)
{
    // A kit someone else owns stays theirs.
    if (kit->parent())
        return;
    // Qt wants parent and child in one thread, and an object can be pushed to another thread only
    // from the one it lives in. So a kit of the caller's thread is moved to the measurement's
    // thread first, while one living in a third thread stays without a parent.
    if (kit->thread() != thread()) {
        if (kit->thread() != QThread::currentThread()) {
            qCWarning(vnData).noquote() << " Kit " + Helper::toHex(kit->getKitId())
                    + " lives in another thread and is not owned by measurement " + Helper::toHex(getId());
            return;
        }
        kit->moveToThread(thread());
    }
    kit->setParent(this);
}

// Gives the measurement its own copy of a kit. The id is recorded and announced before the copy is
// made, so null has several meanings: a null source, an id already recorded, or an id now recorded
// for which the edition delivered no copy.
MeasurementKit* Measurement::createKitForDevice(MeasurementKit* source)
{
    if (!source || m_kitIds.contains(source->getKitId()))
        return nullptr;
    changeRecord([&] { m_kitIds.insert(source->getKitId()); });
    emit numberOfKitsChanged();
    const int edition = Helper::instance().getSelectedApp();
    if (!editionHasKits(edition)) {
        qCDebug(vnData) << "FATAL: kit for application not defined! aborting...";
        return nullptr;
    }
    MeasurementKit* copy = MeasurementKit::clone(edition, source);
    if (!copy)
        return nullptr;
    addKit(copy);
    copy->saveToDiskImmediate();
    return copy;
}

void Measurement::removeKit(const QString& kitIDString)
{
    const quint64 kitId = Helper::hexToQuint64(kitIDString);
    if (!m_kitIds.contains(kitId))
        return;
    // Backwards, because removeAt shifts the later entries: with kits 0 to 3, taking out 2 leaves
    // 1 and 0 where they were. The loop goes on after a match, so a second object with the same id
    // goes too.
    for (int i = m_kits->size() - 1; i >= 0; --i) {
        auto* kit = qobject_cast<MeasurementKit*>(m_kits->at(i));
        if (!kit || kit->getKitId() != kitId)
            continue;
        {
            // The lock ends with this block, before the signals, since a slot run directly may
            // call getKit, which takes the same mutex. The kit object is only unlisted here, not
            // deleted.
            QMutexLocker locker(&m_kitsMutex);
            m_kits->removeAt(i);
        }
        changeRecord([&] { m_kitIds.remove(kitId); });
        emit persistentChanged(this);
        emit numberOfKitsChanged();
        emit kitInMeasurementDeleted();
    }
}

// Attaches the kits named by the measurement's ids. When idle it drops the present kits and reads
// each again; in use it keeps them and reads only missing ones, so with ids A and B and A
// attached, only B is read. The result is always true: an unreadable kit shows in the log alone.
bool Measurement::loadKitsForMeasurement()
{
    // A run holding the measurement works on the attached kits: they must not go under it.
    const bool inUse = useCount() > 0;
    if (!inUse) {
        QList<Storable*> dropped;
        {
            QMutexLocker locker(&m_kitsMutex);
            // Swapped out under the lock and deleted after it, so that a search of the list no
            // longer meets a kit already given up.
            dropped.swap(*m_kits);
        }
        for (Storable* item : qAsConst(dropped)) {
            if (qobject_cast<MeasurementKit*>(item))
                item->deleteLater();
        }
    }
    const QList<quint64> ids = getKitIds();
    qCDebug(vnData).noquote() << "Measurement " << getLabelText() << " has " << ids.size() << " kits to load";
    const int edition = Helper::instance().getSetting(QStringLiteral("selectedApp")).toInt();
    for (quint64 kitId : ids) {
        if (!editionHasKits(edition) || (inUse && attachedKit(kitId)))
            continue;
        MeasurementKit* kit = MeasurementKit::make(edition);
        if (!kit)
            continue;
        const QString path = dataFolder() + QLatin1Char('/') + Helper::toHex(kitId) + QLatin1Char('.')
                             + kit->getSuffix();
        qCDebug(vnData).noquote() << " Measurement " << generateFileName() << " loads kit:  " << path;
        const bool read = kit->loadFromFile(path);
        // A file holding another kit's record would list that kit twice (and, while the
        // measurement is in use, once more at every load): only the kit asked for is attached.
        if (read && kit->getKitId() == kitId) {
            addKit(kit);
            continue;
        }
        if (read)
            qCWarning(vnData).noquote() << " Kit file " + path + " holds kit " + Helper::toHex(kit->getKitId())
                            + "; it is not attached";
        else
            qCWarning(vnData).noquote() << " Measurement could not read kit file " << path;
        // Nothing was attached: the kit object would otherwise never be freed.
        kit->deleteLater();
    }
    return true;
}

int Measurement::isInKitStateQML(int state) const
{
    // Needed ahead of the loop: without kits, all would stay true and the answer would be
    // STATUS_COMPLETELY. Otherwise two of three kits at the state give STATUS_PARTLY.
    if (m_kits->isEmpty())
        return STATUS_NONE;
    const int edition = Helper::instance().getSelectedApp();
    bool all = true;
    bool any = false;
    for (Storable* item : qAsConst(*m_kits)) {
        auto* kit = qobject_cast<MeasurementKit*>(item);
        if (!kit || !editionHasKits(edition))
            continue;
        const bool reached = kit->isStateAtLeast(kit->getKitAttribute(0).toInt(), state);
        all = all && reached;
        any = any || reached;
    }
    if (all)
        return STATUS_COMPLETELY;
    return any ? STATUS_PARTLY : STATUS_NONE;
}

// Derives the status from kit states 2 and 3, where one kit is enough for each step: if one of
// three has reached 2 and none 3, the result is MEASUREMENT_ACTIVE; once one has reached both,
// MEASUREMENT_FINISHED. Returns true only when the status was changed.
bool Measurement::updateMeasurementStatus()
{
    const int running = isInKitStateQML(2);
    const int stopped = isInKitStateQML(3);
    quint8 next = MEASUREMENT_PENDING;
    if (running != STATUS_NONE)
        next = stopped == STATUS_NONE ? MEASUREMENT_ACTIVE : MEASUREMENT_FINISHED;
    // The status moves up and never back here, which rests on the status constants rising in value
    // from pending to finished.
    if (next <= m_status || running == STATUS_NONE)
        return false;
    changeRecord([&] { m_status = next; });
    emit measurementStatusChanged();
    emit persistentChanged(this);
    return true;
}

// Ties a new exporter to the lists that reportExportEnd sums up; without these connections its
// files and failures would be missing from the report. Connecting exportDone is left to the
// caller, because not every exporter counts towards the end.
Exporter* Measurement::createExporter()
{
    Exporter* exporter = Exporter::create(m_measurementType, this, this);
    connect(exporter, &Exporter::fileWritten, this, [this](const QString& path) { m_exportedFiles.append(path); });
    connect(exporter, &Exporter::exportFailed, this, [this](const QString& reason) { m_exportFailures.append(reason); });
    connect(exporter, &Exporter::exportNoted, this, [this](const QString& note) { m_exportNotes.append(note); });
    return exporter;
}

void Measurement::reportExportEnd()
{
    // The deepest folder that holds every file.
    QStringList common;
    // Keeps the leading folders shared by the files so far: /a/b/c and then /a/b/d have the empty
    // first part, a and b in common, so three parts remain and give /a/b.
    for (int i = 0; i < m_exportedFiles.size(); ++i) {
        const QStringList parts = QFileInfo(m_exportedFiles.at(i)).absolutePath().split(QLatin1Char('/'));
        int same = 0;
        while (i > 0 && same < qMin(common.size(), parts.size()) && common.at(same) == parts.at(same))
            ++same;
        common = i == 0 ? parts : QStringList(common.mid(0, same));
    }
    // Empty when no file was written or when the files share nothing but the root; the exports
    // folder stands in then.
    QString folder = common.join(QLatin1Char('/'));
    if (folder.isEmpty())
        folder = QDir::cleanPath(Helper::instance().getExportsPath());
    QString failure = m_exportFailures.join(QStringLiteral("; "));
    // The general reason is used only if no exporter gave one and no file was reported; a partly
    // failed export reports both its files and its failures.
    if (failure.isEmpty() && m_exportedFiles.isEmpty())
        failure = m_measurementType == kSolka ? trMeasurement("no kit of the measurement is processed yet")
                                              : trMeasurement("the measurement holds no data to export");
    qCInfo(vnData).noquote() << "Export of" << generateFileName() << "ended:" << m_exportedFiles.size()
                             << "file(s) in" << folder << (failure.isEmpty() ? QString() : "failure: " + failure);
    emit exportFinished(m_exportedFiles.size(), QDir::toNativeSeparators(folder), failure,
                        m_exportNotes.join(QLatin1Char(' ')));
}

void Measurement::Export(QSet<quint64> devsToExport)
{
    Export(std::move(devsToExport), QSet<quint16>());
}

void Measurement::Export()
{
    Export(QSet<quint64>(), QSet<quint16>());
}

// Clears the last run's results, takes hold of the measurement, then starts exporters by
// measurement type. Each branch must set m_exportCount to the number of exportDone reports to
// come: countExportsDone ends the export at that number, and zero ends it here. The device and
// track sets matter only in the last branch.
void Measurement::Export(QSet<quint64> devsToExport, QSet<quint16> tracksToExport)
{
    NotificationHub::instance()->sendProgressIO(trMeasurement("Exporting ") + getTypeName(), 2.0);
    qCDebug(vnData).noquote() << " Measurement, export: " << generateFileName();
    m_exportsDone = 0;
    m_exportCount = 0;
    m_exportedFiles.clear();
    m_exportFailures.clear();
    m_exportNotes.clear();
    // Not deleted while an export reads it; nothing is read while its files are replaced.
    m_exportUse = MeasurementUse(this, StoredUses::Kind::Read, StoredUses::kEverySensor);
    // A refused hold still ends with a report and allExportsDone, so whoever waits for that signal
    // is not left waiting.
    if (!m_exportUse.measurement()) {
        m_exportFailures.append(trMeasurement("the measurement cannot be read now: %1").arg(m_exportUse.refusal()));
        reportExportEnd();
        emit allExportsDone(this);
        return;
    }
    m_exportTime = QDateTime::currentDateTime();
    const QString name = generateFileName();

    if (m_measurementType == kSolka) {
        QList<MeasurementKit*> processed;
        for (quint64 kitId : getKitIds()) {
            MeasurementKit* kit = getKit(kitId);
            if (!kit)
                continue;
            if (kit->getKitAttribute(0).toInt() == kSolkaProcessed)
                processed.append(kit);
            else
                qCDebug(vnData).noquote() << QStringLiteral("Not exporting Kit: ")
                        + kit->getKitAttribute(kSolkaName).toString() + QStringLiteral("! not yet processed!");
        }
        // Set before the first start: a run that reports at once would otherwise be compared with
        // a total not yet filled in.
        m_exportCount = processed.size();
        for (MeasurementKit* kit : qAsConst(processed)) {
            const quint64 serial = Helper::hexToQuint64(kit->getKitAttribute(kSolkaHipSerial).toString());
            qCDebug(vnData).noquote() << "Export Kit: " << kit->getKitId() << " Device: " << Helper::toHex(serial);
            Exporter* exporter = createExporter();
            exporter->setKit(kit);
            exporter->setStartTime(m_exportTime);
            connect(exporter, &Exporter::exportDone, this, &Measurement::countExportsDone, Qt::UniqueConnection);
            exporter->startExport(serial);
            qCDebug(vnData).noquote() << " Measurement, SOLKA export started: " << name;
        }
        const Helper& helper = Helper::instance();
        // This writer and the daily report below are not tied to countExportsDone and add nothing
        // to the count. With no processed kit the count stays zero, but a file they have reported
        // by then keeps the general failure text out of the report.
        if (helper.getSetting(QStringLiteral("SOLKA/exportStats")).toBool()) {
            Exporter* exporter = createExporter();
            exporter->setStartTime(m_exportTime);
            exporter->writeStatisticsCsv();
            exporter->deleteLater();
        }
        if (helper.getSetting(QStringLiteral("SOLKA/exportCombinedDailyReport")).toBool()) {
            Exporter* exporter = createExporter();
            exporter->setStartTime(m_exportTime);
            exporter->exportDailyStatisticsAll();
            exporter->deleteLater();
        }
    } else if (m_measurementType == kTalo) {
        // One run per kit that has something to export; a run reports once per file it writes.
        QList<QPair<Exporter*, quint64>> runs;
        // Two passes, so that the total is complete before a run starts: kits with 2, 0 and 3
        // files give a count of 5 and two runs. If counting and starting went together, a first
        // run reporting its 2 files at once would end the export early.
        for (quint64 kitId : getKitIds()) {
            MeasurementKit* kit = getKit(kitId);
            if (!kit)
                continue;
            Exporter* exporter = createExporter();
            exporter->setSampleLookupTolerance(0);
            exporter->setRowMode(0);
            const int files = exporter->prepareExportedDevices(kit);
            if (files <= 0) {
                exporter->deleteLater();
                continue;
            }
            m_exportCount += files;
            runs.append({exporter, kitId});
        }
        for (const auto& run : qAsConst(runs)) {
            connect(run.first, &Exporter::exportDone, this, &Measurement::countExportsDone, Qt::UniqueConnection);
            // Here startExport gets the kit id, where the other branches hand it a device serial.
            run.first->startExport(run.second);
            qCDebug(vnData).noquote() << " Measurement, TALO export started: " << name;
        }
    } else if (m_measurementType == kDarnow) {
        const QList<quint64> serials = getDeviceSerials();
        if (!serials.isEmpty()) {
            // Only the first sensor's serial is passed on, and one report is expected. Without
            // sensors the count stays zero and the export ends at the check below.
            m_exportCount = 1;
            Exporter* exporter = createExporter();
            connect(exporter, &Exporter::exportDone, this, &Measurement::countExportsDone, Qt::UniqueConnection);
            exporter->exportMeasurement(serials.first());
            return;
        }
    } else {
        const QList<quint64> listed = getTrackListSerials();
        if (devsToExport.isEmpty())
            devsToExport = QSet<quint64>(listed.cbegin(), listed.cend());
        QList<quint64> serials;
        // Serials without a track list are dropped before counting, as no run starts for them:
        // asked for A and X with A and B listed, only A counts. If none remains, the export ends
        // at once.
        for (quint64 serial : qAsConst(devsToExport)) {
            if (listed.contains(serial))
                serials.append(serial);
        }
        m_exportCount = serials.size();
        const qint64 tolerance = Helper::instance().getSetting(QStringLiteral("Exporter/sampleLookupTolerance")).toInt();
        for (quint64 serial : qAsConst(serials)) {
            Exporter* exporter = createExporter();
            exporter->setSampleLookupTolerance(tolerance);
            exporter->setRowMode(0);
            if (!tracksToExport.isEmpty()) {
                exporter->collectDeviceTracks(serial);
                for (quint16 id : qAsConst(tracksToExport))
                    exporter->includeTrack(id);
            } else {
                for (quint64 device : qAsConst(devsToExport)) {
                    if (TrackList* list = findDeviceTrackList(device)) {
                        for (quint16 id : list->getTrackIds())
                            tracksToExport.insert(id);
                    }
                }
            }
            connect(exporter, &Exporter::exportDone, this, &Measurement::countExportsDone, Qt::UniqueConnection);
            qCDebug(vnData).noquote() << " Measurement, GENERIC export started: " << name << " for device: "
                                      << Helper::toHex(serial);
            exporter->startExport(serial);
        }
    }
    if (m_exportCount == 0) {
        // Nothing was started: the export is over now.
        m_exportUse.release();
        reportExportEnd();
        emit allExportsDone(this);
        NotificationHub::instance()->sendProgressIO(trMeasurement("Done Exporting measurement"), 1.0);
    }
}

// Of three expected reports, the first two only count, the third ends the export, and a fourth is
// logged and otherwise ignored.
void Measurement::countExportsDone(Measurement*, qulonglong target)
{
    ++m_exportsDone;
    if (m_exportsDone > m_exportCount)
        qCWarning(vnData).noquote() << " Measurement, export report beyond the expected" << m_exportCount
                                    << "from" << Helper::toHex(target);
    // The export is over once, when the last expected report arrives.
    if (m_exportsDone != m_exportCount)
        return;
    // Released before the signals, so that a directly connected slot finds the measurement no
    // longer held by this export.
    m_exportUse.release();
    reportExportEnd();
    emit allExportsDone(this);
    NotificationHub::instance()->sendProgressIO(trMeasurement("Done Exporting measurement"), 1.0);
}
