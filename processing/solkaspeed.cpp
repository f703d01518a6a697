/*
 * Turns averaged step counts into speed and distance. Each sample gives a step rate, from which
 * come the speed, the length of a step and the distance in 2 s; a running sum over the whole track
 * gives the total. The work goes chunk by chunk, and the outputs are saved together at the end.
 */
#include "solkaspeed.h"

#include "chunkranges.h"
#include "gridvalues.h"
#include "logcategories.h"
#include "processor.h"
#include "samplebatch.h"
#include "track.h"
#include "trackrangerequests.h"

#include <cmath>

namespace {

const QString kName = QStringLiteral("SolkaSpeed");

}

// The limits are tested from the top and belong to the upper band: 170 cm gives 0.925, 169 cm
// gives 0.9.
double SolkaSpeed::strideFactor(int heightCm)
{
    if (heightCm >= 185)
        return 1.0;
    if (heightCm >= 180)
        return 0.975;
    if (heightCm >= 175)
        return 0.95;
    if (heightCm >= 170)
        return 0.925;
    if (heightCm >= 165)
        return 0.9;
    return 0.875;
}

double SolkaSpeed::speedAt(double stepRate)
{
    // Written as a negation so that a NaN rate also gives 0.
    if (!(stepRate > 0.0))
        return 0.0;
    // A rate of 1.0 gives 0.705 m/s, a rate of 2.0 gives 1.886 m/s.
    return stepRate >= kRunningStepRate ? 1.675 * stepRate - 1.464 : 0.705 * stepRate;
}

bool SolkaSpeed::calcSpeed(quint64 hipSerial, int heightCm)
{
    const double stride = strideFactor(heightCm);
    bool ok = false;
    const auto inputs = m_processor.getInputTracks(hipSerial, { Track::DSP_SOLKA_STEPS_AVG }, kName, &ok);
    if (!ok) {
        qCDebug(vnDsp) << " input tracks of Solka calc calcSpeed not found, aborting.";
        return false;
    }
    Track* steps = inputs.first();
    // Absent in a first run: the speed comes before the classes.
    Track* classes = m_processor.getInputTracks(hipSerial, { Track::DSP_SOLKA_CLASS_2s }, kName, &ok).value(
            Track::DSP_SOLKA_CLASS_2s);
    // The flag left by the class lookup is not tested; the next call sets it anew.
    const QList<quint16> outputIds { Track::DSP_SOLKA_SPEED, Track::DSP_SOLKA_DISTANCE_PER_STEP,
                                     Track::DSP_SOLKA_DISTANCE_PER_2S, Track::DSP_SOLKA_DISTANCE_ACCUMULATED };
    const auto outputs = m_processor.createOutputTracks(hipSerial, outputIds, kName, &ok);
    if (!ok)
        return false;
    m_processor.clearTracks(outputs);
    // Lives outside the chunk loop, so the distance carries on from chunk to chunk.
    double accumulated = 0.0;
    GridValues march;
    for (const SampleRange& range : chunkRanges(steps)) {
        QPair<QList<uint>, QList<double>> pairs;
        {
            TrackRangeRequests pins;
            pins.request(steps, range.from, range.to);
            pairs = steps->getScalarSamplePairs(range.from, range.to);
        }
        march.read(classes, range.from, range.to);
        SampleBatch speed, perStep, perTwoSeconds, total;
        for (int i = 0; i < pairs.first.size(); ++i) {
            const quint32 n = pairs.first.at(i);
            // The samples count steps per 2 s. With 3 steps, the rate is 1.5 and the speed 1.0485;
            // marching at 172 cm makes it about 0.941 m/s, which is 0.627 m per step and 1.88 m in
            // 2 s.
            const double rate = pairs.second.at(i) * 0.5;
            double v = 0.0;
            double stepLength = 0.0;
            // Also keeps the division by the rate away from zero; without steps the total simply
            // stays.
            if (rate > 0.0) {
                v = speedAt(rate);
                double cls = 0.0;
                if (march.exactAt(n, &cls) && std::trunc(cls) == kMarchClass)
                    v *= kMarchFactor;
                v *= stride;
                stepLength = v / rate;
            }
            accumulated += 2.0 * v;
            speed.add(n, v);
            perStep.add(n, stepLength);
            perTwoSeconds.add(n, 2.0 * v);
            total.add(n, accumulated);
        }
        speed.flushTo(outputs.value(Track::DSP_SOLKA_SPEED));
        perStep.flushTo(outputs.value(Track::DSP_SOLKA_DISTANCE_PER_STEP));
        perTwoSeconds.flushTo(outputs.value(Track::DSP_SOLKA_DISTANCE_PER_2S));
        total.flushTo(outputs.value(Track::DSP_SOLKA_DISTANCE_ACCUMULATED));
    }
    m_processor.saveAndReleaseTracks(outputs);
    return true;
}
