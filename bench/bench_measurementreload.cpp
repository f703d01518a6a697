// Reloading the host's measurement list from 1,000 stored records until it reports "Ready",
// against listing the data folder and reading the same files' bytes on the calling thread.
#include "benchstorage.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

namespace {

constexpr int kMeasurements = 1000;

// Set in main() to the BenchStorage on its stack before the benchmarks run; listAndReadDirectly()
// finds the data folder through it.
BenchStorage* g_storage = nullptr;

bool writeRecords()
{
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < kMeasurements; ++i) {
        Measurement m(nullptr, 0x10000 + quint64(i));
        m.setLabel(QStringLiteral("Run %1").arg(i));
        // Records start 600 s apart and last 300 s, so none overlap and each has a start time of
        // its own: record 2 runs from 00:20 to 00:25.
        m.setStartTime(base.addSecs(i * 600));
        m.setStopTime(base.addSecs(i * 600 + 300));
        m.addDevice(0xbe00 + quint64(i % 3));
        if (!m.saveToDiskImmediate())
            return false;
    }
    return true;
}

// Listing the data folder and reading every record file's bytes.
qint64 listAndReadDirectly()
{
    qint64 bytes = 0;
    const QDir data(g_storage->root + "Data");
    // Time | Reversed lists the oldest file first, so the baseline also pays for reading the
    // files' times and sorting by them, not just for their bytes.
    for (const QFileInfo& entry : data.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
        if (entry.suffix() != QLatin1String("pwm"))
            continue;
        QFile file(entry.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    return bytes;
}

void BM_ReloadStorables(benchmark::State& state)
{
    if (!writeRecords()) {
        state.SkipWithError("could not write the records");
        return;
    }
    MeasurementController controller;
    QEventLoop loop;
    // With the loop as context object the connection ends when the loop is destroyed.
    QObject::connect(NotificationHub::instance(), &NotificationHub::progressIO, &loop,
                     [&loop](const QString& text, double) {
                         if (text == QLatin1String("Ready"))
                             loop.quit();
                     });
    qint64 reloadNs = 0;
    qint64 directNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        controller.reloadStorables();
        // The "Ready" report has to arrive while this loop runs: a quit() before exec() has no
        // effect.
        loop.exec();
        reloadNs += timer.nsecsElapsed();
        state.PauseTiming();
        if (controller.getMeasurements().size() != kMeasurements)
            state.SkipWithError("the list is not whole");
        // Objects left to deleteLater() are freed here, between the two timed parts, so their cost
        // falls into neither sum.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        timer.start();
        benchmark::DoNotOptimize(listAndReadDirectly());
        directNs += timer.nsecsElapsed();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    // The counters come from the two hand-kept sums, not from the library's own timing. With 3
    // iterations and 0.6 s of reloading, files_per_s is 1000 * 3 / 0.6 = 5000 and reload_ms is
    // 200.
    state.counters["files_per_s"] = double(kMeasurements) * n / (double(reloadNs) / 1e9);
    state.counters["reload_ms"] = double(reloadNs) / n / 1e6;
    state.counters["list_and_read_ms"] = double(directNs) / n / 1e6;
    // How many times longer the reload takes than only listing and reading the same files.
    state.counters["reload_over_list_and_read"] = double(reloadNs) / double(directNs);
}
// Real time is the measure here because a thread waiting in loop.exec() uses hardly any CPU time.
BENCHMARK(BM_ReloadStorables)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\ndefault.debug=false"));
    BenchStorage storage("Data");
    g_storage = &storage;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
