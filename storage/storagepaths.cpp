/*
 * Builds each folder by extending the one above it and each file name by extending the shorter
 * one, so that a change of one level reaches those below it, an empty data path runs through as an
 * empty folder, and the names never depend on the data path.
 */
#include "storagepaths.h"

#include "helper.h"

QString StoragePaths::measurementFolder(quint64 measurementId)
{
    const QString data = Helper::instance().getDataPath();
    // No separator is added here, unlike in the two deeper levels, so the data path has to end in
    // one.
    return data.isEmpty() ? data : data + Helper::toHex(measurementId);
}

QString StoragePaths::sensorFolder(quint64 measurementId, quint64 serial)
{
    const QString folder = measurementFolder(measurementId);
    return folder.isEmpty() ? folder : folder + QLatin1Char('/') + Helper::toHex(serial);
}

QString StoragePaths::trackFolder(quint64 measurementId, quint64 serial, quint64 trackId)
{
    const QString folder = sensorFolder(measurementId, serial);
    return folder.isEmpty() ? folder : folder + QLatin1Char('/') + Helper::toHex(trackId);
}

QString StoragePaths::trackListName(quint64 measurementId, quint64 serial)
{
    return Helper::toHex(measurementId) + QLatin1Char('_') + Helper::toHex(serial);
}

QString StoragePaths::trackName(quint64 measurementId, quint64 serial, quint64 trackId)
{
    return trackListName(measurementId, serial) + QLatin1Char('_') + Helper::toHex(trackId);
}

QString StoragePaths::chunkName(quint64 measurementId, quint64 serial, quint64 trackId,
                                quint32 chunkNumber)
{
    return trackName(measurementId, serial, trackId) + QLatin1Char('_')
            + QString::number(chunkNumber);
}
