#pragma once
// A SOLKA measurement (64 samples a second) written through the storage classes, with the tracks
// that the SOLKA processing leaves on a sensor: scalar and vector tracks of given samples, saved
// with their track lists and the measurement record. Header-only; link the storage library.
#include "helper.h"
#include "measurement.h"
#include "track.h"
#include "tracklist.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QVector>

#include <memory>

struct SolkaMeasurement
{
    static constexpr int kSolkaType = 1;
    static constexpr int kRate = 64;

    SolkaMeasurement(quint64 id, const QDateTime& start, const QDateTime& stop)
        : measurement(new Measurement(nullptr, id))
    {
        measurement->setMeasurementType(kSolkaType);
        measurement->setStartTime(start);
        measurement->setStopTime(stop);
    }

    // The sample number of a moment: whole seconds from the start times the rate.
    quint32 sampleAt(const QDateTime& time) const
    {
        return quint32(measurement->getStartTime().secsTo(time) * kRate);
    }

    // The sensor's track of that id (added when missing; ids without a catalogue entry are scalar).
    Track* track(quint64 serial, quint16 trackId)
    {
        measurement->addDevice(serial);
        TrackList* list = measurement->getDeviceTrackList(serial);
        if (!list)
            return nullptr;
        Track* existing = list->hasTrack(trackId) ? list->getTrack(trackId) : nullptr;
        return existing ? existing : list->AddTrack(trackId, 1, 4, 0);
    }

    bool addScalars(quint64 serial, quint16 trackId, const QVector<quint32>& numbers, const QVector<double>& values)
    {
        Track* t = track(serial, trackId);
        if (!t || numbers.size() != values.size())
            return false;
        t->addScalarSamples(numbers.constData(), values.constData(), numbers.size());
        return true;
    }

    bool addScalars(quint64 serial, quint16 trackId, const QMap<quint32, double>& samples)
    {
        return addScalars(serial, trackId, samples.keys().toVector(), samples.values().toVector());
    }

    // Hourly values as the processing writes them: hour h (from 1) at sample number h.
    bool addHours(quint64 serial, quint16 trackId, const QList<double>& values)
    {
        QMap<quint32, double> samples;
        for (int i = 0; i < values.size(); ++i)
            samples.insert(quint32(i + 1), values.at(i));
        return addScalars(serial, trackId, samples);
    }

    bool addVectors(quint64 serial, quint16 trackId, const QMap<quint32, QList<double>>& samples)
    {
        Track* t = track(serial, trackId);
        if (!t)
            return false;
        for (auto it = samples.constBegin(); it != samples.constEnd(); ++it)
            t->addVectorSample(it.key(), it.value());
        return true;
    }

    // Every track with its chunks, the track lists and the record; the chunks are let go.
    bool save()
    {
        for (quint64 serial : measurement->getTrackListSerials()) {
            for (Track* t : measurement->getDeviceTrackList(serial)->getTracks()) {
                if (!t->saveAndReleaseAll())
                    return false;
            }
            measurement->saveDeviceTrackList(serial);
            measurement->setDeviceUploaded(serial);
        }
        return measurement->saveToDiskImmediate();
    }

    std::unique_ptr<Measurement> measurement;
};
