#include "folderlisting.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <vector>

namespace {

// A file with what it is sorted by.
struct SortedFile
{
    qint64 localMsecs = 0;
    QString name;
    int index = 0;
};

// The file's modification time as read on the local clock, counted as if that clock were UTC: the
// order of these numbers is the order of the local times, whatever the zone's offset did.
qint64 localClockMsecs(const QFileInfo& file)
{
    QDateTime modified = file.lastModified();
    modified.setTimeSpec(Qt::UTC);
    return modified.toMSecsSinceEpoch();
}

}

QFileInfoList FolderListing::filesOldestFirst(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    std::vector<SortedFile> files;
    files.reserve(size_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i)
        files.push_back({ localClockMsecs(entries.at(i)), entries.at(i).fileName(), i });
    std::sort(files.begin(), files.end(), [](const SortedFile& a, const SortedFile& b) {
        return a.localMsecs != b.localMsecs ? a.localMsecs < b.localMsecs : a.name > b.name;
    });
    QFileInfoList sorted;
    sorted.reserve(entries.size());
    for (const SortedFile& file : files)
        sorted.append(entries.at(file.index));
    return sorted;
}
