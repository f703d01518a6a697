// The SOLKA kit sequence on six synthetic one-hour kits (air pressure at 64 samples a second on each
// hip; the analyses that are not built in yet end at once, the pressure filter is real): the six
// kits scheduled on the pool against the same six run one after another, and the largest number of
// kits inside their run at once.
#include "benchstorage.h"
#include "editionkits.h"
#include "fixturemeasurement.h"
#include "measurement.h"
#include "qtbenchmain.h"
#include "solkakit.h"
#include "solkaprocessor.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kKits = 6;
constexpr int kSamplesPerHour = 3600 * 64;
constexpr quint64 kMeasurement = 0x501a;

// Counts the kits between their first and their last analysis.
class CountingProcessor : public SolkaProcessor
{
public:
    std::atomic<int> inside { 0 };
    std::atomic<int> most { 0 };

protected:
    bool calcBackpackCounts(SolkaKit* kit, bool useTarget) override
    {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        return SolkaProcessor::calcBackpackCounts(kit, useTarget);
    }
    bool calcDailyStats(SolkaKit* kit) override
    {
        --inside;
        return SolkaProcessor::calcDailyStats(kit);
    }
};

struct KitsRig
{
    KitsRig()
    {
        Helper::instance().setSetting("selectedApp", 1);
        EditionKits::install();
        QVector<quint32> numbers(kSamplesPerHour);
        QVector<double> pressure(kSamplesPerHour);
        for (int i = 0; i < kSamplesPerHour; ++i) {
            numbers[i] = quint32(i);
            pressure[i] = 1000.0 + 2.0 * std::sin(double(i) / 5000.0) + (i % 97 == 0 ? 30.0 : 0.0);
        }
        for (int k = 0; k < kKits; ++k) {
            SolkaKitFixture kit;
            kit.kitId = quint64(0x700 + k);
            kit.name = QStringLiteral("kit %1").arg(k);
            kit.hipSerial = quint64(0x7100 + 2 * k);
            kit.backpackSerial = quint64(0x7101 + 2 * k);
            kit.state = SolkaKit::STATE_UPLOADED;
            ok = fixture.addScalars(kit.hipSerial, 528, numbers, pressure) && ok;
            ok = fixture.addScalars(kit.backpackSerial, 32970, { 0 }, { 1.0 }) && ok;
            ok = fixture.addSolkaKit(kit) && ok;
        }
        ok = fixture.save() && ok;
    }

    BenchStorage storage { QStringLiteral("Data") };
    FixtureMeasurement fixture { kMeasurement, FixtureMeasurement::kSolkaType, QDateTime(QDate(2026, 2, 2), QTime(8, 0)),
                                 QDateTime(QDate(2026, 2, 2), QTime(9, 0)) };
    bool ok = true;
};

KitsRig& rig()
{
    static KitsRig r;
    return r;
}

int g_mostInside = 0;

void BM_SixKitsScheduled(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("no kits");
        return;
    }
    for (auto _ : state) {
        CountingProcessor processor;
        processor.setMeasurement(rig().fixture.get());
        processor.scheduleProcessKit(true);
        while (!processor.hasReportedEnd() || processor.runningTasks() > 0)
            QThread::usleep(200);
        g_mostInside = std::max(g_mostInside, processor.most.load());
        QCoreApplication::sendPostedEvents();
    }
    state.counters["most_kits_inside"] = g_mostInside;
    state.counters["pool_threads"] = QThreadPool::globalInstance()->maxThreadCount();
    state.SetItemsProcessed(state.iterations() * kKits);
}
BENCHMARK(BM_SixKitsScheduled)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SixKitsOneAfterAnother(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("no kits");
        return;
    }
    for (auto _ : state) {
        for (int k = 0; k < kKits; ++k) {
            SolkaProcessor processor;
            processor.setMeasurement(rig().fixture.get());
            processor.startProcessKit(true, QString::number(0x700 + k, 16));
        }
        QCoreApplication::sendPostedEvents();
    }
    state.SetItemsProcessed(state.iterations() * kKits);
}
BENCHMARK(BM_SixKitsOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void printSummary(const RatioReporter::Rates& rates)
{
    const double scheduled = rates["BM_SixKitsScheduled/iterations:3/real_time"];
    const double serial = rates["BM_SixKitsOneAfterAnother/iterations:3/real_time"];
    if (scheduled > 0 && serial > 0)
        std::printf("six one-hour kits: scheduled %.0f ms, one after another %.0f ms; speed-up %.2fx (goal >= 2x on 4 or "
                    "more cores); at most %d kits inside their run at once (goal: 4, never more)\n",
                    kKits / scheduled * 1000.0, kKits / serial * 1000.0, scheduled / serial, g_mostInside);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
