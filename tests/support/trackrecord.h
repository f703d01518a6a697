/*
 * Serialises track and track-list records field by field through ByteBuilder, with the version
 * field deciding which parts are written. A list before 20170320 contains the bytes of its track
 * records; later ones leave them to files of their own, whose names fileName builds from the ids
 * in hex.
 */
#pragma once
// Hand-built stored track and track-list records for fixtures; each part only when the record's
// version has it.
#include "bytebuilder.h"

#include <QList>
#include <QMap>
#include <QStringList>

struct TrackRecordComponent
{
    qint8 width = 2;
    bool isSigned = true;
    double scale = 1.0;
    QString name;
    QString unit;
};

struct TrackRecord
{
    qint64 version = 20190107;
    qint8 sampleKind = 0;
    qint32 trackId = 272;
    double scale = 1.0;
    QString unit = "g";
    QString displayName = "Acc. X";
    QString shortName = "AccX";
    QList<TrackRecordComponent> components;
    quint64 measurementId = 0x1a;
    quint64 deviceSerial = 0xbeef;
    QStringList chunkFiles;

    QByteArray bytes() const
    {
        ByteBuilder b;
        b.i64(version).i8(sampleKind).i32(trackId).i16(0).boolean(true).i8(2).i8(0).f64(scale).str(unit)
                .str(displayName).str(shortName);
        // The parts add up with the version: 20170401 writes the components but neither the ids
        // nor the chunk files, which follow from 20170410 and 20180531.
        if (version >= 20160613) {
            b.u32(quint32(components.size()));
            // Each component carries its own fixed version, whatever the record's is.
            for (const TrackRecordComponent& c : components)
                b.i64(20190107).i8(c.width).boolean(c.isSigned).f64(c.scale).str(c.name).str(c.unit);
        }
        if (version >= 20170410)
            b.i64(qint64(measurementId)).i64(qint64(deviceSerial));
        if (version >= 20180531) {
            b.u32(quint32(chunkFiles.size()));
            for (const QString& name : chunkFiles)
                b.str(name);
        }
        return b.data();
    }

    QString fileName() const
    {
        // The defaults give 1a_beef_110.pwst, 272 being 110 in hex.
        return QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16) + "_"
                + QString::number(trackId, 16) + ".pwst";
    }
};

// A track-list record in any of its three layouts: tracks embedded (before 20170320), found by a
// folder scan (before 20180531), or named by id and file (since then).
struct TrackListRecord
{
    qint64 version = 20190107;
    quint64 deviceSerial = 0xbeef;
    quint64 measurementId = 0x1a;
    QMap<qint64, QString> trackFiles;
    QList<TrackRecord> embedded;
    QList<quint16> embeddedOrder;

    QByteArray bytes() const
    {
        ByteBuilder b;
        b.i64(version).i64(qint64(deviceSerial)).i64(qint64(measurementId));
        // Versions from 20170320 up to 20180531 match neither branch and end after the three
        // values above.
        if (version < 20170320) {
            b.u32(quint32(embedded.size()));
            // Written last to first, so tracks 0x110 and 0x111 are stored as 0x111, 0x110;
            // embeddedOrder is written separately, as given.
            for (int i = embedded.size() - 1; i >= 0; --i)
                b.u16(quint16(embedded.at(i).trackId)).raw(embedded.at(i).bytes());
            b.u32(quint32(embeddedOrder.size()));
            for (quint16 id : embeddedOrder)
                b.u16(id);
        } else if (version >= 20180531) {
            // Largest id first.
            b.u32(quint32(trackFiles.size()));
            for (auto it = trackFiles.end(); it != trackFiles.begin();) {
                // The map ascends, so the walk runs backwards; the step comes before the read
                // because end() is no entry.
                --it;
                b.i64(it.key()).str(it.value());
            }
        }
        return b.data();
    }

    QString fileName() const
    {
        return QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16) + ".pwt";
    }
};
