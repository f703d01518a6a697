#pragma once
// A track's scalar samples (or one column of its vector samples) over a range, copied straight
// out of the chunks into arrays this object keeps: a walk that reads chunk after chunk into one
// object allocates once and never builds pair lists.
#include <QtGlobal>

#include <vector>

class Track;

class RangeSamples
{
public:
    // Replaces what was read before with the samples getScalarSamplePairs(from, to) gives; the
    // caller has requested the range. A null track reads nothing.
    void read(Track* track, uint from, uint to);
    // The same for a vector track: component `column` of each sample (0.0 where it has none).
    void readColumn(Track* track, uint from, uint to, int column);
    // Reads a scalar track, or column `column` of a vector track.
    void readAny(Track* track, uint from, uint to, int column);

    int size() const { return int(m_numbers.size()); }
    bool isEmpty() const { return m_numbers.empty(); }
    const quint32* numbers() const { return m_numbers.data(); }
    const double* values() const { return m_values.data(); }
    quint32 number(int i) const { return m_numbers[size_t(i)]; }
    double value(int i) const { return m_values[size_t(i)]; }

private:
    std::vector<quint32> m_numbers;
    std::vector<double> m_values;
};
