#pragma once
// Every file below a folder with its bytes, by path relative to the folder: a whole store to compare
// before and after an operation; writing such a set, and finding what an unfinished replacement left.
#include "chunkrecord.h"

#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

inline QMap<QString, QByteArray> storedFilesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(folder.size()), readFile(path));
    }
    return files;
}

// Writes each file (path relative to folder, which ends in "/" or is joined so) with its bytes.
inline bool writeFilesBelow(const QString& folder, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = folder + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// Every entry below folder (file or folder, relative to it) that only an unfinished replacement or
// set-aside leaves: aside entries, markers, half-written files, new sets kept beside old ones.
inline QStringList replacementLeftovers(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QRegularExpression pattern(QStringLiteral("\\.(aside|replacing|part|unfinished\\d*)$"));
    while (it.hasNext()) {
        const QString path = it.next();
        if (pattern.match(path).hasMatch())
            found << path.mid(folder.size());
    }
    return found;
}
