#include "exporter.h"
#include "helper.h"
#include "measurement.h"
#include "poolwait.h"
#include "savequeue.h"
#include "testenv.h"
#include "tracklist.h"
#include "tracklistcreator.h"
#include "workpool.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <list>
#include <memory>

namespace {

constexpr quint64 kId = 0x3c3c;
// Long enough for any loaded machine; a piece of work that is never let go ends after it anyway.
constexpr int kHoldMs = 30000;

// What the long work waits on: each piece reports that it began, then holds its thread until let go.
struct Latch
{
    QSemaphore began;
    QSemaphore go;

    void hold()
    {
        began.release();
        go.tryAcquire(1, kHoldMs);
    }
};

// An export whose run holds its thread.
class HeldExporter : public Exporter
{
public:
    HeldExporter(Measurement* measurement, Latch* latch)
        : Exporter(measurement, nullptr)
        , m_latch(latch)
    {
    }
    bool exportMeasurement(quint64 target) override
    {
        m_latch->hold();
        emit exportDone(m_measurement, target);
        return true;
    }

private:
    Latch* m_latch;
};

enum class LongWork { TrackSaves, DataLoad, Export, FolderScan };

// A measurement scanner that holds its thread on every record it reads.
class HeldScanner : public Measurement
{
public:
    explicit HeldScanner(Latch* latch)
        : Measurement(nullptr, 0)
        , m_latch(latch)
    {
    }
    bool load(const QString&, bool) override
    {
        m_latch->hold();
        return true;
    }

private:
    Latch* m_latch;
};

}

// The program's long storage work (saves, loads, exports, scans) runs off Qt's global pool, which
// the render thread needs for its own short work: with as much of it running as the global pool
// has threads, the global pool still takes other work at once.
class TestWorkPool : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void longWorkLeavesTheGlobalPoolFree_data();
    void longWorkLeavesTheGlobalPoolFree();

private:
    TestEnv m_env;
};

void TestWorkPool::initTestCase()
{
    QVERIFY(m_env.isValid());
    QVERIFY(Helper::instance().AssureDirectoryExists(Helper::instance().getDataPath()));
}

void TestWorkPool::cleanup()
{
    TrackListCreator::setCreator(nullptr);
    QVERIFY(waitForPools(kHoldMs));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestWorkPool::longWorkLeavesTheGlobalPoolFree_data()
{
    QTest::addColumn<int>("work");
    QTest::newRow("queued saves of tracks") << int(LongWork::TrackSaves);
    QTest::newRow("a measurement's data load") << int(LongWork::DataLoad);
    QTest::newRow("an export") << int(LongWork::Export);
    QTest::newRow("a folder scan") << int(LongWork::FolderScan);
}

void TestWorkPool::longWorkLeavesTheGlobalPoolFree()
{
    QFETCH(int, work);
    QThreadPool* global = QThreadPool::globalInstance();
    const int pieces = global->maxThreadCount();
    QVERIFY(WorkPool::instance()->maxThreadCount() >= pieces);
    Latch latch;
    // Each kind of work runs as many pieces at once as the global pool has threads.
    std::list<SaveQueue> saves;
    std::list<Measurement> measurements;
    Measurement stored(nullptr, kId);
    QThread* home = QThread::currentThread();
    switch (LongWork(work)) {
    case LongWork::TrackSaves:
        for (int i = 0; i < pieces; ++i) {
            saves.emplace_back();
            saves.back().enqueue([&latch] {
                latch.hold();
                return true;
            });
        }
        break;
    case LongWork::DataLoad:
        // The load's first list (its scanner) is made on the pool and holds the thread.
        TrackListCreator::setCreator([&latch, home](quint64 serial, quint64 measurementId) {
            if (QThread::currentThread() != home)
                latch.hold();
            auto* list = new TrackList(serial, measurementId);
            if (list->thread() != home)
                list->moveToThread(home);
            return list;
        });
        for (int i = 0; i < pieces; ++i) {
            measurements.emplace_back(nullptr, kId + 1 + quint64(i));
            measurements.back().parallelLoadMeasurementDataFromDisk();
        }
        break;
    case LongWork::Export:
        for (int i = 0; i < pieces; ++i)
            QVERIFY((new HeldExporter(&stored, &latch))->startExport(0xb + quint64(i)));
        break;
    case LongWork::FolderScan:
        QVERIFY(stored.saveToDisk());
        for (int i = 0; i < pieces; ++i)
            (new HeldScanner(&latch))->startScan(true);
        break;
    }
    const bool allBegan = latch.began.tryAcquire(pieces, kHoldMs);
    QFuture<void> other;
    if (allBegan)
        other = QtConcurrent::run(global, [] {});
    const auto letGo = qScopeGuard([&] {
        latch.go.release(pieces);
        QVERIFY(waitForPools(kHoldMs));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (LongWork(work) == LongWork::FolderScan)
            QVERIFY(stored.eraseFromDisk());
    });
    QVERIFY2(allBegan, "the long work did not begin");
    QTRY_VERIFY2_WITH_TIMEOUT(other.isFinished(), "the global pool's work waited for the long work", 10000);
}

QTEST_MAIN(TestWorkPool)
#include "tst_workpool.moc"
