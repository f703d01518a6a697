#pragma once
// One sensor's stored tracks of one measurement, written byte by byte in any of the three track-list
// layouts: track 0x110 in two chunks, 0x111 in one, under <data>/<measurement>/.
#include "chunkrecord.h"
#include "trackrecord.h"

#include <QMap>
#include <QString>

struct StoredTracks
{
    QString dataPath; // ending in "/"
    quint64 measurementId = 0x1a;
    quint64 deviceSerial = 0xbeef;

    static const QMap<quint32, double>& samples110a()
    {
        static const QMap<quint32, double> s { { 0, -1.5 }, { 1, 2.25 }, { 2, 3.0 } };
        return s;
    }
    static const QMap<quint32, double>& samples110b()
    {
        static const QMap<quint32, double> s { { 100, 7.0 }, { 101, -8.5 } };
        return s;
    }
    static const QMap<quint32, double>& samples111()
    {
        static const QMap<quint32, double> s { { 5, 0.5 }, { 6, 0.75 }, { 9, -4.0 } };
        return s;
    }
    // Every sample as "track id hex/sample number" -> value.
    static QMap<QString, double> expected()
    {
        return { { "110/0", -1.5 }, { "110/1", 2.25 }, { "110/2", 3.0 }, { "110/100", 7.0 }, { "110/101", -8.5 },
                 { "111/5", 0.5 },  { "111/6", 0.75 }, { "111/9", -4.0 } };
    }

    QString measurementFolder() const { return dataPath + QString::number(measurementId, 16) + "/"; }
    QString sensorFolder() const { return measurementFolder() + QString::number(deviceSerial, 16) + "/"; }
    QString listPath() const
    {
        return measurementFolder() + QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16)
                + ".pwt";
    }
    QString trackPath(uint id) const
    {
        return sensorFolder() + QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16) + "_"
                + QString::number(id, 16) + ".pwst";
    }

    bool writeChunks() const
    {
        ChunkRecord a;
        a.withScalars(samples110a());
        ChunkRecord b;
        b.chunkNumber = 1;
        b.withScalars(samples110b());
        ChunkRecord c;
        c.trackId = 0x111;
        c.withScalars(samples111());
        for (ChunkRecord chunk : { a, b, c }) {
            chunk.measurementId = measurementId;
            chunk.deviceSerial = deviceSerial;
            const QString folder = sensorFolder() + QString::number(chunk.trackId, 16) + "/";
            if (!writeFile(folder + chunk.fileName(), chunk.bytes()))
                return false;
        }
        return true;
    }

    // The chunks, the track records and the list, in the layout of the list's version; the list
    // record is handed back in *record when asked for.
    bool write(qint64 version, TrackListRecord* record = nullptr) const
    {
        if (!writeChunks())
            return false;
        TrackRecord t110;
        TrackRecord t111;
        t111.trackId = 0x111;
        t111.displayName = "Acc. Y";
        for (TrackRecord* t : { &t110, &t111 }) {
            t->measurementId = measurementId;
            t->deviceSerial = deviceSerial;
            // Records of these ages carry neither their ids nor a chunk list.
            t->version = qMin(version, qint64(20170401));
        }
        const QString prefix = QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16) + "_";
        if (version >= 20180531) {
            t110.chunkFiles = QStringList { prefix + "110_0.pwtc", prefix + "110_1.pwtc" };
            t111.chunkFiles = QStringList { prefix + "111_0.pwtc" };
            t110.version = t111.version = version;
        }
        TrackListRecord list;
        list.version = version;
        list.measurementId = measurementId;
        list.deviceSerial = deviceSerial;
        if (version < 20170320) {
            list.embedded = { t110, t111 };
            list.embeddedOrder = { 0x111, 0x110 };
        } else {
            if (!writeFile(trackPath(0x110), t110.bytes()) || !writeFile(trackPath(0x111), t111.bytes()))
                return false;
            list.trackFiles = { { 0x110, t110.fileName() }, { 0x111, t111.fileName() } };
        }
        if (record)
            *record = list;
        return writeFile(listPath(), list.bytes());
    }
};
