#include "processmemory.h"

#include <QByteArray>
#include <QFile>

namespace ProcessMemory {

quint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The file is small and line based; no line is read beyond a bounded length.
    while (!status.atEnd()) {
        const QByteArray line = status.readLine(256);
        if (!line.startsWith("VmRSS:"))
            continue;
        // "VmRSS:\t   12345 kB"
        const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
        bool ok = false;
        const quint64 kb = fields.value(0).toULongLong(&ok);
        return ok ? kb : 0;
    }
    return 0;
}

}
