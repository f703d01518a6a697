#pragma once
// The files of a folder in the order the stored objects in it are read: least recently modified
// first, files of the same modification time (to the millisecond, on the local clock) by name from
// the last to the first. Each file's time is read and converted once, not at each comparison.
#include <QFileInfoList>
#include <QString>

class FolderListing
{
public:
    // Plain files (no links, no folders) of folder; empty when it cannot be read.
    static QFileInfoList filesOldestFirst(const QString& folder);
};
