// Track chunk load and save against raw file access of the same bytes, and the memory used when
// browsing a long track. Compare the figures of one run: ratios, not absolute times.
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

#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr uint kFull = 99968;

// A storage session in a temporary folder for the whole run.
struct Session
{
    Session()
    {
        qputenv("HOME", dir.path().toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + "/config");
        Helper::instance().setSettingsScope("Varnel", "VarnelBench");
        const QString root = dir.path() + "/Storage/";
        QDir().mkpath(root);
        Helper::instance().setSetting("sessions", QStringList { QUrl::fromLocalFile(root).toString() });
        Helper::instance().setSetting("selectedSession", 0);
    }
    QTemporaryDir dir;
};

Session& session()
{
    static Session s;
    return s;
}

std::unique_ptr<Track> newTrack(uint trackId, quint64 serial)
{
    session();
    std::unique_ptr<Track> track(Track::createFromId(trackId));
    track->setMeasurementId(0xbe);
    track->setDeviceSerial(serial);
    return track;
}

// A saved full chunk of a scalar (272) or vector (275) track; the track owns it.
struct FullChunk
{
    explicit FullChunk(bool vector)
        : track(newTrack(vector ? 275 : 272, vector ? 2 : 1))
    {
        chunk = new TrackChunk(track.get(), 0, 0, 0, vector ? 1 : 0, 0, 0, true, false);
        for (uint n = 0; n < kFull; ++n) {
            if (vector)
                chunk->addVectorSample(n, { n * 0.5, -1.0 * n, 3.25 });
            else
                chunk->addScalarSample(n, n * 0.5);
        }
        chunk->saveToDisk();
        track->AddTrackChunk(chunk);
        path = chunk->getAbsoluteFileName();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    }
    std::unique_ptr<Track> track;
    TrackChunk* chunk = nullptr;
    QString path;
    QByteArray bytes;
};

FullChunk& fullChunk(bool vector)
{
    static FullChunk scalar(false);
    static FullChunk vectors(true);
    return vector ? vectors : scalar;
}

void loadChunk(benchmark::State& state, bool vector)
{
    FullChunk& full = fullChunk(vector);
    for (auto _ : state) {
        full.chunk->releaseData();
        if (!full.chunk->loadFromDisk())
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * full.bytes.size());
}

void rawRead(benchmark::State& state, bool vector)
{
    FullChunk& full = fullChunk(vector);
    QByteArray buffer(full.bytes.size(), Qt::Uninitialized);
    for (auto _ : state) {
        QFile file(full.path);
        file.open(QIODevice::ReadOnly);
        QDataStream stream(&file);
        stream.readRawData(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * full.bytes.size());
}

void BM_LoadScalarChunk(benchmark::State& state) { loadChunk(state, false); }
void BM_RawReadScalarChunk(benchmark::State& state) { rawRead(state, false); }
void BM_LoadVectorChunk(benchmark::State& state) { loadChunk(state, true); }
void BM_RawReadVectorChunk(benchmark::State& state) { rawRead(state, true); }

void BM_SaveScalarChunk(benchmark::State& state)
{
    FullChunk& full = fullChunk(false);
    full.chunk->loadFromDisk();
    for (auto _ : state) {
        if (!full.chunk->saveToDisk())
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * full.bytes.size());
}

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
            if (n % kFull == 0) {
                QCoreApplication::processEvents();
                g_fakeNow += 1000;
                registry->checkLoadedChunks();
            }
        }
        writer->saveAndReleaseAll();
    }
    auto track = newTrack(272, 3);
    track->loadFromDisk();
    QCoreApplication::processEvents();
    std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak from here
    const long startKb = residentPeakKb();
    long maxLoaded = 0;
    for (auto _ : state) {
        for (uint from = 0; from < kSamples; from += kWindow) {
            track->requestData(from, from + kWindow - 1);
            {
                QMutexLocker locker(track->getChunkListMutex());
                for (TrackChunk* chunk : track->getLoadedTrackChunks())
                    benchmark::DoNotOptimize(chunk->getScalarSamplePairs(from, from + kWindow - 1));
            }
            track->releaseData(from, from + kWindow - 1);
            QCoreApplication::processEvents();
            g_fakeNow += 1000;
            registry->checkLoadedChunks();
            maxLoaded = std::max<long>(maxLoaded, track->getLoadedChunkCount());
        }
    }
    state.counters["peak_rss_MB"] = double(residentPeakKb()) / 1024;
    state.counters["rss_growth_MB"] = double(residentPeakKb() - startKb) / 1024;
    state.counters["max_loaded_chunks"] = double(maxLoaded);
    state.counters["loaded_after_sweep"] = double(track->getLoadedChunkCount());
    TrackChunkRegistry::setClock(nullptr);
}

}

BENCHMARK(BM_LoadScalarChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadScalarChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadVectorChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadVectorChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveScalarChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWriteSyncScalarChunk)->Unit(benchmark::kMillisecond);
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
