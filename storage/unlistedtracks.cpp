#include "unlistedtracks.h"

#include "logcategories.h"
#include "storable.h"
#include "storagepaths.h"
#include "tracklist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QThread>

namespace {

const QString kTrackSuffix = QStringLiteral("pwst");
const QString kChunkSuffix = QStringLiteral("pwtc");
// Files written since are this process's own: a list that names them may not be saved yet.
const QDateTime kProcessStart = QDateTime::currentDateTimeUtc();

bool earlier(const QFileInfo& file)
{
    return file.lastModified().toUTC() < kProcessStart;
}

// The track id that names this entry of the sensor's folder (a track record or a track's folder);
// false for any other entry.
bool trackOf(const QFileInfo& entry, quint64 measurementId, quint64 serial, quint16* trackId)
{
    const QString name = entry.isDir() ? entry.fileName() : entry.completeBaseName();
    const QString hex = entry.isDir() ? name : name.section(QLatin1Char('_'), -1);
    bool ok = false;
    const uint id = hex.toUInt(&ok, 16);
    if (!ok || id > 0xFFFF)
        return false;
    *trackId = quint16(id);
    if (entry.isDir())
        return QDir::cleanPath(entry.absoluteFilePath())
                == QDir::cleanPath(StoragePaths::trackFolder(measurementId, serial, id));
    return entry.suffix() == kTrackSuffix && name == StoragePaths::trackName(measurementId, serial, id);
}

// Removes the chunk files of the track from its folder, and the folder once it is empty.
int removeChunks(const QFileInfo& folder, quint64 measurementId, quint64 serial, quint16 trackId)
{
    // A folder this process made is its own, also while still empty.
    const bool leftEarlier = earlier(folder);
    const QString stem = StoragePaths::trackName(measurementId, serial, trackId) + QLatin1Char('_');
    QDir dir(folder.absoluteFilePath());
    int removed = 0;
    for (const QFileInfo& chunk : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (chunk.suffix() == kChunkSuffix && chunk.completeBaseName().startsWith(stem) && earlier(chunk)
            && dir.remove(chunk.fileName()))
            ++removed;
    }
    if (leftEarlier)
        QDir().rmdir(folder.absoluteFilePath());
    return removed;
}

}

bool UnlistedTracks::firstLook(const QString& key)
{
    static QMutex mutex;
    static QSet<QString> seen;
    QMutexLocker lock(&mutex);
    if (key.isEmpty() || seen.contains(key))
        return false;
    seen.insert(key);
    return true;
}

int UnlistedTracks::remove(quint64 measurementId, quint64 serial)
{
    const QString folder = StoragePaths::sensorFolder(measurementId, serial);
    if (serial == 0 || folder.isEmpty() || !QFileInfo(folder).isDir() || !Storable::isInsideStorageRoot(folder))
        return 0;
    // Without a list that reads whole nothing says which tracks are the sensor's.
    TrackList list(serial, measurementId);
    if (!QFileInfo::exists(list.getAbsoluteFileName()) || !list.loadFromDisk())
        return 0;
    const QList<quint16> listed = list.getTrackIds();
    list.deleteAllTracks();
    // A pool thread runs no event loop: the tracks read there go now, or never.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int removed = 0;
    const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        quint16 trackId = 0;
        if (!trackOf(entry, measurementId, serial, &trackId) || listed.contains(trackId))
            continue;
        if (entry.isDir())
            removed += removeChunks(entry, measurementId, serial, trackId);
        else if (earlier(entry) && QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    if (removed > 0)
        qCWarning(vnData).noquote() << "Removed" << removed << "file(s) of tracks that the track list of sensor"
                                    << QString::number(serial, 16) << "does not name, in" << folder;
    return removed;
}
