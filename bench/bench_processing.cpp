// The processing queue: 1,000 jobs of a processor that ends at once, drained through workQueue
// (each job set up, run on the pool, awaited with the events running, its processor freed),
// against 1,000 empty pool tasks awaited the same way.
#include "benchstorage.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "processorcontroller.h"
#include "qtbenchmain.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {

constexpr int kJobs = 1000;
constexpr quint64 kMeasurement = 0x5eed;

struct QueueRig
{
    QueueRig()
    {
        measurements.addMeasurementOnHost(kMeasurement);
        ok = measurements.getMeasurement(kMeasurement) != nullptr;
    }

    BenchStorage storage { QStringLiteral("Data") };
    MeasurementController measurements;
    ProcessorController controller { &measurements };
    bool ok = false;
};

QueueRig& rig()
{
    static QueueRig r;
    return r;
}

void awaitWithEvents(const QFuture<void>& future)
{
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void BM_QueuedSkeletonJobs(benchmark::State& state)
{
    QueueRig& r = rig();
    if (!r.ok) {
        state.SkipWithError("no measurement");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kJobs; ++i)
            r.controller.enqueue(ProcessorJob(kMeasurement, ProcessorController::KMagnetoCalibrationProcessor, 0, false));
        r.controller.workQueue();
        // The queue goes on through the events until its last processor has gone.
        while (r.controller.queuedJobCount() > 0 || r.controller.processorCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The processors that ended go as their owner would free them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_QueuedSkeletonJobs)->Unit(benchmark::kMillisecond);

void BM_EmptyPoolTasks(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kJobs; ++i)
            awaitWithEvents(QtConcurrent::run(QThreadPool::globalInstance(), [] {}));
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_EmptyPoolTasks)->Unit(benchmark::kMillisecond);

void printSummary(const RatioReporter::Rates& rates)
{
    const double jobs = rates["BM_QueuedSkeletonJobs"];
    const double tasks = rates["BM_EmptyPoolTasks"];
    if (jobs > 0 && tasks > 0)
        std::printf("processing queue, %d skeleton jobs (goal >= 1000 jobs/s, >= 0.3x the empty tasks): %.0f jobs/s; "
                    "empty pool tasks %.0f/s; ratio %.3fx\n",
                    kJobs, jobs, tasks, jobs / tasks);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
