#include "tracklist.h"

#include "folderlisting.h"
#include "helper.h"
#include "logcategories.h"
#include "notificationhub.h"
#include "scaledvalue.h"
#include "storagepaths.h"
#include "storeduses.h"
#include "streamcheck.h"
#include "track.h"
#include "trackcreator.h"
#include "tracklistcreator.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <memory>

namespace {
// Layouts of the record: tracks embedded in it, then found by scanning their folder, then named.
constexpr qint64 kScannedSince = 20170320;
constexpr qint64 kFileMapSince = 20180531;
const QString kTrackSuffix = QStringLiteral("pwst");
// Smallest stored track record: the fixed fields and three empty strings.
constexpr qint64 kMinTrackRecordBytes = 8 + 1 + 4 + 2 + 1 + 1 + 1 + 8 + 3 * 4;

// The track id of a track file "<measurement>_<serial>_<id>.pwst"; 0 when the name has no valid one.
quint16 trackIdFromFileName(const QString& fileName)
{
    const QString id = QFileInfo(fileName).completeBaseName().section(QLatin1Char('_'), -1);
    bool ok = false;
    const uint value = id.toUInt(&ok, 16);
    return ok && value <= 0xFFFF ? quint16(value) : 0;
}
}

TrackList::TrackList(quint64 deviceSerial, quint64 measurementId)
    : Storable(nullptr)
    , m_deviceSerial(deviceSerial)
    , m_measurementId(measurementId)
{
    TrackListCreator::countLife(true);
    // Saved on the pool when it changes, never in the thread that changed it.
    disconnect(this, &Storable::persistentChanged, this, &Storable::saveToDisk);
    connect(this, &Storable::persistentChanged, this, [this] { saveInBackground(); });
}

void TrackList::saveInBackground(std::function<void(bool)> done)
{
    m_saveQueue.enqueue([this, done] {
        lock();
        const bool ok = saveToDisk();
        unlock();
        if (done)
            done(ok);
        return ok;
    });
}

void TrackList::waitForQueuedSaves()
{
    m_saveQueue.waitForIdle();
}

TrackList::~TrackList()
{
    waitForQueuedSaves();
    qCDebug(vnData) << " In Tracklist destructor ";
    lock();
    qCDebug(vnData) << " In Tracklist destructor, tracklist locked. ";
    TrackListCreator::countLife(false);
    qCDebug(vnData) << "Tracklist destructor done";
    unlock();
}

// ---- tracks -----------------------------------------------------------------------------------

bool TrackList::insertTrack(Track* track, Track** replaced, bool unfinished)
{
    const quint16 id = track->getTrackId();
    *replaced = nullptr;
    // A track made on a pool thread would stay there, where no event loop ever delivers its
    // deferred deletion: it joins the list's thread, as its signals and its end are the list's.
    if (track->thread() != thread() && track->thread() == QThread::currentThread())
        track->moveToThread(thread());
    QMutexLocker locker(&m_listMutex);
    Track* previous = m_tracks.value(id);
    if (previous == track)
        qCDebug(vnData) << " adding a track that already exists in Tracklist";
    else
        *replaced = previous;
    const bool named = previous && !m_unfinished.contains(id);
    // Marked in the same step: a save running meanwhile never names an unfinished track.
    if (unfinished)
        m_unfinished.insert(id);
    else
        m_unfinished.remove(id);
    m_tracks.insert(id, track);
    m_trackIds.removeAll(id);
    m_trackIds.append(id);
    return named;
}

Track* TrackList::AddTrack(Track* trackToAdd, bool autosave)
{
    return addTrack(trackToAdd, autosave, false);
}

Track* TrackList::addUnfinishedTrack(Track* track)
{
    return addTrack(track, false, true);
}

Track* TrackList::addTrack(Track* trackToAdd, bool autosave, bool unfinished)
{
    if (!trackToAdd) {
        qCWarning(vnData) << " Tracklist was asked to add no track";
        return nullptr;
    }
    // Named before it joins the list: a save of the list running meanwhile writes the track's file
    // name, which these make.
    trackToAdd->setMeasurementId(m_measurementId);
    trackToAdd->setDeviceSerial(m_deviceSerial);
    Track* replaced = nullptr;
    const bool named = insertTrack(trackToAdd, &replaced, unfinished);
    // Out of the list now; others may still hold it, so it goes when its own thread gets to it.
    if (replaced)
        replaced->deleteLater();
    // The stored record stops naming the track it replaces before the new one clears its files.
    if (unfinished && named && !saveToDisk())
        qCWarning(vnData).noquote() << "Track list still names a track that is written anew: " + getAbsoluteFileName();
    if (autosave) {
        trackToAdd->saveInBackground();
        emit persistentChanged(this);
    }
    emit trackListChanged(m_deviceSerial);
    return trackToAdd;
}

bool TrackList::hasUnfinishedTracks()
{
    QMutexLocker locker(&m_listMutex);
    return !m_unfinished.isEmpty();
}

bool TrackList::listFinishedTracks()
{
    bool whole = true;
    {
        // Held while the tracks are saved: none of them leaves the list, and goes, meanwhile.
        QMutexLocker locker(&m_listMutex);
        if (m_unfinished.isEmpty())
            return true;
        const QList<quint16> ids = m_unfinished.values();
        for (quint16 id : ids) {
            Track* track = m_tracks.value(id);
            if (!track || track->saveToDisk()) {
                m_unfinished.remove(id);
            } else {
                whole = false;
                qCCritical(vnData).noquote() << "Track not listed: it could not be saved whole: " + track->generateFileName();
            }
        }
    }
    if (!saveToDisk()) {
        qCCritical(vnData).noquote() << "Track list not saved with its new tracks: " + getAbsoluteFileName();
        return false;
    }
    return whole;
}

Track* TrackList::AddTrack(Track* trackToAdd)
{
    return AddTrack(trackToAdd, true);
}

Track* TrackList::AddTrack(ushort trackID, ushort downSampling, uchar trackWidth, uchar configIndex)
{
    Track* track = getTrack(trackID, true);
    if (!track)
        return nullptr;
    // Its place in the list is its bit in the sample records, and its width part of every record
    // that carries it: both stay, so that the other tracks' values are read where they are.
    if (Track::getTypeInfo(trackID).sampleKind == TrackTypeInfo::ScalarSamples && !isReadableWidth(trackWidth)) {
        qCWarning(vnData) << "Track" << trackID << "takes no samples: its sample width" << trackWidth
                          << "cannot be decoded";
        track->setUndecodableWidth(trackWidth);
    } else {
        track->setTrackWidth(trackWidth);
    }
    track->setConfigIndex(configIndex);
    track->setDownSampling(downSampling);
    return track;
}

Track* TrackList::getTrack(quint16 id, bool createIfMissing)
{
    {
        QMutexLocker locker(&m_listMutex);
        if (Track* track = m_tracks.value(id))
            return track;
    }
    if (!createIfMissing) {
        if (vnData().isDebugEnabled())
            qCDebug(vnData).noquote() << " Warning, Track: " + Helper::toHex(id) + " " + Track::trackNameForId(id)
                            + "  not found, returning NULL.";
        return nullptr;
    }
    Track* created = newTrack(id);
    if (!created)
        return nullptr;
    {
        // Another thread may have added the id meanwhile: keep its track, never replace it.
        QMutexLocker locker(&m_listMutex);
        if (Track* track = m_tracks.value(id)) {
            locker.unlock();
            // Nothing else has seen it: it goes at once where it may (a deferred deletion of a
            // track made on a pool thread would never be delivered).
            if (created->thread() == QThread::currentThread())
                delete created;
            else
                created->deleteLater();
            return track;
        }
    }
    return AddTrack(created, true);
}

Track* TrackList::getTrackByIndex(quint8 index)
{
    QMutexLocker locker(&m_listMutex);
    quint16 id = 0;
    if (index < m_trackIds.size())
        id = m_trackIds.at(index);
    else
        qCDebug(vnData) << "TrackList was asked for non existing index: " << index;
    return m_tracks.value(id);
}

bool TrackList::hasTrack(quint16 id)
{
    QMutexLocker locker(&m_listMutex);
    return m_tracks.contains(id);
}

QList<Track*> TrackList::getTracks()
{
    QMutexLocker locker(&m_listMutex);
    return m_tracks.values();
}

QList<quint16> TrackList::getTrackIds()
{
    QMutexLocker locker(&m_listMutex);
    return m_trackIds;
}

quint16 TrackList::getNumberOfTracks()
{
    QMutexLocker locker(&m_listMutex);
    return quint16(m_tracks.size());
}

bool TrackList::saveAllTracksToDisk()
{
    bool saved = true;
    const QList<Track*> tracks = getTracks();
    for (Track* track : tracks)
        saved = track->saveAndReleaseAll() && saved;
    return saved;
}

void TrackList::deleteAllTracks()
{
    // What is queued is written while the tracks are still in, so the record keeps naming them.
    for (Track* track : getTracks())
        track->waitForQueuedSaves();
    waitForQueuedSaves();
    lock();
    deleteAllTracksUnlocked();
    unlock();
}

void TrackList::deleteAllTracksUnlocked()
{
    QMap<quint16, Track*> tracks;
    {
        QMutexLocker locker(&m_listMutex);
        tracks.swap(m_tracks);
        m_trackIds.clear();
        m_unfinished.clear();
    }
    // Saved now, the list would name none of the tracks its stored record names.
    m_recordRead = false;
    for (Track* track : qAsConst(tracks)) {
        track->unloadData();
        track->deleteLater();
    }
}

void TrackList::emitComplete()
{
    emit complete(this);
}

Track* TrackList::newTrack(quint16 id)
{
    Track* track = TrackCreator::create(id);
    if (!track) {
        qCWarning(vnData) << " Tracklist could not create track" << id;
        return nullptr;
    }
    track->setMeasurementId(m_measurementId);
    track->setDeviceSerial(m_deviceSerial);
    return track;
}

bool TrackList::saveEveryTrack()
{
    bool saved = true;
    const QList<Track*> tracks = getTracks();
    for (Track* track : tracks) {
        if (!track->saveToDisk()) {
            qCWarning(vnData).noquote() << " Track could not be saved: " + track->generateFileName();
            saved = false;
        }
    }
    return saved;
}

// ---- stored record ----------------------------------------------------------------------------

QString TrackList::getLabel() const
{
    return StoragePaths::trackListName(m_measurementId, m_deviceSerial);
}

QString TrackList::recordPath(quint64 measurementId, quint64 deviceSerial)
{
    return StoragePaths::measurementFolder(measurementId) + QLatin1Char('/')
            + Helper::sanitizeName(StoragePaths::trackListName(measurementId, deviceSerial)) + QStringLiteral(".pwt");
}

QString TrackList::generateFileName() const
{
    return Helper::sanitizeName(getLabel());
}

QString TrackList::storagePath() const
{
    return StoragePaths::measurementFolder(m_measurementId);
}

QString TrackList::getTypeName() const
{
    return QStringLiteral("Tracklist");
}

QString TrackList::getSuffix() const
{
    return QStringLiteral("pwt");
}

void TrackList::writeToStream(QDataStream& stream)
{
    QMap<qint64, QString> files;
    {
        // Named under the list's lock: a track that leaves the list meanwhile (replaced or removed)
        // is deleted only after it left, never while it is named here.
        QMutexLocker locker(&m_listMutex);
        for (const Track* track : qAsConst(m_tracks)) {
            if (m_unfinished.contains(track->getTrackId()))
                continue;
            files.insert(qint64(track->getTrackId()), track->generateFileName() + QLatin1Char('.') + track->getSuffix());
        }
    }
    stream << qint64(Helper::getStorageVersion()) << qint64(m_deviceSerial) << qint64(m_measurementId) << files;
}

QString TrackList::storedKey() const
{
    return m_measurementId == 0 ? QString() : StoredUses::keyOf(m_measurementId);
}

bool TrackList::saveToDisk()
{
    // The check and the save are one step: a file that another thread's save of this list has
    // just made is this list's own.
    lock();
    // A stored list that this one never read, or whose tracks it let go of, would be replaced by
    // whatever this one holds.
    if (!m_recordRead && QFileInfo::exists(getAbsoluteFileName())) {
        unlock();
        qCCritical(vnData).noquote() << " Tracklist not saved: it does not hold the tracks of its stored record: "
                + getAbsoluteFileName();
        return false;
    }
    const bool saved = Storable::saveToDisk();
    m_recordRead = m_recordRead || saved;
    unlock();
    return saved;
}

bool TrackList::readStoredRecord()
{
    const QString path = getAbsoluteFileName();
    if (m_recordRead || !QFileInfo::exists(path))
        return true;
    setLoadLevel(0);
    if (load(path, true))
        return true;
    qCCritical(vnData).noquote() << " Tracklist record could not be read; it is kept as it is: " + path;
    emit NotificationHub::instance()->error(
            tr("The track list %1 could not be read. It is kept unchanged and not saved.").arg(path));
    return false;
}

bool TrackList::load(const QString& path, bool inPlace)
{
    lock();
    const bool result = Storable::load(path, inPlace);
    TrackList* rewrite = m_pendingRewrite;
    m_pendingRewrite = nullptr;
    unlock();
    if (rewrite) {
        // The file read is closed now, so it can be replaced.
        if (rewrite->saveToDisk())
            qCDebug(vnData).noquote() << " Tracklist written again in the current layout: " + rewrite->getLabel();
        else
            qCWarning(vnData).noquote() << " Tracklist stays in its older layout, saving failed: " + rewrite->getLabel();
        emit loadedTrackListFromDisk(rewrite);
    }
    return result;
}

bool TrackList::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    TrackList* target = inPlace ? this : TrackListCreator::create(0, 0);
    if (!target)
        return false;
    target->setLoadLevel(m_loadLevel);
    const bool rewrite = target->readRecord(stream);
    // The tracks read with a new list go where it goes.
    if (target != this && m_scanThread)
        TrackListCreator::moveWithTracks(target, m_scanThread);
    return completeRead(stream, target, inPlace, loaded, [this, target, rewrite] {
        if (rewrite)
            m_pendingRewrite = target;
        else
            emit loadedTrackListFromDisk(target);
    });
}

bool TrackList::readRecord(QDataStream& stream)
{
    QElapsedTimer timer;
    timer.start();
    qint64 version = 0;
    qint64 deviceSerial = 0;
    qint64 measurementId = 0;
    stream >> version >> deviceSerial >> measurementId;
    if (stream.status() != QDataStream::Ok) {
        qCWarning(vnData) << " Tracklist record cut short";
        return false;
    }
    m_deviceSerial = quint64(deviceSerial);
    m_measurementId = quint64(measurementId);
    if (m_deviceSerial == 0 || m_measurementId == 0) {
        m_recordRead = true;
        return false;
    }

    if (m_loadLevel == 1)
        deleteAllTracksUnlocked();
    // Read at every level: until the list is written again they have no other home, and a list
    // handed on without them would be saved without them.
    if (version < kScannedSince && !readEmbeddedTracks(stream))
        return false;
    if (version < kFileMapSince)
        scanTrackFolder();
    else if (!readTrackFileMap(stream))
        return false;

    if (vnData().isDebugEnabled()) {
        QString text = " loaded tracklist from stream: " + getLabel();
        text += m_loadLevel != 1 ? QStringLiteral(", metaData only.")
                                 : ", number of tracks: " + QString::number(getNumberOfTracks());
        qCDebug(vnData).noquote() << text << "load time: " << timer.elapsed();
    }
    if (stream.status() != QDataStream::Ok)
        return false;
    m_recordRead = true;
    if (version >= kFileMapSince)
        return false;
    if (!saveEveryTrack()) {
        qCWarning(vnData).noquote() << " Tracklist kept in its older layout, not every track was saved: " + getLabel();
        return false;
    }
    return true;
}

bool TrackList::readEmbeddedTracks(QDataStream& stream)
{
    quint32 count = 0;
    bool ok = StreamCheck::readCount(stream, count, 2 + kMinTrackRecordBytes);
    QList<Track*> read;
    for (quint32 i = 0; ok && i < count; ++i) {
        quint16 id = 0;
        stream >> id;
        Track* track = stream.status() == QDataStream::Ok ? newTrack(id) : nullptr;
        if (!track) {
            ok = false;
            break;
        }
        // The oldest track records carry no ids: the track takes this list's before it reads, so
        // that it finds its chunks and saves itself where the current layout looks for it.
        track->setLoadLevel(m_loadLevel);
        read.append(track);
        stream >> *track;
        ok = stream.status() == QDataStream::Ok;
    }
    QList<quint16> ids;
    if (ok)
        ok = StreamCheck::readValues(stream, ids);
    if (!ok) {
        qCWarning(vnData).noquote() << " Tracklist record with embedded tracks cut short: " + getLabel();
        for (Track* track : qAsConst(read))
            track->deleteLater();
        return StreamCheck::fail(stream);
    }
    for (Track* track : qAsConst(read)) {
        track->setMeasurementId(m_measurementId);
        track->setDeviceSerial(m_deviceSerial);
        Track* replaced = nullptr;
        insertTrack(track, &replaced, false);
        if (replaced)
            replaced->deleteLater();
    }
    QMutexLocker locker(&m_listMutex);
    // The stored order, as far as it names tracks that are there, each once; the others after it.
    QList<quint16> order;
    for (quint16 id : qAsConst(ids)) {
        if (m_tracks.contains(id) && !order.contains(id))
            order.append(id);
    }
    for (quint16 id : m_tracks.keys()) {
        if (!order.contains(id))
            order.append(id);
    }
    m_trackIds = order;
    return true;
}

void TrackList::scanTrackFolder()
{
    std::unique_ptr<Track> folderOf(newTrack(0));
    const QString folder = folderOf ? folderOf->storagePath() : QString();
    folderOf.reset();
    if (folder.isEmpty() || !isInsideStorageRoot(folder + QLatin1Char('/'))) {
        qCWarning(vnData).noquote() << " Not scanning for tracks of " + getLabel() + ": no storage session";
        return;
    }
    qCDebug(vnData).noquote() << " Scanning for Track in folder: " + folder;
    // Least recently modified first.
    const QFileInfoList entries = FolderListing::filesOldestFirst(folder);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() != kTrackSuffix)
            continue;
        // Ids first: records of the oldest tracks do not carry them.
        Track* track = newTrack(trackIdFromFileName(entry.fileName()));
        if (!track)
            continue;
        track->setLoadLevel(m_loadLevel);
        if (!track->loadFromFile(entry.absoluteFilePath())) {
            qCWarning(vnData).noquote() << " Track file could not be read: " + entry.absoluteFilePath();
            // Listed, so that the list keeps naming it, but never written over.
            track->setRecordUnreadable(entry.absoluteFilePath());
        }
        AddTrack(track, false);
    }
}

bool TrackList::readTrackFileMap(QDataStream& stream)
{
    quint32 count = 0;
    if (!StreamCheck::readCount(stream, count, 8 + 4))
        return false;
    QMap<qint64, QString> files;
    for (quint32 i = 0; i < count; ++i) {
        qint64 id = 0;
        QString name;
        stream >> id;
        if (stream.status() != QDataStream::Ok || !StreamCheck::readString(stream, name)) {
            qCWarning(vnData).noquote() << " Tracklist record cut short: " + getLabel();
            return StreamCheck::fail(stream);
        }
        files.insert(id, name);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key() < 0 || it.key() > 0xFFFF) {
            qCWarning(vnData).noquote() << " Tracklist " + getLabel() + " names a track id out of range:" << it.key();
            continue;
        }
        Track* track = newTrack(quint16(it.key()));
        if (!track)
            continue;
        track->setLoadLevel(0);
        // Only a plain file name in the track folder is ever opened.
        const QString name = it.value();
        const QString path = track->storagePath() + QLatin1Char('/') + name;
        if (!StreamCheck::isBareFileName(name, kTrackSuffix)) {
            qCWarning(vnData).noquote() << " Tracklist " + getLabel() + " names no valid track file: " + name;
        } else if (!track->loadFromFile(path)) {
            qCWarning(vnData).noquote() << " Track file of tracklist " + getLabel() + " could not be read: " + name;
            // A record that is there but does not read is kept; a missing one is made anew.
            if (QFileInfo::exists(path))
                track->setRecordUnreadable(path);
        }
        // Added also without its file, so that the list keeps naming it.
        AddTrack(track, false);
    }
    return true;
}
