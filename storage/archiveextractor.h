#pragma once
// Unpacks a zip archive into one folder and nowhere else: an entry whose name is absolute or climbs
// out of the folder ("../x") is refused and nothing of it is written. Every entry and every folder
// it makes costs a fixed charge besides its bytes, and the count and depth of entries are bounded,
// so that an archive of empty files or folders cannot flood the disk with names.
#include <QString>
#include <QStringList>

namespace ArchiveExtractor {

// What each entry, and each folder made on an entry's way, costs of the byte budget.
constexpr qint64 EntryCostBytes = 4096;
constexpr int MaxEntries = 100000;
// Path segments of an entry's name ("a/b/c" has three).
constexpr int MaxDepth = 16;

struct Limits {
    qint64 bytes = qint64(8) << 30;
    // Entries and the folders made for them.
    int entries = MaxEntries;
    int depth = MaxDepth;
};

struct Result {
    bool opened = false;
    // The archive's list of entries broke off before its end (the entries after the break are
    // lost), or an entry's data cannot be read (that entry is refused).
    bool damaged = false;
    // An entry passed the byte budget, the count or the depth: it and every later one are refused.
    bool exceeded = false;
    // An entry inside the folder could not be written (a full disk, a file where a folder must go).
    bool unwritable = false;
    QStringList written;
    QStringList refused;
};

// Files are written whole through a temporary file and renamed; existing files are replaced. Once
// the limits are passed, the entry being written and every later one are refused.
Result extractInto(const QString& zipPath, const QString& folder, const Limits& limits);
Result extractInto(const QString& zipPath, const QString& folder, qint64 maxBytes = qint64(8) << 30);

} // namespace ArchiveExtractor
