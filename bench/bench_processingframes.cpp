// How smoothly the main window draws while a measurement is processed: the whole program (SOLKA)
// with a running animation in its main window, once idle and once while the kit sequence processes
// a stored measurement of four kits (an hour of air pressure on each hip sensor) on the pool; the
// intervals between the window's frames are noted. Figures: the median, the 99th percentile and the
// largest interval of each run, and the ratios of the processing run to the idle one. Run under a
// display (xvfb-run -a).
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "framewatch.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "processorcontroller.h"
#include "solkakit.h"
#include "solkaprocessingfixture.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kSolka = 1;
constexpr int kKits = 4;
constexpr quint64 kMeasurement = 0x9f4a;
constexpr int kSamplesPerHour = 64 * 3600;

// The program with its window, an endless animation in it and the measurement of four kits listed.
struct FrameHost : FrameProgram
{
    FrameHost()
        : FrameProgram(kSolka)
    {
        if (!shown)
            return;
        EditionKits::install();
        const QDateTime start(QDate(2026, 2, 2), QTime(8, 0));
        FixtureMeasurement fixture(kMeasurement, FixtureMeasurement::kSolkaType, start, start.addSecs(3600));
        QVector<quint32> numbers(kSamplesPerHour);
        QVector<double> pressure(kSamplesPerHour);
        for (int i = 0; i < kSamplesPerHour; ++i) {
            numbers[i] = quint32(i);
            pressure[i] = 1000.0 + 2.0 * std::sin(double(i) / 5000.0) + (i % 97 == 0 ? 30.0 : 0.0);
        }
        bool ok = true;
        for (int k = 0; k < kKits; ++k) {
            const SolkaKitFixture kit = uploadedSolkaKit(quint64(0x900 + k), QStringLiteral("kit %1").arg(k),
                                                         quint64(0x9100 + 2 * k), quint64(0x9101 + 2 * k));
            ok = fixture.addScalars(kit.hipSerial, 528, numbers, pressure) && ok;
            ok = fixture.addScalars(kit.backpackSerial, 32970, { 0 }, { 1.0 }) && ok;
            ok = fixture.addSolkaKit(kit) && ok;
        }
        if (!ok || !fixture.save()) {
            std::fprintf(stderr, "the measurement could not be written\n");
            return;
        }
        auto* measurements = core->object<MeasurementController>("measurementController");
        measurements->addMeasurementOnHostToList(fixture.measurement.release());
        ready = measurements->getMeasurement(kMeasurement) != nullptr;
    }
};

// Made by main, inside the application's life, and gone before the application.
FrameHost* g_host = nullptr;

// The animation alone, as long as the processing run was noted (5 s before it ran).
void BM_FramesIdle(benchmark::State& state)
{
    noteIdleFrames(state, *g_host, 1000, "the window or the measurement is not ready");
}

// The animation while the four kits are processed, from the request to "All processings done" and
// a second beyond.
void BM_FramesDuringProcessing(benchmark::State& state)
{
    FrameHost& host = *g_host;
    if (!host.ready) {
        state.SkipWithError("the window or the measurement is not ready");
        return;
    }
    auto* processing = host.core->object<ProcessorController>("processorController");
    for (auto _ : state) {
        double end = 0;
        // The end text is sent from the pool: with the hub (this thread's) as context it is noted
        // here, by the event loop the wait below runs, never in the pool while this thread reads.
        NotificationHub* hub = NotificationHub::instance();
        const QMetaObject::Connection watch = QObject::connect(
                hub, &NotificationHub::progressProcess, hub,
                [&end](const QString&, double progress) {
                    if (progress == 1.0 || progress == -1.0)
                        end = progress;
                });
        QElapsedTimer took;
        host.frames.startNoting();
        took.start();
        processing->processMeasurement(kMeasurement, ProcessorController::KSolkaProcessor, false, true);
        const bool ended = QTest::qWaitFor([&end] { return end != 0; }, 600000);
        QObject::disconnect(watch);
        if (!ended || end != 1.0) {
            state.SkipWithError("the processing did not end well");
            return;
        }
        host.busySeconds = took.elapsed() / 1000.0;
        // A second beyond the end, so that a run shorter than a few frames still shows its stall.
        QTest::qWait(1000);
        if (!host.frames.report(state))
            return;
        state.counters["processing s"] = host.busySeconds;
    }
}

BENCHMARK(BM_FramesDuringProcessing)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FramesIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printSummary(const RatioReporter::Rates&)
{
    const std::string heading = "Frame intervals of the main window with an animation (" + std::to_string(kKits)
                                + " kits processed)";
    printFrameSummary(heading.c_str(), "while processing:", "BM_FramesIdle/iterations:1/real_time",
                      "BM_FramesDuringProcessing/iterations:1/real_time");
}

}

int main(int argc, char** argv)
{
    return runFrameBenchmarks(argc, argv, g_host, printSummary);
}
