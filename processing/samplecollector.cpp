/*
 * Turns kernel doubles into sample numbers and writes the ordered map out as one ascending block.
 */
#include "samplecollector.h"

#include "track.h"

#include <QVector>

#include <cmath>
#include <limits>

namespace {
constexpr quint32 kLastSampleNumber = std::numeric_limits<quint32>::max();
constexpr double kPulseHeight = 10.0;
}

bool SampleCollector::toSampleNumber(double value, quint32* sampleNumber)
{
    const double whole = std::trunc(value);
    // Checked before the cast, which is undefined for a double outside quint32's range.
    if (!std::isfinite(whole) || whole < 0.0 || whole > double(kLastSampleNumber))
        return false;
    *sampleNumber = quint32(whole);
    return true;
}

void SampleCollector::pulse(quint32 s)
{
    // Later pulses overwrite earlier ones: after pulses at 5 and 6, sample 5 holds the second
    // pulse's leading 0.0.
    if (s > 0)
        set(s - 1, 0.0);
    set(s, kPulseHeight);
    if (s < kLastSampleNumber)
        set(s + 1, 0.0);
}

void SampleCollector::writeTo(Track* track) const
{
    QVector<quint32> numbers;
    QVector<double> values;
    numbers.reserve(int(m_samples.size()));
    values.reserve(int(m_samples.size()));
    for (const auto& [n, v] : m_samples) {
        numbers << n;
        values << v;
    }
    if (!numbers.isEmpty())
        track->addScalarSamples(numbers.constData(), values.constData(), numbers.size());
}
