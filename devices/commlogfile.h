#pragma once
// One comm-log file with a size limit: a record that would take it past the limit first moves the
// file to its rotation ("<name>.1", replacing an older one) and starts it again empty.
#include <QFile>

class CommLogFile : public QFile
{
    Q_OBJECT
public:
    CommLogFile(const QString& path, qint64 limit);

    // The file of the rotation next to `path`.
    static QString rotationOf(const QString& path) { return path + QStringLiteral(".1"); }

    // Opens unbuffered for writing: appending to what is there, or emptied (its rotation removed).
    bool openLog(bool append);
    // Makes room for a record of this many bytes; false when the file could not be started again.
    bool makeRoom(qint64 bytes);

private:
    bool rotate();

    const qint64 m_limit;
    qint64 m_size = 0;
    bool m_limitReported = false;
};
