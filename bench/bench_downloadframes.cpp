// How smoothly the main window draws while recordings are downloaded: the whole program (ORVIK) with
// a running animation in its main window, once idle and once while four simulated sensors on
// in-process links download a recording each; the intervals between the window's frames are noted.
// Figures: the median, the 99th percentile and the largest interval of each run, and the ratios of
// the download run to the idle one. Run under a display (xvfb-run -a). VARNEL_BENCH_FRAME_PAGES sets
// the pages of each recording (default 1500, 3 MB).
#include "framewatch.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "uploadcontroller.h"
#include "uploadrig.h"

#include <QElapsedTimer>

#include <cstdio>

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
struct FrameHost : FrameProgram
{
    FrameHost()
        : FrameProgram(0)
    {
        if (!shown)
            return;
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
        ready = core->waitIdle();
    }
};

// Made by main, inside the application's life, and gone before the application.
FrameHost* g_host = nullptr;

FrameHost& frameHost()
{
    return *g_host;
}

// The animation alone, as long as the downloads took (5 s before they ran).
void BM_FramesIdle(benchmark::State& state)
{
    noteIdleFrames(state, frameHost(), 0, "the window or the simulated sensors are not ready");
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
        host.frames.startNoting();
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
        host.busySeconds = took.elapsed() / 1000.0;
        if (!host.frames.report(state))
            return;
        state.counters["download s"] = host.busySeconds;
    }
}

BENCHMARK(BM_FramesDuringDownloads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FramesIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printSummary(const RatioReporter::Rates&)
{
    const std::string heading = "Frame intervals of the main window with an animation (" + std::to_string(kSensors)
                                + " sensors, " + std::to_string(pagesPerRecording()) + " pages each)";
    printFrameSummary(heading.c_str(), "during downloads:", "BM_FramesIdle/iterations:1/real_time",
                      "BM_FramesDuringDownloads/iterations:1/real_time");
}

}

int main(int argc, char** argv)
{
    return runFrameBenchmarks(argc, argv, g_host, printSummary);
}
