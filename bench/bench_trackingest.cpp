// Storing 10^6 samples in a track (scalar adder, 2-byte device parser, 3-vectors) against appending
// the same values to a std::vector, then saving; and the single-sample getter's latency while a
// writer stores. Compare the figures of one run: ratios, not absolute times.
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

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint kSamples = 1000000;

// A storage session in a temporary folder for the whole run.
struct Session
{
    Session()
    {
        qputenv("HOME", dir.path().toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + "/config");
        Helper::instance().setSettingsScope("Varnel", "VarnelBenchIngest");
        root = dir.path() + "/Storage/";
        QDir().mkpath(root);
        Helper::instance().setSetting("sessions", QStringList { QUrl::fromLocalFile(root).toString() });
        Helper::instance().setSetting("selectedSession", 0);
    }
    QTemporaryDir dir;
    QString root;
};

Session& session()
{
    static Session s;
    return s;
}

std::unique_ptr<Track> newTrack(uint trackId, quint64 measurementId)
{
    session();
    std::unique_ptr<Track> track(Track::createFromId(trackId));
    track->setMeasurementId(measurementId);
    track->setDeviceSerial(0xbeef);
    return track;
}

qint64 storedBytes()
{
    qint64 total = 0;
    QDirIterator it(session().root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

double value(uint n)
{
    return double(n % 4096) * 0.25 - 512.0;
}

enum class Path { Scalar, Parsed, Vector };

// One iteration: the std::vector baseline, the track ingest, then save and release.
void ingest(benchmark::State& state, Path path)
{
    QByteArray records;
    if (path == Path::Parsed) {
        records.resize(int(kSamples) * 2);
        for (uint n = 0; n < kSamples; ++n) {
            const qint16 raw = qint16(n % 4096 - 2048);
            records[int(2 * n)] = char(quint16(raw) >> 8);
            records[int(2 * n + 1)] = char(raw & 0xFF);
        }
    }
    qint64 baselineNs = 0, ingestNs = 0, saveNs = 0, bytes = 0;
    quint64 measurement = 0x100;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        if (path == Path::Vector) {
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
        baselineNs += timer.nsecsElapsed();

        auto track = newTrack(path == Path::Vector ? 275 : 272, ++measurement);
        track->setConfigIndex(7); // scale 1.0
        track->setTrackWidth(2);
        const qint64 before = storedBytes();
        timer.start();
        quint64 offset = 0;
        for (uint n = 0; n < kSamples; ++n) {
            switch (path) {
            case Path::Scalar:
                track->addScalarSample(n, value(n));
                break;
            case Path::Parsed:
                track->parseAndStoreSample(n, records, offset);
                break;
            case Path::Vector:
                track->addVectorSample(n, { value(n), value(n + 1), value(n + 2) });
                break;
            }
        }
        ingestNs += timer.nsecsElapsed();
        timer.start();
        if (!track->saveAndReleaseAll())
            state.SkipWithError("save failed");
        saveNs += timer.nsecsElapsed();
        bytes += storedBytes() - before;
        if (track->getNumberOfSamples() != kSamples)
            state.SkipWithError("samples lost");
    }
    const double n = double(state.iterations());
    state.counters["ingest_Msamples_per_s"] = double(kSamples) * n / (double(ingestNs) / 1e9) / 1e6;
    state.counters["baseline_Msamples_per_s"] = double(kSamples) * n / (double(baselineNs) / 1e9) / 1e6;
    // Track ingest speed relative to std::vector appends (goal >= 0.3 for the scalar adder).
    state.counters["ratio_vs_vector"] = double(baselineNs) / double(ingestNs);
    state.counters["save_MB_per_s"] = double(bytes) / (double(saveNs + 1) / 1e9) / 1e6;
    QDir(session().root + "Data").removeRecursively();
}

void BM_IngestScalarAdder(benchmark::State& state) { ingest(state, Path::Scalar); }
void BM_IngestParsed2ByteSigned(benchmark::State& state) { ingest(state, Path::Parsed); }
void BM_Ingest3Vectors(benchmark::State& state) { ingest(state, Path::Vector); }

// A writer stores 10^6 scalar samples while a reader asks for single samples it has written.
void BM_GetterLatencyWhileIngesting(benchmark::State& state)
{
    quint64 measurement = 0x200;
    std::vector<qint64> latencies;
    for (auto _ : state) {
        auto track = newTrack(272, ++measurement);
        std::atomic<uint> written { 0 };
        std::atomic<bool> done { false };
        std::thread reader([&] {
            QElapsedTimer timer;
            uint probe = 0;
            while (!done.load()) {
                const uint upTo = written.load();
                if (upTo == 0)
                    continue;
                probe = (probe * 1103515245u + 12345u) % upTo;
                timer.start();
                benchmark::DoNotOptimize(track->getScalarSample(probe));
                latencies.push_back(timer.nsecsElapsed());
            }
        });
        for (uint n = 0; n < kSamples; ++n) {
            track->addScalarSample(n, value(n));
            written.store(n + 1);
        }
        done.store(true);
        reader.join();
        track->saveAndReleaseAll();
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["reads"] = double(latencies.size());
        state.counters["p50_us"] = latencies[latencies.size() / 2] / 1e3;
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] / 1e3;
        state.counters["max_us"] = latencies.back() / 1e3;
    }
    QDir(session().root + "Data").removeRecursively();
}

}

BENCHMARK(BM_IngestScalarAdder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IngestParsed2ByteSigned)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ingest3Vectors)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GetterLatencyWhileIngesting)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\n*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
