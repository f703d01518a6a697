// A line series filled from one track of 1,000,000 samples (whole range, chunks in memory) through
// the plotter back end, from the request to the series holding its points, against merely reading
// the same pairs and building the points in this thread; with gap markers, in columns of 10 samples,
// and in the 1200 pixel columns of a plot area (first, last, lowest and highest of each) too.
// The longest pause of the GUI thread during an update is reported beside each.
#include "benchstorage.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "plotlinebuilder.h"
#include "plotterbackend.h"
#include "plotterbackendparameters.h"
#include "ratioreporter.h"
#include "track.h"
#include "tracklist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <QtCharts/QLineSeries>

#include <benchmark/benchmark.h>

#include <cstdio>

QT_CHARTS_USE_NAMESPACE

namespace {

constexpr int kSamples = 1000000;
constexpr quint64 kMeasurement = 0x91e7;
constexpr quint64 kSerial = 0x5e05;
constexpr quint16 kTrack = 272;

struct Fixture
{
    Fixture()
        : storage("Data")
        , backend(&controller)
    {
        auto* measurement = new Measurement(nullptr, kMeasurement);
        measurement->setSamplingRate(100);
        measurement->addDevice(kSerial);
        track = measurement->getDeviceTrackList(kSerial)->AddTrack(kTrack, 1, 4, 0);
        QVector<quint32> numbers(kSamples);
        QVector<double> values(kSamples);
        for (int i = 0; i < kSamples; ++i) {
            // A pause of 10 s every 100,000 samples, so that gap marking has work.
            numbers[i] = quint32(i + (i / 100000) * 1000);
            values[i] = (i % 2000) * 0.01;
        }
        track->addScalarSamples(numbers.constData(), values.constData(), kSamples);
        controller.addMeasurementOnHostToList(measurement);
    }

    BenchStorage storage;
    MeasurementController controller;
    PlotterBackend backend;
    Track* track = nullptr;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_ReadPairsAndBuildPoints(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const QPair<QList<uint>, QList<double>> pairs = PlotLineBuilder::readPairs(f.track, 0, 4294967295u);
        QVector<QPointF> points;
        points.reserve(pairs.first.size());
        for (int i = 0; i < pairs.first.size(); ++i)
            points.append(QPointF(pairs.first.at(i), pairs.second.at(i)));
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// state.range(0): gap limit in seconds (0: off); state.range(1): samples a column; state.range(2):
// pixel columns (0: columns of state.range(1) samples).
void BM_UpdateXYParallel(benchmark::State& state)
{
    Fixture& f = fixture();
    QLineSeries series;
    double longestPauseMs = 0;
    for (auto _ : state) {
        PlotterBackendParameters* params = f.backend.getParams();
        params->setSeries2D({ QVariant::fromValue<QObject*>(&series) });
        params->setMeasurementIdStr(QString::number(kMeasurement, 16));
        params->setDeviceIdStr(QString::number(kSerial, 16));
        params->setTrackId(kTrack);
        params->setCorrectGapsAfterSecs(uint(state.range(0)));
        params->setDownsamplingFactor(uint(state.range(1)));
        params->setColumns(uint(state.range(2)));
        bool replaced = false;
        const QMetaObject::Connection done
                = QObject::connect(&series, &QXYSeries::pointsReplaced, [&replaced] { replaced = true; });
        QElapsedTimer pause;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestPauseMs = qMax(longestPauseMs, pause.nsecsElapsed() / 1e6);
            pause.restart();
        });
        pause.start();
        ticker.start();
        f.backend.updateXYParallel(params);
        while (!replaced)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        QObject::disconnect(done);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["points"] = double(series.count());
    state.counters["longest_gui_pause_ms"] = longestPauseMs;
}

} // namespace

BENCHMARK(BM_ReadPairsAndBuildPoints)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateXYParallel)
        ->Args({ 0, 1, 0 })
        ->Args({ 5, 1, 0 })
        ->Args({ 0, 10, 0 })
        ->Args({ 5, 1, 1200 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter("items_per_second", [](const RatioReporter::Rates& rates) {
        const double base = rates["BM_ReadPairsAndBuildPoints/real_time"];
        if (base <= 0)
            return;
        std::printf("\nratios to reading the pairs and building the points in one thread (goal >= 0.25):\n");
        for (const char* name : { "BM_UpdateXYParallel/0/1/0/real_time", "BM_UpdateXYParallel/5/1/0/real_time",
                                  "BM_UpdateXYParallel/0/10/0/real_time", "BM_UpdateXYParallel/5/1/1200/real_time" })
            std::printf("  %-38s %.2fx  (%.0f ms per update)\n", name, rates[name] / base, kSamples / rates[name] * 1e3);
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
