// One refresh of the kit list after a sensor change: 100 selected kits of two sensors each and 200
// sensors in the devices model, all online, charged and idle, so every kit runs through every
// condition. Compared with a plain loop that reads the same roles of the same sensors from the
// devices model by row. Compare the figures of one run: ratios, not absolute times.
#include "benchstorage.h"
#include "devicesmodel.h"
#include "helper.h"
#include "kitmodel.h"
#include "movisordevice.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "solkakit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kKits = 100;
constexpr int kSensors = 2 * kKits;

struct KitRig
{
    KitRig()
    {
        for (int i = 0; i < kSensors; ++i) {
            auto* device = new MovisorDevice(quint64(0x1000 + i), QString());
            device->setBatteryVoltage(3900);
            device->setMemoryLevel(uchar(i % 100));
            device->setState(MovisorDevice::STATE_IDLE);
            device->setOnline(true);
            devices.addDevice(device);
        }
        for (int i = 0; i < kKits; ++i) {
            auto* kit = new SolkaKit(quint64(i + 1), &model);
            kit->setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(quint64(0x1000 + 2 * i)));
            kit->setKitAttribute(SolkaKit::ATTR_BACKPACK_SERIAL, Helper::toHex(quint64(0x1000 + 2 * i + 1)));
            model.addKit(kit);
            kit->setSelected(true);
        }
        changed = devices.index(0, 0);
    }

    // Kits save their attributes: into a temporary session, never the user's.
    BenchStorage storage { QStringLiteral("Kits") };
    DevicesModel devices;
    KitModel model { &devices };
    QModelIndex changed;
};

KitRig& rig()
{
    static KitRig r;
    return r;
}

void BM_PlainRoleReads(benchmark::State& state)
{
    KitRig& r = rig();
    const QVector<int> roles { DevicesModel::OnlineRole, DevicesModel::StateRole, DevicesModel::BatteryVoltageRole,
                               DevicesModel::MemoryLevelRole };
    for (auto _ : state) {
        double sum = 0;
        for (int row = 0; row < kSensors; ++row) {
            const QModelIndex index = r.devices.index(row, 0);
            sum += index.data(DevicesModel::OnlineRole).toBool() ? 1 : 0;
            sum += index.data(DevicesModel::StateRole).toInt();
            sum += index.data(DevicesModel::BatteryVoltageRole).toDouble();
            sum += index.data(DevicesModel::MemoryLevelRole).toInt();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRoleReads)->Unit(benchmark::kMicrosecond);

void BM_KitModelUpdate(benchmark::State& state)
{
    KitRig& r = rig();
    for (auto _ : state)
        r.model.update(r.changed, r.changed, {});
    if (r.model.getSelectedKitsReady() != kKits)
        state.SkipWithError("the kits are not all ready");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitModelUpdate)->Unit(benchmark::kMicrosecond);

void printSummary(const RatioReporter::Rates& rates)
{
    const double plain = rates["BM_PlainRoleReads"];
    const double update = rates["BM_KitModelUpdate"];
    if (plain > 0 && update > 0)
        std::printf("kit model update, %d kits of 2 sensors (goal < 1 ms, >= 0.3x the plain reads): %.1f us per "
                    "update; plain role reads %.1f us; ratio %.3fx\n",
                    kKits, 1e6 / update, 1e6 / plain, update / plain);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
