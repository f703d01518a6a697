// Removing samples from a stored track of one full chunk: a single sample, and a run of samples at
// its start (as the cut of a run's edges does), against one save of the same chunk. Compare the
// figures of one run: the ratios, not the absolute times.
#include "benchstorage.h"
#include "qtbenchmain.h"
#include "track.h"
#include "trackchunk.h"

#include <cstdio>
#include <memory>

namespace {

constexpr uint kFull = 99968;
constexpr uint kRun = 1000;

// A saved track of one full scalar chunk, made anew for each batch of removals.
struct StoredTrack
{
    StoredTrack()
        : track(newBenchTrack(272, 0xbe, 1))
    {
        for (uint n = 0; n < kFull; ++n)
            track->addScalarSample(n, n * 0.5);
        ok = track->saveAndReleaseAll() && track->getNumberOfSamples() == kFull;
    }
    TrackChunk* chunk() const { return track->getTrackChunks().value(0); }

    std::unique_ptr<Track> track;
    bool ok = false;
};

// One durable save of the full chunk: what one change to it has to write.
void BM_SaveChunk(benchmark::State& state)
{
    StoredTrack stored;
    TrackChunk* chunk = stored.chunk();
    if (!stored.ok || !chunk || !chunk->loadFromDisk()) {
        state.SkipWithError("no stored track");
        return;
    }
    for (auto _ : state) {
        if (!chunk->saveToDisk())
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

// One sample at a time, from the chunk's start.
void BM_RemoveSample(benchmark::State& state)
{
    StoredTrack stored;
    if (!stored.ok) {
        state.SkipWithError("no stored track");
        return;
    }
    uint next = 0;
    for (auto _ : state)
        stored.track->removeSample(next++);
    if (stored.track->getNumberOfSamples() != kFull - next)
        state.SkipWithError("not every sample removed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoveSample)->Iterations(kRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// A run of samples at the chunk's start in one call.
void BM_RemoveSamples(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        StoredTrack stored;
        state.ResumeTiming();
        stored.track->removeSamples(0, kRun - 1);
        state.PauseTiming();
        if (!stored.ok || stored.track->getNumberOfSamples() != kFull - kRun)
            state.SkipWithError("not every sample removed");
        stored.track.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRun);
}
BENCHMARK(BM_RemoveSamples)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void printSummary(const RatioReporter::Rates& rates)
{
    const double save = rates["BM_SaveChunk/real_time"];
    const double one = rates["BM_RemoveSample/iterations:1000/real_time"];
    const double run = rates["BM_RemoveSamples/iterations:5/real_time"];
    if (save <= 0 || one <= 0 || run <= 0)
        return;
    std::printf("Removing samples from a full chunk of %u: one chunk save %.2f ms\n"
                "  one sample per call:    %.3f ms a sample (%.2f saves)\n"
                "  %u samples in one call: %.3f ms a sample, %.2f ms the call (%.2f saves)\n",
                kFull, 1000.0 / save, 1000.0 / one, save / one, kRun, 1000.0 / run, kRun * 1000.0 / run,
                kRun * save / run);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
