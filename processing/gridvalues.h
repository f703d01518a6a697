#pragma once
// The values of one scalar track over a range, read at once, answering for ascending sample numbers
// what the track's single-sample look-up answers: the sample at that number, else the nearest
// earlier one closer than the distance, else 0.0. A null track answers 0.0 everywhere.
#include <QList>

class Track;

class GridValues
{
public:
    explicit GridValues(unsigned int maxDistance = 1)
        : m_maxDistance(maxDistance)
    {
    }

    // Takes the samples that can answer for [from, to]; the chunks are pinned only while read.
    void read(Track* track, unsigned int from, unsigned int to);
    // Cheapest when asked in ascending order.
    double at(unsigned int sampleNumber);
    // Whether the track holds a sample at exactly that number, and its value.
    bool exactAt(unsigned int sampleNumber, double* value);

private:
    // The position of the last sample at or before that number; -1 when there is none.
    int lastAtOrBefore(unsigned int sampleNumber);

    unsigned int m_maxDistance = 1;
    QList<unsigned int> m_numbers;
    QList<double> m_values;
    int m_cursor = 0;
};
