#pragma once
// Who uses each stored measurement and what of it is set aside or being replaced, kept once for the
// whole process and keyed by the stored id (the measurement's folder below the session's data
// folder), not by the objects that read it: a reload may make new objects, they all see the holds,
// set-asides and replacements of the old ones. Every call is thread-safe.
#include <QString>
#include <QtGlobal>

class StoredUses
{
public:
    // A sensor's stored data set aside for a new download, and what they were.
    struct Aside
    {
        bool hadFiles = false;
        bool wasUploaded = false;
        bool hadAddresses = false;
        quint32 startAddress = 0;
        quint32 stopAddress = 0;
    };
    enum class Claim { Claimed, InUse, Busy };

    // The stored id of a measurement in the running session; empty without a session.
    static QString keyOf(quint64 measurementId);

    // A hold waits while a replacement of the measurement runs, so that nothing reads half of one.
    static void hold(const QString& key);
    static void release(const QString& key);
    static int holds(const QString& key);

    // In one step: refused (InUse) while more than ownHolds holds or a sensor's set-aside are on
    // the measurement (a negative ownHolds checks no holds), refused (Busy) while another
    // replacement of it or of the marker runs; else the replacement runs until endReplacement.
    // An empty key claims the marker alone.
    static Claim beginReplacement(const QString& key, int ownHolds, const QString& marker);
    static void endReplacement(const QString& key, const QString& marker);
    // The same checks for a set-aside of entries written anew in place (a download's): it claims
    // the marker alone, until releaseMarker; holds neither wait for it nor count against it.
    static Claim claimSetAside(const QString& key, int ownHolds, const QString& marker);

    // The markers of replacements and set-asides this process runs: recovery leaves them alone.
    static bool claimMarker(const QString& marker);
    static void releaseMarker(const QString& marker);
    static bool markerRunning(const QString& marker);

    // A download's set-aside of a sensor's data, until it is dropped or put back.
    static void putAside(const QString& key, quint64 serial, const Aside& aside);
    static bool isAside(const QString& key, quint64 serial);
    static bool anyAside(const QString& key);
    // False when nothing of the sensor is aside.
    static bool takeAside(const QString& key, quint64 serial, Aside* aside);

private:
    static Claim claimUnderLock(const QString& key, int ownHolds, const QString& marker, bool replacing);
};
