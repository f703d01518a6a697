#pragma once
// The oracle of a download: whether a track list holds exactly the samples of the simulated sensor's
// CSV of that recording (same tracks, sample numbers and values, none missing, none twice).
// Header-only: only tests that link the storage layer include it.
#include "track.h"
#include "trackchunk.h"
#include "tracklist.h"
#include "tracksamples.h"

#include <QFile>
#include <QMap>

using CsvSamples = QMap<quint16, QMap<uint, QList<double>>>;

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
            const double scale = track->getSampleType() == 1 ? components.value(c - 2).scale : track->getScale();
            values.append(double(fields.at(c).toLongLong()) * scale);
        }
        expected[id].insert(fields.at(0).toUInt(), values);
    }
    return expected;
}

// Samples a track holds over all its chunks, a sample held twice counted twice.
inline int storedSampleCount(Track* track)
{
    int count = 0;
    for (TrackChunk* chunk : track->getTrackChunks())
        count += track->getSampleType() == 1 ? chunk->getVectorSamplePairs(0, 0xFFFFFFFFu).first.size()
                                             : chunk->getScalarSamplePairs(0, 0xFFFFFFFFu).first.size();
    return count;
}

inline bool matchesCsv(TrackList& list, const QString& csv, int tracks, QString* error)
{
    const CsvSamples expected = expectedFromCsv(csv, list, error);
    if (!error->isEmpty())
        return false;
    if (expected.size() != tracks || list.getNumberOfTracks() != tracks) {
        *error = QStringLiteral("%1 tracks in the CSV, %2 stored").arg(expected.size()).arg(list.getNumberOfTracks());
        return false;
    }
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        Track* track = list.getTrack(it.key());
        const QMap<uint, QList<double>> got = trackSamples(track);
        const int stored = storedSampleCount(track);
        if (got != it.value() || stored != it.value().size()) {
            *error = QStringLiteral("track %1 differs: %2 samples (%3 stored), %4 expected")
                         .arg(it.key())
                         .arg(got.size())
                         .arg(stored)
                         .arg(it.value().size());
            return false;
        }
    }
    return true;
}
