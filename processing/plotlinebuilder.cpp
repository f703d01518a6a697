#include "plotlinebuilder.h"

#include "plotcolumns.h"
#include "trackchunk.h"
#include "trackrangerequests.h"

#include <cmath>

PlotLineBuilder::PlotLineBuilder(const Axis& axis, const Gaps& gaps, const Columns& columns)
    : m_axis(axis)
    , m_gaps(gaps)
    , m_columns(columns)
{
    if (m_axis.samplingRate == 0)
        m_axis.samplingRate = 1;
    if (m_columns.samples == 0)
        m_columns.samples = 1;
}

PlotLineBuilder::PlotLineBuilder(const Axis& axis, const Gaps& gaps)
    : PlotLineBuilder(axis, gaps, Columns())
{
}

quint32 PlotLineBuilder::columnCount(uint from, uint to) const
{
    if (m_columns.count != 0)
        return m_columns.count;
    const quint64 span = quint64(to) - from + 1;
    return quint32(qMin<quint64>((span + m_columns.samples - 1) / m_columns.samples, 0xFFFFFFFFu));
}

double PlotLineBuilder::xOf(uint sampleNumber) const
{
    if (!m_axis.time)
        return double(sampleNumber);
    return double(qint64(quint64(sampleNumber) * 1000u / m_axis.samplingRate) + m_axis.startMs);
}

// Takes the samples of a range one by one in ascending order as points, with a marker before one
// after a gap and after one before a gap, into the range's columns; the markers' halves that reach
// outside the range move the lead and trail points.
class PlotLineBuilder::Walk
{
public:
    Walk(const PlotLineBuilder& builder, uint from, uint to, const Neighbour& lead, const Neighbour& trail)
        : m_builder(builder)
        , m_from(from)
        , m_to(to)
        , m_marking(builder.m_gaps.afterSeconds != 0)
        , m_limit(qint64(builder.m_axis.samplingRate) * qint64(builder.m_gaps.afterSeconds))
        , m_previous(lead.found ? lead.sampleNumber : 0)
        , m_following(trail.found ? trail.sampleNumber : 0)
        , m_leadPoint(lead.found ? QPointF(builder.xOf(lead.sampleNumber), lead.value) : QPointF())
        , m_trailPoint(trail.found ? QPointF(builder.xOf(trail.sampleNumber), trail.value) : QPointF())
        , m_columns(builder.xOf(from), builder.xOf(to), builder.columnCount(from, to))
    {
    }

    void add(uint n, double value)
    {
        if (m_open)
            close(n, false);
        const double x = m_builder.xOf(n);
        if (m_marking && qint64(n) - qint64(m_previous) > m_limit) {
            if (m_index == 0)
                m_leadPoint = QPointF(m_builder.xOf(m_from), m_builder.m_gaps.markerValue);
            m_columns.add(QPointF(x - 1.0, m_builder.m_gaps.markerValue));
        }
        m_columns.add(QPointF(x, value));
        m_open = m_marking;
        m_openNumber = n;
        m_openX = x;
        m_previous = n;
        ++m_index;
    }

    // The points, once every sample was added; none when there was no sample.
    QVector<QPointF> finish()
    {
        if (m_index == 0)
            return {};
        if (m_open)
            close(m_following, true);
        QVector<QPointF> points = m_columns.finish();
        // A neighbour that is no number is left out, as the columns leave out such samples.
        if (!m_leadPoint.isNull() && !std::isnan(m_leadPoint.y()))
            points.prepend(m_leadPoint);
        if (!m_trailPoint.isNull() && !std::isnan(m_trailPoint.y()))
            points.append(m_trailPoint);
        return points;
    }

private:
    // The marker after the last sample, now that the sample after it is known.
    void close(uint next, bool last)
    {
        m_open = false;
        // Unsigned on purpose: the last sample of a track is always followed by a marker.
        if (qint64(quint32(next - m_openNumber)) > m_limit) {
            if (last)
                m_trailPoint = QPointF(m_builder.xOf(m_to), m_builder.m_gaps.markerValue);
            m_columns.add(QPointF(m_openX + 1.0, m_builder.m_gaps.markerValue));
        }
    }

    const PlotLineBuilder& m_builder;
    const uint m_from;
    const uint m_to;
    const bool m_marking;
    const qint64 m_limit;
    // The sample before the next one added.
    uint m_previous = 0;
    const uint m_following;
    QPointF m_leadPoint;
    QPointF m_trailPoint;
    PlotColumns m_columns;
    qint64 m_index = 0;
    // The last sample still waits for the sample after it.
    bool m_open = false;
    uint m_openNumber = 0;
    double m_openX = 0.0;
};

QVector<QPointF> PlotLineBuilder::points(const QList<uint>& numbers, const QList<double>& values, uint from,
                                         uint to, const Neighbour& lead, const Neighbour& trail) const
{
    Walk walk(*this, from, to, lead, trail);
    const int count = qMin(numbers.size(), values.size());
    for (int i = 0; i < count; ++i)
        walk.add(numbers.at(i), values.at(i));
    return walk.finish();
}

QVector<QPointF> PlotLineBuilder::read(Track* track, uint from, uint to) const
{
    if (!track || from > to)
        return {};
    const uint minSample = track->getMinSampleNumber();
    const uint maxSample = track->getMaxSampleNumber();
    const Neighbour lead = from > minSample ? sampleBefore(track, from - 1) : Neighbour();
    const Neighbour trail = to < maxSample ? sampleAfter(track, to + 1, maxSample) : Neighbour();
    Walk walk(*this, from, to, lead, trail);
    visitRange(track, from, to, [&walk](const ChunkSamples::ScalarSpan& span) {
        for (int i = 0; i < span.count; ++i)
            walk.add(span.numbers[i], span.values[i]);
    });
    return walk.finish();
}

QRectF PlotLineBuilder::bounds(const QVector<QPointF>& points)
{
    if (points.isEmpty())
        return {};
    double left = points.first().x();
    double right = left;
    double low = points.first().y();
    double high = low;
    for (const QPointF& p : points) {
        left = qMin(left, p.x());
        right = qMax(right, p.x());
        low = qMin(low, p.y());
        high = qMax(high, p.y());
    }
    return QRectF(QPointF(left, low), QPointF(right, high));
}

void PlotLineBuilder::visitRange(Track* track, uint from, uint to, const Track::ScalarSpanVisitor& visit)
{
    if (!track || from > to)
        return;
    // Window ends: the last sample number of every fourth chunk that reaches into the range.
    QVector<uint> ends;
    int inWindow = 0;
    for (TrackChunk* chunk : track->getTrackChunks()) {
        const uint last = chunk->getMaxSampleNumber();
        if (last < from || chunk->getMinSampleNumber() > to)
            continue;
        if (++inWindow == Track::kMaxChunksPerRequest && last < to) {
            ends.append(last);
            inWindow = 0;
        }
    }
    ends.append(to);
    quint64 start = from;
    for (uint end : qAsConst(ends)) {
        if (start > end)
            continue;
        TrackRangeRequests requests;
        requests.request(track, uint(start), end);
        track->visitScalarSamples(uint(start), end, visit);
        start = quint64(end) + 1;
    }
}

QPair<QList<uint>, QList<double>> PlotLineBuilder::readPairs(Track* track, uint from, uint to)
{
    QPair<QList<uint>, QList<double>> result;
    visitRange(track, from, to, [&result](const ChunkSamples::ScalarSpan& span) {
        for (int i = 0; i < span.count; ++i) {
            result.first.append(span.numbers[i]);
            result.second.append(span.values[i]);
        }
    });
    return result;
}

PlotLineBuilder::Neighbour PlotLineBuilder::sampleBefore(Track* track, uint sampleNumber)
{
    Neighbour result;
    bool exact = false;
    bool inexact = false;
    uint found = 0;
    const double value = track->getScalarSample(sampleNumber, &exact, &inexact, 0xFFFFFFFFu, Track::Backward, &found);
    if ((exact || inexact) && found <= sampleNumber) {
        result.found = true;
        result.sampleNumber = found;
        result.value = value;
    }
    return result;
}

PlotLineBuilder::Neighbour PlotLineBuilder::sampleAfter(Track* track, uint sampleNumber, uint maxSampleNumber)
{
    Neighbour result;
    bool exact = false;
    bool inexact = false;
    uint found = 0;
    const double value = track->getScalarSample(sampleNumber, &exact, &inexact, 0xFFFFFFFFu, Track::Forward, &found);
    if ((exact || inexact) && found >= sampleNumber) {
        result.found = true;
        result.sampleNumber = found;
        result.value = value;
        return result;
    }
    // The single look-up searches one chunk only: a following sample in a later chunk is looked
    // for in growing windows, each loading only the chunks it overlaps.
    quint64 width = 64;
    for (quint64 start = sampleNumber; start <= maxSampleNumber; width *= 2) {
        const uint end = uint(qMin<quint64>(start + width - 1, maxSampleNumber));
        TrackRangeRequests requests;
        requests.request(track, uint(start), end);
        const QPair<QList<uint>, QList<double>> pairs = track->getScalarSamplePairs(uint(start), end);
        if (!pairs.first.isEmpty()) {
            result.found = true;
            result.sampleNumber = pairs.first.first();
            result.value = pairs.second.first();
            return result;
        }
        start = quint64(end) + 1;
    }
    return result;
}
