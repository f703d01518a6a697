/*
 * Parses the text's leading characters; a shorter all-digit text still counts.
 */
#include "firmwarestamp.h"

quint64 FirmwareStamp::of(const QString& firmware, bool* ok)
{
    bool read = false;
    const quint64 stamp = firmware.left(Length).toULongLong(&read, 10);
    if (ok)
        *ok = read;
    return read ? stamp : 0;
}
