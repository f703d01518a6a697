#pragma once
// A large file of a repeating, not too regular byte pattern, as the transfer benchmarks send.
#include <QByteArray>
#include <QFile>
#include <QString>

inline bool writePatternFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 + (i >> 8));
    for (qint64 written = 0; written < bytes; written += block.size()) {
        const qint64 size = qMin<qint64>(block.size(), bytes - written);
        if (file.write(block.constData(), size) != size)
            return false;
    }
    return true;
}
