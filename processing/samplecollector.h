#pragma once
// Samples gathered for one derived track before they are written, ascending by sample number; a
// sample number written again keeps the last value.
#include <QtGlobal>

#include <map>

class Track;

class SampleCollector
{
public:
    // The sample number a kernel gave as a double; false for one that names none (negative, not
    // finite, above 0xFFFFFFFF).
    static bool toSampleNumber(double value, quint32* sampleNumber);

    void set(quint32 sampleNumber, double value) { m_samples[sampleNumber] = value; }
    // A marker of height 10 at s between zeros, never stepping outside the sample numbers.
    void pulse(quint32 s);
    const std::map<quint32, double>& samples() const { return m_samples; }
    void writeTo(Track* track) const;

private:
    std::map<quint32, double> m_samples;
};
