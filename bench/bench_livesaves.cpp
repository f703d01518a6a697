// What the periodic saves of a live stream cost the GUI thread: four simulated sensors on in-process
// links stream nine tracks at 1000 Hz each in real time into a measurement, once without and once
// with the 5 s saves, while a 10 ms timer in the GUI thread notes how late each of its ticks comes.
// The figure is the 99th percentile of that lateness; compare the two runs of one program run.
// Each run also counts the samples the sensors sent and those the tracks stored, per second.
// VARNEL_BENCH_LIVE_SECONDS shortens the 60 s of each run.
#include "benchstorage.h"
#include "devicemanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "livecontroller.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "qtbenchmain.h"
#include "simsensorlink.h"
#include "track.h"
#include "tracklist.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSensors = 4;
constexpr quint64 kFirstSensor = 0xB200;
constexpr int kProbeMs = 10;
const char* const kFirmware = "200101120000K1MB";

int runSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("VARNEL_BENCH_LIVE_SECONDS");
    return seconds > 0 ? seconds : 60;
}

// The sensors streaming on request, the host with its dispatching live controller.
struct LiveHost
{
    LiveHost()
        : storage(QStringLiteral("Data"))
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nvn.*.warning=false"));
        links.stopScan();
        links.setDeviceManager(&devices);
        devices.setInterfaceManager(&links);
        for (int s = 0; s < kSensors; ++s) {
            SimulatedSensor::Values values;
            values.serial = kFirstSensor + quint64(s);
            values.firmware = kFirmware;
            auto* link = new SimSensorLink(QStringLiteral("live") + Helper::toHex(values.serial), values);
            SimRecording recording;
            recording.parseTracks(QStringLiteral("272,273,274,288,289,290,304,305,306"), nullptr);
            recording.baseFrequency = 1000;
            recording.durationSeconds = quint32(runSeconds() + 30);
            SimulatedSensor* sensor = link->sensor();
            QMetaObject::invokeMethod(sensor,
                                      [sensor, recording] {
                                          sensor->setLiveSource(recording, 10, SimulatedSensor::RealTime);
                                      },
                                      sensor->thread() == QThread::currentThread() ? Qt::DirectConnection
                                                                                   : Qt::BlockingQueuedConnection);
            if (links.registerNewInterface(link))
                sensors.append(sensor);
            else
                delete link;
        }
        online = QTest::qWaitFor([this] {
            for (int s = 0; s < kSensors; ++s)
                if (!devices.isDeviceOnline(kFirstSensor + quint64(s)))
                    return false;
            return true;
        }, 10000);
        // The host learns the firmware as its setup would: the records carry their own CRC.
        for (int s = 0; s < kSensors; ++s)
            devices.updateDeviceFirmware(kFirstSensor + quint64(s), QString::fromLatin1(kFirmware));
    }
    ~LiveHost() { devices.setInterfaceManager(nullptr); }

    BenchStorage storage;
    DeviceManager devices;
    InterfaceManager links;
    MeasurementController measurements;
    MessageScheduler scheduler { &devices };
    LiveController live { &scheduler, &measurements };
    QList<SimulatedSensor*> sensors;
    bool online = false;
    quint64 lastId = 0x2000;
};

LiveHost& liveHost()
{
    static LiveHost host;
    return host;
}

// The samples the sensors have sent since they were made.
qint64 samplesSent(const LiveHost& host)
{
    qint64 sent = 0;
    for (const SimulatedSensor* sensor : host.sensors)
        sent += sensor->liveSamplesSent();
    return sent;
}

// Streams for the run's seconds with or without the periodic saves; the tick lateness in ms, sorted,
// and the samples sent until the stop and stored.
std::vector<double> streamAndProbe(bool saves, qint64* sent, qint64* stored)
{
    LiveHost& host = liveHost();
    const quint64 id = ++host.lastId;
    host.measurements.addMeasurementOnHost(id);
    Measurement* measurement = host.measurements.getMeasurement(id);
    for (int s = 0; s < kSensors; ++s)
        measurement->addDevice(kFirstSensor + quint64(s));
    host.live.setIntervals(LiveController::KeepAliveInterval, saves ? LiveController::SaveInterval : 24 * 3600 * 1000);

    std::vector<double> lateness;
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - last) / 1e6 - kProbeMs));
        last = now;
    });
    const qint64 sentBefore = samplesSent(host);
    host.live.startLiveStream(measurement);
    QEventLoop loop;
    QTimer::singleShot(runSeconds() * 1000, &loop, &QEventLoop::quit);
    clock.start();
    probe.start();
    loop.exec();
    probe.stop();
    *sent = samplesSent(host) - sentBefore;
    host.live.stopLiveStream();
    host.live.waitForSave();
    *stored = 0;
    for (int s = 0; s < kSensors; ++s) {
        for (Track* track : measurement->getDeviceTrackList(kFirstSensor + quint64(s))->getTracks())
            *stored += track->getNumberOfSamples();
    }
    // Let the sensors see the stop before the next run starts them again.
    QTest::qWait(500);
    std::sort(lateness.begin(), lateness.end());
    return lateness;
}

void liveRun(benchmark::State& state, bool saves)
{
    if (!liveHost().online) {
        state.SkipWithError("the simulated sensors did not come online");
        return;
    }
    for (auto _ : state) {
        qint64 sent = 0;
        qint64 stored = 0;
        const std::vector<double> lateness = streamAndProbe(saves, &sent, &stored);
        if (lateness.empty()) {
            state.SkipWithError("the probe never ticked");
            return;
        }
        state.counters["p99 late ms"] = lateness.at(size_t(double(lateness.size() - 1) * 0.99));
        state.counters["p50 late ms"] = lateness.at(lateness.size() / 2);
        state.counters["max late ms"] = lateness.back();
        state.counters["samples/s sent"] = double(sent) / runSeconds();
        state.counters["samples/s stored"] = double(stored) / runSeconds();
        state.counters["saves"] = liveHost().live.getSavesStarted();
    }
}

void BM_LiveWithoutSaves(benchmark::State& state)
{
    liveRun(state, false);
}
BENCHMARK(BM_LiveWithoutSaves)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LiveWithSaves(benchmark::State& state)
{
    liveRun(state, true);
}
BENCHMARK(BM_LiveWithSaves)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printSummary(const RatioReporter::Rates& rates)
{
    const double without = rates["BM_LiveWithoutSaves/iterations:1/real_time"];
    const double with = rates["BM_LiveWithSaves/iterations:1/real_time"];
    std::printf("p99 lateness of a %d ms GUI-thread timer while %d sensors stream 9 tracks at 1000 Hz for %d s "
                "(goal: saves add < 5 ms): without saves %.2f ms, with the 5 s saves %.2f ms (+%.2f ms, %.2fx)\n",
                kProbeMs, kSensors, runSeconds(), without, with, with - without, without > 0 ? with / without : 0.0);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary, "p99 late ms");
}
