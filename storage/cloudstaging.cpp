/*
 * Packs a folder tree and one extra file into a new zip: writeArchive walks the folder and hands
 * each regular file to addFile, which streams it through a fixed buffer into one deflated entry. A
 * file that fails does not stop the walk; it only turns the result false, so an archive may be
 * left holding the other files.
 */
#include "cloudstaging.h"

#include "logcategories.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

namespace {

bool addFile(QuaZip& zip, const QString& path, const QString& entryName)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(vnCloud).noquote() << "Cannot read file for the archive: " + path << in.errorString();
        return false;
    }
    QuaZipFile out(&zip);
    // The fastest deflate: a measurement of many megabytes is packed at about the speed it is sent.
    if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName, path), nullptr, 0, Z_DEFLATED, Z_BEST_SPEED)) {
        qCWarning(vnCloud).noquote() << "Cannot add archive entry: " + entryName << out.getZipError();
        return false;
    }
    char buffer[64 * 1024];
    qint64 n = 0;
    bool ok = true;
    while ((n = in.read(buffer, sizeof buffer)) > 0) {
        if (out.write(buffer, n) != n) {
            ok = false;
            break;
        }
    }
    // The loop ends with n at 0 at the end of the file but at -1 on a read error, so an entry cut
    // short counts as failed.
    ok = ok && n == 0;
    out.close();
    // Closing writes out the last compressed bytes and can fail itself, so the error is asked for
    // afterwards.
    ok = ok && out.getZipError() == 0;
    if (!ok)
        qCWarning(vnCloud).noquote() << "Failed to write archive entry: " + entryName;
    return ok;
}

} // namespace

namespace CloudStaging {

bool writeArchive(const QString& zipPath, const QString& sourceDir, const QString& entryPrefix,
                  const QString& sourceFile)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdCreate)) {
        qCWarning(vnCloud).noquote() << "Cannot create archive: " + zipPath << zip.getZipError();
        return false;
    }
    bool ok = true;
    // Taken after the open has created the archive, as canonicalFilePath() is empty for a file
    // that does not exist.
    const QString zipCanonical = QFileInfo(zipPath).canonicalFilePath();
    const QFileInfo dirInfo(sourceDir);
    if (dirInfo.isDir() && !dirInfo.isSymLink()) {
        const QString root = dirInfo.absoluteFilePath();
        QDirIterator it(root, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isSymLink() || info.canonicalFilePath() == zipCanonical)
                continue;
            const QString relative = QDir(root).relativeFilePath(path);
            // addFile stands left of && so that it still runs after an earlier failure. With
            // prefix "a", b/c.bin below the root becomes a/b/c.bin.
            ok = addFile(zip, path, entryPrefix + QLatin1Char('/') + relative) && ok;
        }
    }
    const QFileInfo fileInfo(sourceFile);
    if (fileInfo.isFile() && !fileInfo.isSymLink())
        ok = addFile(zip, sourceFile, fileInfo.fileName()) && ok;
    zip.close();
    if (zip.getZipError() != 0) {
        qCWarning(vnCloud).noquote() << "Failed to close archive: " + zipPath << zip.getZipError();
        return false;
    }
    return ok;
}

} // namespace CloudStaging
