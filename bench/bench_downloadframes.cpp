// How smoothly the main window draws while recordings are downloaded: the whole program (ORVIK) with
// a running animation in its main window, once idle and once while four simulated sensors on
// in-process links download a recording each; the intervals between the window's frames are noted.
// Figures: the median, the 99th percentile and the largest interval of each run, and the ratios of
// the download run to the idle one. Run under a display (xvfb-run -a). VARNEL_BENCH_FRAME_PAGES sets
// the pages of each recording (default 1500, 3 MB).
#include "corescreens.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "ratioreporter.h"
#include "benchstorage.h"
#include "uploadcontroller.h"
#include "uploadrig.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>

#include <algorithm>
#include <map>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSensors = 4;
constexpr quint64 kFirstSensor = 0xB300;
constexpr quint64 kFirstRecording = 0x7E5700;

int pagesPerRecording()
{
    const int pages = qEnvironmentVariableIntValue("VARNEL_BENCH_FRAME_PAGES");
    return pages > 0 ? pages : 1500;
}

// The program with its window, an endless animation in it and the sensors holding their recordings.
struct FrameHost
{
    FrameHost()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nvn.*.warning=false"));
        core.reset(new CoreScreens(0));
        if (!core->window) {
            std::fprintf(stderr, "no main window\n");
            return;
        }
        QQmlComponent spinner(core->varnel->guiManager()->engine());
        spinner.setData("import QtQuick 2.15\n"
                        "Rectangle { width: 120; height: 120; x: 400; y: 300; color: \"#00796B\"\n"
                        "  RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }",
                        QUrl());
        auto* item = qobject_cast<QQuickItem*>(spinner.create());
        if (!item) {
            std::fprintf(stderr, "no animation: %s\n", qPrintable(spinner.errorString()));
            return;
        }
        item->setParentItem(core->window->contentItem());
        for (int s = 0; s < kSensors; ++s) {
            SimulatedSensor::Values values;
            values.serial = kFirstSensor + quint64(s);
            SimSensorLink* link = core->plug(values);
            SimRecording recording;
            QString error;
            // Ten seconds of pressure and acceleration, at the rate that fills the pages.
            if (!link || !sizedRecording(pagesPerRecording(), kFirstRecording + quint64(s), &recording,
                                         QStringLiteral("528:4,275:2/2/2:2"), 10)
                || !link->sensor()->holdRecording(recording, &error)) {
                std::fprintf(stderr, "sensor %d not ready: %s\n", s, qPrintable(error));
                return;
            }
        }
        QObject::connect(core->window, &QQuickWindow::frameSwapped, core->window, [this] {
            QMutexLocker lock(&mutex);
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                intervals.push_back(double(now - last) / 1e6);
            last = now;
        }, Qt::DirectConnection);
        clock.start();
        ready = core->waitIdle();
    }

    void startNoting()
    {
        QMutexLocker lock(&mutex);
        intervals.clear();
        last = -1;
    }
    std::vector<double> noted()
    {
        QMutexLocker lock(&mutex);
        std::vector<double> sorted = intervals;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    BenchStorage storage { QStringLiteral("Data") };
    QScopedPointer<CoreScreens> core;
    QElapsedTimer clock;
    QMutex mutex;
    std::vector<double> intervals;
    qint64 last = -1;
    bool ready = false;
    double downloadSeconds = 0;
};

// Made by main, inside the application's life, and gone before the application.
FrameHost* g_host = nullptr;

FrameHost& frameHost()
{
    return *g_host;
}

void report(benchmark::State& state, const std::vector<double>& intervals)
{
    state.counters["p50 frame ms"] = intervals.at(intervals.size() / 2);
    state.counters["p99 frame ms"] = intervals.at(size_t(double(intervals.size() - 1) * 0.99));
    state.counters["max frame ms"] = intervals.back();
    state.counters["frames"] = double(intervals.size());
}

// The animation alone, as long as the downloads took (5 s before they ran).
void BM_FramesIdle(benchmark::State& state)
{
    FrameHost& host = frameHost();
    if (!host.ready) {
        state.SkipWithError("the window or the simulated sensors are not ready");
        return;
    }
    for (auto _ : state) {
        host.startNoting();
        QTest::qWait(host.downloadSeconds > 0 ? int(host.downloadSeconds * 1000) : 5000);
        const std::vector<double> intervals = host.noted();
        if (intervals.size() < 10) {
            state.SkipWithError("the window drew too few frames");
            return;
        }
        report(state, intervals);
    }
}

// The animation while every sensor downloads its recording into a measurement on the host.
void BM_FramesDuringDownloads(benchmark::State& state)
{
    FrameHost& host = frameHost();
    if (!host.ready) {
        state.SkipWithError("the window or the simulated sensors are not ready");
        return;
    }
    auto* measurements = host.core->object<MeasurementController>("measurementController");
    auto* upload = host.core->object<UploadController>("uploadController");
    for (auto _ : state) {
        UploadReports reports;
        QElapsedTimer took;
        host.startNoting();
        took.start();
        for (int s = 0; s < kSensors; ++s) {
            const quint64 id = kFirstRecording + quint64(s);
            measurements->addMeasurementOnHost(id);
            measurements->getMeasurement(id)->addDevice(kFirstSensor + quint64(s));
            upload->uploadMeasurement(measurements->getMeasurement(id));
        }
        if (!QTest::qWaitFor([&] { return reports.done() + reports.abortedBatches() > 0; }, 600000)
            || reports.done() == 0) {
            state.SkipWithError("the downloads did not end well");
            return;
        }
        host.downloadSeconds = took.elapsed() / 1000.0;
        const std::vector<double> intervals = host.noted();
        if (intervals.size() < 10) {
            state.SkipWithError("the window drew too few frames");
            return;
        }
        report(state, intervals);
        state.counters["download s"] = host.downloadSeconds;
    }
}

BENCHMARK(BM_FramesDuringDownloads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FramesIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct Figures
{
    double p50 = 0, p99 = 0, max = 0;
};

std::map<std::string, Figures> g_figures;

class FrameReporter : public RatioReporter
{
public:
    using RatioReporter::RatioReporter;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            Figures& f = g_figures[run.benchmark_name()];
            const auto value = [&run](const char* name) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : double(it->second);
            };
            f.p50 = value("p50 frame ms");
            f.p99 = value("p99 frame ms");
            f.max = value("max frame ms");
        }
        RatioReporter::ReportRuns(runs);
    }
};

void printSummary(const RatioReporter::Rates&)
{
    const Figures idle = g_figures["BM_FramesIdle/iterations:1/real_time"];
    const Figures busy = g_figures["BM_FramesDuringDownloads/iterations:1/real_time"];
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("Frame intervals of the main window with an animation (%d sensors, %d pages each):\n"
                "  idle:             p50 %.1f ms, p99 %.1f ms, max %.1f ms\n"
                "  during downloads: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n"
                "  ratio:            p50 %.2fx, p99 %.2fx, max %.2fx\n",
                kSensors, pagesPerRecording(), idle.p50, idle.p99, idle.max, busy.p50, busy.p99, busy.max,
                ratio(busy.p50, idle.p50), ratio(busy.p99, idle.p99), ratio(busy.max, idle.max));
}

}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_host = new FrameHost;
    FrameReporter reporter(std::string("p99 frame ms"), printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete g_host;
    return 0;
}
