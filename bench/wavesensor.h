#pragma once
// A stored measurement of one sensor for the processing benchmarks, in a storage root of its own:
// three hours at 100 Hz of the running edition's plain type, its tracks holding waves given per
// sample number.
#include "benchstorage.h"
#include "fixturemeasurement.h"

#include <QVector>

#include <cmath>
#include <functional>

struct WaveSensor
{
    WaveSensor(quint64 measurementId, quint64 serial)
        : serial(serial)
        , fixture(measurementId, 0, QDateTime(QDate(2026, 1, 5), QTime(9, 0)),
                  QDateTime(QDate(2026, 1, 5), QTime(12, 0)), 100)
    {
    }

    // The sensor's movement: 30 * sin(n / 1000).
    static double wave(quint32 n) { return 30.0 * std::sin(double(n) * 0.001); }

    // Each of the tracks holds value(n) at every `step`-th sample number below `samples`.
    bool addTracks(std::initializer_list<quint16> trackIds, int samples,
                   const std::function<double(quint32)>& value, int step = 1)
    {
        QVector<quint32> numbers;
        QVector<double> values;
        for (int i = 0; i < samples; i += step) {
            numbers << quint32(i);
            values << value(quint32(i));
        }
        bool ok = true;
        for (quint16 id : trackIds)
            ok = fixture.addScalars(serial, id, numbers, values) && ok;
        return ok;
    }

    const quint64 serial;
    BenchStorage storage { QStringLiteral("Data") };
    FixtureMeasurement fixture;
};
