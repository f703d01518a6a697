#pragma once
// Writes a zip archive with the given entry names and contents, names taken as they stand (also
// "../x" or absolute ones), for the tests of archive unpacking and of updates. Needs QuaZip
// (storage and above).
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

// Entries named in `executables` carry the Unix mode 0755 in their attributes, as a build's
// programs do; the others the zip's default.
inline bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries,
                     const QStringList& executables = QStringList())
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& entry : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(entry.first);
        if (executables.contains(entry.first))
            info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                | QFileDevice::ExeOther);
        if (!file.open(QIODevice::WriteOnly, info))
            return false;
        file.write(entry.second);
        file.close();
    }
    zip.close();
    return zip.getZipError() == 0;
}

// Breaks the archive's directory record of entry `index` (its signature), as a damaged copy would
// have it; the entries before it stay readable. False when there is no such record.
inline bool damageZipDirectory(const QString& path, int index)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    int at = -1;
    for (int i = 0; i <= index; ++i) {
        at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at + 1);
        if (at < 0)
            return false;
    }
    bytes[at + 3] = '\x7f';
    return file.seek(0) && file.write(bytes) == bytes.size();
}
