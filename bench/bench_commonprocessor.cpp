// The common processor on a sensor of 1 M samples per axis: reading a track into a kernel array
// against copying the same doubles out of a std::vector, the gyroscope offset compensation, the
// magnetometer magnitude and the dynamic compensation; and a whole gyroscope run (processor id
// 2330) on the stored measurement with the load it starts: its peak memory and the chunks it
// leaves pinned.
#include "commonprocessor.h"
#include "measurement.h"
#include "processorcontroller.h"
#include "pinnedchunks.h"
#include "processusage.h"
#include "qtbenchmain.h"
#include "track.h"
#include "trackchunk.h"
#include "tracklist.h"
#include "trackrangerequests.h"
#include "wavesensor.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr quint64 kMeasurement = 0xbe1c;
constexpr quint64 kSerial = 0x51;
constexpr int kSamples = 1000000;

struct SensorRig
{
    SensorRig()
    {
        for (int i = 0; i < kSamples; ++i)
            doubles[size_t(i)] = WaveSensor::wave(quint32(i));
        ok = sensor.addTracks({ 272, 288, 289, 290, 304, 305, 306 }, kSamples, WaveSensor::wave)
            && sensor.fixture.save();
        processor.setMeasurement(sensor.fixture.get());
    }

    WaveSensor sensor { kMeasurement, kSerial };
    CommonProcessor processor;
    std::vector<double> doubles = std::vector<double>(kSamples);
    bool ok = true;
};

SensorRig& rig()
{
    static SensorRig r;
    return r;
}

// Registered first: the peak memory of the process is that of this run and the set-up.
void BM_GyroRunWithLoad(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("no sensor");
        return;
    }
    int pinned = 0;
    for (auto _ : state) {
        // The stored measurement as the controller would hand it over: nothing of its data read yet.
        Measurement measurement(nullptr, kMeasurement);
        measurement.loadFromDisk();
        CommonProcessor processor;
        processor.setMeasurement(&measurement);
        processor.setAttribute(QStringLiteral("ProcessorId"), int(ProcessorController::KGyroCompensatedProcessor));
        processor.process();
        pinned = pinnedChunks(&measurement, kSerial);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["peak_rss_mb"] = peakRssMegabytes();
    state.counters["pinned_chunks"] = pinned;
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_GyroRunWithLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TrackToArray(benchmark::State& state)
{
    SensorRig& r = rig();
    bool found = false;
    const QMap<quint16, Track*> inputs = r.processor.getInputTracks(kSerial, { 272 }, QStringLiteral("bench"), &found);
    for (auto _ : state) {
        KernelArray array = r.processor.trackToArray(inputs, kSerial, 272, 0, kSamples - 1, false);
        benchmark::DoNotOptimize(array->elements);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_TrackToArray)->Unit(benchmark::kMillisecond);

// The same with the track's chunks held in memory by the caller, as a chunk walk holds its range:
// the conversion alone.
void BM_TrackToArrayHeld(benchmark::State& state)
{
    SensorRig& r = rig();
    bool found = false;
    const QMap<quint16, Track*> inputs = r.processor.getInputTracks(kSerial, { 272 }, QStringLiteral("bench"), &found);
    Track* track = inputs.value(272);
    TrackRangeRequests held;
    for (TrackChunk* chunk : track->getTrackChunks())
        held.request(track, chunk->getMinSampleNumber(), chunk->getMaxSampleNumber());
    for (auto _ : state) {
        KernelArray array = r.processor.trackToArray(inputs, kSerial, 272, 0, kSamples - 1, false);
        benchmark::DoNotOptimize(array->elements);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_TrackToArrayHeld)->Unit(benchmark::kMillisecond);

void BM_VectorCopy(benchmark::State& state)
{
    const std::vector<double>& source = rig().doubles;
    for (auto _ : state) {
        std::vector<double> copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_VectorCopy)->Unit(benchmark::kMillisecond);

void BM_GyroOffset(benchmark::State& state)
{
    for (auto _ : state)
        rig().processor.calcGyroCompensated(kSerial);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_GyroOffset)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VectorMagnitude(benchmark::State& state)
{
    for (auto _ : state)
        rig().processor.calcVecMagMagnetometer(kSerial, nullptr);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_VectorMagnitude)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MagnetometerCompensation(benchmark::State& state)
{
    for (auto _ : state)
        rig().processor.magnetoMeterCompensationDynamic(kSerial);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_MagnetometerCompensation)->Unit(benchmark::kMillisecond)->Iterations(2);

void printSummary(const RatioReporter::Rates& rates)
{
    const double copy = rates["BM_VectorCopy"];
    for (const char* name : { "BM_TrackToArray", "BM_TrackToArrayHeld" }) {
        const double toArray = rates[name];
        if (toArray > 0 && copy > 0)
            std::printf("%s over 1 M samples (goal >= 20 M samples/s, >= 0.2x a vector copy): %.1f M samples/s; "
                        "vector copy %.1f M/s; ratio %.4fx\n",
                        name, toArray / 1e6, copy / 1e6, toArray / copy);
    }
    std::printf("gyroscope offset (goal >= 5 M samples/s): %.2f M samples/s\n",
                rates["BM_GyroOffset/iterations:3"] / 1e6);
    std::printf("vector magnitude (goal >= 5 M samples/s): %.2f M samples/s\n",
                rates["BM_VectorMagnitude/iterations:3"] / 1e6);
    std::printf("magnetometer compensation: %.2f M samples/s\n", rates["BM_MagnetometerCompensation/iterations:2"] / 1e6);
    std::printf("2330 run with its load: %.2f M samples/s (peak memory and pinned chunks in its counters)\n",
                rates["BM_GyroRunWithLoad/iterations:2"] / 1e6);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
