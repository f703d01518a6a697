#pragma once
// Fetches the newest firmware with a firmware updater and waits for the end: true when the image is
// in place, as the screens learn it from firmwareFetched().
#include "firmwareupdater.h"

#include <QSignalSpy>

inline bool fetchLatestFirmware(FirmwareUpdater& updater)
{
    QSignalSpy fetched(&updater, &FirmwareUpdater::firmwareFetched);
    const bool started = updater.downloadLatestFirmware();
    if (fetched.isEmpty() && (!started || !fetched.wait(60000)))
        return false;
    return fetched.first().at(0).toBool();
}
