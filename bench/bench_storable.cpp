// Storable saves against QSaveFile written directly, and folder scans of many small records.
#include "benchstorage.h"
#include "helper.h"
#include "storable.h"
#include "streamcheck.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>

namespace {

// A record of a version and one byte block, in folder "Bench" of the storage root.
class BlobRecord : public Storable
{
    Q_OBJECT
public:
    explicit BlobRecord(quint64 id = 0, QByteArray payload = QByteArray())
        : m_payload(std::move(payload))
    {
        // m_id belongs to the base class, so it cannot stand in the initialiser list and is set in
        // the body.
        m_id = id;
    }

    QString getLabel() const override { return QStringLiteral("blob"); }
    // The name is the id in hex: 0x1a gives "1a" and 1000 gives "3e8". Saving the same id again
    // therefore names the same file.
    QString generateFileName() const override { return QString::number(m_id, 16); }
    QString storagePath() const override { return Helper::instance().getBasePath() + QStringLiteral("Bench"); }
    QString getTypeName() const override { return QStringLiteral("Blob"); }
    QString getSuffix() const override { return QStringLiteral("pwb"); }

    // Fills this record or a new one, reading the fields in the order in which writeToStream puts
    // them; a change to one method needs the same change in the other. completeRead gets the
    // filled record and the signal to emit. That lambda refers to local variables, so it has to
    // run before this method returns.
    bool readFromStream(QDataStream& stream, bool inPlace, Storable** loaded) override
    {
        BlobRecord* target = inPlace ? this : new BlobRecord();
        target->setLoadLevel(getLoadLevel());
        qint64 version = 0;
        stream >> version >> target->m_id;
        StreamCheck::readBytes(stream, target->m_payload);
        return completeRead(stream, target, inPlace, loaded, [&] { emit loadedBlobFromDisk(target); });
    }

    void writeToStream(QDataStream& stream) override
    {
        stream << Helper::getStorageVersion() << m_id << m_payload;
    }

Q_SIGNALS:
    void loadedBlobFromDisk(BlobRecord* blob);

private:
    QByteArray m_payload;
};

// Null until main points it at its own BenchStorage, so the benchmarks can only run from there.
BenchStorage* g_storage = nullptr;

QByteArray serialised(BlobRecord& record)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream settings decide how values turn into bytes, so they are applied before the record
    // is written.
    StreamCheck::prepare(stream);
    record.writeToStream(stream);
    return bytes;
}

// QSaveFile collects the data in a temporary file and renames it on commit, so a failure on the
// way leaves an earlier file at this path as it was.
bool saveDirect(const QString& path, const QByteArray& bytes, bool syncFolder)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.commit())
        return false;
    // The folder is synced after the commit, because the rename is what changes its entries.
    return !syncFolder || Storable::syncFolder(QFileInfo(path).absolutePath());
}

// One iteration saves the same 1.2 MB record three ways; the counters give the ratios.
void BM_SaveRecord(benchmark::State& state)
{
    BlobRecord record(0x1a, QByteArray(1200 * 1024, '\x5a'));
    const QByteArray bytes = serialised(record);
    // The root is joined without a separator, so it has to end in one. QSaveFile creates no
    // folders, so Bench must exist by now.
    const QString directPath = g_storage->root + "Bench/direct.pwb";
    qint64 directNs = 0, directSyncNs = 0, storableNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        if (!saveDirect(directPath, bytes, false))
            state.SkipWithError("direct save failed");
        directNs += timer.nsecsElapsed();
        timer.start();
        if (!saveDirect(directPath, bytes, true))
            state.SkipWithError("direct save with folder sync failed");
        directSyncNs += timer.nsecsElapsed();
        timer.start();
        if (!record.saveToDiskImmediate())
            state.SkipWithError("Storable save failed");
        storableNs += timer.nsecsElapsed();
    }
    const double n = double(state.iterations());
    state.counters["direct_ms"] = directNs / n / 1e6;
    state.counters["direct_sync_ms"] = directSyncNs / n / 1e6;
    state.counters["storable_ms"] = storableNs / n / 1e6;
    // Speed of Storable relative to QSaveFile alone (goal >= 0.8) and to QSaveFile + folder sync.
    state.counters["ratio_vs_qsavefile"] = double(directNs) / double(storableNs);
    // Both ratios divide the direct time by the Storable time, so higher is faster: 8 ms directly
    // against 10 ms through Storable gives 0.8.
    state.counters["ratio_vs_qsavefile_sync"] = double(directSyncNs) / double(storableNs);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_SaveRecord)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Scans a folder of 1,000 small records on the thread pool until scanFinished.
void BM_ScanFolder(benchmark::State& state)
{
    const int files = int(state.range(0));
    const QString folder = g_storage->root + "Bench";
    // Files left by other benchmarks or by an earlier call of this one would be scanned too and
    // upset the count check at the end.
    QDir(folder).removeRecursively();
    for (int i = 1; i <= files; ++i) {
        BlobRecord record(quint64(i), QByteArray(64, char(i)));
        if (!record.saveToDiskImmediate()) {
            state.SkipWithError("could not create the records");
            return;
        }
    }
    int loadedTotal = 0;
    for (auto _ : state) {
        auto* scanner = new BlobRecord();
        // The direct connection below runs the lambda on whichever thread emits the signal, so
        // several pool threads may count at once.
        std::atomic<int> loaded { 0 };
        QObject::connect(scanner, &BlobRecord::loadedBlobFromDisk, scanner,
                         [&loaded](BlobRecord* blob) {
                             ++loaded;
                             blob->deleteLater();
                         },
                         Qt::DirectConnection);
        QEventLoop loop;
        // Queued, so that a scan that ends before exec() still stops the loop: a direct quit()
        // would come while no loop is running and be lost, and exec() would then wait forever.
        QObject::connect(scanner, &Storable::scanFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        scanner->startScan(true);
        loop.exec();
        // No outer event loop runs here, so deletions posted to this thread are carried out by
        // hand; the records would otherwise pile up over the iterations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        loadedTotal += loaded;
    }
    // With 1000 files and 5 iterations, exactly 5000 records must have arrived.
    if (loadedTotal != files * int(state.iterations()))
        state.SkipWithError("not every record was read");
    state.counters["files_per_s"] = benchmark::Counter(double(files) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    QDir(folder).removeRecursively();
    // removeRecursively also deletes the folder itself, so it is made again for later direct
    // saves.
    QDir().mkpath(folder);
}
// The calling thread mostly waits while the pool reads, so its CPU time would miss the work; wall
// time covers it.
BENCHMARK(BM_ScanFolder)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    BenchStorage storage("Bench");
    g_storage = &storage;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_storable.moc"
