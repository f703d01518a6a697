// Track chunk load and save against raw file access of the same bytes, and the memory used when
// browsing a long track. Compare the figures of one run: ratios, not absolute times.
#include "benchstorage.h"
#include "helper.h"
#include "track.h"
#include "trackchunk.h"
#include "trackchunkregistry.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The fixture fills samples 0 to 99,967 with it, and the browsing benchmark uses it as the
// distance between sweeps while writing.
constexpr uint kFull = 99968;

// Track id and serial together tell the benchmark tracks apart: serial 1 is the scalar fixture, 2
// the vector fixture and 3 the long track. Calling it again with the same pair reopens the same
// stored track, as the browsing benchmark does.
std::unique_ptr<Track> newTrack(uint trackId, quint64 serial)
{
    return newBenchTrack(trackId, 0xbe, serial);
}

// A saved full chunk of a scalar (272) or vector (275) track; the track owns it.
struct FullChunk
{
    explicit FullChunk(bool vector)
        : track(newTrack(vector ? 275 : 272, vector ? 2 : 1))
    {
        chunk = new TrackChunk(track.get(), 0, 0, 0, vector ? 1 : 0, 0, 0, true, false);
        for (uint n = 0; n < kFull; ++n) {
            // Sample 2 becomes { 1.0, -2.0, 3.25 } in the vector chunk and 1.0 in the scalar one.
            if (vector)
                chunk->addVectorSample(n, { n * 0.5, -1.0 * n, 3.25 });
            else
                chunk->addScalarSample(n, n * 0.5);
        }
        chunk->saveToDisk();
        track->AddTrackChunk(chunk);
        path = chunk->getAbsoluteFileName();
        // The file is read back after the save, so bytes holds exactly what a load has to read.
        // Its size sets the buffers of the raw reads and the byte rates.
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    }
    std::unique_ptr<Track> track;
    TrackChunk* chunk = nullptr;
    QString path;
    QByteArray bytes;
};

// The first call builds and saves both chunks, whichever is asked for; callers fetch theirs before
// the timed loop, so this costs no measured time. The benchmarks share these objects, so whether a
// chunk is loaded carries over from one benchmark to the next, and each has to set the state it
// needs.
FullChunk& fullChunk(bool vector)
{
    static FullChunk scalar(false);
    static FullChunk vectors(true);
    return vector ? vectors : scalar;
}

// Reads the file's bytes in one block, as the simplest possible load.
void readBytes(const QString& path, QByteArray& buffer)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QDataStream stream(&file);
    // Reads as many bytes as the buffer already holds, so the caller must give it the size of the
    // file.
    stream.readRawData(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
}

// Reads the same values with a plain data stream loop into plain arrays: no chunk object, no checks.
void readStream(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QDataStream stream(&file);
    // Version and byte order must match those of the saved file, or the fields below are misread.
    // The reads follow the file's order: header, scalar entries, vector entries, then the closing
    // counts.
    stream.setVersion(QDataStream::Qt_5_12);
    stream.setByteOrder(QDataStream::BigEndian);
    qint64 version = 0, measurementId = 0, serial = 0;
    qint32 trackId = 0, chunkNumber = 0, minSample = 0, maxSample = 0, samples = 0, capacity = 0;
    double minValue = 0, maxValue = 0;
    qint8 kind = 0;
    stream >> version >> measurementId >> serial >> trackId >> chunkNumber >> minSample >> maxSample >> minValue
            >> maxValue >> samples >> kind;
    quint32 count = 0;
    stream >> count;
    std::vector<quint32> keys(count);
    std::vector<double> values(count);
    // Entries are placed from the back: with a count of 3, the first pair in the file goes to
    // index 2 and the last to index 0. Testing before the decrement ends the unsigned countdown at
    // 0 without a wrap inside the loop.
    for (quint32 n = count; n-- > 0;)
        stream >> keys[n] >> values[n];
    stream >> count;
    std::vector<quint32> vectorKeys(count);
    // Vector n takes the values from vectorStart[n] up to, but not including, vectorStart[n + 1];
    // hence the one extra element. Three components each give 0, 3, 6 and so on.
    std::vector<quint32> vectorStart(count + 1, 0);
    std::vector<double> vectorValues;
    // Room for three components each avoids regrowth with the fixture's vectors; other lengths
    // still work, as the values are appended.
    vectorValues.reserve(size_t(count) * 3);
    for (quint32 n = 0; n < count; ++n) {
        quint32 length = 0;
        stream >> vectorKeys[n] >> length;
        for (quint32 k = 0; k < length; ++k) {
            double value = 0;
            stream >> value;
            vectorValues.push_back(value);
        }
        vectorStart[n + 1] = quint32(vectorValues.size());
    }
    quint32 maps = 0;
    stream >> maps >> capacity;
    benchmark::DoNotOptimize(keys.data());
    benchmark::DoNotOptimize(values.data());
    benchmark::DoNotOptimize(vectorValues.data());
    // This loop cannot read map entries, so their count must be 0. A misread file stops the whole
    // run, since every ratio against this baseline would be meaningless.
    if (stream.status() != QDataStream::Ok || maps != 0)
        qFatal("stream baseline misread %s", qPrintable(path));
}

// Nanoseconds per call of `read`, over `rounds` warm calls.
template <typename Read>
double nsPerCall(int rounds, Read read)
{
    // The first call is not timed; it brings the file and the code into the caches. rounds must be
    // above 0, because the result is divided by it.
    read();
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < rounds; ++n)
        read();
    return double(timer.nsecsElapsed()) / rounds;
}

// Level-1 load of the full chunk; the counters give its time against both raw reads of the same
// file, measured in the same run right after it.
void loadChunk(benchmark::State& state, bool vector)
{
    FullChunk& full = fullChunk(vector);
    // One untimed release and load first, so that the loop starts warm like the raw reads it is
    // compared with.
    full.chunk->releaseData();
    full.chunk->loadFromDisk();
    qint64 loadNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        full.chunk->releaseData();
        // The timer starts after releaseData, so load_ms covers the load alone, while the time the
        // benchmark library reports for an iteration includes the release.
        timer.start();
        if (!full.chunk->loadFromDisk())
            state.SkipWithError("load failed");
        loadNs += timer.nsecsElapsed();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * full.bytes.size());
    // The raw reads repeat as often as the load did, but within 20 to 2000 rounds: 5 iterations
    // give 20 rounds and 10,000 give 2000.
    const int rounds = int(std::min<int64_t>(std::max<int64_t>(state.iterations(), 20), 2000));
    QByteArray buffer(full.bytes.size(), Qt::Uninitialized);
    const double bytesNs = nsPerCall(rounds, [&] { readBytes(full.path, buffer); });
    const double streamNs = nsPerCall(rounds, [&] { readStream(full.path); });
    // The lower bound of 1 avoids a division by zero when no iteration was run.
    const double perLoad = double(loadNs) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["load_ms"] = perLoad / 1e6;
    state.counters["raw_bytes_ms"] = bytesNs / 1e6;
    state.counters["raw_stream_ms"] = streamNs / 1e6;
    // Times are divided here, so lower is better: a load of 3 ms against a raw read of 1.5 ms
    // gives 2.
    state.counters["x_raw_bytes"] = perLoad / bytesNs;
    state.counters["x_raw_stream"] = perLoad / streamNs;
}

void rawRead(benchmark::State& state, bool vector)
{
    FullChunk& full = fullChunk(vector);
    QByteArray buffer(full.bytes.size(), Qt::Uninitialized);
    for (auto _ : state)
        readBytes(full.path, buffer);
    state.SetBytesProcessed(int64_t(state.iterations()) * full.bytes.size());
}

void rawStream(benchmark::State& state, bool vector)
{
    FullChunk& full = fullChunk(vector);
    for (auto _ : state)
        readStream(full.path);
    state.SetBytesProcessed(int64_t(state.iterations()) * full.bytes.size());
}

// A registered benchmark takes only the state, so these wrappers fix the choice between scalar and
// vector.
void BM_LoadScalarChunk(benchmark::State& state) { loadChunk(state, false); }
void BM_RawReadScalarChunk(benchmark::State& state) { rawRead(state, false); }
void BM_RawStreamScalarChunk(benchmark::State& state) { rawStream(state, false); }
void BM_LoadVectorChunk(benchmark::State& state) { loadChunk(state, true); }
void BM_RawReadVectorChunk(benchmark::State& state) { rawRead(state, true); }
void BM_RawStreamVectorChunk(benchmark::State& state) { rawStream(state, true); }

void BM_SaveScalarChunk(benchmark::State& state)
{
    FullChunk& full = fullChunk(false);
    // The load benchmarks release the data of this shared chunk, so it is loaded before there is
    // anything to save.
    full.chunk->loadFromDisk();
    for (auto _ : state) {
        if (!full.chunk->saveToDisk())
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * full.bytes.size());
}

// Writes the chunk's own bytes to a second file beside it and waits with fdatasync until the data
// is on the device. The chunk file itself stays untouched for the other benchmarks. A failed open
// shows up as a failed write, since writing to descriptor -1 returns -1.
void BM_RawWriteSyncScalarChunk(benchmark::State& state)
{
    FullChunk& full = fullChunk(false);
    const std::string path = (full.path + ".raw").toStdString();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::write(fd, full.bytes.constData(), size_t(full.bytes.size())) != full.bytes.size())
            state.SkipWithError("write failed");
        ::fdatasync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * full.bytes.size());
}

// The registry takes a plain function as its clock, so the time it returns has to be global.
// Adding to it lets time pass for the sweeps without waiting.
qint64 g_fakeNow = 1000000;
qint64 fakeNow()
{
    return g_fakeNow;
}

long residentPeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmHWM:   12345 kB". The prefix is 6 characters long, and stol skips
        // the blanks and stops at the unit. Without such a line the result is -1.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Requests, reads and releases windows of 150,000 samples across a 10 M-sample track, with the
// registry's sweep after each window; reports the peak resident memory of the browsing alone.
void BM_Browse10MSampleTrack(benchmark::State& state)
{
    constexpr uint kSamples = 10000000;
    constexpr uint kWindow = 150000;
    TrackChunkRegistry::setClock(&fakeNow);
    TrackChunkRegistry* registry = TrackChunkRegistry::instance();
    {
        auto writer = newTrack(272, 3);
        for (uint n = 0; n < kSamples; ++n) {
            writer->addScalarSample(n, n * 0.001);
            // True for 101 values of n, from 0 to 9,996,800, so chunks are swept while the track
            // is being written and not only at its end.
            if (n % kFull == 0) {
                QCoreApplication::processEvents();
                g_fakeNow += 1000;
                registry->checkLoadedChunks();
            }
        }
        writer->saveAndReleaseAll();
    }
    // The writer is gone by now, so its memory does not count as browsing. The same id and serial
    // lead this new object to the files just saved.
    auto track = newTrack(272, 3);
    track->loadFromDisk();
    QCoreApplication::processEvents();
    // Linux resets the peak to the current resident size on this write. The temporary stream
    // closes at the end of the statement, so the reset has happened before startKb is read.
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak from here
    const long startKb = residentPeakKb();
    long maxLoaded = 0;
    for (auto _ : state) {
        // 67 windows: the last starts at 9,900,000 and reaches past the final sample, 9,999,999.
        // Each request is matched by a release of the same range.
        for (uint from = 0; from < kSamples; from += kWindow) {
            track->requestData(from, from + kWindow - 1);
            {
                // The list of loaded chunks must not change during the loop; the inner block gives
                // the lock back before releaseData.
                QMutexLocker locker(track->getChunkListMutex());
                for (TrackChunk* chunk : track->getLoadedTrackChunks())
                    benchmark::DoNotOptimize(chunk->getScalarSamplePairs(from, from + kWindow - 1));
            }
            track->releaseData(from, from + kWindow - 1);
            QCoreApplication::processEvents();
            g_fakeNow += 1000;
            registry->checkLoadedChunks();
            // Taken after the sweep, so this is the highest number of chunks that outlived one,
            // not the number held while a window was read.
            maxLoaded = std::max<long>(maxLoaded, track->getLoadedChunkCount());
        }
    }
    state.counters["peak_rss_MB"] = double(residentPeakKb()) / 1024;
    state.counters["rss_growth_MB"] = double(residentPeakKb() - startKb) / 1024;
    state.counters["max_loaded_chunks"] = double(maxLoaded);
    state.counters["loaded_after_sweep"] = double(track->getLoadedChunkCount());
    // The clock is global to the registry, so the replacement is taken out again.
    TrackChunkRegistry::setClock(nullptr);
}

}

BENCHMARK(BM_LoadScalarChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadScalarChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStreamScalarChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadVectorChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadVectorChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStreamVectorChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveScalarChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWriteSyncScalarChunk)->Unit(benchmark::kMillisecond);
// A fixed count makes the library call the function once; otherwise it would write the long track
// again for each trial run.
BENCHMARK(BM_Browse10MSampleTrack)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Debug lines of every chunk load and release would be measured with it.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
