/*
 * Derives heights from the hip's filtered pressure in two steps. calcAboveSeaLevel turns each
 * pressure into a height through aboveSeaLevel, and calcHeightDifferenceWalked reads that stored
 * height track, so it has to run second. Both look up their inputs before creating and clearing
 * outputs, so a missing input leaves earlier results alone. Both then work chunk by chunk and save
 * once at the end.
 */
#include "solkaheight.h"

#include "chunkranges.h"
#include "logcategories.h"
#include "processor.h"
#include "samplebatch.h"
#include "track.h"
#include "trackrangerequests.h"

#include <algorithm>
#include <cmath>

namespace {

// The barometric formula's reference pressure (hPa) and temperature (K), its lapse rate (K/m), and
// its exponent (R L / g M).
constexpr double kReferencePressure = 1015.7;
constexpr double kReferenceTemperature = 298.15;
constexpr double kLapseRate = 0.0065;
constexpr double kExponent = 0.1902630958;

const QString kName = QStringLiteral("SolkaHeight");

}

double SolkaHeight::aboveSeaLevel(double pressure)
{
    // Not above 0 (NaN included): no height.
    if (!(pressure > 0.0))
        return 0.0;
    // The height grows as the pressure falls: at 900 hPa the ratio 1.1286 to that exponent is
    // about 1.0233, and 0.0233 * 298.15 / 0.0065 comes to about 1068 m. Above the reference
    // pressure the result would be negative and is cut to 0.
    const double height = (std::pow(kReferencePressure / pressure, kExponent) - 1.0) * kReferenceTemperature / kLapseRate;
    return std::max(0.0, height);
}

bool SolkaHeight::calcAboveSeaLevel(quint64 hipSerial)
{
    bool ok = false;
    const auto inputs = m_processor.getInputTracks(hipSerial, { Track::MS5637_PRESS_FILT }, kName, &ok);
    if (!ok) {
        qCDebug(vnDsp) << " input tracks of Solka calcAboveSeaLevel not found, aborting.";
        return false;
    }
    const auto outputs = m_processor.createOutputTracks(hipSerial, { Track::DSP_ABOVE_SEA_LEVEL }, kName, &ok);
    if (!ok)
        return false;
    m_processor.clearTracks(outputs);
    Track* pressure = inputs.first();
    Track* height = outputs.first();
    for (const SampleRange& range : chunkRanges(pressure)) {
        TrackRangeRequests pins;
        pins.request(pressure, range.from, range.to);
        const auto pairs = pressure->getScalarSamplePairs(range.from, range.to);
        SampleBatch heights;
        for (int i = 0; i < pairs.first.size(); ++i)
            heights.add(pairs.first.at(i), aboveSeaLevel(pairs.second.at(i)));
        heights.flushTo(height);
    }
    m_processor.saveAndReleaseTracks(outputs);
    return true;
}

bool SolkaHeight::calcHeightDifferenceWalked(quint64 hipSerial)
{
    bool ok = false;
    const auto inputs = m_processor.getInputTracks(
            hipSerial, { Track::DSP_ABOVE_SEA_LEVEL, Track::DSP_SOLKA_STEPS_AVG }, kName, &ok);
    if (!ok) {
        qCDebug(vnDsp) << " input tracks of Solka calcHeightDifferenceWalked not found, aborting.";
        return false;
    }
    const auto outputs = m_processor.createOutputTracks(
            hipSerial, { kVerticalHeightDiff, kWalkedInclination, kWalkedDeclination }, kName, &ok);
    if (!ok)
        return false;
    m_processor.clearTracks(outputs);
    Track* height = inputs.value(Track::DSP_ABOVE_SEA_LEVEL);
    Track* steps = inputs.value(Track::DSP_SOLKA_STEPS_AVG);
    double previousHeight = 0.0;
    quint32 previousNumber = 0;
    for (const SampleRange& range : chunkRanges(height)) {
        // Declared outside the inner block so that the values outlive pins, which is needed just
        // for the reads.
        QPair<QList<uint>, QList<double>> heights;
        QList<double> stepValues;
        {
            TrackRangeRequests pins;
            pins.request(height, range.from, range.to);
            pins.request(steps, range.from, range.to);
            heights = height->getScalarSamplePairs(range.from, range.to);
            stepValues = steps->getScalarSamplePairs(range.from, range.to).second;
        }
        SampleBatch all, up, down;
        for (int i = 0; i < heights.first.size(); ++i) {
            const quint32 n = heights.first.at(i);
            const double h = heights.second.at(i);
            // Within a chunk the numbers ascend; the first of each chunk starts no difference.
            if (i >= 1 && n - previousNumber <= kMaxGap) {
                // Heights 100.0, 100.4 and 100.1 on the 2 s grid give 0.4 and -0.3. While walking,
                // 0.4 also goes to up and -0.3, with its sign, to down; a change of 0 goes only to
                // all.
                const double d = h - previousHeight;
                all.add(n, d);
                // The step value at the same position of the range: heights and steps share the
                // 2 s grid.
                const double walking = i < stepValues.size() ? stepValues.at(i) : 0.0;
                // A step value that is missing reads as 0 and NaN fails the comparison, so neither
                // counts as walking.
                if (walking > 0.0 && d > 0.0)
                    up.add(n, d);
                else if (walking > 0.0 && d < 0.0)
                    down.add(n, d);
            }
            // Set even when no difference was taken, so the sample after a gap is compared with
            // its direct neighbour and not with the height before the gap.
            previousHeight = h;
            previousNumber = n;
        }
        all.flushTo(outputs.value(kVerticalHeightDiff));
        up.flushTo(outputs.value(kWalkedInclination));
        down.flushTo(outputs.value(kWalkedDeclination));
    }
    m_processor.saveAndReleaseTracks(outputs);
    return true;
}
