#pragma once
// Reading export files back in tests: golden files written by hand with LF line ends (turned into
// the CRLF the exporters write) and placeholders for what the build fills in, and the files an
// export left below a folder.
#include "helper.h"

#include <QByteArray>
#include <QDir>
#include <QLoggingCategory>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <ctime>

namespace ExportFiles {

// Date-times in UTC, as the golden files hold them, and the storage classes' debug output off.
inline void prepareProcess()
{
    qputenv("TZ", "UTC");
    tzset();
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));
}

// The placeholders of the golden files: what this build fills in.
inline QMap<QByteArray, QByteArray> buildFill()
{
    const Helper& helper = Helper::instance();
    return { { "@PROGRAM@", helper.nameHostSoftware().toUtf8() },
             { "@REV@", helper.revisionHostSoftware().left(7).toUtf8() },
             { "@BUILD@", helper.buildDateHostSoftware().toUtf8() } };
}

inline QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing: ") + path.toUtf8() + '>';
}

// tests/<folder>/data/<name> with every "\n" made "\r\n" and each placeholder replaced.
inline QByteArray golden(const QString& relativePath, const QMap<QByteArray, QByteArray>& fill)
{
    QByteArray text = read(QStringLiteral(VARNEL_SOURCE_DIR "/tests/") + relativePath);
    text.replace("\n", "\r\n");
    for (auto it = fill.cbegin(); it != fill.cend(); ++it)
        text.replace(it.key(), it.value());
    return text;
}

// Every file below the folder, as paths relative to it, sorted.
inline QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The data rows of a file: the lines after the line that starts with `columnsStart`, CRLF removed.
inline QList<QByteArray> rowsAfter(const QByteArray& text, const QByteArray& columnsStart)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    int i = 0;
    while (i < lines.size() && !lines.at(i).startsWith(columnsStart))
        ++i;
    QList<QByteArray> rows;
    for (++i; i < lines.size(); ++i)
        rows.append(lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i));
    return rows;
}

} // namespace ExportFiles
