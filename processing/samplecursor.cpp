#include "samplecursor.h"

#include "track.h"

#include <algorithm>

SampleCursor::SampleCursor(Track* track)
    : m_track(track)
{
    if (!track)
        return;
    m_ranges = chunkRanges(track);
    // A look-up takes the chunk with the highest lowest sample number at or below n.
    std::stable_sort(m_ranges.begin(), m_ranges.end(),
                     [](const SampleRange& a, const SampleRange& b) { return a.from < b.from; });
    if (!m_ranges.isEmpty())
        m_nextFrom = m_ranges.first().from;
}

SampleCursor::~SampleCursor()
{
    leaveRange();
}

void SampleCursor::leaveRange()
{
    m_pins.releaseAll();
    m_numbers = nullptr;
    m_values = nullptr;
    m_count = 0;
    m_position = 0;
    m_dense = false;
    m_directCount = 0;
    m_directValues = nullptr;
    m_loadedHere.release();
}

void SampleCursor::enterRangeAt(unsigned int n)
{
    int next = m_range + 1;
    while (next < m_ranges.size() && m_ranges.at(next).from <= n)
        ++next;
    leaveRange();
    m_range = next - 1;
    m_nextFrom = next < m_ranges.size() ? quint64(m_ranges.at(next).from) : quint64(1) << 32;
    const SampleRange& range = m_ranges.at(m_range);
    m_loadedHere.note(m_track, range.from, range.to);
    m_pins.request(m_track, range.from, range.to);
    int spans = 0;
    m_ownNumbers.clear();
    m_ownValues.clear();
    m_track->visitScalarSamples(range.from, range.to, [this, &spans](const ChunkSamples::ScalarSpan& span) {
        if (++spans == 1) {
            m_numbers = span.numbers;
            m_values = span.values;
            m_count = size_t(span.count);
            return;
        }
        // Chunks that overlap: their samples are read one after the other into arrays of its own.
        if (spans == 2) {
            m_ownNumbers.assign(m_numbers, m_numbers + m_count);
            m_ownValues.assign(m_values, m_values + m_count);
        }
        m_ownNumbers.insert(m_ownNumbers.end(), span.numbers, span.numbers + span.count);
        m_ownValues.insert(m_ownValues.end(), span.values, span.values + span.count);
        m_numbers = m_ownNumbers.data();
        m_values = m_ownValues.data();
        m_count = m_ownNumbers.size();
    });
    // One chunk's numbers rise strictly: the span from the first to the last tells whether none is
    // missing. Chunks read one after the other need not rise at all.
    m_dense = spans == 1 && m_numbers[m_count - 1] - m_numbers[0] == m_count - 1;
    if (m_dense && m_numbers[0] < m_nextFrom) {
        m_directFrom = m_numbers[0];
        m_directCount = std::min<quint64>(m_count, m_nextFrom - m_directFrom);
        m_directValues = m_values;
    }
}

double SampleCursor::valueOutsideDirect(unsigned int n, qint64* foundAt)
{
    double value = 0.0;
    read(n, 1, 1, &value, foundAt);
    return value;
}
