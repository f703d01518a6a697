#pragma once
// Reads one track at ascending sample numbers, chunk by chunk, and gives at each the value that a
// single-sample look-up backward without a distance limit gives (Track::getScalarSample(n, nullptr,
// nullptr, 0xFFFFFFFF, Backward)): the sample at n, else the one before it in the chunk that
// holds n, else 0.0. Only the chunk being read is pinned; a null track reads 0.0 everywhere.
#include "chunkranges.h"
#include "trackrangerequests.h"

#include <QtGlobal>

#include <vector>

class Track;

class SampleCursor
{
public:
    explicit SampleCursor(Track* track);
    SampleCursor(const SampleCursor&) = delete;
    SampleCursor& operator=(const SampleCursor&) = delete;

    // n must not be lower than at the call before. foundAt, when given, gets the sample number
    // whose value is given, or -1 when the value is the 0.0 of no sample.
    double valueAt(unsigned int n, qint64* foundAt = nullptr);

private:
    void enterRange(int index);

    Track* m_track = nullptr;
    QVector<SampleRange> m_ranges;
    int m_range = -1;
    TrackRangeRequests m_pins;
    std::vector<unsigned int> m_numbers;
    std::vector<double> m_values;
    size_t m_position = 0;
};
