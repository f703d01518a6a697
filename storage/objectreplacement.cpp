/*
 * Replaces entries in three phases: the old ones are renamed aside, the new ones come in, and the
 * aside ones are removed. A marker file is rewritten between the phases. setAsideClaimed() does
 * the first phase for both setAside() and replaceFrom(); dropAside(), restore() or moveIn() carry
 * on from there. recover() acts on the step readMarker() finds: before "replaced" the old entries
 * come back, from then on the new ones stay. Renames, removals and marker writes pass through
 * mayStep(), so a test can stop the sequence between any two of them.
 */
#include "objectreplacement.h"
#include "objectreplacementseam.h"

#include "folderentries.h"
#include "logcategories.h"
#include "storable.h"
#include "storeduses.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {

// Steps still allowed in the whole process; negative means no limit. With 2, two steps pass and
// each later one is refused until the count is set again.
QAtomicInt s_stepsLeft(-1);
QMutex s_hookMutex;
std::function<void()> s_beforeEachStep;
// Kept per thread: steps taken by a hook do not call the hook again, while steps on other threads
// still do.
thread_local bool t_inHook = false;
// A larger marker counts as unreadable and is not loaded.
constexpr qint64 kMaxMarkerSize = 64 * 1024;

// Asks the test switch for one more file step; false stops the operation where it is.
bool mayStep()
{
    std::function<void()> hook;
    if (!t_inHook) {
        // The hook is copied under the lock but runs after its release, so it can take steps or
        // set another hook without a deadlock on this mutex.
        QMutexLocker lock(&s_hookMutex);
        hook = s_beforeEachStep;
    }
    if (hook) {
        t_inHook = true;
        hook();
        t_inHook = false;
    }
    for (;;) {
        const int left = s_stepsLeft.loadAcquire();
        if (left < 0)
            return true;
        if (left == 0)
            return false;
        // Fails when another thread changed the count since it was read; the loop then reads it
        // again. So the count stops at 0 and cannot slip to -1, which would mean no limit.
        if (s_stepsLeft.testAndSetOrdered(left, left - 1))
            return true;
    }
}

// A marker's next step while it is written, before it takes the marker's place.
QString partOf(const QString& marker)
{
    return marker + QStringLiteral(".part");
}

bool present(const QString& path)
{
    // exists() follows links and is false for a link whose target is gone; such a link still
    // occupies the name.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool removeStep(const QString& path)
{
    // An entry that is already gone counts as removed and uses up no step, so a removal can be
    // repeated after an interruption.
    return !present(path) || (mayStep() && FolderEntries::remove(path));
}

bool renameStep(const QString& from, const QString& to)
{
    // QDir::rename() does not overwrite an existing target, so callers clear the target name
    // first.
    return mayStep() && QDir().rename(from, to);
}

// These words are the marker's first line on disk. Changing one makes markers that were already
// written unreadable to recovery.
const QLatin1String kSettingAside("setting-aside");
const QLatin1String kAside("aside");
const QLatin1String kReplaced("replaced");

}

// Cleaning the folder gives its different spellings, such as a trailing slash, the same marker
// path, and claims are taken on that path.
ObjectReplacement::ObjectReplacement(const QString& folder, const QStringList& names)
    : m_folder(QDir::cleanPath(folder))
    , m_names(names)
{
}

ObjectReplacement::~ObjectReplacement() = default;

void ObjectReplacement::claimUnder(const QString& storedKey, const StoredClaim* own)
{
    // Only the pointer to the caller's claim is kept, so that claim has to outlive the calls that
    // use it.
    m_storedKey = storedKey;
    m_own = own;
}

void ObjectReplacement::keepUnmarkedAsideUnless(const QString& wholeName)
{
    m_wholeName = wholeName;
}

void ObjectReplacementSeam::setStopAfterSteps(int steps)
{
    s_stepsLeft.storeRelease(steps < 0 ? -1 : steps);
}

void ObjectReplacementSeam::setBeforeEachStep(std::function<void()> hook)
{
    QMutexLocker lock(&s_hookMutex);
    s_beforeEachStep = std::move(hook);
}

QString ObjectReplacement::markerSuffix()
{
    return QStringLiteral(".replacing");
}

QString ObjectReplacement::asideSuffix()
{
    return QStringLiteral(".aside");
}

QString ObjectReplacement::sideSuffix()
{
    return QStringLiteral(".unfinished");
}

QString ObjectReplacement::pathOf(const QString& name) const
{
    return m_folder + QLatin1Char('/') + name;
}

QString ObjectReplacement::asideOf(const QString& name) const
{
    return pathOf(name) + asideSuffix();
}

bool ObjectReplacement::hasLeftovers() const
{
    // Looks at the disk alone and takes no claim, so a set-aside that is running now is reported
    // as well.
    if (!namesValid())
        return false;
    if (QFileInfo::exists(markerPath()))
        return true;
    for (const QString& name : m_names) {
        if (QFileInfo::exists(asideOf(name)) || QFileInfo::exists(pathOf(name) + sideSuffix()))
            return true;
    }
    return false;
}

QString ObjectReplacement::markerPath() const
{
    // Depends on the current first name: for a and b it is a.replacing, but once replaceFrom() has
    // narrowed the names to b it is b.replacing.
    return m_names.isEmpty() ? QString() : pathOf(m_names.first()) + markerSuffix();
}

bool ObjectReplacement::namesValid() const
{
    // An absolute folder keeps the paths independent of the current directory. Plain names matter
    // for the marker too, where "/" separates them.
    if (m_folder.isEmpty() || m_names.isEmpty() || !QDir::isAbsolutePath(m_folder))
        return false;
    for (const QString& name : m_names) {
        if (!FolderEntries::isBareName(name))
            return false;
    }
    return true;
}

// Besides returning the step, this loads m_oldNames from the marker. putBack() relies on that
// list, which is how another object of the same entries can finish the work.
ObjectReplacement::Step ObjectReplacement::readMarker()
{
    QFile file(markerPath());
    if (!present(file.fileName()))
        return Step::None;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxMarkerSize)
        return Step::Unreadable;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A whole marker such as "aside", "a/b", "a", each ended by a newline, splits into four parts,
    // the last one empty. The names must match in the same order; otherwise the marker describes
    // another set and is not acted on.
    if (lines.size() < 3 || lines.at(1) != m_names.join(QLatin1Char('/')))
        return Step::Unreadable;
    // When nothing stood there before, the third line is empty; skipping empty parts gives an
    // empty list instead of one empty name.
    m_oldNames = lines.at(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString step = lines.at(0);
    if (step == kSettingAside)
        return Step::SettingAside;
    if (step == kAside)
        return Step::Aside;
    if (step == kReplaced)
        return Step::Replaced;
    return Step::Unreadable;
}

bool ObjectReplacement::writeMarker(Step step)
{
    QString key;
    switch (step) {
    case Step::SettingAside:
        key = kSettingAside;
        break;
    case Step::Aside:
        key = kAside;
        break;
    case Step::Replaced:
        key = kReplaced;
        break;
    // None and Unreadable are only results of reading and have no form on disk.
    default:
        return false;
    }
    const QString marker = markerPath();
    const QString part = partOf(marker);
    // The step, the object's names and those that had an entry, each list joined by "/".
    const QByteArray bytes = (key + QLatin1Char('\n') + m_names.join(QLatin1Char('/')) + QLatin1Char('\n')
                              + m_oldNames.join(QLatin1Char('/')) + QLatin1Char('\n'))
                                     .toUtf8();
    // The folder's sync also makes the renames before it durable.
    return mayStep() && Storable::writeWholeFile(part, bytes) && Storable::renameOver(part, marker)
            && Storable::syncFolder(m_folder);
}

bool ObjectReplacement::removeMarker()
{
    return removeStep(markerPath()) && Storable::syncFolder(m_folder);
}

bool ObjectReplacement::setAside(quint64 part, const StoredUses::Aside& aside, const std::function<void()>& claimed)
{
    if (!namesValid()) {
        qCWarning(vnData).noquote() << "Not setting aside entries of no valid name in" << m_folder << m_names;
        return false;
    }
    StoredClaim claim = StoredUses::claim(StoredUses::Kind::SetAside, m_storedKey, markerPath(), m_own, part, aside);
    m_refusal = claim.refusal();
    if (!claim.isHeld()) {
        qCWarning(vnData).noquote() << "Not setting aside" << m_names << "in" << m_folder << "now:" << m_refusal;
        return false;
    }
    if (claimed)
        claimed();
    // Tells the recover() call inside setAsideClaimed() that the claim is already held.
    m_running = true;
    const bool done = setAsideClaimed();
    m_running = false;
    // Claimed from here until dropAside() or restore() (the marker) and StoredUses::takeAside().
    if (done)
        claim.keepAside();
    return done;
}

bool ObjectReplacement::setAsideClaimed()
{
    // Runs under the caller's claim. Interrupted work is ended first because it uses the same
    // marker and aside names; starting over it would lose the record of which entries belong back.
    if (readMarker() != Step::None && recover() == Recovery::Failed)
        return false;
    if (recoverUnmarked() == Recovery::Failed)
        return false;
    // Aside entries without a marker left by no known layout are no copy of anything.
    for (const QString& name : qAsConst(m_names)) {
        if (!removeStep(asideOf(name)))
            return false;
    }
    // Recovery may have loaded an older list or put entries back, so the names are gathered afresh
    // from what stands there now.
    m_oldNames.clear();
    for (const QString& name : qAsConst(m_names)) {
        if (present(pathOf(name)))
            m_oldNames << name;
    }
    // The marker has to be on disk before the first rename. Otherwise a program end between two
    // renames would leave entries aside with nothing saying that they belong back.
    if (!QDir().mkpath(m_folder) || !writeMarker(Step::SettingAside))
        return false;
    for (const QString& name : qAsConst(m_oldNames)) {
        if (!renameStep(pathOf(name), asideOf(name))) {
            qCWarning(vnData).noquote() << "Cannot set aside" << pathOf(name);
            // If a went aside and b could not, a.aside is renamed back to a; b has no aside entry
            // and is left alone.
            putBack(Step::SettingAside);
            return false;
        }
    }
    // From this step on, putBack() may remove entries that had no earlier counterpart. Nothing new
    // has come in yet, so a failure here is still undone as SettingAside.
    if (!writeMarker(Step::Aside)) {
        putBack(Step::SettingAside);
        return false;
    }
    return true;
}

bool ObjectReplacement::dropAside()
{
    if (!namesValid() || readMarker() != Step::Aside)
        return false;
    // Once it failed the marker stays claimed: the next start finishes it.
    const bool dropped = writeMarker(Step::Replaced) && dropAsideEntries() && removeMarker();
    if (dropped)
        StoredUses::releaseMarker(markerPath());
    return dropped;
}

bool ObjectReplacement::restore()
{
    if (!namesValid())
        return false;
    const Step step = readMarker();
    // After "replaced" some old entries may already be gone, so there is no way back from there.
    if (step != Step::SettingAside && step != Step::Aside)
        return false;
    const bool back = putBack(step);
    if (back)
        StoredUses::releaseMarker(markerPath());
    return back;
}

bool ObjectReplacement::putBack(Step step)
{
    bool ok = true;
    for (const QString& name : qAsConst(m_names)) {
        const QString path = pathOf(name);
        const QString aside = asideOf(name);
        if (!m_oldNames.contains(name)) {
            // Nothing was there before: what stands there now is new (before the set was aside
            // whole, nothing new was written).
            if (step == Step::Aside)
                ok = removeStep(path) && ok;
        } else if (present(aside)) {
            // The new entry goes first to free the name. ok stands last so that these steps also
            // run after an earlier name failed, bringing back as much as possible.
            ok = removeStep(path) && renameStep(aside, path) && ok;
        }
    }
    // The marker stays in place, so a later recover() can try the remaining entries again.
    if (!ok) {
        qCWarning(vnData).noquote() << "The entries set aside in" << m_folder << "could not all come back:" << m_names;
        return false;
    }
    return removeMarker();
}

bool ObjectReplacement::dropAsideEntries()
{
    for (const QString& name : qAsConst(m_names)) {
        if (!removeStep(asideOf(name))) {
            qCWarning(vnData).noquote() << "Cannot remove" << asideOf(name);
            return false;
        }
    }
    return true;
}

ObjectReplacement::Outcome ObjectReplacement::replaceFrom(const QString& stagedFolder)
{
    if (!namesValid())
        return Outcome::Failed;
    const QStringList entries =
            QDir(stagedFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // An empty staged folder would leave no carried names, and with them no marker path.
    if (entries.isEmpty())
        return Outcome::ForeignName;
    for (const QString& entry : entries) {
        if (!m_names.contains(entry)) {
            qCWarning(vnData).noquote() << "Not replacing the entries" << m_names << "in" << m_folder
                                        << "by a set holding" << entry;
            return Outcome::ForeignName;
        }
    }
    // Only what the staged set carries is replaced: the object's other entries stay as they are.
    QStringList carried;
    for (const QString& name : qAsConst(m_names)) {
        if (entries.contains(name))
            carried << name;
    }
    // Must come before the claim, since the marker is named after the first name left. With names
    // a and b and only b staged, a is neither set aside nor removed. The object keeps the shorter
    // list afterwards.
    m_names = carried;
    StoredClaim claim = StoredUses::claim(StoredUses::Kind::Replace, m_storedKey, markerPath(), m_own);
    m_refusal = claim.refusal();
    if (!claim.isHeld()) {
        qCWarning(vnData).noquote() << "Not replacing the entries" << m_names << "in" << m_folder << "now:" << m_refusal;
        return Outcome::InUse;
    }
    for (const QString& name : qAsConst(m_names)) {
        // Checked under the claim, so an entry that appeared after the caller last looked is still
        // noticed.
        if (m_newOnly && present(pathOf(name))) {
            qCWarning(vnData).noquote() << "Not replacing" << pathOf(name) << "which came meanwhile";
            return Outcome::ForeignName;
        }
    }
    m_running = true;
    const Outcome outcome = moveIn(stagedFolder, entries, &claim);
    m_running = false;
    // Claims waiting for the replacement went on once the new set was whole; what a failure left
    // is recovery's.
    claim.end();
    StoredUses::releaseMarker(markerPath());
    return outcome;
}

ObjectReplacement::Outcome ObjectReplacement::moveIn(const QString& stagedFolder, const QStringList& entries,
                                                     StoredClaim* claim)
{
    if (!setAsideClaimed())
        return Outcome::Failed;
    for (const QString& entry : entries) {
        if (!renameStep(stagedFolder + QLatin1Char('/') + entry, pathOf(entry))) {
            qCWarning(vnData).noquote() << "Cannot move" << entry << "into" << m_folder;
            // New entries that already came in are removed here, not returned to the staged
            // folder.
            putBack(Step::Aside);
            return Outcome::Failed;
        }
    }
    // This write decides the outcome: recovery brings the old set back before it and keeps the new
    // one after it. On failure nothing is undone here; recover() follows whichever step the marker
    // shows.
    if (!writeMarker(Step::Replaced))
        return Outcome::Failed;
    // Objects read of the old set hold what is no longer stored.
    StoredUses::moveOn(m_storedKey);
    // The new set is whole: readers go on now, the old entries go under the marker alone.
    claim->endKeepingMarker();
    return dropAsideEntries() && removeMarker() ? Outcome::Done : Outcome::Failed;
}

void ObjectReplacement::letGo()
{
    if (namesValid())
        StoredUses::releaseMarker(markerPath());
}

ObjectReplacement::Recovery ObjectReplacement::recover()
{
    if (!namesValid())
        return Recovery::Failed;
    // What this process runs now is no interrupted work: its claim is refused.
    StoredClaim claim;
    // Within setAside() or replaceFrom() the claim is held already. Otherwise it is taken here and
    // lasts to the end of the function, covering all the steps below.
    if (!m_running) {
        claim = StoredUses::claim(StoredUses::Kind::Recover, m_storedKey, markerPath(), m_own);
        m_refusal = claim.refusal();
        // A refused claim also gives Nothing; refusal() then holds the reason.
        if (!claim.isHeld())
            return Recovery::Nothing;
    }
    // A step written but not put in place never happened: the program ended between the two.
    if (!removeStep(partOf(markerPath())))
        qCWarning(vnData).noquote() << "A half written replacement marker stays:" << partOf(markerPath());
    switch (readMarker()) {
    case Step::None:
        return recoverUnmarked();
    case Step::SettingAside:
    case Step::Aside:
        qCWarning(vnData).noquote() << "A replacement of" << m_names << "in" << m_folder
                                    << "did not end; the earlier entries come back";
        // putBack() needs the exact step, because only Aside lets it remove entries that had no
        // earlier counterpart.
        return putBack(readMarker()) ? Recovery::OldBack : Recovery::Failed;
    case Step::Replaced:
        return dropAsideEntries() && removeMarker() ? Recovery::NewKept : Recovery::Failed;
    case Step::Unreadable:
        break;
    }
    // Neither set is touched, and further set-asides of these entries fail while this marker is
    // there.
    qCWarning(vnData).noquote() << "Unreadable replacement marker" << markerPath();
    return Recovery::Failed;
}

void ObjectReplacement::recoverFolder(const QString& folder)
{
    const QString suffix = markerSuffix();
    const QFileInfoList markers =
            QDir(folder).entryInfoList({ QLatin1Char('*') + suffix }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& marker : markers) {
        QFile file(marker.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxMarkerSize) {
            qCWarning(vnData).noquote() << "Unreadable replacement marker" << marker.absoluteFilePath();
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        const QStringList names = lines.size() < 2 ? QStringList() : lines.at(1).split(QLatin1Char('/'));
        // For a.replacing the first name listed must be a. A marker that was copied or renamed is
        // skipped instead of being applied to other entries.
        if (names.isEmpty() || names.first() != marker.fileName().chopped(suffix.size())) {
            qCWarning(vnData).noquote() << "Replacement marker names no entries of its own:" << marker.absoluteFilePath();
            continue;
        }
        ObjectReplacement(folder, names).recover();
    }
    // A first step that never took the marker's place.
    const QString part = partOf(suffix);
    const QFileInfoList parts =
            QDir(folder).entryInfoList({ QLatin1Char('*') + part }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : parts) {
        const QString name = entry.fileName().chopped(part.size());
        // Where a marker exists, the loop above has dealt with its part file. The first name alone
        // is enough here, as the part file's path depends on nothing else.
        if (!present(folder + QLatin1Char('/') + name + suffix))
            ObjectReplacement(folder, { name }).recover();
    }
}

ObjectReplacement::Recovery ObjectReplacement::recoverUnmarked()
{
    if (m_wholeName.isEmpty() || present(markerPath()))
        return Recovery::Nothing;
    QStringList aside;
    for (const QString& name : qAsConst(m_names)) {
        if (present(asideOf(name)))
            aside << name;
    }
    if (aside.isEmpty())
        return Recovery::Nothing;
    if (present(pathOf(m_wholeName)) && !present(asideOf(m_names.first()))) {
        qCWarning(vnData).noquote() << "Entries set aside in" << m_folder << "by the earlier layout go: their drop"
                                    << "was under way";
        return dropAsideEntries() ? Recovery::NewKept : Recovery::Failed;
    }
    if (present(pathOf(m_wholeName))) {
        // Perhaps whole, perhaps cut off after its first page: neither set is removed on a guess.
        qCWarning(vnData).noquote() << "Entries set aside in" << m_folder << "by the earlier layout come back;"
                                    << "the new ones stay beside them as" << sideSuffix();
        // Every standing entry moves, also one without an aside counterpart. Otherwise the loop
        // below would remove the new entries whose names the old ones take back.
        if (!moveToSide(m_names))
            return Recovery::Failed;
    }
    qCWarning(vnData).noquote() << "Entries set aside in" << m_folder << "by the earlier layout come back:" << aside;
    for (const QString& name : qAsConst(aside)) {
        if (!removeStep(pathOf(name)) || !renameStep(asideOf(name), pathOf(name))) {
            qCWarning(vnData).noquote() << "Cannot put back" << asideOf(name);
            return Recovery::Failed;
        }
    }
    // No marker is written on this path, so the renames need a sync of their own.
    return Storable::syncFolder(m_folder) ? Recovery::OldBack : Recovery::Failed;
}

bool ObjectReplacement::moveToSide(const QStringList& names)
{
    for (const QString& name : names) {
        if (!present(pathOf(name)))
            continue;
        QString side = pathOf(name) + sideSuffix();
        // Earlier side entries are kept: a.unfinished is tried first, then a.unfinished2,
        // a.unfinished3 and so on.
        for (int n = 2; present(side); ++n)
            side = pathOf(name) + sideSuffix() + QString::number(n);
        if (!renameStep(pathOf(name), side)) {
            qCWarning(vnData).noquote() << "Cannot move" << pathOf(name) << "aside to" << side;
            return false;
        }
    }
    return true;
}
