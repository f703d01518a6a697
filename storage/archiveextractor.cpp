#include "archiveextractor.h"

#include "logcategories.h"
#include "storable.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// The absolute target of an entry, or "" when the name would leave the folder.
QString targetOf(const QDir& root, const QString& name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')))
        return QString();
    const QString cleaned = QDir::cleanPath(root.absolutePath() + QLatin1Char('/') + name);
    if (cleaned == root.absolutePath() || !Storable::isInsideFolder(root.absolutePath(), cleaned))
        return QString();
    return cleaned;
}

// A symbolic link on the way below the folder would lead elsewhere.
bool passesSymLink(const QString& root, const QString& target)
{
    for (QString path = target; path.size() > root.size(); path = QFileInfo(path).absolutePath()) {
        if (QFileInfo(path).isSymLink())
            return true;
    }
    return false;
}

bool copyEntry(QuaZip& zip, const QString& target, qint64& budget)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = entry.read(buffer, sizeof(buffer));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        budget -= n;
        if (budget < 0 || out.write(buffer, n) != n)
            return false;
    }
    entry.close();
    if (entry.getZipError() != UNZ_OK)
        return false;
    // A write failing in what is still buffered shows only here: the commit would not report it.
    if (!out.flush()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}

ArchiveExtractor::Result ArchiveExtractor::extractInto(const QString& zipPath, const QString& folder, qint64 maxBytes)
{
    qint64 budget = maxBytes;
    Result result;
    QuaZip zip(zipPath);
    if (folder.isEmpty() || !zip.open(QuaZip::mdUnzip)) {
        qCWarning(vnData).noquote() << "Could not open archive " << zipPath;
        return result;
    }
    result.opened = true;
    QDir root(folder);
    root.mkpath(QStringLiteral("."));
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        const QString target = targetOf(root, name);
        if (target.isEmpty()) {
            qCWarning(vnData).noquote() << "Archive entry refused, it would leave the folder: " << name;
            result.refused.append(name);
            continue;
        }
        if (passesSymLink(root.absolutePath(), target)) {
            qCWarning(vnData).noquote() << "Archive entry refused, a symbolic link leads out of the folder: " << name;
            result.refused.append(name);
            continue;
        }
        if (name.endsWith(QLatin1Char('/'))) {
            root.mkpath(target);
            continue;
        }
        if (budget > 0 && copyEntry(zip, target, budget)) {
            result.written.append(target);
        } else {
            qCWarning(vnData).noquote() << "Archive entry could not be written: " << name;
            result.refused.append(name);
        }
    }
    // The walk ends at the last entry or where the list can be read no further.
    const int walkError = zip.getZipError();
    if (walkError != UNZ_OK && walkError != UNZ_END_OF_LIST_OF_FILE) {
        qCWarning(vnData).noquote() << "Archive damaged, its entries could not all be read: " << zipPath
                                    << "error" << walkError;
        result.damaged = true;
    }
    zip.close();
    return result;
}
