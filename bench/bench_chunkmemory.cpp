// The memory work of a full vector chunk (99,968 samples of 3 values), as the global pool does it
// during a download: preparing and filling its sample arrays, on huge-page memory against plain
// vectors, and writing its stored bytes to a stream in small blocks against building them in one
// array first. Each chunk starts on fresh memory, as the download's do (the heap is trimmed before
// each round). Figures as ratios of one run, with the page faults per chunk.
#include "chunksamples.h"
#include "processusage.h"
#include "qtbenchmain.h"
#include "streamcheck.h"

#include <QDataStream>
#include <QIODevice>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

constexpr int kSamples = 99968;
constexpr int kComponents = 3;
// Chunks held at once in a round, as a download holds those waiting for their saves.
constexpr int kChunksPerRound = 8;

// Gives the freed heap back to the system, untimed, so that the next round touches fresh memory.
void startOnFreshMemory(benchmark::State& state)
{
    state.PauseTiming();
    trimHeap();
    state.ResumeTiming();
}

void vectorValues(int n, double* values)
{
    values[0] = n * 0.5;
    values[1] = -double(n);
    values[2] = n * 1e-3;
}

// A device that takes every byte and keeps none, so that only the encoding is measured.
class NullDevice : public QIODevice
{
public:
    NullDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        benchmark::DoNotOptimize(data);
        written += size;
        return size;
    }
};

// The chunk's arrays as plain vectors, prepared and filled the same way: the memory of the
// sample arrays before they moved to huge pages.
struct PlainSamples
{
    std::vector<quint32> keys;
    std::vector<quint32> start { 0 };
    std::vector<double> values;

    void prepare(int samples)
    {
        keys.resize(size_t(samples));
        keys.clear();
        start.resize(size_t(samples) + 1);
        start.assign(1, 0);
        values.resize(size_t(samples) * kComponents);
        values.clear();
    }
    void setVector(quint32 sampleNumber, const double* v, int count)
    {
        values.insert(values.end(), v, v + count);
        keys.push_back(sampleNumber);
        start.push_back(quint32(values.size()));
    }
};

// Rounds of kChunksPerRound chunks, each prepared and filled, on trimmed (fresh) memory.
template <typename Samples>
void prepareAndFill(benchmark::State& state)
{
    double faults = 0;
    for (auto _ : state) {
        startOnFreshMemory(state);
        const double before = pageFaults();
        std::vector<std::unique_ptr<Samples>> chunks;
        for (int c = 0; c < kChunksPerRound; ++c) {
            auto samples = std::make_unique<Samples>();
            if constexpr (std::is_same_v<Samples, ChunkSamples>)
                samples->prepare(true, kSamples, kComponents);
            else
                samples->prepare(kSamples);
            double values[kComponents];
            for (int n = 0; n < kSamples; ++n) {
                vectorValues(n, values);
                samples->setVector(quint32(n), values, kComponents);
            }
            chunks.push_back(std::move(samples));
        }
        faults += pageFaults() - before;
        state.PauseTiming();
        chunks.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChunksPerRound);
    state.counters["page_faults_per_chunk"] = faults / double(state.iterations() * kChunksPerRound);
}

void BM_PrepareAndFillOnHugePages(benchmark::State& state)
{
    prepareAndFill<ChunkSamples>(state);
}
BENCHMARK(BM_PrepareAndFillOnHugePages)->Unit(benchmark::kMillisecond);

void BM_PrepareAndFillPlainVectors(benchmark::State& state)
{
    prepareAndFill<PlainSamples>(state);
}
BENCHMARK(BM_PrepareAndFillPlainVectors)->Unit(benchmark::kMillisecond);

const ChunkSamples& fullChunk()
{
    static const ChunkSamples samples = [] {
        ChunkSamples s;
        double values[kComponents];
        for (int n = 0; n < kSamples; ++n) {
            vectorValues(n, values);
            s.setVector(quint32(n), values, kComponents);
        }
        return s;
    }();
    return samples;
}

// Writes the full chunk's numeric maps to a stream, streamed or through one array, on trimmed
// memory each time.
void encode(benchmark::State& state, bool streamed)
{
    const ChunkSamples& samples = fullChunk();
    NullDevice device;
    QDataStream stream(&device);
    StreamCheck::prepare(stream);
    double faults = 0;
    for (auto _ : state) {
        startOnFreshMemory(state);
        const double before = pageFaults();
        if (streamed) {
            samples.writeNumericMaps(stream);
        } else {
            const QByteArray numeric = samples.encodeNumericMaps();
            stream.writeRawData(numeric.constData(), numeric.size());
        }
        faults += pageFaults() - before;
    }
    if (stream.status() != QDataStream::Ok)
        state.SkipWithError("stream failed");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(device.written);
    state.counters["page_faults_per_chunk"] = faults / double(state.iterations());
}

void BM_EncodeStreamedInBlocks(benchmark::State& state)
{
    encode(state, true);
}
BENCHMARK(BM_EncodeStreamedInBlocks)->Unit(benchmark::kMillisecond);

void BM_EncodeThroughOneArray(benchmark::State& state)
{
    encode(state, false);
}
BENCHMARK(BM_EncodeThroughOneArray)->Unit(benchmark::kMillisecond);

void printSummary(const RatioReporter::Rates& rates)
{
    const double huge = rates["BM_PrepareAndFillOnHugePages"];
    const double plain = rates["BM_PrepareAndFillPlainVectors"];
    const double streamed = rates["BM_EncodeStreamedInBlocks"];
    const double array = rates["BM_EncodeThroughOneArray"];
    if (huge > 0 && plain > 0)
        std::printf("prepare and fill a vector chunk: huge-page memory %.0f chunks/s, plain vectors %.0f "
                    "chunks/s, ratio %.2fx\n", huge, plain, huge / plain);
    if (streamed > 0 && array > 0)
        std::printf("encode a vector chunk to a stream: in blocks %.0f chunks/s, through one array %.0f "
                    "chunks/s, ratio %.2fx\n", streamed, array, streamed / array);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
