#pragma once
// The heights of a SOLKA hip sensor: the height above sea level from the filtered air pressure, and
// from it the height changes between neighbouring samples, those while walking split into climbed
// and descended.
#include <QtGlobal>

class Processor;

class SolkaHeight
{
public:
    // The height tracks that have no name in the track ids.
    static constexpr quint16 kVerticalHeightDiff = 32990;
    static constexpr quint16 kWalkedInclination = 32992;
    static constexpr quint16 kWalkedDeclination = 32993;
    // Neighbouring heights further apart than this (in sample numbers) start no difference.
    static constexpr quint32 kMaxGap = 128;

    explicit SolkaHeight(Processor& processor)
        : m_processor(processor)
    {
    }

    // Metres above sea level at that pressure (hPa); 0 at or above the reference pressure and for a
    // pressure that is not above 0.
    static double aboveSeaLevel(double pressure);

    // False (logged) when the hip has no filtered pressure.
    bool calcAboveSeaLevel(quint64 hipSerial);
    // False (logged) when the hip has no height above sea level or no averaged steps.
    bool calcHeightDifferenceWalked(quint64 hipSerial);

private:
    Processor& m_processor;
};
