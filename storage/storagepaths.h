#pragma once
// Where recorded data lies below the session's data folder: a folder per measurement, in it a
// folder per sensor and in that one per track, each named by its id in hex ("1a/beef/110"); the
// files of a sensor's track list, of a track and of a track's chunks are named by the same ids
// joined with "_". Folders are empty without a session.
#include <QString>

class StoragePaths
{
public:
    static QString measurementFolder(quint64 measurementId);
    static QString sensorFolder(quint64 measurementId, quint64 serial);
    static QString trackFolder(quint64 measurementId, quint64 serial, quint64 trackId);

    // The names of the files, without their suffix ("1a_beef", "1a_beef_110", "1a_beef_110_3").
    static QString trackListName(quint64 measurementId, quint64 serial);
    static QString trackName(quint64 measurementId, quint64 serial, quint64 trackId);
    static QString chunkName(quint64 measurementId, quint64 serial, quint64 trackId,
                             quint32 chunkNumber);
};
