#pragma once
// Reads one track at ascending sample numbers, chunk by chunk, and gives at each the value that a
// single-sample look-up backward without a distance limit gives (Track::getScalarSample(n, nullptr,
// nullptr, 0xFFFFFFFF, Backward)): the sample at n, else the one before it in the chunk that
// holds n, else 0.0. Only the chunk being read is pinned, and its arrays are read in place (the
// track takes no samples while it is read); a chunk the cursor loaded is let go again when it
// moves on. A null track reads 0.0 everywhere.
#include "chunkranges.h"
#include "trackrangerequests.h"
#include "transientchunks.h"

#include <QVector>
#include <QtGlobal>

#include <vector>

class Track;

class SampleCursor
{
public:
    explicit SampleCursor(Track* track);
    ~SampleCursor();
    SampleCursor(const SampleCursor&) = delete;
    SampleCursor& operator=(const SampleCursor&) = delete;

    // n must not be lower than at the call before. foundAt, when given, gets the sample number
    // whose value is given, or -1 when the value is the 0.0 of no sample.
    double valueAt(unsigned int n, qint64* foundAt = nullptr)
    {
        if (n >= m_nextFrom)
            enterRangeAt(n);
        if (m_count > 0) {
            while (m_position + 1 < m_count && m_numbers[m_position + 1] <= n)
                ++m_position;
            const unsigned int found = m_numbers[m_position];
            const unsigned int distance = found > n ? found - n : n - found;
            if (distance == 0xFFFFFFFFu) {
                // Further than any look-up reaches.
                if (foundAt)
                    *foundAt = -1;
                return 0.0;
            }
            if (foundAt)
                *foundAt = found;
            return m_values[m_position];
        }
        if (foundAt)
            *foundAt = -1;
        return 0.0;
    }

private:
    // Moves on to the last range that begins at or below n.
    void enterRangeAt(unsigned int n);
    // Unpins the range read so far and lets its chunk go when this cursor loaded it.
    void leaveRange();

    Track* m_track = nullptr;
    QVector<SampleRange> m_ranges;
    int m_range = -1;
    // Where the next range begins; past every sample number when there is none.
    quint64 m_nextFrom = quint64(1) << 32;
    TrackRangeRequests m_pins;
    // The chunks of the range read that were not in memory before this cursor read them.
    TransientChunks m_loadedHere;
    // The range's samples: the chunk's own arrays, or m_ownNumbers/m_ownValues where chunks overlap.
    const unsigned int* m_numbers = nullptr;
    const double* m_values = nullptr;
    size_t m_count = 0;
    size_t m_position = 0;
    std::vector<unsigned int> m_ownNumbers;
    std::vector<double> m_ownValues;
};
