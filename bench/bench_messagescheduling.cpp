// Commands through the controllers' shared queues: ten simulated sensors on in-process links, each
// answering at once, 50 queued state queries each. Answered commands per second through the device
// manager's frames, the controller's check and the next send, against the same queries written and
// parsed over the same links without any controller. Then the idle cost: the event loop's CPU time
// with six controllers and ten connected sensors and nothing queued, against no controllers.
#include "appcontroller.h"
#include "benchstorage.h"
#include "devicemanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "messages/querycommands.h"
#include "processusage.h"
#include "simlinkplug.h"
#include "simsensorlink.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <map>
#include <memory>

namespace {

constexpr int kSensors = 10;
constexpr int kQueriesPerSensor = 50;
constexpr int kIdleControllers = 6;
constexpr int kIdleMs = 10000;

// Ten sensors bound to their links and online.
struct Rig : SimLinkHost
{
    // Registers one simulated link per sensor, then processes events until all ten are online.
    // After 20 s it gives up without an error, so callers have to ask ready() before they measure.
    Rig()
    {
        for (int i = 0; i < kSensors; ++i) {
            SimulatedSensor::Values values;
            // Serials run from 0xB000 to 0xB009. They must differ, because the benchmarks keep
            // their queries and counts by serial.
            values.serial = 0xB000 + quint64(i);
            serials << values.serial;
            links.registerNewInterface(new SimSensorLink(QStringLiteral("bench") + QString::number(i), values));
        }
        QElapsedTimer clock;
        clock.start();
        while (devices.getOnlineSerials().size() < kSensors && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    bool ready() { return devices.getOnlineSerials().size() == kSensors; }

    QList<quint64> serials;
};

Rig& rig()
{
    // Statics are destroyed in reverse order, so the storage outlives the rig that is built after
    // it. The first caller pays for bringing the sensors online; later benchmarks reuse them.
    static BenchStorage storage;
    static Rig instance;
    return instance;
}

void BM_ControllerQueries(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ready()) {
        state.SkipWithError("sensors not online");
        return;
    }
    // Declared before the controller, which holds a pointer to it, so that it is destroyed after
    // the controller.
    MessageScheduler scheduler(&r.devices);
    AppController controller(&scheduler);
    if (!controller.isDispatching()) {
        state.SkipWithError("controller does not receive the frames");
        return;
    }
    QEventLoop loop;
    QObject::connect(&controller, &AppController::isIdle, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        // Queues 500 queries, one for each sensor in turn rather than 50 for one sensor at a time,
        // so all the sensors have work from the start.
        for (int n = 0; n < kQueriesPerSensor; ++n) {
            for (quint64 serial : qAsConst(r.serials))
                controller.scheduleMessage(new GetState(serial));
        }
        // Returns when the controller reports isIdle.
        loop.exec();
    }
    // The controller counts over the whole run: 3 iterations must give 3 * 10 * 50 = 1500 answered
    // queries. Fewer would mean the loop was left early and the rate is wrong.
    if (controller.getMessagesDone() != quint64(state.iterations()) * kSensors * kQueriesPerSensor)
        state.SkipWithError("not every query was answered");
    state.SetItemsProcessed(state.iterations() * kSensors * kQueriesPerSensor);
}
// UseRealTime also adds "/real_time" to the reported name, which RatioReporter::Finalize() looks
// up.
BENCHMARK(BM_ControllerQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same queries, each written when the previous answer of its sensor was parsed, without queues.
void BM_DirectQueries(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ready()) {
        state.SkipWithError("sensors not online");
        return;
    }
    QEventLoop loop;
    // At most one outstanding query per sensor; a null pointer means that nothing is awaited from
    // it.
    std::map<quint64, std::unique_ptr<GetState>> inFlight;
    std::map<quint64, int> left;
    int answered = 0;
    auto writeNext = [&](quint64 serial) {
        auto& query = inFlight[serial];
        // The query is stored before its bytes are written, so an answer that arrives during the
        // write already finds it.
        query.reset(new GetState(serial));
        r.devices.writeToDevice(serial, query->composeMessage());
    };
    auto connection = QObject::connect(&r.devices, &DeviceManager::receivedMessageFromDevice, &loop,
                                       [&](qulonglong serial, QByteArray frame) {
                                           auto it = inFlight.find(serial);
                                           // Frames from a sensor with nothing outstanding, and
                                           // frames the query does not accept, are dropped without
                                           // being counted.
                                           if (it == inFlight.end() || !it->second || !it->second->parseBuffer(frame))
                                               return;
                                           ++answered;
                                           // Cleared before the next write, so that a repeated
                                           // answer cannot be counted twice.
                                           it->second.reset();
                                           // A sensor with queries left sends its next one at
                                           // once. The pass ends when a sensor has finished and
                                           // the total is a multiple of 500, which is the last
                                           // answer of the last sensor.
                                           if (--left[serial] > 0)
                                               writeNext(serial);
                                           else if (answered % (kSensors * kQueriesPerSensor) == 0)
                                               loop.quit();
                                       });
    for (auto _ : state) {
        for (quint64 serial : qAsConst(r.serials)) {
            left[serial] = kQueriesPerSensor;
            writeNext(serial);
        }
        loop.exec();
    }
    // The lambda holds references to locals of this function, while the device manager lives on in
    // the static rig.
    QObject::disconnect(connection);
    if (answered != int(state.iterations()) * kSensors * kQueriesPerSensor)
        state.SkipWithError("not every query was answered");
    state.SetItemsProcessed(state.iterations() * kSensors * kQueriesPerSensor);
}
BENCHMARK(BM_DirectQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU time of the GUI thread's event loop over the idle period, as a share of one core.
void idleCost(benchmark::State& state, int controllers)
{
    Rig& r = rig();
    if (!r.ready()) {
        state.SkipWithError("sensors not online");
        return;
    }
    MessageScheduler scheduler(&r.devices);
    std::vector<std::unique_ptr<AppController>> made;
    for (int i = 0; i < controllers; ++i)
        made.emplace_back(new AppController(&scheduler));
    // Handles what setting up the controllers has posted, so that this work is not charged to the
    // idle period.
    QCoreApplication::processEvents();
    for (auto _ : state) {
        const double cpuBefore = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        // This timer ends the wait after 10 s; its own wake-up is part of both idle benchmarks
        // alike.
        QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = clock.elapsed() / 1000.0;
        const double cpu = threadCpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        // For example, 0.05 s of CPU time over 10 s of wall time gives 0.5 percent.
        state.counters["core_percent"] = 100.0 * cpu / wall;
    }
}

void BM_IdleControllers(benchmark::State& state)
{
    idleCost(state, kIdleControllers);
}
// One iteration is already a 10 s window. The fixed count and the manual time become part of the
// name that Finalize() searches for, so changing either here means changing it there.
BENCHMARK(BM_IdleControllers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_IdleWithoutControllers(benchmark::State& state)
{
    idleCost(state, 0);
}
BENCHMARK(BM_IdleWithoutControllers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then the throughput, its ratio to the direct path, and the idle cost.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps one value for each benchmark name. The query benchmarks report items_per_second and
    // the idle ones core_percent, so one map can hold both kinds; a repeated run overwrites the
    // earlier value.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            for (const char* name : { "items_per_second", "core_percent" }) {
                const auto it = run.counters.find(name);
                if (it != run.counters.end())
                    m_values[run.benchmark_name()] = it->second;
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // A benchmark that was filtered out reads as 0 here, and the comparison is then not
        // printed.
        const double controller = m_values["BM_ControllerQueries/real_time"];
        const double direct = m_values["BM_DirectQueries/real_time"];
        if (controller > 0 && direct > 0) {
            std::printf("through the controller: %.0f answered commands/s (goal >= 20000); without: %.0f/s; "
                        "ratio %.2fx (goal >= 0.5x)\n",
                        controller, direct, controller / direct);
        }
        // Looked up with find() rather than compared with 0, because 0 percent is a valid idle
        // result and should still be printed.
        const auto idle = m_values.find("BM_IdleControllers/iterations:1/manual_time");
        const auto bare = m_values.find("BM_IdleWithoutControllers/iterations:1/manual_time");
        if (idle != m_values.end() && bare != m_values.end()) {
            std::printf("idle event loop: %.3f%% of one core with six controllers (goal < 1%%), "
                        "%.3f%% without controllers\n",
                        idle->second, bare->second);
        }
    }

private:
    std::map<std::string, double> m_values;
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nvn.*.warning=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
