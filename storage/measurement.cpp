#include "measurement.h"

#include "exporter.h"
#include "helper.h"
#include "hexid.h"
#include "logcategories.h"
#include "measurementhooks.h"
#include "notificationhub.h"
#include "storagepaths.h"
#include "track.h"
#include "trackcreator.h"
#include "tracklist.h"
#include "tracklistcreator.h"
#include "videomapping.h"
#include "workpool.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace {

constexpr quint16 kSolkaRate = 64;
constexpr quint16 kBrandelRate = 20;
constexpr int kSolkaType = 1;
constexpr int kBrandelType = 2;
// The positioning system's tracks (its radio's ranges, positions, and the speeds and sprints made
// of them) count their samples at its own 20 Hz.
constexpr quint16 kFirstPositioningTrack = 1296;
constexpr quint16 kLastPositioningTrack = 1335;
constexpr quint16 kUserTags = 2049;
constexpr quint16 kUserTagCounts = 2050;
constexpr quint16 kFirstHostTrack = 32769;
const QString kDevicePlotters = QStringLiteral("DevicePlotters");

// Runs the work on the work pool with the measurement in use until it has ended: a release
// of the measurement meanwhile frees it afterwards. Its claim is taken on the pool thread, where it
// waits for a replacement of the stored files to end; work refused a claim (a delete runs) is left.
void runHeld(Measurement* measurement, StoredUses::Kind kind, std::function<void()> work)
{
    auto use = std::make_shared<MeasurementUse>(MeasurementUse::claimLater(measurement, kind));
    QtConcurrent::run(WorkPool::instance(), [use, work = std::move(work)] {
        if (use->claim())
            work();
        use->release();
    });
}

QList<quint64> sorted(const QSet<quint64>& set)
{
    QList<quint64> list = set.values();
    std::sort(list.begin(), list.end());
    return list;
}

}

Measurement::Measurement(QObject* parent, quint64 id)
    : Storable(nullptr)
    , m_kits(new QList<Storable*>())
{
    // The Storable base is built without a parent; the parent given is the object's QObject parent.
    setParent(parent);
    // The video mappings reach the screens as a list of objects they can iterate.
    static const int objectListType = qRegisterMetaType<QList<QObject*>>();
    Q_UNUSED(objectListType)
    setId(id);
    MeasurementHooks::countLife(true);
}

Measurement::Measurement(const Measurement& other)
    : Storable(nullptr)
    , m_devices(other.m_devices)
    , m_uploadedDevices(other.m_uploadedDevices)
    , m_kitIds(other.m_kitIds)
    , m_btIdentifications(other.m_btIdentifications)
    , m_kits(new QList<Storable*>())
    , m_startAddresses(other.m_startAddresses)
    , m_stopAddresses(other.m_stopAddresses)
    , m_uploadAddresses(other.m_uploadAddresses)
    , m_userName(other.m_userName)
    , m_appName(other.m_appName)
    , m_setupName(other.m_setupName)
    , m_label(other.m_label)
    , m_startTime(other.m_startTime)
    , m_stopTime(other.m_stopTime)
    , m_samplingRate(other.m_samplingRate)
    , m_measurementType(other.m_measurementType)
{
    setId(other.getId());
    m_attributes = other.m_attributes;
    MeasurementHooks::countLife(true);
}

Measurement::~Measurement()
{
    // Work on another thread that let go of this measurement may still be inside releaseUse().
    {
        QMutexLocker locker(&m_useMutex);
    }
    // Export runs in flight read this measurement and emit from their exporters (our children):
    // they end before anything goes.
    for (Exporter* exporter : findChildren<Exporter*>(QString(), Qt::FindDirectChildrenOnly))
        exporter->finishRun();
    for (VideoMapping* mapping : qAsConst(m_videoMappings)) {
        if (mapping->parent() != this)
            mapping->deleteLater();
    }
    // The sensors' track lists go as a removal lets them go, samples not saved yet written first.
    // The kits are children and go after destroyed(), once the kit model showing them let go.
    m_trackLists.clear();
    MeasurementHooks::countLife(false);
}

// ---- Storable -------------------------------------------------------------------------------------

QString Measurement::getLabel() const
{
    return m_label;
}

QString Measurement::generateFileName() const
{
    return Helper::sanitizeName(Helper::toHex(getId()));
}

quint8 Measurement::getState() const
{
    return m_status;
}

QString Measurement::storagePath() const
{
    // The data folder, without its closing "/" (file names are joined to it with one).
    QString data = Helper::instance().getDataPath();
    if (data.endsWith(QLatin1Char('/')))
        data.chop(1);
    return data;
}

QString Measurement::getTypeName() const
{
    return tr("Measurement");
}

QString Measurement::getSuffix() const
{
    return QStringLiteral("pwm");
}

QString Measurement::getSubFolder() const
{
    return QStringLiteral("Data/");
}

QString Measurement::dataFolder() const
{
    return StoragePaths::measurementFolder(getId());
}

bool Measurement::readFromStream(QDataStream& stream, bool inPlace, Storable** loaded)
{
    Measurement* target = inPlace ? this : new Measurement(nullptr, 0);
    target->setLoadLevel(m_loadLevel);
    stream >> *target;
    return completeRead(stream, target, inPlace, loaded, [this, target] {
        // The mappings are children of the target and went with it to the scan thread.
        emit loadedMeasurementFromDisk(target);
    });
}

void Measurement::writeToStream(QDataStream& stream)
{
    stream << *this;
}

void Measurement::adoptVideoMappings(const QList<VideoMapping*>& mappings)
{
    for (VideoMapping* old : qAsConst(m_videoMappings))
        old->deleteLater();
    m_videoMappings.clear();
    for (VideoMapping* mapping : mappings) {
        // Read on the reading thread; handed to this object's thread and kept as its child, so it
        // moves along when the object is moved to the scan thread.
        if (mapping->thread() != thread())
            mapping->moveToThread(thread());
        mapping->setParent(this);
        connectVideoMapping(mapping);
        m_videoMappings.append(mapping);
    }
}

void Measurement::connectVideoMapping(VideoMapping* mapping)
{
    connect(mapping, &VideoMapping::persistenChanged, this, &Storable::saveToDisk, Qt::UniqueConnection);
}

// ---- texts, times, rate ---------------------------------------------------------------------------

QString Measurement::getLabelText() const
{
    return m_label.isEmpty() ? QStringLiteral("-") : m_label;
}

QString Measurement::getUserName() const
{
    return m_userName.isEmpty() ? QStringLiteral("Default") : m_userName;
}

QString Measurement::getBtIdentificationsString() const
{
    return m_btIdentifications.join(QLatin1Char(';'));
}

void Measurement::appendBtIdentification(const QString& identification)
{
    changeRecord([&] { m_btIdentifications.append(identification); });
}

QString Measurement::storedKey() const
{
    return StoredUses::keyOf(getId());
}

QString Measurement::getMeasurementIdString() const
{
    return Helper::toHex(getId());
}

QString Measurement::getStartTimeFileString() const
{
    return m_startTime.toString(Helper::instance().getDateTimeFilenameFormat());
}

void Measurement::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    changeRecord([&] { m_label = label; });
    emit labelChanged(label);
    emit persistentChanged(this);
}

void Measurement::setStartTime(const QDateTime& time)
{
    if (time == m_startTime)
        return;
    changeRecord([&] { m_startTime = time; });
    emit startTimeChanged(time);
    emit persistentChanged(this);
}

void Measurement::setStopTime(const QDateTime& time)
{
    if (time == m_stopTime)
        return;
    changeRecord([&] { m_stopTime = time; });
    emit stopTimeChanged(time);
    emit persistentChanged(this);
}

void Measurement::setSamplingRate(quint16 rate)
{
    if (rate == m_samplingRate)
        return;
    changeRecord([&] { m_samplingRate = rate; });
    emit samplingRateChanged();
    emit persistentChanged(this);
}

void Measurement::setMeasurementType(int type)
{
    if (type == m_measurementType)
        return;
    changeRecord([&] { m_measurementType = type; });
    emit persistentChanged(this);
}

quint16 Measurement::getSamplingRate() const
{
    if (m_measurementType == kSolkaType)
        return kSolkaRate;
    if (m_samplingRate != 0)
        return m_samplingRate;
    // Recordings of the football edition stored without their rate count at its positioning rate.
    if (m_measurementType == kBrandelType)
        return kBrandelRate;
    qDebug() << "ERROR: returning sampling rate of 1 !!!";
    return 1;
}

quint16 Measurement::getSampleClockRate(quint16 trackId) const
{
    const bool positioning = trackId >= kFirstPositioningTrack && trackId <= kLastPositioningTrack;
    if (m_measurementType == kBrandelType && positioning)
        return kBrandelRate;
    return getSamplingRate();
}

quint16 Measurement::getTrackRate(const Track* track) const
{
    if (!track)
        return 0;
    // A down-sampling of 0 takes every sample.
    return quint16(getSampleClockRate(track->getTrackId()) / qMax<quint16>(1, track->getDownSampling()));
}

bool Measurement::isRecordedTrack(quint16 trackId)
{
    return trackId != 0 && trackId < kFirstHostTrack && trackId != kUserTags && trackId != kUserTagCounts;
}

quint16 Measurement::getRecordedRate() const
{
    if (m_samplingRate == 0)
        return 0;
    quint16 highest = 0;
    for (quint64 serial : getTrackListSerials()) {
        TrackList* list = trackListOf(serial);
        if (!list)
            continue;
        for (Track* track : list->getTracks()) {
            if (track && isRecordedTrack(track->getTrackId()))
                highest = qMax(highest, getTrackRate(track));
        }
    }
    return highest != 0 ? highest : m_samplingRate;
}

uint Measurement::getSampleNumberLive() const
{
    const qint64 ms = m_startTime.msecsTo(QDateTime::currentDateTime());
    return uint(getSamplingRate() * (double(ms) / 1000.0));
}

QDateTime Measurement::getMaxTime() const
{
    // Not const in spirit: the sample query may create nothing, but it walks the track lists.
    const uint maxSample = const_cast<Measurement*>(this)->getMaxSample();
    const QDateTime time = m_startTime.addSecs(qint64(maxSample / getSamplingRate()));
    qDebug() << "globalMaxSampleNumber: " << maxSample << " Max time in measurement: " << time;
    return time;
}

int Measurement::getNumberOfKits() const
{
    return m_kitIds.size();
}

quint32 Measurement::getDeviceStartAddress(quint64 serial) const
{
    return m_startAddresses.value(serial, 0);
}

quint32 Measurement::getDeviceStopAddress(quint64 serial) const
{
    return m_stopAddresses.value(serial, 0);
}

void Measurement::setDeviceStartAddress(quint64 serial, quint32 address)
{
    changeRecord([&] { m_startAddresses.insert(serial, address); });
}

void Measurement::setDeviceStopAddress(quint64 serial, quint32 address)
{
    changeRecord([&] { m_stopAddresses.insert(serial, address); });
}

void Measurement::setDeviceUploadAddress(quint64 serial, quint32 address)
{
    changeRecord([&] { m_uploadAddresses.insert(serial, address); });
}

// ---- devices --------------------------------------------------------------------------------------

void Measurement::addDevice(quint64 serial)
{
    changeRecord([&] { m_devices.insert(serial); });
    emit persistentChanged(this);
}

bool Measurement::addDevice(const QString& serial)
{
    quint64 value = 0;
    if (!readHexId(serial, tr("sensor serial"), &value) || value == 0)
        return false;
    addDevice(value);
    return true;
}

void Measurement::setDeviceUploaded(quint64 serial)
{
    if (m_uploadedDevices.contains(serial))
        return;
    changeRecord([&] { m_uploadedDevices.insert(serial); });
    emit persistentChanged(this);
    emit deviceUploaded(serial, this);
}

bool Measurement::isDeviceUploaded(quint64 serial) const
{
    return m_uploadedDevices.contains(serial);
}

QList<quint64> Measurement::getDeviceSerials() const
{
    return sorted(m_devices);
}

QStringList Measurement::getDeviceSerialsStringInMeasurement() const
{
    QStringList serials;
    for (quint64 serial : getDeviceSerials())
        serials.append(Helper::toHex(serial));
    return serials;
}

QStringList Measurement::getDeviceLabelsStringInMeasurement() const
{
    QStringList labels;
    for (quint64 serial : getDeviceSerials()) {
        QString label;
        labels.append(Helper::deviceInfo(serial, &label, nullptr) ? label : Helper::toHex(serial));
    }
    return labels;
}

void Measurement::checkTrackListFilesExist()
{
    const QString folder = dataFolder() + QLatin1Char('/');
    for (quint64 serial : sorted(m_uploadedDevices)) {
        const QString name = StoragePaths::trackListName(getId(), serial);
        if (!QFile::exists(folder + name + QStringLiteral(".pwt")))
            changeRecord([&] { m_uploadedDevices.remove(serial); });
    }
}

void Measurement::clearDataForDevice(quint64 serial)
{
    bool removed = false;
    changeRecord([&] { removed = m_uploadedDevices.remove(serial); });
    if (removed)
        emit persistentChanged(this);
    removeDeviceTrackList(serial);
    const QString sensor = StoragePaths::sensorFolder(getId(), serial);
    const QString folder = sensor.isEmpty() ? sensor : sensor + QLatin1Char('/');
    qCDebug(vnData).noquote() << "clearDataForDevice, about to delete: " + folder;
    // Only a folder inside the storage root is ever removed (no session: nothing to remove).
    if (serial == 0 || folder.isEmpty() || !isInsideStorageRoot(folder)) {
        qCDebug(vnData).noquote() << " could not delete device dir: " + folder;
        return;
    }
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively())
        qCDebug(vnData).noquote() << " could not delete device dir: " + folder;
    // The device's track-list record beside the folder names what was just removed.
    const QString listFile = StoragePaths::measurementFolder(getId()) + QLatin1Char('/')
            + StoragePaths::trackListName(getId(), serial) + QStringLiteral(".pwt");
    if (QFile::exists(listFile) && !QFile::remove(listFile))
        qCWarning(vnData).noquote() << " could not delete track list record: " + listFile;
}

// ---- track lists and tracks -------------------------------------------------------------------------

void Measurement::TrackListRelease::operator()(TrackList* trackList) const
{
    trackList->deleteAllTracks();
    // Its record is not written again behind a removal of the device's data.
    trackList->waitForQueuedSaves();
    trackList->deleteLater();
}

TrackList* Measurement::trackListOf(quint64 serial) const
{
    QMutexLocker locker(&m_trackListsMutex);
    const auto it = m_trackLists.find(serial);
    return it == m_trackLists.end() ? nullptr : it->second.get();
}

void Measurement::connectTrackList(TrackList* trackList)
{
    connect(trackList, &TrackList::trackListChanged, this, &Measurement::trackIDsChanged, Qt::UniqueConnection);
}

TrackList* Measurement::getDeviceTrackList(quint64 serial)
{
    if (serial == 0)
        return nullptr;
    TrackList* trackList = nullptr;
    bool created = false;
    {
        QMutexLocker locker(&m_trackListsMutex);
        const auto it = m_trackLists.find(serial);
        trackList = it == m_trackLists.end() ? nullptr : it->second.get();
        if (!trackList) {
            qCDebug(vnData) << " Tracklist was not found in trackmap, created new tracklist ";
            trackList = TrackListCreator::create(serial, getId());
            if (!trackList)
                return nullptr;
            // The data of the measurement may not be open: a stored list is read, never replaced
            // by an empty one (one that cannot be read refuses to be saved).
            trackList->readStoredRecord();
            // Made on a pool thread (processing, export) and left there by the creator: handed to
            // the measurement's thread, whose event loop runs the list's queued saves and its
            // deletion. A list the creator gave a thread of its own stays there.
            if (trackList->thread() == QThread::currentThread() && trackList->thread() != thread())
                TrackListCreator::moveWithTracks(trackList, thread());
            m_trackLists.emplace(serial, OwnedTrackList(trackList));
            created = true;
        }
    }
    if (created)
        emit trackIDsChanged();
    connectTrackList(trackList);
    return trackList;
}

TrackList* Measurement::findDeviceTrackList(quint64 serial)
{
    TrackList* trackList = trackListOf(serial);
    if (trackList)
        connectTrackList(trackList);
    return trackList;
}

TrackList* Measurement::findOrReadDeviceTrackList(quint64 serial)
{
    if (serial == 0)
        return nullptr;
    if (TrackList* trackList = findDeviceTrackList(serial))
        return trackList;
    if (!QFileInfo::exists(TrackList::recordPath(getId(), serial)))
        return nullptr;
    return getDeviceTrackList(serial);
}

QList<quint64> Measurement::getTrackListSerials() const
{
    QMutexLocker locker(&m_trackListsMutex);
    QList<quint64> serials;
    for (const auto& entry : m_trackLists)
        serials.append(entry.first);
    return serials;
}

void Measurement::setDeviceTrackList(TrackList* trackList)
{
    if (!trackList)
        return;
    const quint64 serial = trackList->getDeviceSerial();
    OwnedTrackList read(trackList);
    TrackList* kept = nullptr;
    {
        QMutexLocker locker(&m_trackListsMutex);
        auto& entry = m_trackLists[serial];
        if (!entry)
            entry = std::move(read);
        else if (entry.get() == trackList)
            read.release();
        kept = entry.get();
    }
    // The list in use holds what its stored record names and what came since, samples not saved
    // yet among them: the one read again goes.
    read.reset();
    connectTrackList(kept);
    kept->emitComplete();
    emit trackIDsChanged();
}

Track* Measurement::addNewTrack(quint64 serial, quint16 trackId, quint8 configIndex)
{
    TrackList* trackList = getDeviceTrackList(serial);
    if (!trackList)
        return nullptr;
    Track* track = TrackCreator::create(trackId);
    if (!track)
        return nullptr;
    track->setConfigIndex(configIndex);
    trackList->AddTrack(track, true);
    emit trackIDsChanged();
    return track;
}

Track* Measurement::getTrack(quint64 serial, quint16 trackId)
{
    TrackList* trackList = getDeviceTrackList(serial);
    // The track list logs a missing track (when vn.Data debug output is on).
    return trackList ? trackList->getTrack(trackId, false) : nullptr;
}

void Measurement::trackListCompleted()
{
    emit measurementTrackListComplete(this);
    emit trackIDsChanged();
    // The tracks' down-sampling is known now: the rate they were recorded at.
    emit samplingRateChanged();
}

void Measurement::emitSignalProcessingComplete()
{
    emit signalProcessingComplete(this);
}

void Measurement::removeDeviceTrackList(quint64 serial)
{
    OwnedTrackList trackList;
    {
        QMutexLocker locker(&m_trackListsMutex);
        const auto it = m_trackLists.find(serial);
        if (it == m_trackLists.end())
            return;
        trackList = std::move(it->second);
        m_trackLists.erase(it);
    }
    // Released here, outside the lock: its queued saves may take a while to end.
}

void Measurement::saveAllTrackLists()
{
    for (quint64 serial : getTrackListSerials())
        saveDeviceTrackList(serial);
}

void Measurement::saveDeviceTrackList(quint64 serial)
{
    TrackList* trackList = getDeviceTrackList(serial);
    if (!trackList) {
        qDebug().noquote() << " Failed to save tracklist for measurement " + Helper::toHex(getId()) + " device: "
                        << serial;
        return;
    }
    trackList->lock();
    trackList->saveToDisk();
    for (Track* track : trackList->getTracks())
        track->saveToDisk();
    trackList->unlock();
}

void Measurement::saveDeviceDataInBackground(quint64 serial, QObject* context, std::function<void(bool)> done)
{
    auto report = [context, done](bool ok) {
        QMetaObject::invokeMethod(context, [done, ok] { done(ok); }, Qt::QueuedConnection);
    };
    TrackList* trackList = findDeviceTrackList(serial);
    if (!trackList) {
        report(true);
        return;
    }
    const QList<Track*> tracks = trackList->getTracks();
    struct Join
    {
        QAtomicInt left;
        QAtomicInt failed;
    };
    auto join = std::make_shared<Join>();
    join->left = tracks.size();
    // The list last, so that it names tracks whose records are written.
    auto saveList = [trackList, join, report] {
        trackList->saveInBackground([join, report](bool ok) { report(ok && join->failed.loadAcquire() == 0); });
    };
    if (tracks.isEmpty()) {
        saveList();
        return;
    }
    for (Track* track : tracks) {
        track->saveInBackground([join, saveList](bool ok) {
            if (!ok)
                join->failed.storeRelease(1);
            if (!join->left.deref())
                saveList();
        });
    }
}

void Measurement::releaseDeviceTrackListData(quint64 serial)
{
    TrackList* trackList = getDeviceTrackList(serial);
    if (!trackList) {
        qDebug().noquote() << " Failed to release tracklist for measurement " + Helper::toHex(getId())
                        + " device: " << serial;
        return;
    }
    const QString id = Helper::toHex(getId());
    qCDebug(vnData).noquote() << " measurement " + id + " releases tracklist for device: " << serial;
    for (Track* track : trackList->getTracks()) {
        qCDebug(vnData).noquote() << " measurement " + id + " releases track for device: " << serial
                                  << "track  :" + Helper::toHex(track->getTrackId());
        track->releaseData(0, 0xFFFFFFFFu);
    }
}

bool Measurement::isDataLoaded() const
{
    QMutexLocker locker(&m_trackListsMutex);
    return m_trackDataLoaded;
}

// ---- attributes and video mappings -------------------------------------------------------------------

void Measurement::setAttribute(const QString& key, const QVariant& value)
{
    Storable::setAttribute(key, value);
    emit persistentChanged(this);
}

QVariantMap Measurement::getActivePlottersQml(const QString& deviceSerial) const
{
    return getAttribute(kDevicePlotters).toMap().value(deviceSerial).toMap();
}

void Measurement::setActivePlottersQml(const QString& deviceSerial, const QVariantMap& plotters)
{
    changeRecord([&] {
        QVariantMap all = getAttribute(kDevicePlotters).toMap();
        all.insert(deviceSerial, plotters);
        Storable::setAttribute(kDevicePlotters, all);
    });
    emit persistentChanged(this);
}

void Measurement::addVideoMapping(const QUrl& videoFile)
{
    auto* mapping = new VideoMapping(this, getId(), videoFile);
    changeRecord([&] { m_videoMappings.append(mapping); });
    emit persistentChanged(this);
    emit videoMappingsChanged();
    connectVideoMapping(mapping);
}

void Measurement::deleteVideoMapping(int index)
{
    // The mapping object stays: a screen may still show it.
    changeRecord([&] {
        if (index >= 0 && index < m_videoMappings.size())
            m_videoMappings.removeAt(index);
    });
    emit persistentChanged(this);
    emit videoMappingsChanged();
}

QObject* Measurement::getVideoMapping(int index) const
{
    if (index < 0 || index >= m_videoMappings.size())
        return nullptr;
    VideoMapping* mapping = m_videoMappings.at(index);
    // Owned by the program, never by the QML engine.
    QQmlEngine::setObjectOwnership(mapping, QQmlEngine::CppOwnership);
    return mapping;
}

QVariant Measurement::getVideoMappings() const
{
    QList<QObject*> objects;
    for (VideoMapping* mapping : m_videoMappings)
        objects.append(mapping);
    return QVariant::fromValue(objects);
}

QList<quint64> Measurement::getKitIds() const
{
    return sorted(m_kitIds);
}

// ---- loading, saving, releasing, erasing --------------------------------------------------------------

void Measurement::loadMeasurementDataFromDisk()
{
    if (isDataLoaded()) {
        emit loadedMeasurementDataFromDisk(this);
        return;
    }
    TrackList* scanner = TrackListCreator::create(0, getId());
    if (!scanner) {
        qCWarning(vnData).noquote() << " No track list to scan the data of measurement " + Helper::toHex(getId());
        return;
    }
    scanner->setLoadLevel(0);
    // The lists read are handed to this object's thread, each in a call that owns it until this
    // object takes it (queued when the scan runs elsewhere): one this object never gets, as it
    // went first, goes with the call.
    // A list read before its sensor's data were set aside (a download starting meanwhile) names
    // files that are aside or gone by the time it would come in: it goes instead.
    const QString key = StoredUses::keyOf(getId());
    const QHash<quint64, quint64> setAsides = StoredUses::setAsideCounts(key);
    connect(scanner, &TrackList::loadedTrackListFromDisk, scanner, [this, key, setAsides](TrackList* read) {
        TrackListCreator::moveWithTracks(read, thread());
        QMetaObject::invokeMethod(this, [this, key, setAsides, owned = OwnedTrackList(read)]() mutable {
            const quint64 serial = owned->getDeviceSerial();
            if (StoredUses::isAside(key, serial) || StoredUses::setAsideCounts(key).value(serial) != setAsides.value(serial)) {
                qCDebug(vnData).noquote() << "Track list of device " + Helper::toHex(serial)
                        + " read before its data were set aside is not taken";
                return;
            }
            setDeviceTrackList(owned.release());
        });
    }, Qt::DirectConnection);
    scanner->scanFolder();
    disconnect(scanner, nullptr, this, nullptr);
    if (scanner->thread() == QThread::currentThread())
        delete scanner;
    else
        scanner->deleteLater();
    NotificationHub::instance()->sendProgressIO(tr("Finished"), 1.0);
    if (QThread::currentThread() == thread()) {
        finishDataLoad();
        return;
    }
    // Posted behind the queued track lists, so receivers of the signal see every one of them.
    QMetaObject::invokeMethod(this, &Measurement::finishDataLoad, Qt::QueuedConnection);
}

void Measurement::finishDataLoad()
{
    emit loadedMeasurementDataFromDisk(this);
    QMutexLocker locker(&m_trackListsMutex);
    m_trackDataLoaded = true;
}

void Measurement::parallelLoadMeasurementDataFromDisk()
{
    m_scanThread = QThread::currentThread();
    runHeld(this, StoredUses::Kind::Read, [this] { loadMeasurementDataFromDisk(); });
}

void Measurement::parallelSaveMeasurementData()
{
    saveToDisk();
    runHeld(this, StoredUses::Kind::Write, [this] { saveAllTrackLists(); });
}

void Measurement::unloadAllData()
{
    for (quint64 serial : getTrackListSerials())
        removeDeviceTrackList(serial);
    {
        QMutexLocker locker(&m_trackListsMutex);
        m_trackDataLoaded = false;
    }
    NotificationHub::instance()->sendProgressIO(tr("Finished"), 1.0);
}

void Measurement::parallelUnloadAllData()
{
    runHeld(this, StoredUses::Kind::Read, [this] { unloadAllData(); });
}

bool Measurement::eraseFromDisk()
{
    const QString folder = dataFolder();
    // The record goes only once the data folder is gone, so a measurement whose data could not be
    // removed stays listed and can be erased again.
    if (folder.isEmpty() || !mayWriteDataFile(folder, "erase the data folder of")) {
        qCDebug(vnData) << " Deletion of measurement data folder failed.";
        return false;
    }
    // The sensors' data in memory go first, once their queued saves ended: nothing is written into
    // the folder again behind its removal.
    for (quint64 serial : getTrackListSerials())
        removeDeviceTrackList(serial);
    observeEraseStep();
    QDir dir(folder);
    if (dir.exists() && (!dir.removeRecursively() || dir.exists())) {
        qCDebug(vnData) << " Deletion of measurement data folder failed.";
        return false;
    }
    return Storable::eraseFromDisk();
}

// ---- use by work in progress ----------------------------------------------------------------------

void Measurement::acquireUse()
{
    QMutexLocker locker(&m_useMutex);
    m_useCount.ref();
}

void Measurement::releaseUse()
{
    QMutexLocker locker(&m_useMutex);
    // The check runs in the measurement's thread; posted under the lock, so that it is posted
    // before a free decided there could take effect.
    if (!m_useCount.deref() && m_deleteWhenIdle)
        QMetaObject::invokeMethod(this, &Measurement::deleteIfIdle, Qt::QueuedConnection);
}

void Measurement::deleteWhenIdle()
{
    {
        QMutexLocker locker(&m_useMutex);
        m_deleteWhenIdle = true;
    }
    connect(this, &Measurement::allExportsDone, this, &Measurement::deleteIfIdle, Qt::UniqueConnection);
    deleteIfIdle();
}

void Measurement::deleteIfIdle()
{
    QMutexLocker locker(&m_useMutex);
    if (!m_deleteWhenIdle || m_useCount.loadAcquire() > 0 || m_exportsDone < m_exportCount)
        return;
    m_deleteWhenIdle = false;
    deleteLater();
}
