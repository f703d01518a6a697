#pragma once
// Unpacks a zip archive into one folder and nowhere else: an entry whose name is absolute or climbs
// out of the folder ("../x") is refused and nothing of it is written.
#include <QString>
#include <QStringList>

namespace ArchiveExtractor {

struct Result {
    bool opened = false;
    // The archive's list of entries broke off before its end: the entries after the break are lost.
    bool damaged = false;
    QStringList written;
    QStringList refused;
};

// Files are written whole through a temporary file and renamed; existing files are replaced. Once
// maxBytes have been unpacked in all, the entry being written and every later one are refused.
Result extractInto(const QString& zipPath, const QString& folder, qint64 maxBytes = qint64(8) << 30);

} // namespace ArchiveExtractor
