/*
 * Gives an object a data file of its own and governs when that file may be read, replaced or
 * erased. A save goes through writeDataFile, which checks the storage root and the stored
 * generation, then writes a temporary file that takes the final name only when whole. A read goes
 * through load to the subclass's readFromStream, whose common end is completeRead. A folder scan
 * reads each matching file as a new object and hands it to the thread that started the scan. The
 * recursive mutex spans a read or write, including the subclass's stream code.
 */
#include "storable.h"

#include "cloudstaging.h"
#include "folderlisting.h"
#include "helper.h"
#include "logcategories.h"
#include "objectreplacement.h"
#include "storeduses.h"
#include "streamcheck.h"
#include "workpool.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
constexpr int kDeferredSaveMs = 1000;
const QString kTrackListType = QStringLiteral("Tracklist");

#ifdef Q_OS_UNIX
// Opens the path just to sync it. Read access is enough for fsync, and the extra flags let the
// same code serve folders, which cannot be opened for writing.
bool fsyncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
#endif
}

Storable::Storable(QObject* parent)
    : QObject(parent)
{
    // Emitting persistentChanged is therefore a save request. saveToDisk is virtual, so a
    // subclass's override is the one that runs.
    connect(this, &Storable::persistentChanged, this, &Storable::saveToDisk);
}

Storable::~Storable()
{
    // The timer has no parent, so it is freed here. A timer must be stopped in the thread it lives
    // in; from another thread its deletion is left to that thread's event loop.
    if (m_saveTimer) {
        if (m_saveTimer->thread() == QThread::currentThread())
            delete m_saveTimer;
        else
            m_saveTimer->deleteLater();
    }
}

bool Storable::loadFromDisk()
{
    // Raising the level first matters: an object that holds only metadata then no longer counts as
    // loaded, and load goes to the file.
    m_loadLevel = 1;
    return load(getAbsoluteFileName(), true);
}

bool Storable::isLoaded() const
{
    // The answer depends on the level asked for: with only the metadata read, level 0 gives true
    // and level 1 gives false.
    switch (m_loadLevel) {
    case 0:
        return m_metadataLoaded;
    case 1:
        return m_dataLoaded;
    default:
        return false;
    }
}

QJsonObject Storable::toJson() const
{
    QJsonObject json;
    // The id is written in hexadecimal, as in the cloud-sync file names: 255 becomes "ff".
    json.insert(QStringLiteral("Id"), QString::number(m_id, 16));
    const QDateTime changeTime = getLocalChangeTime();
    // A time that is not valid, as when there is no data file to take it from, is stored as 0.
    const qint64 changed = changeTime.isValid() ? changeTime.toSecsSinceEpoch() : 0;
    json.insert(QStringLiteral("LocalChangeTime"), QString::number(changed));
    json.insert(QStringLiteral("Label"), getLabel());
    json.insert(QStringLiteral("State"), QString::number(uint(getState())));
    return json;
}

bool Storable::saveToDisk()
{
    if (!m_deferredSave)
        return saveToDiskImmediate();
    // The lock keeps two threads from each creating a timer.
    lock();
    if (!m_saveTimer) {
        // The timer lives in the thread of the first deferred save and may be started and stopped
        // only there. The two signals carry these requests across threads. It is not single-shot:
        // writeDataFile stops it.
        m_saveTimer = new QTimer();
        m_saveTimer->setInterval(kDeferredSaveMs);
        connect(m_saveTimer, &QTimer::timeout, this, &Storable::saveToDiskImmediate);
        connect(this, &Storable::startSaveTimer, m_saveTimer, QOverload<>::of(&QTimer::start));
        connect(this, &Storable::stopSaveTimer, m_saveTimer, &QTimer::stop);
    }
    // Starting a running timer begins its interval anew, so changes at 0, 400 and 900 ms lead to
    // one write at about 1900 ms. The true returned below means that the save is queued, not that
    // it is done.
    emit startSaveTimer();
    unlock();
    return true;
}

bool Storable::eraseFromDisk()
{
    qCDebug(vnData).noquote() << "erasing " + getTypeName() + " from folder: " + storagePath();
    const QString path = getAbsoluteFileName();
    // The permission is checked before the observer is told, so a refused erase is not reported to
    // it.
    if (!mayWriteDataFile(path, "erase"))
        return false;
    observeEraseStep();
    QFile file(path);
    if (!file.remove()) {
        qCWarning(vnData).noquote() << " Failed to erase " + getTypeName() + " file: " + path
                                    << file.errorString();
        return false;
    }
    return true;
}

bool Storable::saveToDiskImmediate()
{
    return writeDataFile(true);
}

namespace {
// Guards both observers below, which are shared by the objects of all threads.
QMutex g_observerMutex;
Storable::WriteObserver g_writeObserver;
Storable::WriteObserver g_eraseObserver;
}

void Storable::setEraseObserver(WriteObserver observer)
{
    QMutexLocker lock(&g_observerMutex);
    g_eraseObserver = std::move(observer);
}

void Storable::observeEraseStep() const
{
    // Calling a copy keeps the function alive even if another thread sets a different observer
    // while it runs.
    WriteObserver observer;
    {
        QMutexLocker lock(&g_observerMutex);
        observer = g_eraseObserver;
    }
    // Outside the lock: the observer may erase too.
    if (observer)
        observer(this);
}

void Storable::setWriteObserver(WriteObserver observer)
{
    QMutexLocker lock(&g_observerMutex);
    g_writeObserver = std::move(observer);
}

// Common path of immediate and deferred saves. The checks run from the storage root over the
// stored generation to the folder, and each refusal releases the lock and leaves the previous data
// file as it was.
bool Storable::writeDataFile(bool durable)
{
    WriteObserver observer;
    {
        QMutexLocker observerLock(&g_observerMutex);
        observer = g_writeObserver;
    }
    // Outside the lock: the observer may save or erase too.
    if (observer)
        observer(this);
    lock();
    // Set before the record is written, so that a subclass that stores the change time stores that
    // of this save.
    m_localChangeTime = QDateTime::currentDateTime();
    // This write already contains the changes a pending deferred save was waiting for.
    if (m_deferredSave)
        emit stopSaveTimer();
    const QString folder = storagePath();
    const QString path = folder + QLatin1Char('/') + generateFileName() + QLatin1Char('.') + getSuffix();
    if (!mayWriteDataFile(path, "save")) {
        unlock();
        return false;
    }
    // Writing now would put old content over files that have since been replaced, or bring back a
    // deleted record.
    if (isStale()) {
        qCWarning(vnData).noquote() << " Not saving " + getTypeName() + " " + path
                + ": its stored files were replaced or deleted since it was read";
        unlock();
        return false;
    }
    // Refused when the storage root itself is missing (a drive that is not mounted).
    if (!Helper::instance().AssureDirectoryExists(folder)) {
        qCWarning(vnData).noquote() << " Not saving " + getTypeName() + ", no folder: " + folder;
        unlock();
        return false;
    }
    const bool result = durable ? writeDurably(path) : writeLightly(path);
    // Only an object with no known generation takes it from its write. One that was read keeps the
    // generation of that read, which isStale goes on comparing with.
    if (result && !m_storedGenerationKnown)
        noteStoredGeneration();
    unlock();
    return result;
}

void Storable::noteStoredGeneration()
{
    const QString key = storedKey();
    // An object without a key stays unmarked and so never becomes stale.
    if (key.isEmpty())
        return;
    m_storedGeneration = StoredUses::generation(key);
    m_storedGenerationKnown = true;
}

bool Storable::isStale() const
{
    // An object read at generation 3 is stale once its key stands at 4. Before any successful read
    // or write nothing is known, and the answer is false.
    return m_storedGenerationKnown && StoredUses::generation(storedKey()) != m_storedGeneration;
}

// Replaces the file in one step like writeDurably, but without syncing the file or its folder,
// which keeps frequent writes cheap.
bool Storable::writeLightly(const QString& path)
{
    // The temporary file sits beside its target because a rename is a single step only within one
    // file system. The X's are replaced by a unique ending.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        qCWarning(vnData).noquote() << " Failed to open data file: " + path << file.errorString();
        return false;
    }
    // A temporary file is created for its owner alone; this gives group and others read access,
    // since the permissions stay with the file after the rename.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    QDataStream stream(&file);
    StreamCheck::prepare(stream);
    writeToStream(stream);
    // A failed write leaves the previous file: the temporary one is removed, never renamed over it.
    if (stream.status() != QDataStream::Ok || !file.flush()) {
        qCWarning(vnData).noquote() << " Error writing to data file: " + path << file.errorString();
        return false;
    }
    // Auto-removal stays on until the rename has succeeded, so each failure above and here still
    // clears away the temporary copy.
    if (!renameOver(file.fileName(), path))
        return false;
    file.setAutoRemove(false);
    return true;
}

bool Storable::writeDurably(const QString& path)
{
    bool result = false;
    // QSaveFile collects the record in a temporary file and puts it in place of the old one on
    // commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(vnData).noquote() << " Failed to open data file: " + path << file.errorString();
    } else {
        QDataStream stream(&file);
        StreamCheck::prepare(stream);
        writeToStream(stream);
        // The record is written out here, so that a full disk shows before the commit (which does
        // not report a failed write of what it still holds buffered).
        if (stream.status() != QDataStream::Ok || !file.flush()) {
            // Keep the previous file: the temporary copy is discarded, never renamed over it.
            qCWarning(vnData).noquote() << " Error writing to data file: " + path << file.errorString();
            file.cancelWriting();
        } else if (!file.commit()) {
            qCWarning(vnData).noquote() << " Failed to commit data file: " + path << file.errorString();
        } else {
            // The new file is in place from here on. A folder that cannot be synced is only logged
            // and does not turn the save into a failure.
            result = true;
            if (!syncFolder(QFileInfo(path).absolutePath()))
                qCWarning(vnData).noquote() << " Failed to sync folder of data file: " + path;
        }
    }
    return result;
}

QString Storable::getAbsoluteFileName() const
{
    return storagePath() + QLatin1Char('/') + generateFileName() + QLatin1Char('.') + getSuffix();
}

bool Storable::load(const QString& path, bool inPlace)
{
    // Only an in-place read can be skipped: a read as a new object always goes to the file.
    if (inPlace && isLoaded())
        return true;
    // Held through the subclass's readFromStream, so no save can write the object while its fields
    // are being filled.
    lock();
    bool result = false;
    Storable* loaded = nullptr;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(vnData).noquote() << " Failed to open data file: " + path;
        } else {
            QDataStream stream(&file);
            StreamCheck::prepare(stream);
            result = readFromStream(stream, inPlace, &loaded);
            if (!result)
                qCWarning(vnData).noquote() << " Failed to load data file: " + path;
            stream.resetStatus();
        }
    }
    // The flags change only when the record went into this object; a new object got its own in
    // completeRead. Level 1 sets both flags, level 0 only the metadata one, and a flag already set
    // stays set.
    if (result && (loaded == this || (!loaded && inPlace))) {
        m_metadataLoaded = m_loadLevel == 0 || m_loadLevel == 1 || m_metadataLoaded;
        m_dataLoaded = m_loadLevel == 1 || m_dataLoaded;
    }
    unlock();
    return result;
}

bool Storable::completeRead(QDataStream& stream, Storable* target, bool inPlace, Storable** loaded,
                            const std::function<void()>& announce)
{
    // The status is checked after the subclass has read its fields, so a record that ends early is
    // caught here. A new target is deleted, while this object is kept because its owner still
    // holds it.
    if (!target || stream.status() != QDataStream::Ok) {
        if (target && !inPlace && target != this)
            delete target;
        return false;
    }
    // Recorded before the announcement, so a receiver that saves the object at once has its
    // staleness checked.
    target->noteStoredGeneration();
    // A new object is marked before it is announced, so receivers never see it half-made.
    if (target != this) {
        target->m_metadataLoaded = target->m_loadLevel == 0 || target->m_loadLevel == 1;
        target->m_dataLoaded = target->m_loadLevel == 1;
    }
    // An object can be pushed to another thread only from the one it lives in, so the move happens
    // here in the reading thread, before receivers learn of the object.
    moveToScanThread(target);
    if (announce)
        announce();
    if (loaded)
        *loaded = target;
    return true;
}

void Storable::setAttribute(const QString& Key, const QVariant& Value)
{
    // Attributes share the object's mutex, so these calls wait while a load or save is running.
    // The mutex is recursive, which lets stream code that already holds it call them too.
    QMutexLocker locker(&m_mutex);
    m_attributes.insert(Key, Value);
}

QVariant Storable::getAttribute(const QString& Key, const QVariant& DefaultValue) const
{
    QMutexLocker locker(&m_mutex);
    return m_attributes.value(Key, DefaultValue);
}

QMap<QString, QVariant> Storable::getAttributes() const
{
    QMutexLocker locker(&m_mutex);
    return m_attributes;
}

void Storable::setLoadLevel(int level)
{
    m_loadLevel = level;
}

int Storable::getLoadLevel() const
{
    return m_loadLevel;
}

QDateTime Storable::getLocalChangeTime() const
{
    // Set by saves, which may run on another thread.
    QMutexLocker locker(&m_mutex);
    if (m_localChangeTime.isValid())
        return m_localChangeTime;
    // A record that stores no change time (an ORVIK kit's) was last changed when its file was written.
    return QFileInfo(getAbsoluteFileName()).lastModified();
}

quint64 Storable::getId() const
{
    return m_id;
}

// Tries first without blocking, so that a wait can be logged before it begins. The same thread may
// lock repeatedly, but each lock needs its own unlock; other threads wait until the last one.
void Storable::lock()
{
    if (m_mutex.try_lock()) {
        if (vnData().isDebugEnabled() && getTypeName() == kTrackListType)
            qCDebug(vnData).noquote() << "lock " + getTypeName() + " : " + getLabel() + " successful";
        return;
    }
    const bool debug = vnData().isDebugEnabled();
    if (debug && getTypeName() == kTrackListType)
        qCDebug(vnData).noquote() << "lock " + getTypeName() + " : " + getLabel() + " waiting";
    m_mutex.lock();
    if (debug)
        qCDebug(vnData).noquote() << "lock " + getTypeName() + " : " + getLabel() + " successful";
}

void Storable::unlock()
{
    m_mutex.unlock();
}

bool Storable::loadFromFile(const QString& path)
{
    // The move below happens whether or not the read succeeded, and also when it was skipped
    // because the object was already loaded.
    const bool result = load(path, true);
    moveToScanThread(this);
    return result;
}

void Storable::moveToScanThread(QObject* object)
{
    // Does nothing until startScan has recorded a thread, so objects read outside a scan stay
    // where they were made.
    if (object && m_scanThread && object->thread() != m_scanThread)
        object->moveToThread(m_scanThread);
}

void Storable::startScan(bool deleteWhenDone)
{
    // Remembers the caller's thread before the pool takes over; completeRead moves the objects
    // read on the pool to it.
    m_scanThread = QThread::currentThread();
    // The deletion is requested only once the scan has fully returned, so the object can never go
    // while the pool thread is still inside its scanFinished() emission.
    QtConcurrent::run(WorkPool::instance(), [this, deleteWhenDone] {
        scanFolder();
        if (deleteWhenDone)
            deleteLater();
    });
}

void Storable::scanFolder()
{
    const QString folder = storagePath();
    qCDebug(vnData).noquote() << " Scanning for " + getTypeName() + " in folder: " + folder;
    if (!isInsideStorageRoot(folder)) {
        qCWarning(vnData).noquote() << "Not scanning for " + getTypeName()
                + ": no storage session or folder outside it: " + folder;
        // Emitted on refusal as well, so that whoever waits for the end of the scan is not left
        // waiting.
        emit scanFinished();
        return;
    }
    // Objects whose files a program end caught half replaced are whole again before they are read.
    ObjectReplacement::recoverFolder(folder);
    const QString suffix = getSuffix();
    // Objects are announced from oldest to newest, so a list that inserts each one as its first
    // row ends with the newest on top.
    const QFileInfoList entries = FolderListing::filesOldestFirst(folder);
    for (const QFileInfo& entry : entries) {
        // The result is not needed: a file that cannot be read is logged by load, and the scan
        // goes on with the next one.
        if (entry.suffix() == suffix)
            load(entry.absoluteFilePath(), false);
    }
    emit scanFinished();
}

QPair<QString, QString> Storable::getCloudSyncInFileNames() const
{
    // The parts are joined without separators, so the sub-folder must bring its own slash: "Data/"
    // and id 255 give names ending in "Data/ff.json" and "Data/ff.zip".
    const QString base = Helper::instance().getCloudSyncInDir() + getSubFolder() + QString::number(m_id, 16);
    return qMakePair(base + QStringLiteral(".json"), base + QStringLiteral(".zip"));
}

QPair<QString, QString> Storable::getCloudSyncOutFileNames() const
{
    const QString base = Helper::instance().getCloudSyncOutDir() + getSubFolder() + QString::number(m_id, 16);
    return qMakePair(base + QStringLiteral(".json"), base + QStringLiteral(".zip"));
}

bool Storable::stageForCloudSync()
{
    const QString basePath = Helper::instance().getBasePath();
    // With an empty base the source path would start at the root of the file system.
    if (basePath.isEmpty()) {
        qCWarning(vnCloud).noquote() << "Not staging " + getTypeName() + ": no storage session";
        return false;
    }
    const QPair<QString, QString> names = getCloudSyncOutFileNames();
    const QString stem = basePath + QLatin1Char('/') + getSubFolder() + QLatin1Char('/') + generateFileName();
    // Cleaning removes the doubled slash that arises when the sub-folder is empty or ends in one:
    // "Data/" and "x" give "/Data//x", which becomes "/Data/x".
    const QString sourceDir = QDir::cleanPath(stem);
    const QString sourceFile = QDir::cleanPath(stem + QLatin1Char('.') + getSuffix());
    if (vnData().isDebugEnabled())
        qCDebug(vnData).noquote() << " Staging for cloudsync, sourceDir = " + sourceDir
                + " source file = " + sourceFile;

    // Both are written under temporary names and take their own only once both are whole, the
    // archive first: a staged pair is never a cut archive with valid metadata.
    const QString folder = QFileInfo(names.second).absolutePath();
    if (!Helper::instance().AssureDirectoryExists(folder)) {
        qCWarning(vnCloud).noquote() << "Not staging " + getTypeName() + ": no folder " + folder;
        return false;
    }
    const QString zipPart = names.second + QStringLiteral(".part");
    const QString jsonPart = names.first + QStringLiteral(".part");
    // The chain stops at its first failure, so neither rename is tried unless the archive and the
    // metadata are both written and synced.
    const bool written = CloudStaging::writeArchive(zipPart, sourceDir, generateFileName(), sourceFile)
            && syncFile(zipPart) && writeWholeFile(jsonPart, QJsonDocument(toJson()).toJson())
            && renameOver(zipPart, names.second) && renameOver(jsonPart, names.first);
    if (!written) {
        qCWarning(vnCloud).noquote() << "Staging of " + getTypeName() + " " + generateFileName() + " failed";
        // Clears away what a failed step left behind; removing a name that does not exist has no
        // effect.
        QFile::remove(zipPart);
        QFile::remove(jsonPart);
        return false;
    }
    // Both files already have their final names, so a failed folder sync is logged and the staging
    // still counts as done.
    if (!syncFolder(folder))
        qCWarning(vnCloud).noquote() << "Failed to sync the staging folder: " + folder;
    return true;
}

bool Storable::syncFile(const QString& path)
{
#ifdef Q_OS_UNIX
    if (fsyncPath(path, 0))
        return true;
    qCWarning(vnData).noquote() << "Failed to sync file: " + path;
    return false;
#else
    Q_UNUSED(path)
    return true;
#endif
}

bool Storable::writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(vnData).noquote() << "Couldn't open file for writing: " + path << file.errorString();
        return false;
    }
    // A short write counts as a failure, and the flush makes a full disk show here, while Qt's
    // buffer is still at hand to report it.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(vnData).noquote() << "Couldn't write file: " + path << file.errorString();
        return false;
    }
    // Closed first because syncFile opens the path again; fsync covers the file's written data
    // whichever descriptor is used.
    file.close();
    return syncFile(path);
}

bool Storable::renameOver(const QString& from, const QString& to)
{
    // rename(2) replaces the target in one step; QFile::rename would refuse an existing one.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    qCWarning(vnData).noquote() << "Couldn't rename " + from + " to " + to << qt_error_string(errno);
    return false;
}

bool Storable::syncFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    // With O_DIRECTORY the open fails if the path is not a folder.
    return fsyncPath(folder, O_DIRECTORY);
#else
    Q_UNUSED(folder)
    return true;
#endif
}

bool Storable::isInsideStorageRoot(const QString& path)
{
    // Without a session the base path is empty, which isInsideFolder answers with false.
    return isInsideFolder(Helper::instance().getBasePath(), path);
}

bool Storable::isInsideFolder(const QString& folder, const QString& path)
{
    const QString root = QDir::cleanPath(folder);
    // An empty or "/" root would let every absolute path pass, and a relative path cannot be
    // compared with the root.
    if (root.isEmpty() || root == QLatin1String("/") || !QDir::isAbsolutePath(path))
        return false;
    // Cleaning resolves ".." before the comparison: "/data/s/../x" becomes "/data/x" and is not
    // inside "/data/s".
    const QString cleaned = QDir::cleanPath(path);
    // The added slash keeps a sibling with the same beginning out: "/data/s1" does not count as
    // lying below "/data/s".
    return cleaned == root || cleaned.startsWith(root + QLatin1Char('/'));
}

bool Storable::mayWriteDataFile(const QString& path, const char* operation) const
{
    // The base is read once and used for both checks. An empty one is handled apart from a path
    // outside it, so that the log tells the two refusals from each other.
    const QString base = Helper::instance().getBasePath();
    if (base.isEmpty()) {
        qCWarning(vnData).noquote() << QStringLiteral("Refusing to %1 %2: no storage session selected")
                                           .arg(QLatin1String(operation), getTypeName());
        return false;
    }
    if (!isInsideFolder(base, path)) {
        qCWarning(vnData).noquote() << QStringLiteral("Refusing to %1 %2 outside the storage root: %3")
                                           .arg(QLatin1String(operation), getTypeName(), path);
        return false;
    }
    return true;
}
