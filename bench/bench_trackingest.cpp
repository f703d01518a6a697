// Storing 10^6 samples in a track (scalar adder, 2-byte device parser, 3-vectors; one by one and in
// batches of a page's size) against appending the same values to a warm std::vector, then saving;
// and the single-sample getter's latency while a writer stores. The in-memory adds are timed apart
// from the saves of full chunks. Compare the figures of one run: ratios, not absolute times.
#include "benchstorage.h"
#include "helper.h"
#include "track.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Measures six ways of storing samples in a Track against plain std::vector appends, then the
// latency of reads that run beside a writer. For the first part, ingest() times appendBaseline(),
// makes a new track, feeds it through store() one chunk's range at a time and saves it, keeping a
// separate nanosecond sum for each phase. Path picks both the adder in store() and the shape of
// the baseline. The sums become counters only after the last pass. main() has to set up the
// allocator before the benchmarks run, since the comparison depends on warm memory.
constexpr uint kSamples = 1000000;

std::unique_ptr<Track> newTrack(uint trackId, quint64 measurementId)
{
    return newBenchTrack(trackId, measurementId, 0xbeef);
}

// Sums the sizes of the files at every depth below the session root, so a caller that wants one
// track's share takes the difference of two calls.
qint64 storedBytes()
{
    qint64 total = 0;
    QDirIterator it(benchSession().root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Ramp that repeats every 4096 samples, from -512.0 at n = 0 through 0.0 at n = 2048 to 511.75 at
// n = 4095. All steps are multiples of 0.25, which a double holds exactly.
double value(uint n)
{
    return double(n % 4096) * 0.25 - 512.0;
}

// The numeric value matters too: ingest() multiplies it by 0x10 to space the measurement ids.
enum class Path { Scalar, ScalarBatch, Parsed, ParsedBatch, Vector, VectorBatch };

// Samples stored by one batch call: about a data page's worth.
constexpr uint kBatch = 256;

// Nothing is reserved, so the vector's regrowth is part of the baseline, and the vector paths also
// pay one heap allocation per sample. The container is destroyed before the function returns, so
// the caller's timer includes the freeing.
void appendBaseline(Path path)
{
    if (path == Path::Vector || path == Path::VectorBatch) {
        std::vector<std::pair<uint, std::vector<double>>> plain;
        for (uint n = 0; n < kSamples; ++n)
            plain.emplace_back(n, std::vector<double> { value(n), value(n + 1), value(n + 2) });
        benchmark::DoNotOptimize(plain.data());
    } else {
        std::vector<std::pair<uint, double>> plain;
        for (uint n = 0; n < kSamples; ++n)
            plain.emplace_back(n, value(n));
        benchmark::DoNotOptimize(plain.data());
    }
}

// Stores samples [from, to) through the path's adder.
void store(Track& track, Path path, uint from, uint to, const QByteArray& records)
{
    quint32 numbers[kBatch];
    double values[kBatch * 3];
    quint64 offsets[kBatch];
    for (uint n = from; n < to;) {
        // The last batch is cut to what is left: 600 samples go as 256, 256 and 88. This also
        // keeps the indexes within the stack arrays. An empty range never gets here.
        const uint count = std::min(kBatch, to - n);
        switch (path) {
        case Path::Scalar:
            for (uint k = 0; k < count; ++k)
                track.addScalarSample(n + k, value(n + k));
            break;
        case Path::ScalarBatch:
            for (uint k = 0; k < count; ++k) {
                numbers[k] = n + k;
                values[k] = value(n + k);
            }
            track.addScalarSamples(numbers, values, int(count));
            break;
        case Path::Parsed:
            for (uint k = 0; k < count; ++k) {
                // Records are two bytes long and lie back to back, so sample 300 starts at byte
                // 600.
                quint64 offset = quint64(n + k) * 2;
                track.parseAndStoreSample(n + k, records, offset);
            }
            break;
        case Path::ParsedBatch:
            for (uint k = 0; k < count; ++k) {
                numbers[k] = n + k;
                offsets[k] = quint64(n + k) * 2;
            }
            track.parseAndStoreSamples(numbers, offsets, int(count), records);
            break;
        case Path::Vector:
            for (uint k = 0; k < count; ++k)
                track.addVectorSample(n + k, { value(n + k), value(n + k + 1), value(n + k + 2) });
            break;
        case Path::VectorBatch:
            for (uint k = 0; k < count; ++k) {
                numbers[k] = n + k;
                // The three components of a sample lie side by side; the last sample of a full
                // batch, k = 255, fills values[765] to values[767], the end of the array.
                values[3 * k] = value(n + k);
                values[3 * k + 1] = value(n + k + 1);
                values[3 * k + 2] = value(n + k + 2);
            }
            track.addVectorSamples(numbers, values, 3, int(count));
            break;
        }
        n += count;
    }
}

// One iteration: the std::vector baseline, the track ingest, then save and release. The sample
// that fills a chunk also saves it (with fsync); that call is timed apart from the in-memory adds.
void ingest(benchmark::State& state, Path path)
{
    QByteArray records;
    if (path == Path::Parsed || path == Path::ParsedBatch) {
        records.resize(int(kSamples) * 2);
        for (uint n = 0; n < kSamples; ++n) {
            // The unsigned difference wraps below 2048 and the cast turns it into a negative
            // number, so raw runs from -2048 to 2047. Sample 0 gives -2048, or 0xF800, stored high
            // byte first as F8 00.
            const qint16 raw = qint16(n % 4096 - 2048);
            records[int(2 * n)] = char(quint16(raw) >> 8);
            records[int(2 * n + 1)] = char(raw & 0xFF);
        }
    }
    const bool vector = path == Path::Vector || path == Path::VectorBatch;
    // Untimed: the baseline's memory is mapped before it is measured, as the track's is reused.
    appendBaseline(path);
    qint64 baselineNs = 0, addNs = 0, chunkSaveNs = 0, saveNs = 0, bytes = 0, chunkSaves = 0;
    // Each path gets its own block of 16 ids, so the three passes of Scalar use 0x101 to 0x103 and
    // those of ScalarBatch 0x111 to 0x113. The getter benchmark starts above them all, at 0x201.
    quint64 measurement = 0x100 + quint64(path) * 0x10;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        appendBaseline(path);
        baselineNs += timer.nsecsElapsed();

        auto track = newTrack(vector ? 275 : 272, ++measurement);
        track->setConfigIndex(7); // scale 1.0
        track->setTrackWidth(2);
        // The lower bound of 1 keeps the loop below moving: a step of 0 would never end, and to -
        // 1 would wrap at from = 0.
        const uint capacity = std::max<uint>(1, track->getMaxNumberOfSamplesPerChunk());
        const qint64 before = storedBytes();
        for (uint from = 0; from < kSamples; from += capacity) {
            const uint to = std::min(kSamples, from + capacity);
            timer.start();
            // Leaves out the last sample of the range, which is stored and timed by itself below.
            // With a capacity of 1 the range is empty and store() does nothing.
            store(*track, path, from, to - 1, records);
            addNs += timer.nsecsElapsed();
            timer.start();
            store(*track, path, to - 1, to, records);
            // Only a range that fills its chunk counts as a save. With a capacity of 300,000, the
            // ranges from 0, 300,000 and 600,000 do, while the last 100,000 samples leave their
            // chunk part full and all their time goes to addNs.
            if (to - from == capacity) {
                chunkSaveNs += timer.nsecsElapsed();
                ++chunkSaves;
            } else {
                addNs += timer.nsecsElapsed();
            }
        }
        timer.start();
        if (!track->saveAndReleaseAll())
            state.SkipWithError("save failed");
        saveNs += timer.nsecsElapsed();
        bytes += storedBytes() - before;
        if (track->getNumberOfSamples() != kSamples)
            state.SkipWithError("samples lost");
    }
    const double n = double(state.iterations());
    // The samples that filled a chunk were timed in chunkSaveNs, so they are taken out here to
    // match what addNs covers.
    const double added = double(kSamples) * n - double(chunkSaves);
    state.counters["ingest_Msamples_per_s"] = added / (double(addNs) / 1e9) / 1e6;
    state.counters["baseline_Msamples_per_s"] = double(kSamples) * n / (double(baselineNs) / 1e9) / 1e6;
    // In-memory track ingest relative to std::vector appends, per sample (goal >= 0.3).
    state.counters["ratio_vs_vector"] = (double(baselineNs) / (double(kSamples) * n)) / (double(addNs) / added);
    // Including the saves of full chunks made while storing.
    state.counters["with_chunk_saves_Msamples_per_s"] = double(kSamples) * n / (double(addNs + chunkSaveNs) / 1e9) / 1e6;
    state.counters["chunk_saves"] = double(chunkSaves) / n;
    state.counters["save_MB_per_s"] = double(bytes) / (double(saveNs + 1) / 1e9) / 1e6;
    // Has to wait until the last pass is over, because storedBytes() compares the files before and
    // after each one.
    QDir(benchSession().root + "Data").removeRecursively();
}

void BM_IngestScalarAdder(benchmark::State& state) { ingest(state, Path::Scalar); }
void BM_IngestScalarBatches(benchmark::State& state) { ingest(state, Path::ScalarBatch); }
void BM_IngestParsed2ByteSigned(benchmark::State& state) { ingest(state, Path::Parsed); }
void BM_IngestParsed2ByteSignedBatches(benchmark::State& state) { ingest(state, Path::ParsedBatch); }
void BM_Ingest3Vectors(benchmark::State& state) { ingest(state, Path::Vector); }
void BM_Ingest3VectorBatches(benchmark::State& state) { ingest(state, Path::VectorBatch); }

// A writer stores 10^6 scalar samples while a reader asks for single samples it has written.
void BM_GetterLatencyWhileIngesting(benchmark::State& state)
{
    quint64 measurement = 0x200;
    // Only the reader thread appends to this while it runs; the sort below comes after join(), so
    // no lock is needed.
    std::vector<qint64> latencies;
    for (auto _ : state) {
        auto track = newTrack(272, ++measurement);
        std::atomic<uint> written { 0 };
        std::atomic<bool> done { false };
        std::thread reader([&] {
            QElapsedTimer timer;
            uint probe = 0;
            while (!done.load()) {
                // The writer raises this count only after the sample is stored, so every number
                // below upTo can be asked for. Zero is skipped because the remainder below would
                // divide by it.
                const uint upTo = written.load();
                if (upTo == 0)
                    continue;
                // A linear congruential step, wrapping at 32 bits, scatters the probes over what
                // is stored so far. From probe 0 with upTo = 1000 it gives 12345 % 1000 = 345.
                probe = (probe * 1103515245u + 12345u) % upTo;
                timer.start();
                benchmark::DoNotOptimize(track->getScalarSample(probe));
                // The elapsed time is taken before push_back runs, so growth of the vector is not
                // counted in this read.
                latencies.push_back(timer.nsecsElapsed());
            }
        });
        for (uint n = 0; n < kSamples; ++n) {
            track->addScalarSample(n, value(n));
            written.store(n + 1);
        }
        // The reader must be stopped and joined before the track is released, or it could still be
        // reading from it.
        done.store(true);
        reader.join();
        track->saveAndReleaseAll();
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["reads"] = double(latencies.size());
        state.counters["p50_us"] = latencies[latencies.size() / 2] / 1e3;
        // Index into the sorted list: of 1000 reads, entry 990. Integer division keeps it below
        // the size, even for a single read.
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] / 1e3;
        state.counters["max_us"] = latencies.back() / 1e3;
    }
    QDir(benchSession().root + "Data").removeRecursively();
}

}

BENCHMARK(BM_IngestScalarAdder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IngestScalarBatches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IngestParsed2ByteSigned)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IngestParsed2ByteSignedBatches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ingest3Vectors)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ingest3VectorBatches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetterLatencyWhileIngesting)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    // Freed memory stays with the process: the baseline and the track both run on warm memory.
    mallopt(M_MMAP_MAX, 0);
    // Without this the heap would hand its free top back to the system, and later allocations
    // would have to map it again.
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    {
        // Writing 256 MiB of ones touches every page. The block is freed at the closing brace and
        // stays in the heap for the benchmarks, which is why both mallopt calls come first.
        std::vector<char> warm(size_t(256) << 20, 1);
        benchmark::DoNotOptimize(warm.data());
    }
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\n*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
