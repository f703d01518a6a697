#pragma once
// Replaces the files of one stored object (its named entries in one folder) by new ones so that a
// program end at any point leaves either the old set or the new one whole: the old entries are set
// aside, the new ones come in, the aside ones go, and one marker file beside them says which of
// these steps was reached, so that recover() can finish or undo it at the next start.
#include "storeduses.h"

#include <QString>
#include <QStringList>

#include <functional>

class ObjectReplacement
{
public:
    enum class Recovery { Nothing, OldBack, NewKept, Failed };
    enum class Outcome { Done, ForeignName, InUse, Failed };

    // names: the object's own entries in folder (plain names, no path); the first one also names
    // the marker.
    ObjectReplacement(const QString& folder, const QStringList& names);
    ~ObjectReplacement();
    ObjectReplacement(const ObjectReplacement&) = delete;
    ObjectReplacement& operator=(const ObjectReplacement&) = delete;

    // The stored measurement (StoredUses::keyOf) the entries belong to: replaceFrom() takes a
    // Replace claim on it, setAside() a SetAside claim, recover() a Recover claim, each together
    // with the marker, as the registry's table says. own is the caller's claim that does not count
    // against them. Without it only the marker is claimed.
    void claimUnder(const QString& storedKey, const StoredClaim* own = nullptr);
    // replaceFrom() of an object not listed here: refused (ForeignName) when one of its entries
    // stands once the claim is taken.
    void refuseOverExisting() { m_newOnly = true; }
    // True when a marker, an aside or a side entry of the object's entries is there: a replacement
    // or set-aside that recovery has to finish or undo.
    bool hasLeftovers() const;
    // Why the last replaceFrom(), setAside() or recover() was refused by the registry.
    QString refusal() const { return m_refusal; }
    // Entries set aside by the earlier layout have no marker. That layout wrote this entry early
    // (not once the new set was whole) and removed the first name's aside entry first when it
    // dropped a finished set-aside. So: without this entry the old ones come back; with it and
    // without the first aside entry the new set was whole (the aside ones go); with both, nothing
    // tells whether the new set is whole: the old ones come back and the new ones stay beside them
    // under sideSuffix(). Without a whole name, aside entries without a marker are removed.
    void keepUnmarkedAsideUnless(const QString& wholeName);

    // Puts the entries of stagedFolder in place of the object's: refused (nothing changed) when the
    // staged folder holds a name that is not one of the object's, or while the object is in use.
    // The object's entries the staged folder does not hold stay as they are. Anything but Done
    // leaves the old entries, also when a new one could not come in.
    Outcome replaceFrom(const QString& stagedFolder);
    // The steps one by one, for new entries that are written in place: the old ones step aside
    // (false: nothing changed), then either dropAside() once the new ones are whole or restore()
    // when they failed (their entries go, the old come back). From setAside() to the end of
    // dropAside() or restore() (of this object or another one of the same entries) the marker
    // counts as running: recovery leaves it alone.
    // part and aside: the sensor and what its data were, recorded with the claim. claimed runs once
    // the claim is held, before any entry moves (what writes into the entries stops there).
    bool setAside(quint64 part = 0, const StoredUses::Aside& aside = StoredUses::Aside(),
                  const std::function<void()>& claimed = {});
    bool dropAside();
    bool restore();

    // This process no longer runs the set-aside (its owner went, as at a program end): the marker
    // is no longer claimed, so that recovery (or an erase of the folder) may finish it.
    void letGo();

    // Ends what a program end interrupted: the old entries come back unless the new ones were
    // already whole. Nothing for a replacement or set-aside this process runs now.
    Recovery recover();
    // recover() for every marker in folder, except those of replacements running now.
    static void recoverFolder(const QString& folder);

    static QString markerSuffix();
    static QString asideSuffix();
    static QString sideSuffix();

private:
    enum class Step { None, SettingAside, Aside, Replaced, Unreadable };

    QString pathOf(const QString& name) const;
    QString asideOf(const QString& name) const;
    QString markerPath() const;
    Step readMarker();
    bool writeMarker(Step step);
    bool removeMarker();
    // Undoes a set-aside whose step is known; run again after a program end it goes on where it
    // stopped: an old entry not aside any more is back already, an entry of no old name is new.
    bool putBack(Step step);
    bool dropAsideEntries();
    bool namesValid() const;
    bool setAsideClaimed();
    Outcome moveIn(const QString& stagedFolder, const QStringList& entries, StoredClaim* claim);
    // The earlier layout's aside entries (no marker): Nothing when there are none.
    Recovery recoverUnmarked();
    // Moves the entries standing under those names to free side names.
    bool moveToSide(const QStringList& names);

    QString m_folder;
    QStringList m_names;
    // The names that had an entry when the set went aside (read back from the marker).
    QStringList m_oldNames;
    QString m_storedKey;
    const StoredClaim* m_own = nullptr;
    QString m_refusal;
    bool m_newOnly = false;
    QString m_wholeName;
    // This object works under its claim now: its own marker is no interrupted work.
    bool m_running = false;
};
