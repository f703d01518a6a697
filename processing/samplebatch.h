#pragma once
// Scalar samples gathered in the order they come, to be written to a track under one lock.
#include <QVector>

class Track;

class SampleBatch
{
public:
    void add(quint32 sampleNumber, double value)
    {
        m_numbers.append(sampleNumber);
        m_values.append(value);
    }
    int size() const { return m_numbers.size(); }
    // Writes the samples (none for an empty batch or a null track) and starts the batch anew.
    void flushTo(Track* track);

private:
    QVector<quint32> m_numbers;
    QVector<double> m_values;
};
