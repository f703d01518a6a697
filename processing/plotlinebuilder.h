#pragma once
// Turns the samples of a track range into the points of a line series: the neighbours just outside
// the range as lead and trail points, markers at gaps, a sample-number or time axis, and of each pixel
// column of the range its first, last, lowest and highest point (PlotColumns).
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include "track.h"

class PlotLineBuilder
{
public:
    struct Axis
    {
        bool time = false; // x as milliseconds since the epoch instead of sample numbers
        qint64 startMs = 0; // the measurement's start
        quint16 samplingRate = 1;
    };
    struct Gaps
    {
        quint32 afterSeconds = 0; // 0: no markers
        double markerValue = 0.0;
    };
    // The columns the range's x span is divided into.
    struct Columns
    {
        quint32 count = 0; // 0: one column per `samples` sample numbers of the range
        quint32 samples = 1;
    };
    // A sample just outside the range; found false when there is none.
    struct Neighbour
    {
        bool found = false;
        uint sampleNumber = 0;
        double value = 0.0;
    };

    PlotLineBuilder(const Axis& axis, const Gaps& gaps, const Columns& columns);
    // A column for every sample.
    PlotLineBuilder(const Axis& axis, const Gaps& gaps);

    // The x value of a sample number.
    double xOf(uint sampleNumber) const;
    // The number of columns of the range [from, to].
    quint32 columnCount(uint from, uint to) const;
    // The points of the samples (ascending numbers) of the range [from, to], with its neighbours.
    QVector<QPointF> points(const QList<uint>& numbers, const QList<double>& values, uint from, uint to,
                            const Neighbour& lead, const Neighbour& trail) const;
    // Reads [from, to] and its neighbours from the track (the range's chunks pinned meanwhile),
    // straight from the chunks' arrays; empty when the range holds no sample.
    QVector<QPointF> read(Track* track, uint from, uint to) const;

    // The smallest rectangle that holds every point (left, top as the lowest x and y); null for none.
    static QRectF bounds(const QVector<QPointF>& points);

    // The samples of [from, to] in ascending order, a few chunks at a time, each window of chunks
    // requested while it is read: a long track never asks for more chunks than a request may pin.
    static void visitRange(Track* track, uint from, uint to, const Track::ScalarSpanVisitor& visit);
    // The same samples as (sample number, value) pairs.
    static QPair<QList<uint>, QList<double>> readPairs(Track* track, uint from, uint to);
    static Neighbour sampleBefore(Track* track, uint sampleNumber);
    static Neighbour sampleAfter(Track* track, uint sampleNumber, uint maxSampleNumber);

private:
    class Walk;

    Axis m_axis;
    Gaps m_gaps;
    Columns m_columns;
};
