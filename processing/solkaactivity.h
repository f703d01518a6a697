#pragma once
// The activity measures of a SOLKA kit: counts per axis of the hip, the backpack's counts (kept in
// the hip's list too), the relevant counts, the hip's steps and their running average; computed
// from the raw 64 Hz acceleration through the counts and step kernels, or taken from the counts and
// steps the sensors computed themselves. The kit's track lists are locked by the caller.
#include <QtGlobal>

#include <atomic>
#include <functional>

struct NumArray;
class SolkaKit;
class SolkaProcessor;

class SolkaActivity
{
public:
    // The kernels' sample rate: the sensors' clock.
    static constexpr double kSampleRate = 64.0;
    // Samples of the data already given that precede each chunk in the next kernel call (10 s).
    static constexpr int kCarry = 640;

    explicit SolkaActivity(SolkaProcessor& processor);

    // Counts of the device's track `in` into `out`; false when `in` is missing or empty.
    bool calcCounts(quint64 serial, quint16 in, quint16 out, SolkaKit* kit);
    // Steps of the hip's acceleration magnitude; false when it is missing or empty.
    bool calcSteps(quint64 hipSerial, SolkaKit* kit);

    // Each true when its result was written.
    bool calcBackpackCounts(SolkaKit* kit, bool useTarget);
    bool calcHipCounts(SolkaKit* kit, bool useTarget);
    bool calcHipVecMagAndSteps(SolkaKit* kit, bool useTarget);

    // The most chunks of an input that the last calcCounts or calcSteps held loaded at once.
    int mostInputChunksLoaded() const { return m_mostChunksLoaded.load(); }

private:
    using EpochKernel = std::function<void(const NumArray* sampleNumbers, const NumArray* values,
                                           NumArray* epochStarts, NumArray* epochValues)>;
    struct EpochTexts
    {
        const char* missing;
        const char* empty;
    };
    // Runs the kernel over the input chunk by chunk, each chunk preceded by the carry, and writes
    // every epoch later than the last one written.
    bool runEpochKernel(quint64 serial, quint16 in, quint16 out, SolkaKit* kit, const EpochKernel& kernel,
                        const EpochTexts& texts, bool logChunks);
    void progress(SolkaKit* kit, const char* text) const;

    SolkaProcessor& m_processor;
    std::atomic<int> m_mostChunksLoaded { 0 };
};
