// Loading the track data of a measurement on the thread pool: 3 sensors x 10 tracks x 20 chunks
// (600 chunk headers), against reading the same files' bytes directly.
#include "benchstorage.h"
#include "../tests/support/chunkrecord.h"
#include "../tests/support/trackrecord.h"

#include "helper.h"
#include "measurement.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

constexpr quint64 kMeasurementId = 0x1a2b;
constexpr int kSensors = 3;
constexpr int kChunksPerTrack = 20;
constexpr quint32 kSamplesPerChunk = 16;
const QList<qint32> kTrackIds { 272, 273, 274, 288, 289, 290, 304, 305, 306, 336 };

BenchStorage* g_storage = nullptr;

// Writes the track lists, tracks and chunk files of the measurement; returns the number of chunks.
int writeMeasurementData()
{
    const QString folder = g_storage->root + "Data/" + QString::number(kMeasurementId, 16) + "/";
    int chunks = 0;
    for (int s = 0; s < kSensors; ++s) {
        const quint64 serial = 0xbe00 + quint64(s);
        TrackListRecord list;
        list.measurementId = kMeasurementId;
        list.deviceSerial = serial;
        for (qint32 trackId : kTrackIds) {
            TrackRecord track;
            track.trackId = trackId;
            track.measurementId = kMeasurementId;
            track.deviceSerial = serial;
            for (int c = 0; c < kChunksPerTrack; ++c) {
                ChunkRecord chunk;
                chunk.measurementId = kMeasurementId;
                chunk.deviceSerial = serial;
                chunk.trackId = quint32(trackId);
                chunk.chunkNumber = quint32(c);
                QMap<quint32, double> samples;
                for (quint32 n = 0; n < kSamplesPerChunk; ++n)
                    samples.insert(quint32(c) * kSamplesPerChunk + n, n * 0.5);
                chunk.withScalars(samples);
                const QString trackFolder = folder + QString::number(serial, 16) + "/" + QString::number(trackId, 16) + "/";
                if (!writeFile(trackFolder + chunk.fileName(), chunk.bytes()))
                    return -1;
                track.chunkFiles << chunk.fileName();
                ++chunks;
            }
            if (!writeFile(folder + QString::number(serial, 16) + "/" + track.fileName(), track.bytes()))
                return -1;
            list.trackFiles.insert(trackId, track.fileName());
        }
        if (!writeFile(folder + list.fileName(), list.bytes()))
            return -1;
    }
    return chunks;
}

// Opening and reading every file of the data folder directly, on the calling thread.
qint64 readDataFilesDirectly()
{
    qint64 bytes = 0;
    QDirIterator it(g_storage->root + "Data/" + QString::number(kMeasurementId, 16), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    return bytes;
}

// One iteration loads the whole data folder on the pool until the load signal, then unloads it;
// the direct read of the same files is timed beside it as the baseline.
void BM_LoadMeasurementData(benchmark::State& state)
{
    const int chunks = writeMeasurementData();
    if (chunks != kSensors * kTrackIds.size() * kChunksPerTrack) {
        state.SkipWithError("could not write the measurement data");
        return;
    }
    Measurement measurement(nullptr, kMeasurementId);
    QEventLoop loop;
    QObject::connect(&measurement, &Measurement::loadedMeasurementDataFromDisk, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    qint64 loadNs = 0;
    qint64 directNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        measurement.parallelLoadMeasurementDataFromDisk();
        loop.exec();
        loadNs += timer.nsecsElapsed();
        state.PauseTiming();
        if (measurement.getTrackListSerials().size() != kSensors
            || measurement.getMaxSample(272) != kChunksPerTrack * kSamplesPerChunk - 1)
            state.SkipWithError("the measurement data was not loaded whole");
        measurement.unloadAllData();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        timer.start();
        benchmark::DoNotOptimize(readDataFilesDirectly());
        directNs += timer.nsecsElapsed();
        state.ResumeTiming();
    }
    // The last load lets go of the measurement on the pool just after its end is announced.
    (void)QTest::qWaitFor([&measurement] { return measurement.useCount() == 0; }, 30000);
    const double n = double(state.iterations());
    state.counters["headers_per_s"] = double(chunks) * n / (double(loadNs) / 1e9);
    state.counters["load_ms"] = double(loadNs) / n / 1e6;
    state.counters["direct_read_ms"] = double(directNs) / n / 1e6;
    // Speed of the load relative to only reading the bytes of the same files.
    state.counters["ratio_vs_direct_read"] = double(directNs) / double(loadNs);
}
BENCHMARK(BM_LoadMeasurementData)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));
    BenchStorage storage;
    g_storage = &storage;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
