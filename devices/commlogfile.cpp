/*
 * Keeps a running byte count of the open log, so that makeRoom(), called before each record is
 * written, can decide on a rotation without asking the file system; openLog() must come first, as
 * it takes the starting count from the file.
 */
#include "commlogfile.h"

#include "logcategories.h"

CommLogFile::CommLogFile(const QString& path, qint64 limit)
    : QFile(path)
    , m_limit(limit)
{
}

bool CommLogFile::openLog(bool append)
{
    if (!append)
        QFile::remove(rotationOf(fileName()));
    // Unbuffered, so a crash loses nothing already logged.
    const OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
        | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!open(mode))
        return false;
    m_size = size();
    return true;
}

// The bytes are counted before they are written. With a limit of 1000 and 900 counted, 100 more
// just fit, while 200 more rotate the file and leave a count of 200.
bool CommLogFile::makeRoom(qint64 bytes)
{
    // A record larger than the limit still goes into a file of its own.
    if (m_size > 0 && m_size + bytes > m_limit && !rotate())
        return false;
    m_size += bytes;
    return true;
}

bool CommLogFile::rotate()
{
    const QString rotation = rotationOf(fileName());
    if (!m_limitReported) {
        m_limitReported = true;
        qCWarning(vnData) << "Comm log" << fileName() << "reached its limit of" << m_limit
                          << "bytes; its older records move to" << rotation;
    }
    close();
    // QFile::rename() does not replace an existing file, so the old rotation has to go first.
    QFile::remove(rotation);
    if (!QFile::rename(fileName(), rotation))
        qCWarning(vnData) << "Could not move comm log" << fileName() << "to" << rotation;
    if (!open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qCWarning(vnData) << "Could not start comm log" << fileName() << "again:" << errorString();
        return false;
    }
    m_size = 0;
    return true;
}
