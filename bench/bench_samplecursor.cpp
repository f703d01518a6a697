// Reading a stored track as the processors do, through a sample cursor at every sample number,
// against reading the same chunk files with read(2) and decoding their samples into plain arrays,
// in the same run; and loading one chunk against reading its bytes. Every run starts with the
// track's chunks out of memory (their files in the page cache).
#include "measurement.h"
#include "qtbenchmain.h"
#include "samplecursor.h"
#include "track.h"
#include "trackchunk.h"
#include "wavesensor.h"

#include <QtEndian>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr quint64 kMeasurement = 0xbe1c;
constexpr quint64 kSerial = 0x71;
constexpr quint16 kTrack = 272;
constexpr int kSamples = 1000000;
// A chunk file's header: version, measurement, sensor, track, chunk number, first and last sample,
// lowest and highest value, sample count and kind.
constexpr int kHeaderBytes = 8 + 8 + 8 + 4 + 4 + 4 + 4 + 8 + 8 + 4 + 1;

struct Rig
{
    Rig()
    {
        ok = sensor.addTracks({ kTrack }, kSamples, WaveSensor::wave) && sensor.fixture.save();
        measurement = std::make_unique<Measurement>(nullptr, kMeasurement);
        measurement->loadFromDisk();
        track = measurement->getTrack(kSerial, kTrack);
        ok = ok && track && track->getNumberOfSamples() == uint(kSamples);
        if (ok) {
            for (TrackChunk* chunk : track->getTrackChunks())
                files.push_back(chunk->getAbsoluteFileName().toStdString());
        }
    }

    // Every chunk of the track out of memory, as a run finds a stored measurement.
    void releaseChunks()
    {
        for (TrackChunk* chunk : track->getTrackChunks())
            track->releaseChunk(chunk);
    }

    WaveSensor sensor { kMeasurement, kSerial };
    std::unique_ptr<Measurement> measurement;
    Track* track = nullptr;
    std::vector<std::string> files;
    bool ok = false;
};

Rig& rig()
{
    static Rig r;
    return r;
}

// The whole file in buffer (grown as needed); its size, or -1.
qint64 readFile(const std::string& path, std::vector<char>& buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    struct stat info = {};
    ::fstat(fd, &info);
    buffer.resize(size_t(info.st_size));
    qint64 done = 0;
    while (done < info.st_size) {
        const ssize_t got = ::read(fd, buffer.data() + done, size_t(info.st_size - done));
        if (got <= 0)
            break;
        done += got;
    }
    ::close(fd);
    return done == info.st_size ? done : -1;
}

// The scalar samples of a chunk file's bytes into plain arrays, ascending; false when malformed.
bool decodeScalars(const std::vector<char>& bytes, std::vector<quint32>& numbers, std::vector<double>& values)
{
    if (bytes.size() < size_t(kHeaderBytes + 4))
        return false;
    const char* at = bytes.data() + kHeaderBytes;
    const quint32 count = qFromBigEndian<quint32>(at);
    at += 4;
    if (bytes.size() < size_t(kHeaderBytes + 4) + size_t(count) * 12)
        return false;
    numbers.resize(count);
    values.resize(count);
    for (quint32 n = count; n-- > 0; at += 12) {
        numbers[n] = qFromBigEndian<quint32>(at);
        const quint64 bits = qFromBigEndian<quint64>(at + 4);
        std::memcpy(&values[n], &bits, sizeof(double));
    }
    return true;
}

void BM_CursorValues(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no stored track");
        return;
    }
    constexpr int kBlock = 2048;
    std::vector<double> block(kBlock);
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.releaseChunks();
        state.ResumeTiming();
        SampleCursor cursor(r.track);
        double values = 0;
        for (unsigned int n = 0; n < unsigned(kSamples); n += kBlock) {
            const int count = std::min(kBlock, kSamples - int(n));
            // Each value asked for on its own, then added up as the block reading adds them up: a sum
            // carried across the calls would be kept in memory around the cursor's rare calls to the
            // next chunk, and the chain of its loads and stores would be timed instead of the reading.
            for (int k = 0; k < count; ++k)
                block[size_t(k)] = cursor.valueAt(n + unsigned(k));
            double added = 0;
            for (int k = 0; k < count; ++k)
                added += block[size_t(k)];
            values += added;
        }
        sum += values;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_CursorValues)->Unit(benchmark::kMillisecond);

// The same as the processors read now: a block of sample numbers at a time into an array.
void BM_CursorBlocks(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no stored track");
        return;
    }
    constexpr int kBlock = 2048;
    std::vector<double> block(kBlock);
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.releaseChunks();
        state.ResumeTiming();
        SampleCursor cursor(r.track);
        double values = 0;
        for (unsigned int n = 0; n < unsigned(kSamples); n += kBlock) {
            const int count = std::min(kBlock, kSamples - int(n));
            cursor.read(n, 1, count, block.data());
            // Added up in a local of the block's own, as the baseline adds up each file's values.
            double added = 0;
            for (int k = 0; k < count; ++k)
                added += block[size_t(k)];
            values += added;
        }
        sum += values;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_CursorBlocks)->Unit(benchmark::kMillisecond);

// The least a reader can do: read(2) each chunk file whole, decode it, add its values up.
void BM_RawReadDecode(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no stored track");
        return;
    }
    std::vector<char> bytes;
    std::vector<quint32> numbers;
    std::vector<double> values;
    double sum = 0;
    for (auto _ : state) {
        for (const std::string& file : r.files) {
            if (readFile(file, bytes) < 0 || !decodeScalars(bytes, numbers, values)) {
                state.SkipWithError("a chunk file could not be read");
                return;
            }
            double added = 0;
            for (double v : values)
                added += v;
            sum += added;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["chunks"] = double(r.files.size());
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_RawReadDecode)->Unit(benchmark::kMillisecond);

void BM_ChunkLoad(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no stored track");
        return;
    }
    TrackChunk* chunk = r.track->getTrackChunks().first();
    const uint from = chunk->getMinSampleNumber();
    const uint to = chunk->getMaxSampleNumber();
    for (auto _ : state) {
        state.PauseTiming();
        r.track->releaseChunk(chunk);
        state.ResumeTiming();
        // Loaded as a reader loads it: through the track, which pins it and counts it as loaded.
        r.track->requestData(from, to);
        state.PauseTiming();
        const bool loaded = chunk->hasSamplesInMemory();
        r.track->releaseData(from, to);
        state.ResumeTiming();
        if (!loaded)
            state.SkipWithError("the chunk could not be loaded");
    }
    r.track->releaseChunk(chunk);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChunkLoad)->Unit(benchmark::kMicrosecond);

void BM_ChunkBytes(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no stored track");
        return;
    }
    std::vector<char> bytes;
    for (auto _ : state) {
        if (readFile(r.files.front(), bytes) < 0)
            state.SkipWithError("the chunk file could not be read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChunkBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, [](const RatioReporter::Rates& rates) {
        const double raw = rates["BM_RawReadDecode"];
        for (const char* name : { "BM_CursorValues", "BM_CursorBlocks" }) {
            const double cursor = rates[name];
            if (cursor > 0 && raw > 0)
                std::printf("a stored track through the sample cursor (%s): %.1f ns a value; read(2) and decode: "
                            "%.1f ns a value; %.2fx (goal <= 2x)\n",
                            name, 1e9 / cursor, 1e9 / raw, raw / cursor);
        }
        const double load = rates["BM_ChunkLoad"];
        const double bytes = rates["BM_ChunkBytes"];
        if (load > 0 && bytes > 0)
            std::printf("one chunk: loaded in %.3f ms; its bytes read in %.3f ms; %.2fx\n", 1e3 / load, 1e3 / bytes,
                        bytes / load);
    });
}
