#include "samplecursor.h"

#include "track.h"

#include <algorithm>

namespace {

constexpr unsigned int kNoDistanceLimit = 0xFFFFFFFFu;

}

SampleCursor::SampleCursor(Track* track)
    : m_track(track)
{
    if (!track)
        return;
    m_ranges = chunkRanges(track);
    // A look-up takes the chunk with the highest lowest sample number at or below n.
    std::stable_sort(m_ranges.begin(), m_ranges.end(),
                     [](const SampleRange& a, const SampleRange& b) { return a.from < b.from; });
}

void SampleCursor::enterRange(int index)
{
    m_range = index;
    m_pins.releaseAll();
    const SampleRange& range = m_ranges.at(index);
    m_pins.request(m_track, range.from, range.to);
    const QPair<QList<uint>, QList<double>> pairs = m_track->getScalarSamplePairs(range.from, range.to);
    m_numbers.assign(pairs.first.cbegin(), pairs.first.cend());
    m_values.assign(pairs.second.cbegin(), pairs.second.cend());
    m_position = 0;
}

double SampleCursor::valueAt(unsigned int n, qint64* foundAt)
{
    if (foundAt)
        *foundAt = -1;
    int next = m_range + 1;
    while (next < m_ranges.size() && m_ranges.at(next).from <= n)
        ++next;
    if (next - 1 != m_range)
        enterRange(next - 1);
    if (m_range < 0 || m_numbers.empty())
        return 0.0;
    while (m_position + 1 < m_numbers.size() && m_numbers[m_position + 1] <= n)
        ++m_position;
    const unsigned int found = m_numbers[m_position];
    const unsigned int distance = found > n ? found - n : n - found;
    if (distance >= kNoDistanceLimit)
        return 0.0;
    if (foundAt)
        *foundAt = found;
    return m_values[m_position];
}
