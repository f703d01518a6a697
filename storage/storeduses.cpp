/*
 * Keeps a process-wide table of claims behind one mutex and decides for a new claim whether it is
 * recorded, waits or is refused. claim() checks the markers, the set-asides, the kind table and
 * the sensor reads, and records the claim by id before the mutex is released. Claims on a
 * measurement end through endUnderLock(), which undoes the counts and wakes the waiting claims to
 * check again. A set-aside can outlive its StoredClaim: keep() leaves it recorded, beginTake()
 * reserves it for one caller and takeAside() ends it, while its marker is freed by
 * releaseMarker().
 */
#include "storeduses.h"

#include "storagepaths.h"
#include "storedusesseam.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <array>

namespace {

using Kind = StoredUses::Kind;
using Outcome = StoredUses::Outcome;

constexpr Outcome B = Outcome::Beside;
constexpr Outcome W = Outcome::Waits;
constexpr Outcome X = Outcome::Refused;

// The header's table, row by row (held), column by column (asked), in the order of Kind.
constexpr std::array<std::array<Outcome, StoredUses::kKinds>, StoredUses::kKinds> kTable { {
        { B, B, B, X, X, B }, // Read
        { B, B, B, X, X, B }, // Write
        { B, B, B, X, X, B }, // SetAside
        { W, W, X, X, X, X }, // Replace
        { X, X, X, X, X, X }, // Delete
        { W, W, X, X, X, X }, // Recover
} };

// What a claim was recorded with, so that its end can undo exactly that. An empty key means the
// claim is on its marker alone; the marker is emptied when it is to outlast the claim.
struct Held
{
    QString key;
    Kind kind = Kind::Read;
    QString marker;
    quint64 part = 0;
};

struct Entry
{
    std::array<int, StoredUses::kKinds> counts {};
    // The sensors whose data are set aside, what they were, and the claim that holds them.
    QMap<quint64, QPair<StoredUses::Aside, quint64>> aside;
    // The Reads of sensors' data under way, by sensor (kEverySensor: every sensor's).
    QHash<quint64, int> sensorReads;
    // The set-asides that one caller is dropping or putting back now (beginTake).
    QSet<quint64> taking;

    // taking needs no look: beginTake() adds a sensor only while it is in aside, and
    // endUnderLock() removes it from both together.
    bool unused() const
    {
        for (int count : counts) {
            if (count > 0)
                return false;
        }
        return aside.isEmpty() && sensorReads.isEmpty();
    }

    // A Read of every sensor counts for each single one: with one Read of sensor 5 and one of
    // kEverySensor, readsOf(5) is 2 and readsOf(6) is 1.
    int readsOf(quint64 serial) const
    {
        return sensorReads.value(serial) + sensorReads.value(StoredUses::kEverySensor);
    }

    // Whether that sensor's data (any sensor's, for kEverySensor) are aside.
    bool asideOf(quint64 serial) const
    {
        return serial == StoredUses::kEverySensor ? !aside.isEmpty() : aside.contains(serial);
    }
};

// The members are read and changed under mutex. setAsides and generations stay when an entry goes,
// so a count taken earlier can still be compared after the measurement was idle. Ids start at 1
// because 0 stands for no claim in StoredClaim.
struct Registry
{
    QMutex mutex;
    QWaitCondition claimEnded;
    QHash<QString, Entry> entries;
    QHash<quint64, Held> claims;
    QSet<QString> markers;
    QHash<QString, QHash<quint64, quint64>> setAsides;
    QHash<QString, quint64> generations;
    quint64 nextId = 1;
    std::function<void()> afterClaim;
    int waiting = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// Different spellings of a folder must meet in one entry: "a//b/" and "a/b" both become "a/b".
QString cleanKey(const QString& key)
{
    return key.isEmpty() ? key : QDir::cleanPath(key);
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString heldReason(Kind held)
{
    switch (held) {
    case Kind::Read:
        return QStringLiteral("the measurement is in use (a plot, processing, export or sync reads it)");
    case Kind::Write:
        return QStringLiteral("the measurement is in use (a download, processing, save or rename writes into it)");
    case Kind::SetAside:
        return QStringLiteral("a download into the measurement runs");
    case Kind::Replace:
        return QStringLiteral("a sync replaces the measurement's files");
    case Kind::Delete:
        return QStringLiteral("the measurement is being deleted");
    case Kind::Recover:
        return QStringLiteral("an interrupted download or sync of the measurement is being recovered");
    }
    return QString();
}

// claim() puts this before a reason and refusedAsWait() looks for it, so no text of heldReason()
// may begin with it.
QString waitPrefix()
{
    return QStringLiteral("it waits: ");
}

// The caller holds the mutex. An id that is no longer recorded is ignored, so a StoredClaim may
// end after takeAside() or forgetRunning() already ended its claim.
void endUnderLock(Registry& r, quint64 id)
{
    const auto it = r.claims.find(id);
    if (it == r.claims.end())
        return;
    const Held held = *it;
    r.claims.erase(it);
    if (!held.marker.isEmpty())
        r.markers.remove(held.marker);
    if (!held.key.isEmpty()) {
        const auto entry = r.entries.find(held.key);
        if (entry != r.entries.end()) {
            --entry->counts[int(held.kind)];
            if (held.kind == Kind::SetAside) {
                entry->aside.remove(held.part);
                entry->taking.remove(held.part);
            }
            if (held.kind == Kind::Read && held.part != 0 && --entry->sensorReads[held.part] <= 0)
                entry->sensorReads.remove(held.part);
            if (entry->unused())
                r.entries.erase(entry);
        }
    }
    r.claimEnded.wakeAll();
}

}

StoredUses::Outcome StoredUses::outcome(Kind held, Kind asked)
{
    return kTable[size_t(held)][size_t(asked)];
}

QString StoredUses::nameOf(Kind kind)
{
    static const char* const names[kKinds] = { "read", "write", "set-aside", "replace", "delete", "recover" };
    return QString::fromLatin1(names[int(kind)]);
}

QString StoredUses::keyOf(quint64 measurementId)
{
    return cleanKey(StoragePaths::measurementFolder(measurementId));
}

StoredClaim StoredUses::claim(Kind kind, const QString& key, const QString& marker, const StoredClaim* own,
                              quint64 part, const Aside& aside)
{
    const QString k = cleanKey(key);
    const QString m = marker.isEmpty() ? marker : QDir::cleanPath(marker);
    Registry& r = registry();
    const bool mayWait = !onGuiThread() && kind != Kind::Delete;
    QMutexLocker lock(&r.mutex);
    for (;;) {
        // Looked up again in each pass: while the mutex is released in the wait, the record of own
        // may be gone or moved within the hash.
        const auto ownIt = own && own->isHeld() ? r.claims.constFind(own->m_id) : r.claims.cend();
        const Held* ownHeld = ownIt != r.claims.cend() ? &*ownIt : nullptr;
        if (!m.isEmpty() && r.markers.contains(m))
            return StoredClaim(0, k, QStringLiteral("another replacement of these files runs"));
        Outcome worst = Outcome::Beside;
        Kind against = kind;
        QString reason;
        if (!k.isEmpty()) {
            const Entry entry = r.entries.value(k);
            if (kind == Kind::SetAside && entry.aside.contains(part))
                return StoredClaim(0, k, QStringLiteral("the sensor's data are set aside already"));
            // What would be written from or into them is a download half done, and goes with its end.
            if (kind == Kind::Write && part != 0 && entry.asideOf(part))
                return StoredClaim(0, k, QStringLiteral("a download of the sensor's data runs"));
            // The strictest outcome wins, which relies on Outcome being ordered Beside, Waits,
            // Refused. The asker's own claim is taken off its kind's count: for a Replace with its
            // own Read, a Read count of 1 becomes 0 and does not matter, while a count of 2 leaves
            // 1 and refuses it.
            for (int h = 0; h < kKinds; ++h) {
                int count = entry.counts[size_t(h)];
                if (ownHeld && ownHeld->key == k && int(ownHeld->kind) == h)
                    --count;
                const Outcome o = outcome(Kind(h), kind);
                if (count > 0 && int(o) > int(worst)) {
                    worst = o;
                    against = Kind(h);
                }
            }
            // The table lets a SetAside run beside a Read; only a Read of the same sensor's data
            // makes it wait. If the table already refuses the claim, this check could add nothing.
            if (kind == Kind::SetAside && worst == Outcome::Beside) {
                int reads = entry.readsOf(part);
                if (ownHeld && ownHeld->key == k && ownHeld->kind == Kind::Read
                    && (ownHeld->part == part || ownHeld->part == kEverySensor))
                    --reads;
                if (reads > 0) {
                    worst = Outcome::Waits;
                    reason = QStringLiteral("a plot, processing or export of the measurement reads the sensor's data");
                }
            }
        }
        if (worst == Outcome::Refused)
            return StoredClaim(0, k, heldReason(against));
        if (worst == Outcome::Beside)
            break;
        if (reason.isEmpty())
            reason = heldReason(against);
        if (!mayWait)
            return StoredClaim(0, k, waitPrefix() + reason);
        ++r.waiting;
        // Releases the mutex while asleep and holds it again on return. The end of a claim on
        // another measurement wakes this too, hence the loop.
        r.claimEnded.wait(&r.mutex);
        --r.waiting;
    }
    const quint64 id = r.nextId++;
    r.claims.insert(id, Held { k, kind, m, part });
    if (!m.isEmpty())
        r.markers.insert(m);
    if (!k.isEmpty()) {
        Entry& entry = r.entries[k];
        ++entry.counts[size_t(kind)];
        if (kind == Kind::Read && part != 0)
            ++entry.sensorReads[part];
        if (kind == Kind::SetAside) {
            entry.aside.insert(part, qMakePair(aside, id));
            ++r.setAsides[k][part];
        }
    }
    // The hook is copied under the lock and run after it, since a hook that asked the registry
    // anything would block on the mutex, which is not recursive.
    const std::function<void()> afterClaim = kind == Kind::Replace ? r.afterClaim : nullptr;
    lock.unlock();
    if (afterClaim)
        afterClaim();
    return StoredClaim(id, k, QString());
}

bool StoredUses::refusedAsWait(const QString& refusal)
{
    return refusal.startsWith(waitPrefix());
}

void StoredUses::end(quint64 id, bool keepMarker)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.claims.find(id);
    // With the marker emptied in the record, the end below leaves it claimed in r.markers until
    // releaseMarker().
    if (keepMarker && it != r.claims.end())
        it->marker.clear();
    endUnderLock(r, id);
}

void StoredUses::keep(quint64 id)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // The set-aside stays (until takeAside) and its marker with it (until releaseMarker).
    const auto it = r.claims.find(id);
    if (it == r.claims.end())
        return;
    it->marker.clear();
    // A set-aside of no measurement is its marker alone.
    if (it->key.isEmpty())
        r.claims.erase(it);
}

// Such a marker has no record in claims, so no end of a claim frees it; a caller that got true has
// to call releaseMarker().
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
    r.claimEnded.wakeAll();
}

bool StoredUses::markerRunning(const QString& marker)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.markers.contains(QDir::cleanPath(marker));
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

// The mark stays until the set-aside's claim ends, so a caller that got true has to go on to
// takeAside(); until then each further beginTake() for the sensor fails.
bool StoredUses::beginTake(const QString& key, quint64 serial)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.entries.find(cleanKey(key));
    if (it == r.entries.end() || !it->aside.contains(serial) || it->taking.contains(serial))
        return false;
    it->taking.insert(serial);
    return true;
}

bool StoredUses::takeAside(const QString& key, quint64 serial, Aside* aside)
{
    const QString k = cleanKey(key);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.entries.find(k);
    if (it == r.entries.end() || !it->aside.contains(serial))
        return false;
    const auto taken = it->aside.value(serial);
    if (aside)
        *aside = taken.first;
    // Ends the claim by the id stored with the set-aside, as its StoredClaim may be long gone. The
    // pair was copied before, since the entry may be erased here.
    endUnderLock(r, taken.second);
    return true;
}

quint64 StoredUses::generation(const QString& key)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.generations.value(cleanKey(key));
}

void StoredUses::moveOn(const QString& key)
{
    if (key.isEmpty())
        return;
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    ++r.generations[cleanKey(key)];
}

// A sensor that was never set aside is missing from the result rather than listed with 0.
QHash<quint64, quint64> StoredUses::setAsideCounts(const QString& key)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.setAsides.value(cleanKey(key));
}

bool StoredUses::sensorRead(const QString& key, quint64 serial)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.entries.value(cleanKey(key)).readsOf(serial) > 0;
}

int StoredUses::held(const QString& key, Kind kind)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.entries.value(cleanKey(key)).counts[size_t(kind)];
}

void StoredUsesSeam::setAfterClaim(std::function<void()> hook)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.afterClaim = std::move(hook);
}

// Markers go first as a whole, since those of claimMarker() and of kept set-asides have no record
// that would free them.
void StoredUsesSeam::forgetRunning()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.markers.clear();
    // The ids are collected first because endUnderLock() erases from the hash being walked.
    QList<quint64> running;
    for (auto it = r.claims.cbegin(); it != r.claims.cend(); ++it) {
        if (it->kind != Kind::Read && it->kind != Kind::Write)
            running << it.key();
    }
    for (quint64 id : qAsConst(running))
        endUnderLock(r, id);
    r.claimEnded.wakeAll();
}

int StoredUsesSeam::waitingHolds()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.waiting;
}
