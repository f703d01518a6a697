#pragma once
// Every sample a track holds, read through its chunks: sample number -> values (one value for a
// scalar track, the components for a vector track); and the comparison of a track list with the
// exact samples of the simulated sensor's CSV.
#include "track.h"
#include "trackchunk.h"
#include "trackcreator.h"

#include "tracklist.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QQuaternion>

#include <memory>

inline QMap<uint, QList<double>> trackSamples(Track* track)
{
    QMap<uint, QList<double>> samples;
    if (!track)
        return samples;
    for (TrackChunk* chunk : track->getTrackChunks()) {
        if (track->getSampleType() == 1) {
            const auto pairs = chunk->getVectorSamplePairs(0, 0xFFFFFFFFu);
            for (int i = 0; i < pairs.first.size(); ++i)
                samples.insert(pairs.first.at(i), pairs.second.at(i));
        } else {
            const auto pairs = chunk->getScalarSamplePairs(0, 0xFFFFFFFFu);
            for (int i = 0; i < pairs.first.size(); ++i)
                samples.insert(pairs.first.at(i), { pairs.second.at(i) });
        }
    }
    return samples;
}

// Every scalar sample of a track: sample number -> value (none for a null track).
inline QMap<quint32, double> scalarSamples(Track* track)
{
    QMap<quint32, double> samples;
    if (!track)
        return samples;
    const auto pairs = track->getScalarSamplePairs(0, 0xFFFFFFFFu);
    for (int i = 0; i < pairs.first.size(); ++i)
        samples.insert(pairs.first.at(i), pairs.second.at(i));
    return samples;
}

using CsvSamples = QMap<quint16, QMap<uint, QList<double>>>;

// The factor the host decoded a scalar track's raw values with: the range of its configuration
// index where the track type has ranges (a track read back from disk reports the catalogue's).
inline double decodingScale(const Track* track)
{
    std::unique_ptr<Track> probe(TrackCreator::create(track->getTrackId()));
    if (!probe)
        return track->getScale();
    probe->setConfigIndex(track->getConfigIndex());
    return probe->getScale();
}

// What the host keeps of a sample of the sensor's orientation quaternion tracks, sent z, y, x, w:
// the unit quaternion (single precision) as w, x, -y, -z.
inline QList<double> storedQuaternion(const QList<double>& sent)
{
    QQuaternion q { float(sent.value(3)), float(sent.value(2)), float(sent.value(1)), float(sent.value(0)) };
    q.normalize();
    return { double(q.scalar()), double(q.x()), double(-q.y()), double(-q.z()) };
}

inline bool isSensorQuaternion(quint16 id)
{
    return id == 320 || id == 321 || id == 384 || id == 385;
}

// The CSV's raw values scaled as the host's tracks scale them.
inline CsvSamples expectedFromCsv(const QString& path, TrackList& list, QString* error)
{
    CsvSamples expected;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return expected;
    }
    file.readLine();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(',');
        const quint16 id = quint16(fields.value(1).toUInt());
        Track* track = list.getTrack(id);
        if (fields.size() < 3 || !track) {
            *error = QStringLiteral("no track for CSV line of track %1").arg(id);
            return expected;
        }
        QList<double> values;
        const QVector<TrackComponentInfo> components = track->getComponents();
        for (int c = 2; c < fields.size(); ++c) {
            const double scale = track->getSampleType() == 1 ? components.value(c - 2).scale : decodingScale(track);
            values.append(double(fields.at(c).toLongLong()) * scale);
        }
        if (isSensorQuaternion(id) && values.size() == 4)
            values = storedQuaternion(values);
        expected[id].insert(fields.at(0).toUInt(), values);
    }
    return expected;
}

// Whether a track list holds exactly the samples of a CSV of the simulated sensor.
inline bool matchesCsv(TrackList& list, const QString& csv, int tracks, QString* error)
{
    const CsvSamples expected = expectedFromCsv(csv, list, error);
    if (!error->isEmpty())
        return false;
    if (expected.size() != tracks) {
        *error = QStringLiteral("%1 tracks in the CSV").arg(expected.size());
        return false;
    }
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QMap<uint, QList<double>> got = trackSamples(list.getTrack(it.key()));
        if (got != it.value()) {
            *error = QStringLiteral("track %1 differs: %2 samples, %3 expected")
                         .arg(it.key())
                         .arg(got.size())
                         .arg(it.value().size());
            return false;
        }
    }
    return true;
}
