/*
 * Unpacks a zip archive into a folder, one entry after the other in the archive's order. Before
 * anything of an entry is written, its name must lead below the folder, no symbolic link may lie
 * on the way, and the budget must cover its depth, count and cost. copyEntry() then streams the
 * content and draws the bytes really unpacked from that same budget. An entry that fails is listed
 * in the result's refused names and the walk goes on, while flags tell which kinds of failure
 * occurred.
 */
#include "archiveextractor.h"

#include "logcategories.h"
#include "storable.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// The absolute target of an entry, or "" when the name would leave the folder.
QString targetOf(const QDir& root, const QString& name)
{
    // A colon is refused anywhere in the name, as "C:x" names a drive on Windows.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')))
        return QString();
    // Cleaning resolves the ".." parts before the check: below "/out", "a/../b" gives "/out/b",
    // while "../x" gives "/x" and is refused. A name such as "a/.." that cleans to the folder
    // itself is refused too.
    const QString cleaned = QDir::cleanPath(root.absolutePath() + QLatin1Char('/') + name);
    if (cleaned == root.absolutePath() || !Storable::isInsideFolder(root.absolutePath(), cleaned))
        return QString();
    return cleaned;
}

// A symbolic link on the way below the folder would lead elsewhere.
bool passesSymLink(const QString& root, const QString& target)
{
    // Climbs from the target to the folder, which is itself not tested and may be a link.
    // Comparing lengths is enough to stop because targetOf() has made sure that target lies below
    // root.
    for (QString path = target; path.size() > root.size(); path = QFileInfo(path).absolutePath()) {
        if (QFileInfo(path).isSymLink())
            return true;
    }
    return false;
}

// With any outcome but Written, a file already at the target keeps its content.
enum class Copy { Written, DataDamaged, WriteFailed, OverBudget };

// Writes the zip's current entry to target. budget is the allowance of the whole archive: what a
// failing entry has already unpacked stays deducted.
Copy copyEntry(QuaZip& zip, const QString& target, qint64& budget)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return Copy::DataDamaged;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return Copy::WriteFailed;
    // QSaveFile writes to a temporary file and replaces the target on commit(), so each early
    // return below discards the partial data.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return Copy::WriteFailed;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = entry.read(buffer, sizeof(buffer));
        if (n < 0)
            return Copy::DataDamaged;
        if (n == 0)
            break;
        // Counts what really comes out, not the size the archive states, and does so before the
        // write. With 100000 left, a first block of 65536 leaves 34464 and a second full one gives
        // -31072, which stops the copy.
        budget -= n;
        if (budget < 0)
            return Copy::OverBudget;
        if (out.write(buffer, n) != n)
            return Copy::WriteFailed;
    }
    // The checksum is compared on closing, so the error is asked for afterwards, and before
    // commit() could put damaged data in place.
    entry.close();
    if (entry.getZipError() != UNZ_OK)
        return Copy::DataDamaged;
    // A write failing in what is still buffered shows only here: the commit would not report it.
    if (!out.flush()) {
        out.cancelWriting();
        return Copy::WriteFailed;
    }
    return out.commit() ? Copy::Written : Copy::WriteFailed;
}

// What the walk has spent of its limits.
class Budget
{
public:
    explicit Budget(const ArchiveExtractor::Limits& limits)
        : m_limits(limits)
        , m_bytes(limits.bytes)
    {
    }

    // Given out by reference so that copyEntry() draws content from the same amount that
    // chargeEntry() takes the entry costs from.
    qint64& bytes() { return m_bytes; }
    // Charges the entry and each folder on its way that is not there yet; false when that passes a
    // limit (nothing is charged then, as nothing more is written).
    bool chargeEntry(const QString& root, const QString& target, bool isFolder)
    {
        // The + 1 skips the separator: "/out/a/b.txt" below "/out" gives "a/b.txt", whose one
        // slash means depth 2.
        const QString relative = target.mid(root.size() + 1);
        if (relative.count(QLatin1Char('/')) + 1 > m_limits.depth)
            return false;
        QStringList newFolders;
        // A folder entry counts itself, a file starts at its parent. The climb may stop at the
        // first folder known or on disk, since those above it exist or were charged along with it.
        for (QString path = isFolder ? target : QFileInfo(target).absolutePath(); path.size() > root.size();
             path = QFileInfo(path).absolutePath()) {
            if (m_folders.contains(path) || QFileInfo(path).isDir())
                break;
            newFolders << path;
        }
        // "a/b/c.txt" in an empty folder counts 3, for two folders and the file; "a/b/d.txt" after
        // it counts 1. An entry for a folder already there costs nothing.
        const int count = newFolders.size() + (isFolder ? 0 : 1);
        // Widened before the multiplication, so that the product is not computed in int.
        const qint64 cost = qint64(count) * ArchiveExtractor::EntryCostBytes;
        if (m_entries + count > m_limits.entries || cost > m_bytes)
            return false;
        m_entries += count;
        m_bytes -= cost;
        for (const QString& folder : qAsConst(newFolders))
            m_folders.insert(folder);
        return true;
    }

private:
    ArchiveExtractor::Limits m_limits;
    qint64 m_bytes = 0;
    int m_entries = 0;
    // Absolute paths of folders already charged, so that none is paid for twice even if creating
    // it failed.
    QSet<QString> m_folders;
};

}

// Bounds only the bytes; the other limits keep the values of a default Limits.
ArchiveExtractor::Result ArchiveExtractor::extractInto(const QString& zipPath, const QString& folder, qint64 maxBytes)
{
    Limits limits;
    limits.bytes = maxBytes;
    return extractInto(zipPath, folder, limits);
}

ArchiveExtractor::Result ArchiveExtractor::extractInto(const QString& zipPath, const QString& folder, const Limits& limits)
{
    Budget budget(limits);
    Result result;
    QuaZip zip(zipPath);
    // An empty folder is refused because QDir would take it as the current directory.
    if (folder.isEmpty() || !zip.open(QuaZip::mdUnzip)) {
        qCWarning(vnData).noquote() << "Could not open archive " << zipPath;
        return result;
    }
    result.opened = true;
    QDir root(folder);
    // Creates the folder itself if needed. A failure is not tested here; it shows at the entries,
    // which then cannot be written.
    root.mkpath(QStringLiteral("."));
    const QString rootPath = root.absolutePath();
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        const QString target = targetOf(root, name);
        if (target.isEmpty()) {
            qCWarning(vnData).noquote() << "Archive entry refused, it would leave the folder: " << name;
            result.refused.append(name);
            continue;
        }
        if (passesSymLink(rootPath, target)) {
            qCWarning(vnData).noquote() << "Archive entry refused, a symbolic link leads out of the folder: " << name;
            result.refused.append(name);
            continue;
        }
        // Taken from the archive's name, since cleaning has removed the final "/" from target.
        const bool isFolder = name.endsWith(QLatin1Char('/'));
        // Once a limit is passed, no later entry is charged or written, even one that would fit.
        // Each is still listed as refused, but the warning is logged only once.
        if (result.exceeded || !budget.chargeEntry(rootPath, target, isFolder)) {
            if (!result.exceeded)
                qCWarning(vnData).noquote() << "Archive entry refused, the archive unpacks beyond its limits: " << name;
            result.exceeded = true;
            result.refused.append(name);
            continue;
        }
        if (isFolder) {
            if (!root.mkpath(target)) {
                result.unwritable = true;
                result.refused.append(name);
            }
            continue;
        }
        const Copy copy = copyEntry(zip, target, budget.bytes());
        if (copy == Copy::Written) {
            result.written.append(target);
            continue;
        }
        if (copy == Copy::OverBudget) {
            qCWarning(vnData).noquote() << "Archive entry refused, the archive unpacks beyond its limits: " << name;
            result.exceeded = true;
        } else if (copy == Copy::DataDamaged) {
            qCWarning(vnData).noquote() << "Archive entry damaged, it cannot be read: " << name;
            result.damaged = true;
        } else {
            qCWarning(vnData).noquote() << "Archive entry could not be written: " << name;
            result.unwritable = true;
        }
        result.refused.append(name);
    }
    // The walk ends at the last entry or where the list can be read no further.
    const int walkError = zip.getZipError();
    // Either code means that the walk simply reached the end. The error is fetched before close(),
    // which sets it anew.
    if (walkError != UNZ_OK && walkError != UNZ_END_OF_LIST_OF_FILE) {
        qCWarning(vnData).noquote() << "Archive damaged, its entries could not all be read: " << zipPath
                                    << "error" << walkError;
        result.damaged = true;
    }
    zip.close();
    return result;
}
