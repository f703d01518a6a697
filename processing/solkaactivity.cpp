/*
 * Runs signal kernels over stored tracks chunk by chunk and writes the epochs they give to new
 * tracks. Counts and steps share one loop, runEpochKernel(), and differ in the kernel, the tracks
 * and the messages handed to it. The hip and backpack routines put these runs in order, ask
 * between stages whether to go on, and work either from raw data or from the target tracks. Steps
 * and backpack counts read DSP_VEC_MAG_ACC, so calcAccVecMag() is called before them.
 */
#include "solkaactivity.h"

#include "countskernel.h"
#include "kernelarray.h"
#include "logcategories.h"
#include "solkakit.h"
#include "solkaprocessor.h"
#include "stepkernel.h"
#include "track.h"
#include "trackchunkreader.h"
#include "trackids.h"

#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// The running average of the steps: gaps up to 2 s, five values, one value per 2 s.
constexpr uint kAverageMaxGap = 128;
constexpr uint kAverageWindow = 5;
constexpr uint kAverageAlignment = 1;
constexpr uint kAverageStep = 128;
constexpr quint8 kDone = 100;

// Indexed by axis 0 to 2, in step with kAxisNames and with the raw ids counted up from X in
// calcHipCounts().
constexpr quint16 kCountsOfAxis[] = { TrackIds::DSP_SOLKA_COUNTS_X, TrackIds::DSP_SOLKA_COUNTS_Y,
                                      TrackIds::DSP_SOLKA_COUNTS_Z };
constexpr const char* kAxisNames[] = { "X", "Y", "Z" };

// Keeps the last `keep` entries.
template<typename T>
void keepLast(QVector<T>* list, int keep)
{
    // A shorter list stays whole: end() - keep would lie before its beginning.
    if (list->size() > keep)
        list->erase(list->begin(), list->end() - keep);
}

}

SolkaActivity::SolkaActivity(SolkaProcessor& processor)
    : m_processor(processor)
{
}

void SolkaActivity::progress(SolkaKit* kit, const char* text) const
{
    qCDebug(vnProgress).noquote() << kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString()
                    + QString::fromLatin1(text);
}

bool SolkaActivity::runEpochKernel(quint64 serial, quint16 in, quint16 out, SolkaKit* kit, const EpochKernel& kernel,
                                   const EpochTexts& texts, bool logChunks)
{
    const QString step = Processor::stepName(serial, out, 0);
    Track* input = m_processor.findTrack(serial, in);
    Track* output = m_processor.newTrack(serial, out);
    // Reset before the early return, so a run that reads nothing reports 0 and not the count of
    // the run before.
    m_mostChunksLoaded.store(0);
    // Emptied before the input is checked, so a missing or empty input leaves no epochs of an
    // earlier run behind.
    if (output)
        output->clearSamples();
    if (!input || !output || input->getNumberOfSamples() == 0) {
        qCDebug(vnDsp) << (input ? texts.empty : texts.missing);
        // A step that cannot run is marked done as well, so the kit's progress does not wait for
        // it.
        m_processor.setStepProgress(kit, step, kDone);
        return false;
    }
    const quint64 highest = input->getMaxSampleNumber();
    QVector<quint32> carriedNumbers;
    QVector<double> carriedValues;
    QVector<quint32> numbers;
    QVector<double> values;
    QVector<quint32> written;
    QVector<double> writtenValues;
    // An epoch must start later than this to be written, so one that starts at sample number 0 is
    // left out.
    quint32 lastWritten = 0;
    TrackChunkReader reader(input);
    while (reader.next(&numbers, &values)) {
        // Trimmed before the new chunk is appended, so the kernel sees at most kCarry older
        // samples and then the whole chunk. With 1000 samples held and a chunk of 500, 360 are
        // dropped and 1140 are passed on. Both lists are cut alike to keep numbers and values
        // paired.
        keepLast(&carriedNumbers, kCarry);
        keepLast(&carriedValues, kCarry);
        carriedNumbers += numbers;
        carriedValues += values;

        // The kernel takes sample numbers as doubles, which hold every 32-bit number exactly.
        KernelArray sampleNumbers = KernelArrays::zeros(carriedNumbers.size());
        std::copy(carriedNumbers.cbegin(), carriedNumbers.cend(), numArrayData<double>(sampleNumbers.get()));
        KernelArray signal = KernelArrays::zeros(carriedValues.size());
        std::copy(carriedValues.cbegin(), carriedValues.cend(), numArrayData<double>(signal.get()));
        KernelArray epochStarts = KernelArrays::output(1);
        KernelArray epochValues = KernelArrays::output(1);
        kernel(sampleNumbers.get(), signal.get(), epochStarts.get(), epochValues.get());

        // Epochs of the carried samples were written by the call before: only later ones count.
        written.clear();
        writtenValues.clear();
        // The shorter of the two outputs sets the limit, so no index runs past either.
        const int epochs = std::min(KernelArrays::count(epochStarts), KernelArrays::count(epochValues));
        for (int i = 0; i < epochs; ++i) {
            const double start = KernelArrays::at(epochStarts, i);
            // Written as a negation so that a NaN start is skipped too; the upper bound keeps the
            // cast below in range. With lastWritten at 1280, starts of 640 and 1280 are skipped
            // and 1920 is written.
            if (!(start > double(lastWritten)) || start > double(0xFFFFFFFFu))
                continue;
            // Moved on within the loop, so a start repeated in the same kernel call is dropped as
            // well.
            lastWritten = quint32(start);
            written.append(lastWritten);
            writtenValues.append(KernelArrays::at(epochValues, i));
        }
        if (!written.isEmpty())
            output->addScalarSamples(written.constData(), writtenValues.constData(), written.size());
        // Progress goes by sample number, not by samples read, so a gap in the input counts as
        // covered.
        const int percent = Processor::progressPercent(reader.chunkEnd(), highest);
        if (logChunks)
            qCDebug(vnDsp).noquote() << "sample " << reader.chunkEnd() << "/" << highest << "    " << percent;
        m_processor.setStepProgress(kit, step, quint8(percent));
    }
    m_mostChunksLoaded.store(reader.mostChunksLoaded());
    output->saveAndReleaseAll();
    m_processor.setStepProgress(kit, step, kDone);
    // True means that the input was read to its end, even if the kernel gave no epoch.
    return true;
}

bool SolkaActivity::calcCounts(quint64 serial, quint16 in, quint16 out, SolkaKit* kit)
{
    // Fixes the kernel object and the sample rate, which leaves the four-array form that
    // runEpochKernel() calls.
    const auto kernel = [](const NumArray* n, const NumArray* v, NumArray* starts, NumArray* counts) {
        countsKernel(SolkaProcessor::countsKernel(), n, v, kSampleRate, starts, counts);
    };
    return runEpochKernel(serial, in, out, kit, kernel,
                          { " input tracks of Solka Counts not found, aborting.",
                            " input track of Solka Counts empty, aborting." },
                          false);
}

bool SolkaActivity::calcSteps(quint64 hipSerial, SolkaKit* kit)
{
    const auto kernel = [](const NumArray* n, const NumArray* v, NumArray* starts, NumArray* steps) {
        detectSteps(SolkaProcessor::stepKernel(), n, v, kSampleRate, starts, steps);
    };
    return runEpochKernel(hipSerial, TrackIds::DSP_VEC_MAG_ACC, TrackIds::DSP_SOLKA_STEPS, kit, kernel,
                          { " input track of Solka Steps not found, aborting.",
                            " input track of Solka Steps empty, aborting." },
                          vnDsp().isDebugEnabled());
}

bool SolkaActivity::calcBackpackCounts(SolkaKit* kit, bool useTarget)
{
    const quint64 backpack = kit->getBackpackSerial();
    const quint64 hip = kit->getHipSerial();
    // A hip without tracks in the measurement gets none made for the backpack's counts.
    const bool hipListed = hip != 0 && m_processor.hasTrackList(hip);
    if (useTarget) {
        // One axis is enough to go on; the result is false here when all three are absent.
        if (!m_processor.findTrack(backpack, TrackIds::DSP_SOLKA_COUNTS_X_TARGET)
            && !m_processor.findTrack(backpack, TrackIds::DSP_SOLKA_COUNTS_Y_TARGET)
            && !m_processor.findTrack(backpack, TrackIds::DSP_SOLKA_COUNTS_Z_TARGET))
            return false;
        if (!hipListed)
            return false;
        // The sum of the three axes, where the raw source gives the counts of the vector magnitude.
        m_processor.SumTrack(backpack,
                             { TrackIds::DSP_SOLKA_COUNTS_X_TARGET, TrackIds::DSP_SOLKA_COUNTS_Y_TARGET,
                               TrackIds::DSP_SOLKA_COUNTS_Z_TARGET },
                             hip, TrackIds::DSP_SOLKA_COUNTS_BACKPACK);
        return true;
    }
    // checkAbortCondition() gives true as long as work may go on. It is asked before each of the
    // two long stages.
    if (!m_processor.checkAbortCondition())
        return false;
    progress(kit, " \t start vecMag Backpack");
    m_processor.calcAccVecMag(backpack, kit);
    progress(kit, " \t end vecMag Backpack");
    m_processor.setStepProgress(kit, Processor::stepName(backpack, TrackIds::DSP_VEC_MAG_ACC, 0), kDone);
    if (!m_processor.checkAbortCondition())
        return false;
    progress(kit, " \t start counts backpack");
    const bool counted = calcCounts(backpack, TrackIds::DSP_VEC_MAG_ACC, TrackIds::DSP_SOLKA_COUNTS_VEC_MAG, kit);
    progress(kit, " \t end counts backpack");
    progress(kit, " \t start copy vecMag backpack");
    // Does not depend on counted: runEpochKernel() empties its output before it looks at the
    // input, so counts of an earlier run are not carried over.
    if (hipListed)
        m_processor.CopyTrack(backpack, TrackIds::DSP_SOLKA_COUNTS_VEC_MAG, hip, TrackIds::DSP_SOLKA_COUNTS_BACKPACK);
    progress(kit, " \t end copy vecMag backpack");
    m_processor.setStepProgress(kit, Processor::stepName(backpack, TrackIds::DSP_SOLKA_COUNTS_VEC_MAG, 0), kDone);
    // For a hip that is not listed the counts stay in the backpack's own track, and the result is
    // false.
    return counted && hipListed;
}

bool SolkaActivity::calcHipCounts(SolkaKit* kit, bool useTarget)
{
    const quint64 hip = kit->getHipSerial();
    if (!useTarget) {
        for (int axis = 0; axis < 3; ++axis) {
            // Skips the axis instead of returning, so after an abort the copy below is still made
            // from an X track that exists.
            if (!m_processor.checkAbortCondition())
                continue;
            const QByteArray name = kAxisNames[axis];
            progress(kit, QByteArray(" \t start counts" + name + " Hip").constData());
            // Relies on the raw X, Y and Z ids being consecutive: axis 2 reads the X id plus 2 and
            // writes the Z counts.
            calcCounts(hip, quint16(TrackIds::MPU9250_ACC_X_RAW + axis), kCountsOfAxis[axis], kit);
            progress(kit, QByteArray(" \t end counts" + name + " Hip").constData());
            m_processor.setStepProgress(kit, Processor::stepName(hip, kCountsOfAxis[axis], 0), kDone);
        }
    }
    // The X axis supplies the relevant counts, whichever source is used.
    const quint16 relevant = useTarget ? quint16(TrackIds::DSP_SOLKA_COUNTS_X_TARGET)
                                       : quint16(TrackIds::DSP_SOLKA_COUNTS_X);
    if (!m_processor.findTrack(hip, relevant))
        return false;
    m_processor.CopyTrack(hip, relevant, hip, TrackIds::DSP_SOLKA_COUNTS_RELEVANT);
    return true;
}

bool SolkaActivity::calcHipVecMagAndSteps(SolkaKit* kit, bool useTarget)
{
    const quint64 hip = kit->getHipSerial();
    // Steps that are already there need neither magnitude nor detection, just the average.
    if (useTarget)
        return m_processor.runningAverage(hip, TrackIds::DSP_SOLKA_STEPS_TARGET, TrackIds::DSP_SOLKA_STEPS_AVG,
                                          kAverageMaxGap, kAverageWindow, kAverageAlignment, kAverageStep);
    // An abort skips the calculations one by one but not the average at the end, which then works
    // on the steps track as it stands.
    if (m_processor.checkAbortCondition()) {
        progress(kit, " \t start vecMag Hip");
        m_processor.calcAccVecMag(hip, kit);
        progress(kit, " \t end vecMag Hip");
    }
    if (m_processor.checkAbortCondition()) {
        progress(kit, " \t start steps");
        calcSteps(hip, kit);
        progress(kit, " \t end steps");
    }
    // Runs whatever the steps gave: a missing input reports itself.
    const bool averaged = m_processor.runningAverage(hip, TrackIds::DSP_SOLKA_STEPS, TrackIds::DSP_SOLKA_STEPS_AVG,
                                                     kAverageMaxGap, kAverageWindow, kAverageAlignment, kAverageStep);
    m_processor.setStepProgress(kit, Processor::stepName(hip, TrackIds::DSP_SOLKA_STEPS, 0), kDone);
    return averaged;
}
