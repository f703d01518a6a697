#include "plotlinebuilder.h"

#include "track.h"
#include "trackchunk.h"
#include "trackrangerequests.h"

PlotLineBuilder::PlotLineBuilder(const Axis& axis, const Gaps& gaps, quint32 downsamplingFactor)
    : m_axis(axis)
    , m_gaps(gaps)
    , m_step(downsamplingFactor == 0 ? 1 : downsamplingFactor)
{
    if (m_axis.samplingRate == 0)
        m_axis.samplingRate = 1;
}

double PlotLineBuilder::xOf(uint sampleNumber) const
{
    if (!m_axis.time)
        return double(sampleNumber);
    return double(qint64(quint64(sampleNumber) * 1000u / m_axis.samplingRate) + m_axis.startMs);
}

QVector<QPointF> PlotLineBuilder::points(const QList<uint>& numbers, const QList<double>& values, uint from,
                                         uint to, const Neighbour& lead, const Neighbour& trail) const
{
    QVector<QPointF> result;
    const int count = qMin(numbers.size(), values.size());
    if (count == 0)
        return result;
    const bool marking = m_gaps.afterSeconds != 0;
    const qint64 limit = qint64(m_axis.samplingRate) * qint64(m_gaps.afterSeconds);
    QPointF leadPoint = lead.found ? QPointF(xOf(lead.sampleNumber), lead.value) : QPointF();
    QPointF trailPoint = trail.found ? QPointF(xOf(trail.sampleNumber), trail.value) : QPointF();
    const uint preceding = lead.found ? lead.sampleNumber : 0;
    const uint following = trail.found ? trail.sampleNumber : 0;

    result.reserve(int(count / qint64(m_step)) + 8);
    for (qint64 index = 0; index < count; index += m_step) {
        const int i = int(index);
        const uint n = numbers.at(i);
        const double x = xOf(n);
        if (marking) {
            const uint previous = i == 0 ? preceding : numbers.at(i - 1);
            if (qint64(n) - qint64(previous) > limit) {
                if (i == 0)
                    leadPoint = QPointF(xOf(from), m_gaps.markerValue);
                result.append(QPointF(x - 1.0, m_gaps.markerValue));
            }
        }
        result.append(QPointF(x, values.at(i)));
        if (marking) {
            const bool last = i == count - 1;
            const uint next = last ? following : numbers.at(i + 1);
            // Unsigned on purpose: the last sample of a track is always followed by a marker.
            if (qint64(quint32(next - n)) > limit) {
                if (last)
                    trailPoint = QPointF(xOf(to), m_gaps.markerValue);
                result.append(QPointF(x + 1.0, m_gaps.markerValue));
            }
        }
    }
    if (!leadPoint.isNull())
        result.prepend(leadPoint);
    if (!trailPoint.isNull())
        result.append(trailPoint);
    return result;
}

QVector<QPointF> PlotLineBuilder::read(Track* track, uint from, uint to) const
{
    if (!track || from > to)
        return {};
    const QPair<QList<uint>, QList<double>> pairs = readPairs(track, from, to);
    if (pairs.first.isEmpty())
        return {};
    const uint minSample = track->getMinSampleNumber();
    const uint maxSample = track->getMaxSampleNumber();
    const Neighbour lead = from > minSample ? sampleBefore(track, from - 1) : Neighbour();
    const Neighbour trail = to < maxSample ? sampleAfter(track, to + 1, maxSample) : Neighbour();
    return points(pairs.first, pairs.second, from, to, lead, trail);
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

QPair<QList<uint>, QList<double>> PlotLineBuilder::readPairs(Track* track, uint from, uint to)
{
    QPair<QList<uint>, QList<double>> result;
    if (!track || from > to)
        return result;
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
        const QPair<QList<uint>, QList<double>> part = track->getScalarSamplePairs(uint(start), end);
        result.first += part.first;
        result.second += part.second;
        start = quint64(end) + 1;
    }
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
