/*
 * Checks names by their characters alone, without touching the disk, and removes entries by kind.
 */
#include "folderentries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool FolderEntries::isBareName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20
            || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

bool FolderEntries::remove(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to have
    // that link removed too.
    return (!info.exists() && !info.isSymLink()) || QFile::remove(path);
}
