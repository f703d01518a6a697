/*
 * Serialises a measurement field by field into the stored byte layout. A test sets the members it
 * cares about, and bytes() writes them in one fixed order, with the version deciding which
 * optional fields appear. Lists and maps are written as a 32-bit count followed by their entries,
 * so an empty one still takes its count.
 */
#pragma once
// Hand-built stored measurement records for fixtures: every field only when the record's version
// has it (two gates are strict: label and attributes above 20140409, stop time above 20160706).
#include "bytebuilder.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QUrl>

#include <limits>

struct VideoMappingFixture
{
    // Same default as the record's id, but not tied to it: a test that changes one must change the
    // other.
    quint64 measurementId = 0x1a2b;
    QUrl url;
    qint32 offset = 0;
};

struct MeasurementRecord
{
    // The default passes every version gate in bytes(), so all optional fields are written; lower
    // it to get an older layout.
    qint64 version = 20190107;
    quint64 id = 0x1a2b;
    QMap<qint64, qint32> startAddresses;
    QMap<qint64, qint32> stopAddresses;
    QString appName = "App";
    QString setupName = "Setup";
    QString label = "Morning run";
    QString userName = "Ada";
    QDateTime startTime = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // When set, the start time is stored with this time-zone name instead of as UTC.
    QString startZone;
    QDateTime stopTime = QDateTime(QDate(2024, 1, 2), QTime(4, 4, 5), Qt::UTC);
    qint16 samplingRate = 100;
    QMap<qint64, qint32> uploadAddresses;
    // Only string values: written as variants of type QString.
    QMap<QString, QString> attributes;
    // Written in the order given.
    QList<qint64> devices;
    QList<qint64> uploadedDevices;
    QList<qint64> kitIds;
    QStringList btIdentifications;
    qint32 measurementType = 0;
    QList<VideoMappingFixture> videoMappings;
    QDateTime localChangeTime = QDateTime(QDate(2024, 1, 3), QTime(5, 6, 7), Qt::UTC);
    qint8 status = 0;

    static void dateTime(ByteBuilder& b, const QDateTime& t)
    {
        // An invalid time still takes the full width: the lowest day number, all bits set for the
        // milliseconds, and spec 0.
        if (!t.isValid()) {
            b.i64(std::numeric_limits<qint64>::min()).u32(0xFFFFFFFFu).i8(0);
            return;
        }
        // UTC times only: date, milliseconds of the day, time spec 1.
        b.i64(t.date().toJulianDay()).u32(quint32(t.time().msecsSinceStartOfDay())).i8(1);
    }

    // Largest key first, as the data-stream map layout has it.
    static void addresses(ByteBuilder& b, const QMap<qint64, qint32>& map)
    {
        b.u32(quint32(map.size()));
        // Steps back before reading, since end() holds no entry; an empty map writes only its
        // count.
        for (auto it = map.end(); it != map.begin();) {
            --it;
            b.i64(it.key()).i32(it.value());
        }
    }

    static void numbers(ByteBuilder& b, const QList<qint64>& list)
    {
        b.u32(quint32(list.size()));
        for (qint64 v : list)
            b.i64(v);
    }

    QByteArray bytes() const
    {
        ByteBuilder b;
        // The cast keeps the bits of an id above the signed range.
        b.i64(version).i64(qint64(id));
        addresses(b, startAddresses);
        addresses(b, stopAddresses);
        b.str(appName).str(setupName);
        if (version > 20140409)
            b.str(label);
        b.str(userName);
        // Time spec 3 is followed by the zone's name. The clock time goes out unconverted: the
        // default 03:04:05 becomes 11045000 milliseconds in whichever zone is named.
        if (startZone.isEmpty())
            dateTime(b, startTime);
        else
            b.i64(startTime.date().toJulianDay()).u32(quint32(startTime.time().msecsSinceStartOfDay())).i8(3)
                    .str(startZone);
        // A record of exactly 20160706 has no stop time, yet does have the Bluetooth
        // identifications further down, whose gate includes that version.
        if (version > 20160706)
            dateTime(b, stopTime);
        b.i16(samplingRate);
        addresses(b, uploadAddresses);
        if (version > 20140409) {
            b.u32(quint32(attributes.size()));
            for (auto it = attributes.end(); it != attributes.begin();) {
                --it;
                b.str(it.key()).variant(ByteBuilder::VarString).str(it.value());
            }
        }
        if (version >= 20160624)
            numbers(b, devices);
        // The gates don't rise with the field order: version 20170201 skips this list but writes
        // the kit ids after it.
        if (version >= 20170706)
            numbers(b, uploadedDevices);
        if (version >= 20170201)
            numbers(b, kitIds);
        if (version >= 20160706) {
            b.u32(quint32(btIdentifications.size()));
            for (const QString& s : btIdentifications)
                b.str(s);
        }
        if (version >= 20161104)
            b.i32(measurementType);
        if (version >= 20170826) {
            b.u32(quint32(videoMappings.size()));
            // Each mapping carries a version number of its own, which stays the same when the
            // record's version is lowered.
            for (const VideoMappingFixture& v : videoMappings)
                b.i64(20190107).i64(qint64(v.measurementId)).bytes(v.url.toEncoded()).i32(v.offset);
        }
        if (version >= 20171220)
            dateTime(b, localChangeTime);
        if (version >= 20180606)
            b.i8(status);
        return b.data();
    }

    // The id in lower-case hex without padding: 0x1a2b gives "1a2b.pwm".
    QString fileName() const { return QString::number(id, 16) + ".pwm"; }
};
