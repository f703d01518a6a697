// Feeds arbitrary bytes as a zip archive to the unpacker: it must never crash, never write more
// than its byte limit, never make more names than the limit pays for and never write anything
// outside the target folder.
#include "archiveextractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 kMaxBytes = 1 << 20;

QStringList everythingBelow(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    return paths;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString zipPath = dir.path() + "/in.zip";
    const QString folder = dir.path() + "/root/Data";
    QDir(dir.path() + "/root").removeRecursively();
    QDir().mkpath(folder);
    {
        QFile file(zipPath);
        if (!file.open(QIODevice::WriteOnly))
            abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(zipPath, folder, kMaxBytes);
    qint64 written = 0;
    qint64 names = 0;
    for (const QString& path : everythingBelow(dir.path())) {
        if (path.startsWith(folder + "/"))
            ++names;
        if (path == zipPath || path == dir.path() + "/root" || path.startsWith(folder))
            continue;
        abort(); // something was written outside the folder
    }
    if (names > kMaxBytes / ArchiveExtractor::EntryCostBytes)
        abort();
    for (const QString& path : result.written) {
        if (!path.startsWith(folder + "/"))
            abort();
        written += QFileInfo(path).size();
    }
    if (written > kMaxBytes)
        abort();
    return 0;
}
