#pragma once
// Every file below a folder with its bytes, by path relative to the folder: a whole store to compare
// before and after an operation.
#include "chunkrecord.h"

#include <QDirIterator>
#include <QMap>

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
