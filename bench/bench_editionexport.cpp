// The TALO run export: a 10-minute run at 1 kHz (two foot sensors with 600,000 raw samples of
// three axes each, the kit's ground-contact values and splits), against the general CSV writer
// writing the same columns of the same track lists in the same run.
#include "benchstorage.h"
#include "csvexporter.h"
#include "measurement.h"
#include "qtbenchmain.h"
#include "settingsdefaults.h"
#include "taloexporter.h"
#include "talokit.h"
#include "track.h"
#include "tracklist.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr quint64 kLeft = 0xbe1;
constexpr quint64 kRight = 0xbe2;
constexpr quint64 kKitId = 0xbe7;
constexpr int kRate = 1000;
constexpr int kRawRows = 10 * 60 * kRate;
constexpr quint16 kRawTracks[] = { 272, 273, 274 };
constexpr quint16 kContactLeft = 32803;
constexpr quint16 kContactRight = 32804;
constexpr quint16 kSplits = 2049;
// A step of each foot every 350 ms.
constexpr int kStepSamples = 350;
const QDateTime kStart(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::UTC);

struct Fixture
{
    Fixture()
        : storage("Data")
    {
        Helper& helper = Helper::instance();
        // The TALO edition's exporter settings, as its build forces them.
        helper.setSetting("selectedApp", 3);
        SettingsDefaults::applyEditionSettings(helper, QStringLiteral("TALO"));
        SettingsDefaults::setDefaultSettings(helper, QStringLiteral("TALO"));
        helper.setSetting("Exporter/exportSeparateCSVFiles", false);

        run = std::make_unique<Measurement>(nullptr, 0xbe0);
        run->setMeasurementType(3);
        run->setLabel(QStringLiteral("Bench runner"));
        run->setSamplingRate(kRate);
        run->setStartTime(kStart);
        run->setStopTime(kStart.addSecs(kRawRows / kRate));
        run->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_NUMBER), 1);
        run->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_DESCRIPTION), QStringLiteral("Bench run"));
        run->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_START_TIME), kStart.addSecs(5));
        QVector<quint32> numbers(kRawRows);
        QVector<double> values(kRawRows);
        for (quint64 serial : { kLeft, kRight }) {
            run->addDevice(serial);
            for (quint16 id : kRawTracks) {
                for (int i = 0; i < kRawRows; ++i) {
                    numbers[i] = quint32(i);
                    values[i] = double((quint32(i) * 7u + id * 131u + quint32(serial)) % 4000u) * 0.25 - 500.0;
                }
                Track* track = run->getDeviceTrackList(serial)->AddTrack(id, 1, 4, 0);
                track->addScalarSamples(numbers.constData(), values.constData(), kRawRows);
                ok = track->saveAndReleaseAll() && ok;
            }
        }
        run->addDevice(kKitId);
        TrackList* kitTracks = run->getDeviceTrackList(kKitId);
        for (quint16 id : { kContactLeft, kContactRight }) {
            Track* track = kitTracks->AddTrack(id, 1, 4, 0);
            const quint32 offset = id == kContactLeft ? 0 : kStepSamples / 2;
            for (quint32 n = 5 * kRate + offset; n < quint32(kRawRows); n += kStepSamples)
                track->addScalarSample(n, 180.0 + double(n % 40));
            ok = track->saveAndReleaseAll() && ok;
        }
        Track* splits = kitTracks->AddTrack(kSplits, 1, 4, 0);
        for (int split = 0; split < 10; ++split)
            splits->AddVariantMapSample(quint32((5 + split * 60) * kRate), { { "text", QString::number(split) } });
        ok = splits->saveAndReleaseAll() && ok;

        kit = std::make_unique<TaloKit>(kKitId);
        kit->setKitAttribute(TaloKit::ATTR_KIT_NAME, "Bench kit");
        kit->setKitAttribute(TaloKit::ATTR_LEFT_SERIAL, Helper::toHex(kLeft));
        kit->setKitAttribute(TaloKit::ATTR_RIGHT_SERIAL, Helper::toHex(kRight));
    }

    // The rows of the three files: every raw sample of both feet, and (nearly) one kit row per
    // kit sample.
    qint64 rows() const
    {
        qint64 kitRows = 0;
        TrackList* kitTracks = run->getDeviceTrackList(kKitId);
        for (quint16 id : { kContactLeft, kContactRight, kSplits }) {
            Track* track = kitTracks->getTrack(id);
            kitRows += track ? track->getNumberOfSamples() : 0;
        }
        return 2LL * kRawRows + kitRows;
    }

    BenchStorage storage;
    std::unique_ptr<Measurement> run;
    std::unique_ptr<TaloKit> kit;
    bool ok = true;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

bool clearExports()
{
    return QDir(Helper::instance().getExportsPath()).removeRecursively();
}

void BM_TaloRunExport(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("the run could not be written");
        return;
    }
    for (auto _ : state) {
        TaloExporter exporter(f.run.get(), nullptr);
        exporter.setSampleLookupTolerance(0);
        exporter.setRowMode(0);
        if (exporter.prepareExportedDevices(f.kit.get()) != 3 || !exporter.exportMeasurement(kKitId))
            state.SkipWithError("the export failed");
        state.PauseTiming();
        clearExports();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * f.rows());
}
BENCHMARK(BM_TaloRunExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The general writer on the same three track lists with the same columns.
void BM_CsvExportSameColumns(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("the run could not be written");
        return;
    }
    for (auto _ : state) {
        for (quint64 serial : { kLeft, kRight, kKitId }) {
            CsvExporter exporter(f.run.get(), nullptr);
            exporter.setSampleLookupTolerance(0);
            exporter.setRowMode(0);
            if (!exporter.exportMeasurement(serial))
                state.SkipWithError("the export failed");
        }
        state.PauseTiming();
        clearExports();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * f.rows());
}
BENCHMARK(BM_CsvExportSameColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, [](const RatioReporter::Rates& rates) {
        const double talo = rates["BM_TaloRunExport/iterations:3/real_time"];
        const double general = rates["BM_CsvExportSameColumns/iterations:3/real_time"];
        if (talo > 0 && general > 0)
            std::printf("TALO run export (goal >= 0.8x the general writer on the same columns): %.0f rows/s, "
                        "general %.0f rows/s, %.2fx\n",
                        talo, general, talo / general);
    });
}
