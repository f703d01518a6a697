#pragma once
// Replaces the files of one stored object (its named entries in one folder) by new ones so that a
// program end at any point leaves either the old set or the new one whole: the old entries are set
// aside, the new ones come in, the aside ones go, and one marker file beside them says which of
// these steps was reached, so that recover() can finish or undo it at the next start.
#include <QString>
#include <QStringList>

class Measurement;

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

    // replaceFrom() refuses while the measurement is used by more than ownHolds holders.
    void refuseWhileInUse(const Measurement* measurement, int ownHolds);

    // Puts the entries of stagedFolder in place of the object's: refused (nothing changed) when the
    // staged folder holds a name that is not one of the object's, or while the object is in use.
    // Anything but Done leaves the old entries, also when a new one could not come in.
    Outcome replaceFrom(const QString& stagedFolder);
    // The steps one by one, for new entries that are written in place: the old ones step aside
    // (false: nothing changed), then either dropAside() once the new ones are whole or restore()
    // when they failed (their entries go, the old come back).
    bool setAside();
    bool dropAside();
    bool restore();

    // Ends what a program end interrupted: the old entries come back unless the new ones were
    // already whole.
    Recovery recover();
    // recover() for every marker in folder, except those of replacements running now.
    static void recoverFolder(const QString& folder);

    // Test seam: every operation stops, as at a program end, once that many file steps (writes,
    // renames, removals) have been done in the process; a negative count lets them run.
    static void setStopAfterSteps(int steps);

    static QString markerSuffix();
    static QString asideSuffix();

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

    QString m_folder;
    QStringList m_names;
    // The names that had an entry when the set went aside (read back from the marker).
    QStringList m_oldNames;
    const Measurement* m_measurement = nullptr;
    int m_ownHolds = 0;
    bool m_running = false;
};
