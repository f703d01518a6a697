// The big-data case (by hand at its full size of seven days: about 3 GB on disk): how fast it stores
// its seven tracks against a plain track ingest of the same run, the peak memory while it does, and
// the recording hours the repeated-processing case gets through per minute over the measurement it
// built. A day's worth with --benchmark_filter=/1.
#include "benchstorage.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "processorcontroller.h"
#include "processusage.h"
#include "qtbenchmain.h"
#include "solkakitmodel.h"
#include "solkastorage.h"
#include "testbigdataprocessing.h"
#include "testcontroller.h"
#include "testprocess.h"
#include "track.h"
#include "trackchunkregistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <memory>

namespace {

constexpr uint kIngestSamples = 1000000;

BenchStorage& session()
{
    static BenchStorage s(QStringLiteral("Data"));
    return s;
}

void clearData()
{
    QDir(session().root + "Data").removeRecursively();
    QDir().mkpath(session().root + "Data");
}

// The scalar adder of a single track, saved as it fills.
void BM_TrackIngest(benchmark::State& state)
{
    session();
    quint64 measurement = 0x900;
    for (auto _ : state) {
        std::unique_ptr<Track> track(Track::createFromId(272));
        track->setMeasurementId(++measurement);
        track->setDeviceSerial(0xbeef);
        for (uint n = 0; n < kIngestSamples; ++n)
            track->addScalarSample(n, double(n % 4096) * 0.25 - 512.0);
        if (!track->saveAndReleaseAll())
            state.SkipWithError("save failed");
    }
    state.counters["samples_per_s"]
        = benchmark::Counter(double(kIngestSamples) * double(state.iterations()), benchmark::Counter::kIsRate);
    clearData();
}

// Runs one case of the controller to its end; its result, 0 when it did not end in an hour.
int runCase(TestController& tests, int type)
{
    QSignalSpy results(&tests, &TestController::testCaseSignal);
    tests.scheduleNewTestCase(qulonglong(type));
    tests.startTesting();
    const bool ended = QTest::qWaitFor(
        [&] { return !results.isEmpty() && results.last().at(1).toInt() != TestCase::RESULT_RUNNING; }, 3600000);
    return ended ? results.last().at(1).toInt() : 0;
}

void BM_BigDataCase(benchmark::State& state)
{
    const quint32 samples = quint32(state.range(0)) * 86400u * 64u;
    session();
    useSolkaEdition();
    MeasurementController measurements;
    ProcessorController processors(&measurements, NotificationHub::instance(), TrackChunkRegistry::instance());
    measurements.setProcessorController(&processors);
    SolkaKitModel kits(nullptr, &measurements);
    kits.createKitQML(QStringLiteral("Soldier"), QStringLiteral("4a1"), QStringLiteral("4a2"), QString(), QString(),
                      QString());
    TestController tests(Helper::instance(), nullptr, &measurements, nullptr, nullptr, nullptr, &processors, &kits);
    // As in the program: full chunks are saved as they fill, and the registry's sweep in its own
    // thread lets them go.
    QThread registryThread;
    TrackChunkRegistry::instance()->attachToThread(&registryThread, QStringLiteral("TrackChunkRegistry"));
    registryThread.start();
    tests.setCaseMaker(TestCase::TcBigDataSOLKA, [samples](TestController* controller) {
        auto* testCase = new TestBigDataProcessing(controller);
        testCase->setSampleCount(samples);
        return testCase;
    });

    double storeSeconds = 0.0, processSeconds = 0.0, peakStoring = 0.0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        if (runCase(tests, TestCase::TcBigDataSOLKA) != TestCase::RESULT_PASS)
            state.SkipWithError("the big-data case did not pass");
        storeSeconds += timer.nsecsElapsed() / 1e9;
        peakStoring = std::max(peakStoring, peakRssMegabytes());
        timer.start();
        if (runCase(tests, TestCase::TcManyProcessings) != TestCase::RESULT_PASS)
            state.SkipWithError("the repeated processing did not pass");
        processSeconds += timer.nsecsElapsed() / 1e9;
    }
    const double n = double(state.iterations());
    const double stored = (6.0 * samples + (samples + 127) / 128) * n;
    state.counters["samples_per_s"] = stored / storeSeconds;
    state.counters["peak_rss_MB"] = peakStoring;
    const double hours = double(samples) / 64.0 / 3600.0 * TestProcess::Passes * n;
    state.counters["recording_hours_per_min"] = hours / (processSeconds / 60.0);
    TrackChunkRegistry::instance()->detachFromThread();
    registryThread.quit();
    registryThread.wait();
    clearData();
}

void printSummary(const RatioReporter::Rates& rates)
{
    const double ingest = rates["BM_TrackIngest/iterations:3/real_time"];
    for (const char* name : { "BM_BigDataCase/1/iterations:1/real_time", "BM_BigDataCase/7/iterations:1/real_time" }) {
        if (rates[name] > 0 && ingest > 0)
            std::printf("%s stores %.2f M samples/s, the track ingest %.2f M samples/s: ratio %.3fx (goal >= 0.5)\n",
                        name, rates[name] / 1e6, ingest / 1e6, rates[name] / ingest);
    }
}

}

BENCHMARK(BM_TrackIngest)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BigDataCase)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(7)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary, "samples_per_s");
}
