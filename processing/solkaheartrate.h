#pragma once
// The heart-rate analyses of a SOLKA kit, all on the hip's track list (where the belt's samples
// are stored): the 2 s average of the belt's rate, its short gaps filled (and the user-tagged
// periods left out of the final rate), the rate relative to rest, the wearer's resting and maximum
// rate (stored in the kit), the zone of every value and the variability of the RR intervals.
#include <QVector>

#include <functional>

class SolkaKit;
class SolkaProcessor;

class SolkaHeartRate
{
public:
    // Derived tracks without a name in the track enum.
    static constexpr quint16 kHrInterpolated = 32985;
    static constexpr quint16 kHrFinal = 32991;
    static constexpr quint16 kUserTagOne = 2049;

    // The sample numbers a user tag covers, both ends included.
    struct TagInterval
    {
        quint32 start = 0;
        quint32 end = 0;
    };
    using TagIntervals = QVector<TagInterval>;

    explicit SolkaHeartRate(SolkaProcessor& processor);

    // False when the belt's rate is missing (an empty track is put in its place).
    bool calcHrAverage2s(quint64 hipSerial);
    bool interpolateHeartRate(quint64 hipSerial);
    // False when the final rate is missing.
    bool calcRelativeHeartRate(SolkaKit* kit);
    // False when the final rate is missing or covers less than 360 s: the kit's values stay.
    bool calcRestingHeartRate(SolkaKit* kit);
    bool calcHrZones(quint64 hipSerial, SolkaKit* kit);
    // False when the RR intervals are missing.
    bool calcHeartRateVariability(SolkaKit* kit);

    // The user tags of the device; a tag's "length" that is missing, no number or negative counts
    // as 0, and an end past the last sample number stops there.
    TagIntervals getUserTagIntervals(quint64 serial);
    static bool isInUserTagIntervals(quint32 sampleNumber, const TagIntervals& intervals);

private:
    // Every value of the hip's final rate, mapped, into a new track of that id at the same sample
    // numbers; false when the final rate is missing.
    bool mapFinalRate(quint64 hipSerial, quint16 outputId, const std::function<double(double)>& map);

    SolkaProcessor& m_processor;
};
