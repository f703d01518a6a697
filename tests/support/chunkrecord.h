/*
 * Composes a stored chunk from plain fields that a test may set to any values, consistent or not.
 * withScalars() derives the header fields from the samples, bytes() puts header() in front of the
 * maps, and fileName() builds the matching name from the same ids. writeFile() and readFile() move
 * such bytes to and from disk.
 */
#pragma once
// Hand-built stored chunk records for fixtures: header, scalar map, vector map, key/value map and
// capacity, each part only when the record's version has it.
#include "bytebuilder.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

struct ChunkRecord
{
    // Decides which trailing parts bytes() writes; this default gets both.
    qint64 version = 20190107;
    quint64 measurementId = 0x1a;
    quint64 deviceSerial = 0xbeef;
    quint32 trackId = 272;
    quint32 chunkNumber = 0;
    quint32 minSample = 0;
    quint32 maxSample = 0;
    double minValue = 0;
    double maxValue = 0;
    quint32 numberOfSamples = 0;
    qint8 sampleKind = 0;
    QMap<quint32, double> scalars;
    QMap<quint32, QList<double>> vectors;
    quint32 capacity = 99968;

    // Header fields that follow the samples given.
    ChunkRecord& withScalars(const QMap<quint32, double>& samples)
    {
        // Needs at least one sample. {3: 1.5, 7: -2} gives 2 samples, sample range 3 to 7 and
        // value range -2 to 1.5.
        scalars = samples;
        numberOfSamples = quint32(samples.size());
        minSample = samples.firstKey();
        maxSample = samples.lastKey();
        minValue = *std::min_element(samples.begin(), samples.end());
        maxValue = *std::max_element(samples.begin(), samples.end());
        return *this;
    }

    QByteArray header() const
    {
        // 61 bytes in every version.
        return ByteBuilder()
                .i64(version).i64(qint64(measurementId)).i64(qint64(deviceSerial)).i32(qint32(trackId))
                .i32(qint32(chunkNumber)).i32(qint32(minSample)).i32(qint32(maxSample)).f64(minValue)
                .f64(maxValue).i32(qint32(numberOfSamples)).i8(sampleKind)
                .data();
    }

    QByteArray bytes() const
    {
        ByteBuilder b;
        b.raw(header());
        // Maps are stored largest key first.
        b.u32(quint32(scalars.size()));
        for (auto it = scalars.end(); it != scalars.begin();) {
            // Step back before reading, as end() has no element; an empty map leaves just its
            // count of 0.
            --it;
            b.i32(qint32(it.key())).f64(it.value());
        }
        b.u32(quint32(vectors.size()));
        for (auto it = vectors.end(); it != vectors.begin();) {
            --it;
            b.i32(qint32(it.key())).i32(it.value().size());
            for (double v : it.value())
                b.f64(v);
        }
        if (version >= 20170928)
            b.u32(0);
        // Version 20171001, for example, ends after the empty key/value map, without a capacity.
        if (version >= 20171005)
            b.i32(qint32(capacity));
        return b.data();
    }

    QString fileName() const
    {
        // Ids are in hex but the chunk number is decimal: the defaults give "1a_beef_110_0.pwtc".
        return QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16) + "_"
                + QString::number(trackId, 16) + "_" + QString::number(chunkNumber) + ".pwtc";
    }
};

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty one look the same to the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
