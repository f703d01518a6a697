// Downloads of a kit: 1, 4 and 10 simulated sensors, each on a pseudo-terminal and a thread of its
// own, download one recording each at once through the program's USB scan, interface manager,
// controllers and storage into a temporary storage root; paced as a USB link delivers pages (one
// every 2 ms, about 1 MB/s a link) and unpaced. Beside them in the same run: raw clients that ask
// for the same windows on the same paced links and only count the bytes, and the parse-and-store of
// one sensor's pages into tracks with their chunk saves. Each row gives the wall rate against the
// paced raw clients, the host's CPU per MB (GUI thread, links' thread, pool), the GUI thread's busy
// share, its longest stall and its gaps over 20 ms (between the ticks of a 0 ms timer), and the run
// queue's waiting of the GUI and links' threads. The machine is shared: a row is void when other
// programs took more than a quarter of the CPU time the row left idle (the cores' busy time from the
// system less this process's and the kernel's threads'), since they may have taken a core the row
// wanted. The row's own threads waiting for each other do not void it: that is its own cost.
// VARNEL_BENCH_KIT_PAGES sets the pages of each recording (default 1500, 3 MB).
#include "benchstorage.h"
#include "benchtracks.h"
#include "helper.h"
#include "interfacemanager.h"
#include "machineusage.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "messages/parsedatastream.h"
#include "processusage.h"
#include "ptyserver.h"
#include "ptysensorrig.h"
#include "qtbenchmain.h"
#include "rawpageclient.h"
#include "simthread.h"
#include "threadusage.h"
#include "track.h"
#include "uploadcontroller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kMaxSensors = 10;
constexpr quint64 kFirstSerial = 0x5E4100;
constexpr quint64 kId = 0x4B17D0;
constexpr int kPageIntervalMs = 2;
constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kVoidOtherShare = 0.25;
constexpr qint64 kGapNs = 20 * 1000 * 1000;
const QString kTracks = QStringLiteral("275:2/2/2,291:2/2/2,528:4");

int pagesPerRecording()
{
    const int pages = qEnvironmentVariableIntValue("VARNEL_BENCH_KIT_PAGES");
    return pages > 0 ? pages : 1500;
}

// Accelerometer, gyroscope and pressure at 1000 Hz: 26-byte records, 78 to a page.
SimRecording kitRecording(quint64 serial)
{
    SimRecording recording;
    recording.parseTracks(kTracks, nullptr);
    recording.deviceSerial = serial;
    recording.measurementId = kId;
    recording.baseFrequency = 1000;
    recording.durationSeconds = quint32(pagesPerRecording() * 78 / 1000 + 1);
    return recording;
}

// One simulated sensor holding its recording, served on a pseudo-terminal from a thread of its own.
struct ThreadSensor
{
    explicit ThreadSensor(quint64 serial)
    {
        thread.run([this, serial] {
            threadId = currentThreadId();
            sensor = new SimulatedSensor;
            sensor->values().serial = serial;
            sensor->holdRecording(kitRecording(serial));
            server = new PtyServer(sensor);
            server->open();
            pages = sensor->values().lastPage - SimFlash::FirstDataPage;
        });
    }
    ~ThreadSensor()
    {
        thread.run([this] {
            delete server;
            delete sensor;
        });
    }
    void setPaced(bool paced)
    {
        thread.run([this, paced] {
            SimulatedSensor::Faults faults;
            faults.pageIntervalMs = paced ? kPageIntervalMs : 0;
            sensor->setFaults(faults);
        });
    }

    SimThread thread;
    SimulatedSensor* sensor = nullptr;
    PtyServer* server = nullptr;
    qint64 threadId = 0;
    int pages = 0;
};

std::vector<std::unique_ptr<ThreadSensor>>& sensors()
{
    static std::vector<std::unique_ptr<ThreadSensor>> all;
    if (all.empty()) {
        for (int s = 0; s < kMaxSensors; ++s)
            all.push_back(std::make_unique<ThreadSensor>(kFirstSerial + quint64(s)));
    }
    return all;
}

// The figures of one row.
struct Row
{
    int sensors = 0;
    bool paced = false;
    double seconds = 0;
    double megabytes = 0;
    double hostCpu = 0;
    double guiCpu = 0;
    double linkCpu = 0;
    double poolCpu = 0;
    double stallMs = 0;
    // The most CPU the GUI thread spent between two ticks of the meter.
    double stallCpuMs = 0;
    int gaps = 0;
    double guiFaults = 0;
    ThreadTimes gui;
    ThreadTimes links;
    // CPU seconds of other programs, and this process's own, over the row.
    double otherCpu = 0;
    double processCpu = 0;
    bool ok = false;

    double rate() const { return seconds > 0 ? megabytes / seconds : 0; }
    double cpuPerMegabyte() const { return megabytes > 0 ? hostCpu / megabytes : 0; }
    double busyShare() const { return seconds > 0 ? guiCpu / seconds : 0; }
    double guiWaitShare() const { return seconds > 0 ? gui.waitSeconds / seconds : 0; }
    double linkWaitShare() const { return seconds > 0 ? links.waitSeconds / seconds : 0; }
    // Other programs' CPU as cores busy on average, and the cores the row left idle.
    double otherCores() const { return seconds > 0 ? otherCpu / seconds : 0; }
    double idleCores() const { return seconds > 0 ? MachineUsage::cores() - processCpu / seconds : 0; }
    bool isVoid() const { return otherCores() > kVoidOtherShare * qMax(idleCores(), 0.0); }
};

std::map<std::string, Row>& rows()
{
    static std::map<std::string, Row> all;
    return all;
}

std::string rowName(const char* kind, int sensors, bool paced)
{
    return std::string(kind) + " " + std::to_string(sensors) + (paced ? " paced" : " unpaced");
}

// N raw clients at once, one thread each, on the first N sensors' links.
void BM_RawClients(benchmark::State& state)
{
    const int count = int(state.range(0));
    auto& all = sensors();
    for (int s = 0; s < count; ++s)
        all[size_t(s)]->setPaced(true);
    Row row;
    row.sensors = count;
    row.paced = true;
    for (auto _ : state) {
        std::vector<int> fds;
        for (int s = 0; s < count; ++s) {
            const int fd = ::open(all[size_t(s)]->server->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            termios raw {};
            tcgetattr(fd, &raw);
            cfmakeraw(&raw);
            tcsetattr(fd, TCSANOW, &raw);
            fds.push_back(fd);
        }
        std::vector<qint64> received(size_t(count), 0);
        const MachineUsage machineBefore = MachineUsage::now();
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> clients;
        for (int s = 0; s < count; ++s)
            clients.emplace_back([&, s] { received[size_t(s)] = readRawWindows(fds[size_t(s)], all[size_t(s)]->pages); });
        for (std::thread& client : clients)
            client.join();
        row.seconds = double(clock.nsecsElapsed()) / 1e9;
        row.otherCpu = MachineUsage::otherSeconds(machineBefore, MachineUsage::now());
        row.processCpu = cpuSeconds(RUSAGE_SELF) - processBefore;
        for (int fd : fds)
            ::close(fd);
        row.megabytes = 0;
        for (int s = 0; s < count; ++s)
            row.megabytes += double(all[size_t(s)]->pages) * 2048 / kMegabyte;
        row.ok = true;
        state.SetIterationTime(row.seconds);
    }
    state.counters["MB/s"] = row.rate();
    rows()[rowName("raw", count, true)] = row;
}

// The GUI thread's event loop seen from a timer: the gaps between its ticks are the time the loop
// spent on everything else. A 0 ms timer (VARNEL_BENCH_KIT_METER=0) never lets the thread sleep: it
// takes a whole core, which a shared machine then takes from it in slices, and the thread's own CPU
// is no longer the download's. The default 1 ms precise timer sees the same gaps within 1 ms and
// costs the thread a wake-up a millisecond, which is taken off its CPU time.
int meterIntervalMs()
{
    return qEnvironmentVariable("VARNEL_BENCH_KIT_METER") == QLatin1String("0") ? 0 : 1;
}

struct StallMeter
{
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 gap = now - last - qint64(meterIntervalMs()) * 1000000;
            last = now;
            ++ticks;
            longest = qMax(longest, gap);
            gaps += gap > kGapNs ? 1 : 0;
            // What the thread itself spent between two ticks, whatever the machine took from it.
            const double cpu = threadCpuSeconds();
            longestCpu = qMax(longestCpu, cpu - lastCpu);
            lastCpu = cpu;
        });
        lastCpu = threadCpuSeconds();
        timer.start(meterIntervalMs());
        clock.start();
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 ticks = 0;
    int gaps = 0;
    double lastCpu = 0;
    double longestCpu = 0;
};

// Minor page faults the calling thread took so far: memory it touched first.
double threadPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_minflt);
}

// CPU seconds one tick of the meter costs the GUI thread when it has nothing else to do, so that
// its busy share leaves the meter out.
double meterTickCost()
{
    const double before = threadCpuSeconds();
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    return meter.ticks > 0 ? (threadCpuSeconds() - before) / double(meter.ticks) : 0;
}

// The comm logs that the program writes by default, or none; read when a host is made.
bool switchCommLogs(bool on)
{
    for (const char* key : { "Logging/WriteCommLog", "Logging/WriteInCommLog", "Logging/WriteOutCommLog" })
        Helper::instance().setSetting(QLatin1String(key), on);
    return on;
}

// The program's side: USB scan over the sensors' pseudo-terminals, device manager, interface
// manager, setup, measurement and upload controllers, on a storage root of its own.
struct KitHost
{
    explicit KitHost(bool logs)
        : commLogs(switchCommLogs(logs))
    {
        QDir().mkpath(Helper::instance().getDataPath());
        for (auto& sensor : sensors())
            host.ports->add(sensor->server->slavePath());
        linksThreadId = threadIdOf(host.links.interfaceThread());
        ready = QTest::qWaitFor(
            [this] {
                for (auto& sensor : sensors()) {
                    const quint64 serial = sensor->sensor->values().serial;
                    QString firmware;
                    if (!host.devices.isDeviceOnline(serial) || !Helper::deviceInfo(serial, nullptr, &firmware)
                        || firmware.isEmpty())
                        return false;
                }
                return true;
            },
            60000);
        QTest::qWait(500);
    }

    BenchStorage storage { QStringLiteral("Data") };
    const bool commLogs;
    SetupHost host;
    MeasurementController measurements;
    MessageScheduler scheduler { &host.devices };
    UploadController upload { &scheduler, &measurements };
    qint64 linksThreadId = 0;
    bool ready = false;
};

std::unique_ptr<KitHost>& kitHostHolder()
{
    static std::unique_ptr<KitHost> host;
    return host;
}

KitHost& kitHost(bool commLogs)
{
    std::unique_ptr<KitHost>& host = kitHostHolder();
    if (host && host->commLogs != commLogs)
        host.reset();
    if (!host)
        host = std::make_unique<KitHost>(commLogs);
    return *host;
}

// Downloads the recording of the first `count` sensors into one measurement and waits for the end
// of every download; then deletes what it stored.
bool downloadKit(KitHost& kit, int count, Row* row)
{
    auto& all = sensors();
    Measurement* measurement = kit.measurements.getMeasurement(kId);
    if (!measurement) {
        kit.measurements.addMeasurementOnHost(kId);
        measurement = kit.measurements.getMeasurement(kId);
    }
    for (int s = 0; s < count; ++s)
        measurement->addDevice(all[size_t(s)]->sensor->values().serial);
    const double tickCost = meterTickCost();
    QEventLoop loop;
    int ended = 0;
    int aborted = 0;
    const auto end = [&] {
        if (++ended == count)
            loop.quit();
    };
    const QMetaObject::Connection doneConnection
        = QObject::connect(&kit.upload, &UploadController::uploadDone, &loop, end);
    const QMetaObject::Connection abortConnection
        = QObject::connect(&kit.upload, &UploadController::uploadAborted, &loop, [&] {
              ++aborted;
              end();
          });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    trimHeap();
    const auto threadsBefore = threadTimes();
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    const double faultsBefore = threadPageFaults();
    const MachineUsage machineBefore = MachineUsage::now();
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    kit.upload.uploadMeasurement(measurement);
    loop.exec();
    row->seconds = double(clock.nsecsElapsed()) / 1e9;
    row->otherCpu = MachineUsage::otherSeconds(machineBefore, MachineUsage::now());
    const double processCpu = cpuSeconds(RUSAGE_SELF) - processBefore;
    row->processCpu = processCpu;
    const ThreadDeltas threads(threadsBefore, threadTimes());
    meter.timer.stop();
    QObject::disconnect(doneConnection);
    QObject::disconnect(abortConnection);

    double sensorCpu = 0;
    for (const auto& sensor : all)
        sensorCpu += threads.of(sensor->threadId).cpuSeconds;
    const double meterCpu = tickCost * double(meter.ticks);
    const ThreadTimes gui = threads.of(currentThreadId());
    const ThreadTimes links = threads.of(kit.linksThreadId);
    row->hostCpu = processCpu - sensorCpu - meterCpu;
    row->guiCpu = qMax(0.0, gui.cpuSeconds - meterCpu);
    row->linkCpu = links.cpuSeconds;
    row->poolCpu = threads.cpuNamed("Thread (pooled)");
    row->guiFaults = threadPageFaults() - faultsBefore;
    row->stallMs = double(meter.longest) / 1e6;
    row->stallCpuMs = 1e3 * meter.longestCpu;
    row->gaps = meter.gaps;
    row->gui = gui;
    row->links = links;
    row->megabytes = 0;
    for (int s = 0; s < count; ++s)
        row->megabytes += double(all[size_t(s)]->pages) * 2048 / kMegabyte;
    row->ok = ended == count && aborted == 0;
    for (int s = 0; s < count; ++s)
        measurement->clearDataForDevice(all[size_t(s)]->sensor->values().serial);
    return row->ok;
}

// args: sensors, paced (1) or not (0), comm logs written (1, the program's default) or not (0).
void BM_KitDownload(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool paced = state.range(1) != 0;
    const bool commLogs = state.range(2) != 0;
    for (auto& sensor : sensors())
        sensor->setPaced(paced);
    KitHost& kit = kitHost(commLogs);
    if (!kit.ready) {
        state.SkipWithError("the sensors did not come online");
        return;
    }
    Row row;
    row.sensors = count;
    row.paced = paced;
    for (auto _ : state) {
        if (!downloadKit(kit, count, &row))
            state.SkipWithError("a download did not end well");
        state.SetIterationTime(qMax(row.seconds, 1e-6));
    }
    state.counters["MB/s"] = row.rate();
    state.counters["cpu_s_per_MB"] = row.cpuPerMegabyte();
    state.counters["gui_busy"] = row.busyShare();
    state.counters["gui_stall_ms"] = row.stallMs;
    state.counters["gaps_20ms"] = row.gaps;
    rows()[rowName("kit", count, paced) + (commLogs ? "" : " no logs")] = row;
}

// One sensor's pages parsed and stored into tracks of a measurement on the storage root, their full
// chunks saved on the pool as the download saves them: what the host cannot do with less.
void BM_ParseAndStore(benchmark::State& state)
{
    BenchStorage storage(QStringLiteral("Data"));
    QDir().mkpath(Helper::instance().getDataPath());
    const SimRecording recording = kitRecording(0xBA5E);
    const QVector<QByteArray> pages = recording.dataPages();
    Helper::setDeviceInfo(recording.deviceSerial, QStringLiteral("bench"), QStringLiteral("200101120000K1MB"));
    Row row;
    row.sensors = 1;
    for (auto _ : state) {
        state.PauseTiming();
        trimHeap();
        state.ResumeTiming();
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        const double guiBefore = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        ParseDataStream parser(recording.deviceSerial, 1);
        std::vector<std::unique_ptr<Track>> tracks = makeBenchTracks(parser, recording, false);
        for (auto& track : tracks) {
            track->setDeviceSerial(recording.deviceSerial);
            track->setMeasurementId(recording.measurementId);
        }
        for (const QByteArray& page : pages)
            benchmark::DoNotOptimize(parser.parseSamples(page, 0, uint(page.size())));
        for (auto& track : tracks) {
            track->saveToDisk();
            track->waitForQueuedSaves();
        }
        row.seconds = double(clock.nsecsElapsed()) / 1e9;
        row.guiCpu = threadCpuSeconds() - guiBefore;
        row.hostCpu = cpuSeconds(RUSAGE_SELF) - processBefore;
        state.PauseTiming();
        tracks.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    row.megabytes = double(pages.size()) * 2048 / kMegabyte;
    row.ok = true;
    state.counters["cpu_s_per_MB"] = row.cpuPerMegabyte();
    rows()["parse-and-store 1"] = row;
}

// The raw clients first: they read the links before the host opens them.
BENCHMARK(BM_RawClients)->Arg(1)->Arg(4)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ParseAndStore)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
// Sensors in ascending numbers: the one measurement of the kit gains sensors from row to row. The
// last two rows show what the comm logs cost.
BENCHMARK(BM_KitDownload)
    ->Args({ 1, 0, 1 })
    ->Args({ 1, 1, 1 })
    ->Args({ 4, 0, 1 })
    ->Args({ 4, 1, 1 })
    ->Args({ 10, 0, 1 })
    ->Args({ 10, 1, 1 })
    ->Args({ 10, 0, 0 })
    ->Args({ 10, 1, 0 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void printRow(const std::string& name, const Row& row, double rawRate)
{
    const double ratio = rawRate > 0 ? row.rate() / rawRate : 0;
    std::printf("%-30s %6.2f MB/s %6s  %6.3f  %6.3f %6.3f %6.3f  %5.1f%%  %7.1f %6.1f  %4d %7.0f  %4.1f%% %4.1f%%  %5.2f "
                "%5.2f  %s\n",
                name.c_str(), row.rate(), rawRate > 0 ? QByteArray::number(ratio, 'f', 3).constData() : "-",
                row.cpuPerMegabyte(), row.megabytes > 0 ? row.guiCpu / row.megabytes : 0,
                row.megabytes > 0 ? row.linkCpu / row.megabytes : 0, row.megabytes > 0 ? row.poolCpu / row.megabytes : 0,
                100 * row.busyShare(), row.stallMs, row.stallCpuMs, row.gaps, row.guiFaults, 100 * row.guiWaitShare(),
                100 * row.linkWaitShare(), row.otherCores(), row.idleCores(), !row.ok ? "FAILED" : row.isVoid() ? "VOID" : "");
}

void printSummary(const RatioReporter::Rates&)
{
    kitHostHolder().reset();
    sensors().clear();
    auto& all = rows();
    std::printf("\nKit download, %d pages a sensor, GUI meter timer %d ms (CPU in s per MB; busy = GUI thread CPU "
                "/ wall; stall: longest gap of the meter in ms, cpu: most GUI CPU ms between two ticks; faults: GUI thread's "
                "page faults; wait: share of the wall time the GUI and links' threads waited in the run queue; "
                "others: other programs' CPU in cores, beside the cores the row left idle of %d; VOID: others over "
                "%.0f %% of the idle ones)\n",
                pagesPerRecording(), meterIntervalMs(), MachineUsage::cores(), 100 * kVoidOtherShare);
    std::printf("%-30s %11s %6s  %6s  %6s %6s %6s  %6s  %7s %6s  %4s %7s  %5s %5s  %5s %5s\n", "row", "rate", "x raw",
                "host", "gui", "links", "pool", "busy", "stall", "cpu", ">20", "faults", "wait", "wait", "others", "idle");
    for (const auto& [name, row] : all) {
        const auto raw = all.find(rowName("raw", row.sensors, true));
        const bool compare = name.rfind("kit", 0) == 0 && row.paced && raw != all.end();
        printRow(name, row, compare ? raw->second.rate() : 0);
    }
    const auto find = [&all](const std::string& name) {
        const auto it = all.find(name);
        return it == all.end() ? Row() : it->second;
    };
    const Row raw10 = find(rowName("raw", 10, true));
    const Row paced10 = find(rowName("kit", 10, true));
    const Row unpaced10 = find(rowName("kit", 10, false));
    const Row unpaced1 = find(rowName("kit", 1, false));
    const Row baseline = find("parse-and-store 1");
    const auto mark = [](bool met, const Row& row) { return !row.ok ? "failed" : row.isVoid() ? "void" : met ? "met" : "MISSED"; };
    std::printf("\nGoals:\n");
    if (raw10.rate() > 0) {
        const double ratio = paced10.rate() / raw10.rate();
        std::printf("  10 paced, wall rate / paced raw clients: %.3fx (goal >= 0.95) %s\n", ratio,
                    mark(ratio >= 0.95, paced10));
    }
    if (unpaced1.cpuPerMegabyte() > 0) {
        const double ratio = paced10.cpuPerMegabyte() / unpaced1.cpuPerMegabyte();
        std::printf("  10 paced, host CPU per MB / 1 unpaced: %.2fx (goal <= 1.5), %.0f %% of a core %s\n", ratio,
                    100 * paced10.hostCpu / qMax(paced10.seconds, 1e-9), mark(ratio <= 1.5, paced10));
    }
    for (const Row* row : { &paced10, &unpaced10 })
        std::printf("  10 %s, longest GUI stall %.1f ms (goal < 50; its own CPU at most %.1f ms of it), gaps over 20 ms "
                    "%d (goal <= 2)%s %s\n",
                    row->paced ? "paced" : "unpaced", row->stallMs, row->stallCpuMs, row->gaps,
                    row->paced ? qPrintable(QStringLiteral(", GUI busy %1 % (goal <= 20 %)")
                                                .arg(100 * row->busyShare(), 0, 'f', 1))
                               : "",
                    mark(row->stallMs < 50 && row->gaps <= 2 && (!row->paced || row->busyShare() <= 0.2), *row));
    if (baseline.hostCpu > 0) {
        const double host = unpaced1.hostCpu / baseline.hostCpu;
        const double gui = unpaced1.guiCpu / baseline.guiCpu;
        std::printf("  1 unpaced, host CPU / parse-and-store: %.2fx (goal <= 3), GUI thread CPU / it: %.2fx "
                    "(goal <= 1.3) %s\n",
                    host, gui, mark(host <= 3 && gui <= 1.3, unpaced1));
    }
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
