#pragma once
// The one registry of who touches each stored measurement, kept once for the whole process and
// keyed by the stored id (the measurement's folder below the session's data folder), not by the
// objects that read it: a reload may make new objects, they all see the claims of the old ones.
// Every path that reads, writes, moves or deletes a stored measurement's files takes its claim here,
// through claim(): the check and the record are one step under one lock. Every call is thread-safe.
//
// The kinds of claim, what each protects, and from where it is taken:
//   Read      the stored files stay as they are while they are read: a plot, an export, a
//             processing's inputs. Any thread. part 0 holds the measurement's record (a list, a
//             page, a sync item); a sensor's serial, or kEverySensor, reads that sensor's data or
//             every sensor's (a plot its sensor's, a processing those of the sensors it runs on,
//             an export every sensor's), for as long as the samples are read.
//   Write     files written in place into the measurement: a processing's new tracks, a queued or
//             running download. Any thread. part 0 writes beside any sensor's data; a sensor's
//             serial, or kEverySensor, writes tracks made of that sensor's data or every sensor's.
//             (A record or track-list save, a rename, goes through an object read of the files:
//             generation() refuses it once they were replaced.)
//   SetAside  one sensor's data moved aside for a new download (part = the sensor's serial), until
//             the download drops or restores them (takeAside). Taken together with the marker of its
//             files, in the same locked step. Any thread. Reads run beside it; a data load that read
//             the sensor's track list before does not install it (setAsideCounts()).
//   Replace   the measurement's files replaced by another set (a store copy, listed or known only
//             from the store: an item of the store claims its own stored id). Any thread.
//   Delete    the measurement's files erased. Any thread; a delete never waits.
//   Recover   an earlier process's interrupted replacement or set-aside finished or undone. Any
//             thread, before the measurement is used.
//
// The table: the kind held (row) and the kind asked (column) run beside each other (.), the asked
// one waits for the end of the held one (w), or is refused with a reason (x). On the GUI thread a
// claim never waits: what would wait is refused, and the reason says what it waits for.
//
//              asked:  Read  Write  SetAside  Replace  Delete  Recover
//   held Read          .     .      .         x        x       .
//   held Write         .     .      .         x        x       .
//   held SetAside      .     .      .         x        x       .
//   held Replace       w     w      x         x        x       x
//   held Delete        x     x      x         x        x       x
//   held Recover       w     w      x         x        x       x
//
// Besides the table, a claim naming a marker (the file that records a replacement's or set-aside's
// step) is refused while another claim of this process holds that marker, a SetAside of a
// sensor is refused while that sensor's data are aside already, and a SetAside of a sensor waits
// (w) for a Read of that sensor's data or of every sensor's; a Read of the record alone (part 0)
// runs beside it. A Write that names a sensor (part = its serial; kEverySensor: any sensor) is
// refused (x) while that sensor's data are aside: what is stored of them is a download half done,
// and its end would put the old set back over the new tracks or keep tracks made of part of its
// samples.
#include "storedclaim.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <functional>

// A sensor's stored data set aside for a new download, and what they were.
struct StoredAside
{
    bool hadFiles = false;
    bool wasUploaded = false;
    bool hadAddresses = false;
    quint32 startAddress = 0;
    quint32 stopAddress = 0;
};

class StoredUses
{
public:
    enum class Kind { Read, Write, SetAside, Replace, Delete, Recover };
    enum class Outcome { Beside, Waits, Refused };
    static constexpr int kKinds = 6;
    // The part of a Read of every sensor's data.
    static constexpr quint64 kEverySensor = ~quint64(0);

    using Aside = StoredAside;

    // What the table says for a claim of kind asked while one of kind held is on the measurement.
    static Outcome outcome(Kind held, Kind asked);
    static QString nameOf(Kind kind);

    // The stored id of a measurement in the running session; empty without a session.
    static QString keyOf(quint64 measurementId);

    // Checks the claim against those held on key (an empty key: the marker alone) and records it,
    // in one step; a refused claim says why (StoredClaim::refusal). own is a claim of the asker's
    // that does not count against it (a sync item's read of the measurement it replaces). For a
    // SetAside, part is the sensor and aside what its data were; it lasts beyond the returned
    // object once kept (StoredClaim::keepAside) until takeAside. For a Read, part is what it reads
    // (see Read above).
    static StoredClaim claim(Kind kind, const QString& key, const QString& marker = QString(),
                             const StoredClaim* own = nullptr, quint64 part = 0, const Aside& aside = Aside());
    // Whether a refusal says that the claim would have waited (it was asked on the GUI thread).
    static bool refusedAsWait(const QString& refusal);

    // The markers of claims this process runs: recovery leaves them alone. claimMarker claims one
    // alone (a recovery's); a kept set-aside's marker stays claimed until releaseMarker.
    static bool claimMarker(const QString& marker);
    static void releaseMarker(const QString& marker);
    static bool markerRunning(const QString& marker);

    // A kept set-aside of a sensor's data, until it is taken (dropped or put back).
    static bool isAside(const QString& key, quint64 serial);
    static bool anyAside(const QString& key);
    // Marks the sensor's set-aside as being dropped or put back by the caller, who then handles
    // its files and ends with takeAside. False when nothing of the sensor is aside or another
    // caller began taking it already: its files are handled once.
    static bool beginTake(const QString& key, quint64 serial);
    // False when nothing of the sensor is aside.
    static bool takeAside(const QString& key, quint64 serial, Aside* aside);

    // The generation of the measurement's stored files: moved on when a replacement put a new set
    // in place or a delete began. An object read at an earlier one is stale (Storable::isStale).
    static quint64 generation(const QString& key);
    static void moveOn(const QString& key);

    // How often each sensor's data of the measurement were set aside in this process: what was
    // read of a sensor before its count moved on is no longer what is stored.
    static QHash<quint64, quint64> setAsideCounts(const QString& key);

    // Whether a Read of that sensor's data, or of every sensor's, is on the measurement now.
    static bool sensorRead(const QString& key, quint64 serial);

    // How many claims of that kind are on the measurement now (for diagnostics and tests).
    static int held(const QString& key, Kind kind);

private:
    friend class StoredClaim;
    static void end(quint64 id, bool keepMarker);
    static void keep(quint64 id);
};
