// The cloud sync against lighttpd with mod_webdav on port 80: run it inside the network namespace
// wrapper (tests/support/in-netns.sh build/bench/bench_cloudsync). A run over 1,000 unchanged kits
// (one metadata GET each), the upload of a 100 MB measurement against a bare QNetworkAccessManager
// PUT of the same zip, and the front object's getters read from the GUI thread during runs, with
// that thread's longest stall.
#include "cloudsync.h"
#include "cloudsyncmodels.h"
#include "cloudsyncobject.h"
#include "cloudsyncworker.h"
#include "devicemanager.h"
#include "helper.h"
#include "kitmodel.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "orvikkit.h"
#include "qtbenchmain.h"
#include "testenv.h"
#include "webdavtestserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int kItems = 1000;
constexpr qint64 kMeasurementBytes = 100LL * 1000 * 1000;
constexpr quint64 kBigMeasurement = 0xb16;
const QString kSession = QStringLiteral("Storage");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Waits in an event loop for signal of sender, at most timeoutMs; false on the time-out.
template<typename Signal>
bool waitFor(const typename QtPrivate::FunctionPointer<Signal>::Object* sender, Signal signal, int timeoutMs = 600000)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    QObject::connect(sender, signal, &loop, [&loop] { loop.exit(0); });
    timeout.start(timeoutMs);
    return loop.exec() == 0;
}

// A session of 1,000 kits whose store copies are in step, a 100 MB measurement, the models and
// the store.
struct Session
{
    Session()
        : server(serverOptions())
        , kits(nullptr, &measurements)
        , devices(&measurements, nullptr, &kits)
        , models(&measurements, &devices, &kits)
    {
        kits.setDeviceManager(&devices);
        Helper& helper = Helper::instance();
        helper.setSetting(QStringLiteral("selectedApp"), 0);
        helper.setSetting(QStringLiteral("CloudSync/Enabled"), true);
        helper.setSetting(QStringLiteral("CloudSync/UseHTTPS"), false);
        helper.setSetting(QStringLiteral("CloudSync/AddressFTP"), QStringLiteral("127.0.0.1"));
        helper.setSetting(QStringLiteral("CloudSync/User"), server.user());
        helper.setSetting(QStringLiteral("CloudSync/Password"), server.password(), true);
        // The store's copies carry the kits' own change times: every item is in step.
        for (int i = 0; i < kItems; ++i) {
            auto* kit = new OrvikKit(0x1000 + quint64(i));
            kit->setKitAttribute(1, QStringLiteral("kit %1").arg(i));
            kits.addKit(kit);
            kit->saveToDiskImmediate();
            const QString id = QString::number(kit->getId(), 16);
            const QByteArray meta = "{\"Id\": \"" + id.toLatin1() + "\", \"LocalChangeTime\": \""
                                    + QByteArray::number(kit->getLocalChangeTime().toSecsSinceEpoch())
                                    + "\", \"Label\": \"kit\", \"State\": \"0\"}";
            server.put(kSession + QStringLiteral("/Kits/") + id + QStringLiteral(".json"), meta);
            server.put(kSession + QStringLiteral("/Kits/") + id + QStringLiteral(".zip"), "zip");
        }
        QDir().mkpath(server.storeFolder() + QLatin1Char('/') + kSession + QStringLiteral("/Devices"));
        QDir().mkpath(server.storeFolder() + QLatin1Char('/') + kSession + QStringLiteral("/Data"));
    }

    static WebdavTestServer::Options serverOptions()
    {
        WebdavTestServer::Options options;
        options.port = 80;
        return options;
    }

    // The measurement with a 100 MB track file, listed only while the upload benchmark runs.
    void addBigMeasurement()
    {
        auto* measurement = new Measurement(nullptr, kBigMeasurement);
        measurement->saveToDiskImmediate();
        QFile chunk(env.storageRoot() + QStringLiteral("Data/b16/tracks/chunk0.bin"));
        QDir().mkpath(QFileInfo(chunk).absolutePath());
        chunk.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint32 x = 12345;
        for (int i = 0; i < block.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            block[i] = char(x >> 24);
        }
        for (qint64 written = 0; written < kMeasurementBytes; written += block.size())
            chunk.write(block.constData(), qMin<qint64>(block.size(), kMeasurementBytes - written));
        chunk.close();
        measurements.addMeasurementOnHostToList(measurement);
    }

    TestEnv env;
    WebdavTestServer server;
    MeasurementController measurements;
    KitModel kits;
    DeviceManager devices;
    CloudSyncModels models;
};

Session& session()
{
    static Session s;
    return s;
}

bool bringOnline(CloudSyncWorker* worker)
{
    worker->init();
    worker->setEnabled(true);
    if (!worker->isOnline())
        waitFor(worker, &CloudSyncWorker::onlineChanged, 30000);
    return worker->isOnline();
}

// Runs the worker once: the seconds from the first state text of the Data category (the third) that
// starts with `from` to the run's end; -1 when the run did not end in time or that text never came.
double timeDataCategory(CloudSyncWorker* worker, const QString& from, int timeoutMs)
{
    QElapsedTimer clock;
    int changes = 0;
    const QMetaObject::Connection category
            = QObject::connect(worker, &CloudSyncWorker::categoryChanged, [&changes] { ++changes; });
    const QMetaObject::Connection texts = QObject::connect(worker, &CloudSyncWorker::stateTextChanged,
                                                           [&](const QString& text) {
        if (changes == 2 && !clock.isValid() && text.startsWith(from))
            clock.start();
    });
    worker->autoSync();
    const bool ended = waitFor(worker, &CloudSyncWorker::syncComplete, timeoutMs);
    QObject::disconnect(category);
    QObject::disconnect(texts);
    return ended && clock.isValid() ? clock.nsecsElapsed() / 1e9 : -1.0;
}

void BM_UnchangedKitsRun(benchmark::State& state)
{
    Session& s = session();
    CloudSyncWorker worker(&s.models, s.env.helper());
    if (!bringOnline(&worker)) {
        state.SkipWithError("the store is not online (run inside tests/support/in-netns.sh)");
        return;
    }
    double kitsSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 kitsMs = -1;
        const QMetaObject::Connection first = QObject::connect(&worker, &CloudSyncWorker::categoryChanged, [&] {
            if (kitsMs < 0)
                kitsMs = clock.elapsed();
        });
        worker.autoSync();
        if (!waitFor(&worker, &CloudSyncWorker::syncComplete))
            state.SkipWithError("the run did not end");
        QObject::disconnect(first);
        kitsSeconds += kitsMs / 1000.0;
    }
    // The whole run also waits for the models' reloads of the thousand kits in this thread.
    state.counters["kits_category_s"] = kitsSeconds / double(state.iterations());
    state.counters["kits_category_items_per_s"] = double(kItems) * double(state.iterations()) / kitsSeconds;
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_UnchangedKitsRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The Data category's upload of the measurement: staging (the zip) and the PUTs, measured from the
// item's queueing to its end; the store's metadata goes before each run, so that the item uploads.
void BM_SyncUploadMeasurement(benchmark::State& state)
{
    Session& s = session();
    s.addBigMeasurement();
    CloudSyncWorker worker(&s.models, s.env.helper());
    if (!bringOnline(&worker)) {
        state.SkipWithError("the store is not online");
        return;
    }
    const QString storeMeta = s.server.storeFolder() + QLatin1Char('/') + kSession + QStringLiteral("/Data/b16.json");
    for (auto _ : state) {
        QFile::remove(storeMeta);
        // Its item is queued (the first "In progress" text of the category) and the run ends with it.
        const double seconds = timeDataCategory(&worker, QStringLiteral("Sync: In progress"), 600000);
        if (seconds < 0 || !QFile::exists(storeMeta))
            state.SkipWithError("the measurement was not uploaded");
        state.SetIterationTime(qMax(0.0, seconds));
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(s.env.storageRoot() + "CloudSync/Outgoing/Data/b16.zip").size());
}
BENCHMARK(BM_SyncUploadMeasurement)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Store items that all fail before their transfer: the store lists, in the Data category, measurements
// known only there whose zips (sparse files of 4 TiB) are beyond the bound of a store copy, so that
// each download is refused at its announced length. The category's time from its first metadata download to the run's end, for
// `state.range(0)` items: about as long a time an item for many items as for few.
void BM_RefusedStoreItems(benchmark::State& state)
{
    Session& s = session();
    const int items = int(state.range(0));
    const QString data = s.server.storeFolder() + QLatin1Char('/') + kSession + QStringLiteral("/Data/");
    QStringList files;
    for (int i = 0; i < items; ++i) {
        const QString id = QString::number(0xfa000 + i, 16);
        const QByteArray meta = "{\"Id\": \"" + id.toLatin1() + "\", \"LocalChangeTime\": \"1700000000\", "
                                                               "\"Label\": \"refused\", \"State\": \"0\"}";
        QFile zip(data + id + QStringLiteral(".zip"));
        if (!writeFile(data + id + QStringLiteral(".json"), meta) || !zip.open(QIODevice::WriteOnly)
            || !zip.resize(qint64(1) << 42)) {
            state.SkipWithError("the store's items could not be written");
            return;
        }
        files << zip.fileName() << data + id + QStringLiteral(".json");
    }
    const auto removeFiles = qScopeGuard([&files] {
        for (const QString& file : qAsConst(files))
            QFile::remove(file);
    });
    CloudSyncWorker worker(&s.models, s.env.helper());
    if (!bringOnline(&worker)) {
        state.SkipWithError("the store is not online");
        return;
    }
    int refused = 0;
    const QMetaObject::Connection counted = QObject::connect(&worker, &CloudSyncWorker::itemFinished,
                                                            [&refused](int outcome, const QString&, const QString& reason) {
        refused += outcome == CloudSyncObject::FAILED && reason.contains(QLatin1String("bound"));
    });
    for (auto _ : state) {
        refused = 0;
        const double seconds = timeDataCategory(&worker, QStringLiteral("Sync: Download remote index"), 3600000);
        if (seconds < 0 || refused != items)
            state.SkipWithError("the store's items were not all refused");
        state.SetIterationTime(qMax(0.0, seconds));
    }
    QObject::disconnect(counted);
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_RefusedStoreItems)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same zip put by a bare network manager.
void BM_BarePutOfTheZip(benchmark::State& state)
{
    Session& s = session();
    const QString zip = s.env.storageRoot() + QStringLiteral("CloudSync/Outgoing/Data/b16.zip");
    if (!QFileInfo::exists(zip)) {
        state.SkipWithError("no staged zip (BM_SyncUploadMeasurement runs first)");
        return;
    }
    QNetworkAccessManager manager;
    QUrl url(QStringLiteral("http://127.0.0.1/remote.php/webdav/bare.zip"));
    url.setUserName(s.server.user());
    url.setPassword(s.server.password());
    for (auto _ : state) {
        QFile file(zip);
        file.open(QIODevice::ReadOnly);
        std::unique_ptr<QNetworkReply> reply(manager.put(QNetworkRequest(url), &file));
        if (!reply->isFinished())
            waitFor(reply.get(), &QNetworkReply::finished);
        if (reply->error() != QNetworkReply::NoError)
            state.SkipWithError("PUT failed");
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(zip).size());
}
BENCHMARK(BM_BarePutOfTheZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The front object's four getters read from this (the GUI) thread in batches while its worker runs
// over the 1,000 kits again and again; between batches the thread handles its events, among them a
// 10 ms timer whose largest lateness is the longest stall.
void BM_FrontGettersDuringRuns(benchmark::State& state)
{
    Session& s = session();
    s.measurements.reloadStorables();
    CloudSync front(&s.models, s.env.helper(), nullptr);
    QThread thread;
    front.registerWorkerThread(&thread, QStringLiteral("cloudSyncThread "));
    thread.start();
    front.setEnabled(true);
    QElapsedTimer wait;
    wait.start();
    while (!front.getOnline() && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!front.getOnline()) {
        state.SkipWithError("the store is not online");
        thread.quit();
        thread.wait();
        return;
    }
    QObject::connect(&front, &CloudSync::syncComplete, &front, &CloudSync::autoSync);
    front.autoSync();

    QElapsedTimer sinceTick;
    qint64 stallMs = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        stallMs = qMax(stallMs, sinceTick.elapsed() - 10);
        sinceTick.restart();
    });
    sinceTick.start();
    tick.start(10);

    constexpr int kBatch = 1000;
    int runs = 0;
    QObject::connect(&front, &CloudSync::syncComplete, [&runs] { ++runs; });
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 sum = 0;
        for (int i = 0; i < kBatch; ++i) {
            sum += front.getOnline();
            sum += qint64(front.getProgress());
            sum += front.getStateString().size();
            sum += front.getCategoryString().size();
        }
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.counters["reads_per_s"] = benchmark::Counter(double(state.iterations()) * kBatch * 4, benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed(state.iterations() * kBatch * 4);
    // The stall is looked at over whole runs: the benchmark ends with one more.
    QObject::disconnect(&front, &CloudSync::syncComplete, &front, &CloudSync::autoSync);
    const int before = runs;
    while (runs == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.counters["runs"] = runs;
    state.counters["gui_max_stall_ms"] = double(stallMs);
    thread.quit();
    thread.wait();
}
BENCHMARK(BM_FrontGettersDuringRuns)->UseManualTime()->MinTime(5.0);

// What the kit model's own reload (asked for by every run after its Kits category) holds this
// thread for with the thousand kits: the part of the stall above that is not the sync's.
void BM_KitModelReload(benchmark::State& state)
{
    Session& s = session();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        s.kits.reloadStorables();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // The scan's results arrive as events; the next reload starts after they are in.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}
BENCHMARK(BM_KitModelReload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The same four values read as plain members.
void BM_PlainMembers(benchmark::State& state)
{
    struct Values
    {
        bool online = true;
        double progress = 0.5;
        QString state = QStringLiteral("Sync: In progress, items left: 10");
        QString category = QStringLiteral("Kits");
    } values;
    constexpr int kBatch = 1000;
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(&values);
            sum += values.online;
            sum += qint64(values.progress);
            sum += values.state.size();
            sum += values.category.size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch * 4);
}
BENCHMARK(BM_PlainMembers);

void printSummary(const RatioReporter::Rates& rates)
{
    const double run = rates["BM_UnchangedKitsRun"];
    if (run > 0)
        std::printf("whole run with %d unchanged kits, the models' reloads included: %.0f items/s (the Kits "
                    "category alone: see kits_category_items_per_s, goal >= 200 items/s)\n",
                    kItems, run);
    const double upload = rates["BM_SyncUploadMeasurement"];
    const double bare = rates["BM_BarePutOfTheZip"];
    if (upload > 0 && bare > 0)
        std::printf("100 MB measurement, staged and uploaded (goal >= 0.5x a bare PUT of its zip): %.1f MB/s, bare "
                    "%.1f MB/s, %.2fx\n",
                    upload / 1e6, bare / 1e6, upload / bare);
    const double few = rates["BM_RefusedStoreItems/1000/iterations:1/manual_time"];
    const double many = rates["BM_RefusedStoreItems/4000/iterations:1/manual_time"];
    if (few > 0 && many > 0)
        std::printf("store items refused before their transfer (goal: 4,000 items at >= 0.7x the rate of 1,000): "
                    "%.2f ms an item of 1,000, %.2f ms an item of 4,000, %.2fx\n",
                    1000 / few, 1000 / many, many / few);
    const double getters = rates["BM_FrontGettersDuringRuns"];
    const double plain = rates["BM_PlainMembers"];
    if (getters > 0 && plain > 0)
        std::printf("front getters during runs (goal < 1000 ns a read): %.1f ns a read, %.2fx the time of a plain "
                    "member\n",
                    1e9 / getters, plain / getters);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary, std::vector<std::string> { "items_per_second", "bytes_per_second" });
}
