#pragma once
// The least a computation's result costs to keep: its sample numbers and values written as files
// of a chunk's size, each through a save-file (synced to the disk before it takes its name) and the
// folder synced after, as the store keeps every chunk it saves. A baseline for computations that
// store what they compute, beside the same arithmetic over vectors in memory.
#include <QByteArray>
#include <QDir>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

class DurableChunks
{
public:
    explicit DurableChunks(int samplesPerChunk = 99968)
        : m_samplesPerChunk(std::max(samplesPerChunk, 1))
    {
    }

    // Writes values[i] under number i (or numbers[i] when given); false when a file failed.
    bool keep(const std::vector<double>& values, const std::vector<quint32>* numbers = nullptr)
    {
        bool ok = m_dir.isValid();
        for (size_t first = 0; ok && first < values.size(); first += size_t(m_samplesPerChunk)) {
            const size_t count = std::min(values.size() - first, size_t(m_samplesPerChunk));
            QByteArray bytes;
            bytes.reserve(int(count * (sizeof(quint32) + sizeof(double))));
            for (size_t i = first; i < first + count; ++i) {
                const quint32 n = numbers ? (*numbers)[i] : quint32(i);
                bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
            }
            bytes.append(reinterpret_cast<const char*>(values.data() + first), int(count * sizeof(double)));
            QSaveFile file(m_dir.filePath(QStringLiteral("chunk_%1.bin").arg(first / size_t(m_samplesPerChunk))));
            ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        }
        return ok && syncFolder();
    }

private:
    bool syncFolder() const
    {
#ifdef Q_OS_UNIX
        const int fd = ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
        if (fd < 0)
            return false;
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
#else
        return true;
#endif
    }

    int m_samplesPerChunk = 99968;
    QTemporaryDir m_dir;
};
