#pragma once
// The metadata file of one item in the cloud store: a JSON object of the strings "Id" (hexadecimal),
// "LocalChangeTime" (seconds since 1970 UTC), "Label" and "State" (decimal state byte).
#include <QByteArray>
#include <QString>

struct CloudSyncMeta
{
    // A metadata file above this size is refused unread.
    static constexpr qint64 MaxBytes = 1 << 20;

    bool parsed = false;
    quint64 id = 0;
    quint64 changeSeconds = 0;
    quint8 state = 0;

    // Anything that is not a JSON object reads as not parsed, with every value 0; members that are
    // not strings, or not numbers, read as 0.
    static CloudSyncMeta parse(const QByteArray& bytes, QString* error = nullptr);
    // The file read whole, when it opens and is at most MaxBytes long.
    static CloudSyncMeta read(const QString& path, QString* error = nullptr);
};
