#pragma once
// Removes the files of tracks that a sensor's stored track list does not name: what a processing
// cut off before it listed its new track wrote (its track record and chunks come before the list).
// Nothing reads them, and they would be synchronised with the measurement. Only files named as the
// sensor's tracks and written before this process started are removed, and only when the list
// reads whole.
#include <QString>
#include <QtGlobal>

class UnlistedTracks
{
public:
    // True once per stored id in this process: no track of this process was written into the
    // measurement before, so whatever its list does not name was left by an earlier one.
    static bool firstLook(const QString& key);
    // The number of files removed from the sensor's folder.
    static int remove(quint64 measurementId, quint64 serial);
};
