#include "storeduses.h"

#include "storagepaths.h"
#include "storedusesseam.h"

#include <QDir>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>

namespace {

struct Entry
{
    int holds = 0;
    bool replacing = false;
    QMap<quint64, StoredUses::Aside> aside;

    bool unused() const { return holds == 0 && !replacing && aside.isEmpty(); }
};

struct Registry
{
    QMutex mutex;
    QWaitCondition replacementEnded;
    QHash<QString, Entry> entries;
    QSet<QString> markers;
    std::function<void()> afterClaim;
    int waitingHolds = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

void dropIfUnused(Registry& r, const QString& key)
{
    const auto it = r.entries.find(key);
    if (it != r.entries.end() && it->unused())
        r.entries.erase(it);
}

QString cleanKey(const QString& key)
{
    return key.isEmpty() ? key : QDir::cleanPath(key);
}

}

QString StoredUses::keyOf(quint64 measurementId)
{
    return cleanKey(StoragePaths::measurementFolder(measurementId));
}

void StoredUses::hold(const QString& key)
{
    const QString k = cleanKey(key);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    while (r.entries.value(k).replacing) {
        ++r.waitingHolds;
        r.replacementEnded.wait(&r.mutex);
        --r.waitingHolds;
    }
    ++r.entries[k].holds;
}

void StoredUses::release(const QString& key)
{
    const QString k = cleanKey(key);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.entries.find(k);
    if (it == r.entries.end() || it->holds == 0)
        return;
    --it->holds;
    dropIfUnused(r, k);
}

int StoredUses::holds(const QString& key)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.entries.value(cleanKey(key)).holds;
}

StoredUses::Claim StoredUses::beginReplacement(const QString& key, int ownHolds, const QString& marker)
{
    const Claim claim = claimUnderLock(key, ownHolds, marker, true);
    std::function<void()> afterClaim;
    if (claim == Claim::Claimed) {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        afterClaim = r.afterClaim;
    }
    if (afterClaim)
        afterClaim();
    return claim;
}

StoredUses::Claim StoredUses::claimSetAside(const QString& key, int ownHolds, const QString& marker)
{
    return claimUnderLock(key, ownHolds, marker, false);
}

StoredUses::Claim StoredUses::claimUnderLock(const QString& key, int ownHolds, const QString& marker, bool replacing)
{
    const QString k = cleanKey(key);
    const QString m = QDir::cleanPath(marker);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.markers.contains(m))
        return Claim::Busy;
    if (!k.isEmpty()) {
        const Entry entry = r.entries.value(k);
        if (entry.replacing)
            return Claim::Busy;
        // A whole replacement also waits for the end of every download's set-aside.
        if ((ownHolds >= 0 && entry.holds > ownHolds) || (replacing && !entry.aside.isEmpty()))
            return Claim::InUse;
        if (replacing)
            r.entries[k].replacing = true;
    }
    r.markers.insert(m);
    return Claim::Claimed;
}

void StoredUses::endReplacement(const QString& key, const QString& marker)
{
    const QString k = cleanKey(key);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.markers.remove(QDir::cleanPath(marker));
    if (k.isEmpty())
        return;
    const auto it = r.entries.find(k);
    if (it != r.entries.end()) {
        it->replacing = false;
        dropIfUnused(r, k);
    }
    r.replacementEnded.wakeAll();
}

bool StoredUses::claimMarker(const QString& marker)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const QString m = QDir::cleanPath(marker);
    if (r.markers.contains(m))
        return false;
    r.markers.insert(m);
    return true;
}

void StoredUses::releaseMarker(const QString& marker)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.markers.remove(QDir::cleanPath(marker));
}

bool StoredUses::markerRunning(const QString& marker)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.markers.contains(QDir::cleanPath(marker));
}

void StoredUses::putAside(const QString& key, quint64 serial, const Aside& aside)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.entries[cleanKey(key)].aside.insert(serial, aside);
}

bool StoredUses::isAside(const QString& key, quint64 serial)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.entries.value(cleanKey(key)).aside.contains(serial);
}

bool StoredUses::anyAside(const QString& key)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return !r.entries.value(cleanKey(key)).aside.isEmpty();
}

bool StoredUses::takeAside(const QString& key, quint64 serial, Aside* aside)
{
    const QString k = cleanKey(key);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.entries.find(k);
    if (it == r.entries.end() || !it->aside.contains(serial))
        return false;
    const Aside taken = it->aside.take(serial);
    if (aside)
        *aside = taken;
    dropIfUnused(r, k);
    return true;
}

void StoredUsesSeam::setAfterClaim(std::function<void()> hook)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.afterClaim = std::move(hook);
}

void StoredUsesSeam::forgetRunning()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.markers.clear();
    for (Entry& entry : r.entries) {
        entry.replacing = false;
        entry.aside.clear();
    }
    r.replacementEnded.wakeAll();
}

int StoredUsesSeam::waitingHolds()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.waitingHolds;
}
