// Download of a 100 MB recording (51,200 data pages) from the simulated sensor into a temporary
// storage root, through the program's device manager, interface manager, controllers and storage:
// over a real pseudo-terminal (the sensor on a thread of its own) and over a WiFi bridge's TCP
// connection on 127.0.0.1 (the sensor's program in a process of its own), each against a raw client
// that asks for the same 40-page windows over the same link and only counts the bytes; and through
// an in-process link, against the parse-and-store of the same pages. Figures as ratios of one run,
// with the host's CPU seconds, MB per CPU second, peak memory and the GUI thread's longest stall.
#include "benchstorage.h"
#include "benchtracks.h"
#include "devicemanager.h"
#include "helper.h"
#include "interfacemanager.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "messageframe.h"
#include "messages/parsedatastream.h"
#include "messages/uploaddatapages.h"
#include "ptyserver.h"
#include "processusage.h"
#include "threadusage.h"
#include "ptysensorrig.h"
#include "rawpageclient.h"
#include "qtbenchmain.h"
#include "simlinkplug.h"
#include "simsensorlink.h"
#include "simthread.h"
#include "track.h"
#include "uploadcontroller.h"
#include "wifireceiver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr quint64 kId = 0x100AB;
constexpr int kPages = 51200;
constexpr double kMegabyte = 1024.0 * 1024.0;
const QString kTracks = QStringLiteral("275:2/2/2,291:2/2/2,528:4");

// The recording whose data fill at least kPages pages, one sample a millisecond.
SimRecording bigRecording(quint64 serial)
{
    SimRecording recording;
    recording.parseTracks(kTracks, nullptr);
    recording.deviceSerial = serial;
    recording.measurementId = kId;
    recording.baseFrequency = 1000;
    // 26-byte records, 78 to a page.
    recording.durationSeconds = quint32(kPages * 78 / 1000 + 1);
    return recording;
}

// Data pages of the one recording the sensor holds: it starts with its header at the first data page.
int recordingPages(const SimulatedSensor& sensor)
{
    return sensor.values().lastPage - SimFlash::FirstDataPage;
}

// The longest gap between the ticks of a 1 ms timer in the GUI thread while it runs, and the most
// CPU time the thread spent between two ticks: a gap much longer than that is time the thread was
// ready but had no CPU.
struct StallMeter
{
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = qMax(longest, clock.restart());
            const double cpu = 1e3 * threadCpuSeconds();
            longestBusy = qMax(longestBusy, cpu - lastCpu);
            lastCpu = cpu;
        });
        clock.start();
        lastCpu = 1e3 * threadCpuSeconds();
        timer.start(1);
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    double lastCpu = 0;
    double longestBusy = 0;
};

// The simulated sensor on its own thread, holding the recording, served on a pseudo-terminal.
struct ThreadSensor
{
    ThreadSensor()
    {
        thread.run([this] {
            sensor = new SimulatedSensor;
            sensor->holdRecording(bigRecording(sensor->values().serial));
            server = new PtyServer(sensor);
            server->open();
            pages = recordingPages(*sensor);
        });
    }
    ~ThreadSensor()
    {
        thread.run([this] {
            delete server;
            delete sensor;
        });
    }
    double threadCpuSeconds()
    {
        double seconds = 0;
        thread.run([&seconds] { seconds = cpuSeconds(RUSAGE_THREAD); });
        return seconds;
    }
    quint64 serial() const { return sensor->values().serial; }

    SimThread thread;
    SimulatedSensor* sensor = nullptr;
    PtyServer* server = nullptr;
    int pages = 0;
};

std::unique_ptr<ThreadSensor>& sensorHolder()
{
    static std::unique_ptr<ThreadSensor> sensor;
    return sensor;
}

ThreadSensor& threadSensor()
{
    std::unique_ptr<ThreadSensor>& sensor = sensorHolder();
    if (!sensor)
        sensor = std::make_unique<ThreadSensor>();
    return *sensor;
}

// The simulated sensor as a WiFi bridge in a process of its own, holding the same recording. On a
// thread of this process it would pay for the host's WiFi ping reporter, whose process starts fork
// this process every second: every flash page the sensor then reads is copied first, which slows
// its answers twentyfold and which no real bridge pays.
struct ChildBridge
{
    static constexpr quint64 Serial = 0xB41D6E;

    ~ChildBridge() { stop(); }
    // Starts a bridge that connects to these ports on 127.0.0.1.
    bool start(quint16 dataPort, quint16 heartbeatPort)
    {
        stop();
        const SimRecording recording = bigRecording(Serial);
        process.start(QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sensorsim"),
                      { QStringLiteral("--bridge"), QStringLiteral("127.0.0.1"), QStringLiteral("--bridge-data-port"),
                        QString::number(dataPort), QStringLiteral("--bridge-heartbeat-port"),
                        QString::number(heartbeatPort), QStringLiteral("--serial"), QString::number(Serial, 16),
                        QStringLiteral("--record-tracks"), kTracks, QStringLiteral("--record-frequency"),
                        QString::number(recording.baseFrequency), QStringLiteral("--record-seconds"),
                        QString::number(recording.durationSeconds), QStringLiteral("--record-id"),
                        QString::number(recording.measurementId) });
        return process.waitForStarted(20000);
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }
    // Data pages of the recording, as the sensor lays them out.
    static int pages()
    {
        static const int count = bigRecording(Serial).dataPages().size();
        return count;
    }

    QProcess process;
};

// Asks for the data pages of the recording on a blocking descriptor as the download asks for them,
// and counts the bytes of the answers.
void rawWindows(benchmark::State& state, int fd, int pages)
{
    qint64 received = 0;
    for (auto _ : state) {
        const qint64 want = qint64(pages) * (MessageFrame::TagOffset + 14 + 2048 + MessageFrame::EndMarkerSize);
        const qint64 got = readRawWindows(fd, pages);
        if (got < want)
            state.SkipWithError("the link failed");
        received += got;
    }
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["MB/s"] = benchmark::Counter(double(received) / kMegabyte, benchmark::Counter::kIsRate);
}

void BM_RawClientOverPty(benchmark::State& state)
{
    ThreadSensor& sim = threadSensor();
    const int fd = ::open(sim.server->slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios raw {};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    rawWindows(state, fd, sim.pages);
    ::close(fd);
}

// The raw client in the host's place: the bridge connects to its two ports, and it reads the
// bridge's data connection with blocking calls.
void BM_RawClientOverBridge(benchmark::State& state)
{
    ChildBridge bridge;
    QTcpServer data;
    QTcpServer heartbeat;
    if (!data.listen(QHostAddress::LocalHost) || !heartbeat.listen(QHostAddress::LocalHost)) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    if (!bridge.start(data.serverPort(), heartbeat.serverPort()) || !data.waitForNewConnection(20000)
        || !heartbeat.waitForNewConnection(20000)) {
        state.SkipWithError("the bridge did not connect");
        return;
    }
    std::unique_ptr<QTcpSocket> socket(data.nextPendingConnection());
    const int fd = int(socket->socketDescriptor());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    rawWindows(state, fd, ChildBridge::pages());
    socket->abort();
}

// What one download took, from its request to its end (not the deletion of its data afterwards).
struct DownloadFigures
{
    double seconds = 0;
    // CPU seconds of the whole process.
    double processCpu = 0;
    qint64 stallMs = 0;
    double busyMs = 0;
    double pageFaults = 0;
    double runQueueWait = 0;
    // CPU seconds of the GUI thread, the links' thread and the pools (global and work pool).
    double guiCpu = 0;
    double linkCpu = 0;
    double poolCpu = 0;
};

// Downloads the recording into a new measurement and waits for its end, on a trimmed heap; then
// deletes what it stored.
bool download(DeviceManager* devices, MeasurementController* measurements, quint64 serial, DownloadFigures* figures)
{
    MessageScheduler scheduler(devices);
    UploadController upload(&scheduler, measurements);
    measurements->addMeasurementOnHost(kId);
    Measurement* measurement = measurements->getMeasurement(kId);
    measurement->addDevice(serial);
    // The GUI thread runs its event loop as the program's does: QTest::qWaitFor would sleep 10 ms
    // between its rounds of events, which is most of the time of a window.
    QEventLoop loop;
    bool done = false;
    QObject::connect(&upload, &UploadController::uploadDone, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    trimHeap();
    // By thread id: the links' thread takes the name of the link registered last.
    const qint64 linksThread = threadIdOf(devices->getInterfaceManager()->interfaceThread());
    const double faultsBefore = pageFaults();
    StallMeter stall;
    const auto threadsBefore = threadTimes();
    const double processBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    upload.uploadMeasurement(measurement);
    loop.exec();
    figures->seconds = double(clock.nsecsElapsed()) / 1e9;
    figures->processCpu = cpuSeconds(RUSAGE_SELF) - processBefore;
    const ThreadDeltas threads(threadsBefore, threadTimes());
    const ThreadTimes gui = threads.of(currentThreadId());
    figures->guiCpu = gui.cpuSeconds;
    figures->linkCpu = threads.of(linksThread).cpuSeconds;
    figures->poolCpu = threads.cpuNamed("Thread (pooled)");
    figures->stallMs = stall.longest;
    figures->busyMs = stall.longestBusy;
    figures->pageFaults = pageFaults() - faultsBefore;
    figures->runQueueWait = gui.waitSeconds;
    measurement->clearDataForDevice(serial);
    return done;
}

void reportFigures(benchmark::State& state, const DownloadFigures& figures)
{
    state.counters["gui_stall_ms"] = double(figures.stallMs);
    state.counters["gui_busy_ms"] = figures.busyMs;
    state.counters["page_faults"] = figures.pageFaults;
    state.counters["gui_runq_wait_s"] = figures.runQueueWait;
    state.counters["gui_cpu_s"] = figures.guiCpu;
    state.counters["link_cpu_s"] = figures.linkCpu;
    state.counters["pool_cpu_s"] = figures.poolCpu;
}

// The program's default writes every received chunk to two comm logs; without them the figure
// shows what the logs cost.
void setCommLogs(bool on)
{
    for (const char* key : { "Logging/WriteCommLog", "Logging/WriteInCommLog", "Logging/WriteOutCommLog" })
        Helper::instance().setSetting(QLatin1String(key), on);
}

// Waits until the host knows the sensor's firmware (it decides the record layout), then downloads
// the recording of `pages` data pages and reports the figures of the host's side. `sensorCpu` gives
// the CPU seconds of a simulated sensor that runs in this process, which the host's do not include.
void downloadFromSensor(benchmark::State& state, quint64 serial, int pages, const std::function<double()>& sensorCpu,
                        DeviceManager& devices)
{
    (void)QTest::qWaitFor(
        [&] {
            QString firmware;
            return devices.isDeviceOnline(serial) && Helper::deviceInfo(serial, nullptr, &firmware)
                && !firmware.isEmpty();
        },
        20000);
    QTest::qWait(500);
    MeasurementController measurements;
    DownloadFigures figures;
    double hostCpu = 0;
    const double rssBefore = peakRssMegabytes();
    for (auto _ : state) {
        const double simBefore = sensorCpu();
        if (!download(&devices, &measurements, serial, &figures))
            state.SkipWithError("download did not end");
        state.SetIterationTime(figures.seconds);
        // The simulated sensor is idle while the download's data are deleted.
        hostCpu = figures.processCpu - (sensorCpu() - simBefore);
    }
    const double megabytes = double(pages) * 2048 / kMegabyte;
    state.SetItemsProcessed(state.iterations() * pages);
    state.counters["MB/s"] = benchmark::Counter(megabytes * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["host_cpu_s"] = hostCpu;
    state.counters["MB_per_cpu_s"] = megabytes / qMax(hostCpu, 1e-6);
    state.counters["peak_rss_MB"] = peakRssMegabytes();
    state.counters["rss_growth_MB"] = peakRssMegabytes() - rssBefore;
    reportFigures(state, figures);
}

void downloadOverPty(benchmark::State& state, bool commLogs)
{
    ThreadSensor& sim = threadSensor();
    BenchStorage storage(QStringLiteral("Data"));
    QDir().mkpath(Helper::instance().getDataPath());
    setCommLogs(commLogs);
    SetupHost host;
    host.ports->add(sim.server->slavePath());
    downloadFromSensor(state, sim.serial(), sim.pages, [&sim] { return sim.threadCpuSeconds(); }, host.devices);
}

void BM_DownloadOverPty(benchmark::State& state)
{
    downloadOverPty(state, true);
}

void BM_DownloadOverPtyWithoutCommLogs(benchmark::State& state)
{
    downloadOverPty(state, false);
}

// The program's WiFi receiver listens on free ports, and the bridge connects to them on 127.0.0.1.
// The settings are those of this run's own storage root.
void BM_DownloadOverBridge(benchmark::State& state)
{
    ChildBridge bridge;
    BenchStorage storage(QStringLiteral("Data"));
    QDir().mkpath(Helper::instance().getDataPath());
    setCommLogs(true);
    Helper& helper = Helper::instance();
    helper.setSetting(QStringLiteral("Network/WifiReceiverActive"), true);
    helper.setSetting(QStringLiteral("Interfaces/AutoConnectWifi"), true);
    helper.setSetting(QStringLiteral("Network/WifiBridgeTcpPortData"), 0);
    helper.setSetting(QStringLiteral("Network/WifiBridgeTcpPortHeartBeat"), 0);
    SetupHost host;
    WifiReceiver* receiver = host.links.wifiReceiver();
    if (!receiver || receiver->dataPort() == 0 || receiver->heartbeatPort() == 0) {
        state.SkipWithError("the WiFi receiver does not listen");
        return;
    }
    if (!bridge.start(receiver->dataPort(), receiver->heartbeatPort())) {
        state.SkipWithError("the simulated bridge did not start");
        return;
    }
    downloadFromSensor(state, ChildBridge::Serial, ChildBridge::pages(), [] { return 0.0; }, host.devices);
}

// The same pages through an in-process link. Without comm logs the received bytes are not written
// twice to disk (the program's default writes them): the figure that shows what that costs.
void downloadInProcess(benchmark::State& state, bool commLogs)
{
    BenchStorage storage(QStringLiteral("Data"));
    QDir().mkpath(Helper::instance().getDataPath());
    setCommLogs(commLogs);
    SimLinkHost host;
    DeviceManager& devices = host.devices;
    InterfaceManager& links = host.links;
    SimulatedSensor::Values values;
    auto* link = new SimSensorLink(QStringLiteral("benchlink"), values);
    link->sensor()->holdRecording(bigRecording(values.serial));
    const int pages = recordingPages(*link->sensor());
    links.registerNewInterface(link);
    (void)QTest::qWaitFor([&] { return devices.isDeviceOnline(values.serial); }, 20000);
    Helper::setDeviceInfo(values.serial, QStringLiteral("bench"), QString::fromLatin1(values.firmware));
    MeasurementController measurements;
    DownloadFigures figures;
    for (auto _ : state) {
        if (!download(&devices, &measurements, values.serial, &figures))
            state.SkipWithError("download did not end");
        state.SetIterationTime(figures.seconds);
    }
    state.SetItemsProcessed(state.iterations() * pages);
    reportFigures(state, figures);
    devices.setInterfaceManager(nullptr);
}

void BM_DownloadInProcess(benchmark::State& state)
{
    downloadInProcess(state, true);
}

void BM_DownloadInProcessWithoutCommLogs(benchmark::State& state)
{
    downloadInProcess(state, false);
}

// Baseline of the in-process figure: the parse-and-store of the same pages into tracks, their full
// chunks saved on the pool. It runs after the downloads, on the memory they freed; trimmed, it
// starts on fresh memory as they do. Logged, each page is first written, unbuffered, to two files, as
// the comm logs of the received bytes take it: the baseline of the download with its comm logs.
void parseAndStoreSamePages(benchmark::State& state, bool trimmed, bool logged = false)
{
    // The tracks save their full chunks as the download's do: on a storage root of their own.
    BenchStorage storage(QStringLiteral("Data"));
    QDir().mkpath(Helper::instance().getDataPath());
    const SimRecording recording = bigRecording(0xBE7C5);
    const QVector<QByteArray> pages = recording.dataPages();
    Helper::setDeviceInfo(recording.deviceSerial, QStringLiteral("bench"), QStringLiteral("200101120000K1MB"));
    double faults = 0;
    QFile logs[2] = { QFile(storage.root + QStringLiteral("log.dat")), QFile(storage.root + QStringLiteral("login.dat")) };
    for (QFile& log : logs) {
        if (logged && !log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            state.SkipWithError("the log files could not be written");
    }
    for (auto _ : state) {
        if (trimmed) {
            state.PauseTiming();
            trimHeap();
            state.ResumeTiming();
        }
        const double faultsBefore = pageFaults();
        ParseDataStream parser(recording.deviceSerial, 1);
        std::vector<std::unique_ptr<Track>> tracks = makeBenchTracks(parser, recording, false);
        for (auto& track : tracks) {
            track->setDeviceSerial(recording.deviceSerial);
            track->setMeasurementId(recording.measurementId);
        }
        for (const QByteArray& page : pages) {
            for (QFile& log : logs) {
                if (logged)
                    log.write(page);
            }
            benchmark::DoNotOptimize(parser.parseSamples(page, 0, uint(page.size())));
        }
        // The saves of the full chunks belong to the figure, as they do to the download's.
        for (auto& track : tracks)
            track->waitForQueuedSaves();
        faults += pageFaults() - faultsBefore;
        state.PauseTiming();
        tracks.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * pages.size());
    state.counters["page_faults"] = faults;
}

void BM_ParseAndStoreSamePages(benchmark::State& state)
{
    parseAndStoreSamePages(state, false);
}

void BM_ParseAndStoreSamePagesTrimmedHeap(benchmark::State& state)
{
    parseAndStoreSamePages(state, true);
}

void BM_ParseAndStoreSamePagesLogged(benchmark::State& state)
{
    parseAndStoreSamePages(state, true, true);
}

// The bridge rows first: starting the bridge's process forks this one, and every page of a sensor
// already held here (the pseudo-terminal's) would afterwards take a fault at its next write.
BENCHMARK(BM_RawClientOverBridge)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DownloadOverBridge)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_RawClientOverPty)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DownloadOverPty)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DownloadOverPtyWithoutCommLogs)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DownloadInProcess)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DownloadInProcessWithoutCommLogs)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ParseAndStoreSamePages)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ParseAndStoreSamePagesTrimmedHeap)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ParseAndStoreSamePagesLogged)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The rate of a benchmark of one iteration, timed by the benchmark library or by the download.
double rateOf(const RatioReporter::Rates& rates, const char* name)
{
    const double manual = rates[std::string(name) + "/iterations:1/manual_time"];
    return manual > 0 ? manual : rates[std::string(name) + "/iterations:1/real_time"];
}

// The wall rates over the pseudo-terminal and the bridge's loopback connection swing widely between
// runs and tell nothing of a real link: diagnostics without goals (bench_kitdownload paces its links
// as USB does and holds the goals of the wall rate).
void printSummary(const RatioReporter::Rates& rates)
{
    sensorHolder().reset();
    const double raw = rateOf(rates, "BM_RawClientOverPty");
    const double rawBridge = rateOf(rates, "BM_RawClientOverBridge");
    const double bridge = rateOf(rates, "BM_DownloadOverBridge");
    const double pty = rateOf(rates, "BM_DownloadOverPty");
    const double inProcess = rateOf(rates, "BM_DownloadInProcess");
    const double withoutLogs = rateOf(rates, "BM_DownloadInProcessWithoutCommLogs");
    const double baseline = rateOf(rates, "BM_ParseAndStoreSamePages");
    const double trimmed = rateOf(rates, "BM_ParseAndStoreSamePagesTrimmedHeap");
    const double ptyWithoutLogs = rateOf(rates, "BM_DownloadOverPtyWithoutCommLogs");
    if (raw > 0 && pty > 0)
        std::printf("over the pseudo-terminal: download %.0f pages/s, raw client %.0f pages/s, ratio %.3fx "
                    "(diagnostic)\n",
                    pty, raw, pty / raw);
    if (raw > 0 && ptyWithoutLogs > 0)
        std::printf("over the pseudo-terminal without comm logs: ratio %.3fx\n", ptyWithoutLogs / raw);
    if (rawBridge > 0 && bridge > 0)
        std::printf("over the WiFi bridge: download %.0f pages/s, raw client %.0f pages/s, ratio %.3fx "
                    "(diagnostic)\n",
                    bridge, rawBridge, bridge / rawBridge);
    const double logged = rateOf(rates, "BM_ParseAndStoreSamePagesLogged");
    if (inProcess > 0 && baseline > 0)
        std::printf("in process: download %.0f pages/s, parse-and-store %.0f pages/s, ratio %.3fx (diagnostic)\n",
                    inProcess, baseline, inProcess / baseline);
    // Both goals on fresh memory, each against the baseline that writes what it writes.
    if (withoutLogs > 0 && trimmed > 0)
        std::printf("in process without comm logs: %.0f pages/s, parse-and-store %.0f pages/s, ratio %.3fx "
                    "(goal >= 0.8)\n",
                    withoutLogs, trimmed, withoutLogs / trimmed);
    if (inProcess > 0 && logged > 0)
        std::printf("in process with comm logs: %.0f pages/s, parse-and-store with the pages logged %.0f pages/s, "
                    "ratio %.3fx (goal >= 0.8)\n",
                    inProcess, logged, inProcess / logged);
}
}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
