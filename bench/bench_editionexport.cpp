// The edition exports against the general CSV writer writing the same columns of the same track
// lists on the same rows in the same run: the TALO run export of a 10-minute run at 1 kHz (two
// foot sensors with 600,000 raw samples of three axes each, the kit's ground-contact values and
// splits), and the SOLKA export of a processed 7-day kit with the default settings (2 s, 60 s and
// daily files).
#include "benchstorage.h"
#include "csvexporter.h"
#include "fixturemeasurement.h"
#include "fixturesolkaresults.h"
#include "measurement.h"
#include "qtbenchmain.h"
#include "settingsdefaults.h"
#include "solkaexporter.h"
#include "solkakit.h"
#include "taloexporter.h"
#include "talokit.h"
#include "track.h"
#include "trackids.h"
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
// Gives 10 * 60 * 1000 = 600,000 sample numbers per foot, one per millisecond. The kit's contact
// values and splits are placed on this same scale, so a change of kRate moves all of them
// together.
constexpr int kRawRows = 10 * 60 * kRate;
constexpr quint16 kRawTracks[] = { 272, 273, 274 };
constexpr quint16 kContactLeft = 32803;
constexpr quint16 kContactRight = 32804;
constexpr quint16 kSplits = 2049;
// A step of each foot every 350 ms.
constexpr int kStepSamples = 350;
const QDateTime kStart(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::UTC);

// Built on the first call and kept for the rest of the process, so both editions work in the same
// storage root.
BenchStorage& storage()
{
    static BenchStorage s("Data");
    return s;
}

// The exporter settings of an edition as its build forces them, in a settings file of their own.
void useEdition(int edition, const QString& codeName)
{
    // This call only makes sure the storage has been constructed before the settings scope is
    // switched below, and not halfway through writing the settings.
    storage();
    Helper& helper = Helper::instance();
    // Each edition gets a scope of its own, such as VarnelBenchTALO, so the values set for one
    // edition don't end up among those of the other.
    helper.setSettingsScope("VarnelBench" + codeName, "VarnelBench" + codeName);
    helper.setSetting("sessions", QStringList { QUrl::fromLocalFile(storage().root).toString() });
    helper.setSetting("selectedSession", 0);
    helper.setSetting("selectedApp", edition);
    SettingsDefaults::applyEditionSettings(helper, codeName);
    SettingsDefaults::setDefaultSettings(helper, codeName);
    // Set last, so that it holds whatever the two calls above have written for this key.
    helper.setSetting("Exporter/exportSeparateCSVFiles", false);
}

// Switches the process-wide Helper, which the exporters read. It is therefore needed before every
// TALO measurement, not just once at set-up.
void useTalo()
{
    useEdition(3, QStringLiteral("TALO"));
}

// Holds the run that both TALO benchmarks export: three track lists under the serials kLeft,
// kRight and kKitId, plus the kit that ties the two feet together. Nothing changes it after
// construction, so both writers get the same input.
struct Fixture
{
    Fixture()
    {
        // Comes first so that the measurement is created and saved under the TALO settings.
        useTalo();

        run = std::make_unique<Measurement>(nullptr, 0xbe0);
        run->setMeasurementType(3);
        run->setLabel(QStringLiteral("Bench runner"));
        run->setSamplingRate(kRate);
        run->setStartTime(kStart);
        run->setStopTime(kStart.addSecs(kRawRows / kRate));
        run->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_NUMBER), 1);
        run->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_DESCRIPTION), QStringLiteral("Bench run"));
        // The run begins 5 s into the measurement, which is sample 5000. The contact values and
        // the splits below start at that same sample.
        run->setAttribute(QString::number(Measurement::ATTR_TALO_RUN_START_TIME), kStart.addSecs(5));
        QVector<quint32> numbers(kRawRows);
        QVector<double> values(kRawRows);
        for (quint64 serial : { kLeft, kRight }) {
            run->addDevice(serial);
            for (quint16 id : kRawTracks) {
                for (int i = 0; i < kRawRows; ++i) {
                    numbers[i] = quint32(i);
                    // A repeatable pattern in quarter steps from -500 to 499.75 that differs by
                    // track and foot. For sample 0 of track 272 on the left foot: 272 * 131 + 3041
                    // = 38673, modulo 4000 is 2673, and 2673 * 0.25 - 500 = 168.25.
                    values[i] = double((quint32(i) * 7u + id * 131u + quint32(serial)) % 4000u) * 0.25 - 500.0;
                }
                Track* track = run->getDeviceTrackList(serial)->AddTrack(id, 1, 4, 0);
                track->addScalarSamples(numbers.constData(), values.constData(), kRawRows);
                // The save stands before "&& ok" so that it runs even after an earlier track has
                // failed, while ok stays false once it has become false.
                ok = track->saveAndReleaseAll() && ok;
            }
        }
        run->addDevice(kKitId);
        TrackList* kitTracks = run->getDeviceTrackList(kKitId);
        for (quint16 id : { kContactLeft, kContactRight }) {
            Track* track = kitTracks->AddTrack(id, 1, 4, 0);
            // The right foot lags by half a step, 175 samples: left contacts fall on 5000, 5350
            // and so on, right ones on 5175, 5525 and so on. Each foot gets 1700 of them before
            // sample 600,000.
            const quint32 offset = id == kContactLeft ? 0 : kStepSamples / 2;
            for (quint32 n = 5 * kRate + offset; n < quint32(kRawRows); n += kStepSamples)
                track->addScalarSample(n, 180.0 + double(n % 40));
            ok = track->saveAndReleaseAll() && ok;
        }
        Track* splits = kitTracks->AddTrack(kSplits, 1, 4, 0);
        // Ten splits one minute apart, from sample 5000 to sample 545,000, with the texts "0" to
        // "9".
        for (int split = 0; split < 10; ++split)
            splits->AddVariantMapSample(quint32((5 + split * 60) * kRate), { { "text", QString::number(split) } });
        ok = splits->saveAndReleaseAll() && ok;

        kit = std::make_unique<TaloKit>(kKitId);
        kit->setKitAttribute(TaloKit::ATTR_KIT_NAME, "Bench kit");
        // The kit refers to the sensors by their serials in hex text, so these must be the serials
        // the run's devices were added with.
        kit->setKitAttribute(TaloKit::ATTR_LEFT_SERIAL, Helper::toHex(kLeft));
        kit->setKitAttribute(TaloKit::ATTR_RIGHT_SERIAL, Helper::toHex(kRight));
    }

    // The rows of the three files: every raw sample of both feet, and (nearly) one kit row per
    // kit sample.
    qint64 rows() const
    {
        // Two contact tracks of 1700 samples and 10 splits make 3410, for a total of 1,203,410
        // rows. The splits at samples 5000 and 425,000 share their sample number with a left
        // contact, which is why the count is only nearly exact. An absent track counts as zero.
        qint64 kitRows = 0;
        TrackList* kitTracks = run->getDeviceTrackList(kKitId);
        for (quint16 id : { kContactLeft, kContactRight, kSplits }) {
            Track* track = kitTracks->getTrack(id);
            kitRows += track ? track->getNumberOfSamples() : 0;
        }
        return 2LL * kRawRows + kitRows;
    }

    std::unique_ptr<Measurement> run;
    std::unique_ptr<TaloKit> kit;
    bool ok = true;
};

// The first caller pays for the set-up. The benchmarks call this ahead of their timed loop, so
// generating and saving the samples is not measured.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Removes the exports folder itself with everything in it, at the path the Helper gives at that
// moment. Call it only while the Helper points into the bench storage.
bool clearExports()
{
    return QDir(Helper::instance().getExportsPath()).removeRecursively();
}

// Times exportOnce (false: the export failed) over `rows` rows, the exports cleared in between.
template <typename ExportOnce>
void timeExports(benchmark::State& state, bool fixtureOk, qint64 rows, ExportOnce exportOnce)
{
    // Returns before the loop, so no export is tried on a measurement that was not fully saved.
    if (!fixtureOk) {
        state.SkipWithError("the measurement could not be written");
        return;
    }
    for (auto _ : state) {
        if (!exportOnce())
            state.SkipWithError("the export failed");
        // Deleting the files is kept out of the timing, and the next export starts without files
        // left by the previous one.
        state.PauseTiming();
        clearExports();
        state.ResumeTiming();
    }
    // The count comes from the fixture, not from the written files. Both benchmarks of a pair pass
    // the same count, so the ratio of their rates is the inverse ratio of their times.
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_TaloRunExport(benchmark::State& state)
{
    Fixture& f = fixture();
    // The fixture selects TALO only when it is first built. This repeats the choice in case a
    // SOLKA benchmark has switched the Helper since.
    useTalo();
    timeExports(state, f.ok, f.rows(), [&f] {
        TaloExporter exporter(f.run.get(), Helper::instance(), nullptr, nullptr);
        exporter.setSampleLookupTolerance(0);
        exporter.setRowMode(0);
        // Any result but 3, the number of devices in the run, counts as a failed export, and
        // nothing is then written. The preparation lies inside the timed part.
        return exporter.prepareExportedDevices(f.kit.get()) == 3 && exporter.exportMeasurement(kKitId);
    });
}
// The fixed iterations and the real time become part of the reported name,
// "BM_TaloRunExport/iterations:3/real_time". The look-up in main spells it out, so change both
// together.
BENCHMARK(BM_TaloRunExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The general writer on the same three track lists with the same columns.
void BM_CsvExportSameColumns(benchmark::State& state)
{
    Fixture& f = fixture();
    useTalo();
    timeExports(state, f.ok, f.rows(), [&f] {
        bool ok = true;
        for (quint64 serial : { kLeft, kRight, kKitId }) {
            CsvExporter exporter(f.run.get(), Helper::instance(), nullptr, nullptr);
            exporter.setSampleLookupTolerance(0);
            exporter.setRowMode(0);
            // The export is called before ok is tested, so all three lists are written even if one
            // fails.
            ok = exporter.exportMeasurement(serial) && ok;
        }
        return ok;
    });
}
BENCHMARK(BM_CsvExportSameColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr quint64 kSolkaHip = 0xbe11;
constexpr quint64 kSolkaKitId = 0xbe17;
// 604,800 s, which gives 302,400 rows of 2 s, 10,080 of 60 s and 7 daily ones: 312,487 in all. The
// daily term in rows() rounds up, so one second more would count as an eighth day.
constexpr quint32 kSolkaSeconds = 7 * 86400;

void useSolka()
{
    useEdition(1, QStringLiteral("SOLKA"));
}

// One processed kit, seven days long, on its hip sensor.
struct SolkaFixture
{
    SolkaFixture()
        : kit(kSolkaKitId)
    {
        // The kit member already exists here, but the measurement is made only after the switch,
        // so it is written under the SOLKA settings.
        useSolka();
        m = std::make_unique<FixtureMeasurement>(0xbe10, FixtureMeasurement::kSolkaType, kStart,
                                                 kStart.addSecs(kSolkaSeconds));
        m->get()->setLabel(QStringLiteral("Bench patrol"));
        ok = FixtureSolkaResults::writeProcessedHip(*m, kSolkaHip, kSolkaSeconds);
        // Walks the ids found in the hip's list, so whatever tracks writeProcessedHip created are
        // saved without being named here.
        for (quint16 id : m->get()->findDeviceTrackList(kSolkaHip)->getTrackIds())
            ok = m->track(kSolkaHip, id)->saveAndReleaseAll() && ok;
        kit.setKitAttribute(SolkaKit::ATTR_KIT_NAME, "Bench soldier");
        kit.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(kSolkaHip));
    }

    // The rows of the 2 s, 60 s and daily files.
    static qint64 rows() { return kSolkaSeconds / 2 + kSolkaSeconds / 60 + (kSolkaSeconds + 86399) / 86400; }

    std::unique_ptr<FixtureMeasurement> m;
    SolkaKit kit;
    bool ok = false;
};

SolkaFixture& solkaFixture()
{
    static SolkaFixture f;
    return f;
}

void BM_SolkaKitExport(benchmark::State& state)
{
    SolkaFixture& f = solkaFixture();
    useSolka();
    // One iteration is a single exportMeasurement call on the hip, set against three calls of the
    // general writer in BM_CsvExportSolkaColumns.
    timeExports(state, f.ok, SolkaFixture::rows(), [&f] {
        SolkaExporter exporter(f.m->get(), Helper::instance(), nullptr, nullptr);
        exporter.setKit(&f.kit);
        exporter.setStartTime(kStart);
        return exporter.exportMeasurement(kSolkaHip);
    });
}
BENCHMARK(BM_SolkaKitExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The general writer on the hip's list: the same tracks as columns, on the same grids with the
// same look-ups.
void BM_CsvExportSolkaColumns(benchmark::State& state)
{
    // Describes one output file of the general writer: how its rows are laid out and which tracks
    // become columns.
    struct File
    {
        int rowMode;
        quint16 step;
        QList<quint16> ids;
    };
    // Step 128 belongs to the 2 s file and 3840, thirty times as much, to the 60 s file, so 64
    // sample numbers make one second. The list is built outside the timed part.
    const QList<File> files {
        { 1, 128, { TrackIds::DSP_SOLKA_COUNTS_X, TrackIds::DSP_SOLKA_COUNTS_Y, TrackIds::DSP_SOLKA_COUNTS_Z,
                    TrackIds::DSP_SOLKA_COUNTS_BACKPACK, TrackIds::DSP_SOLKA_STEPS_AVG, TrackIds::DSP_SOLKA_STEPS,
                    32991, TrackIds::DSP_SOLKA_HEARTRATE_RELATIVE_HR, TrackIds::DSP_SOLKA_SPEED,
                    TrackIds::DSP_SOLKA_DISTANCE_PER_2S } },
        { 1, 3840, { TrackIds::DSP_SOLKA_CLASS_60s, TrackIds::DSP_SOLKA_PAEE_AC_DEP, TrackIds::DSP_SOLKA_TOTAL_EE,
                     TrackIds::DSP_SOLKA_60S_STAT } },
        { 0, 3840, { TrackIds::DSP_SOLKA_DAILY_STAT } },
    };
    SolkaFixture& f = solkaFixture();
    useSolka();
    timeExports(state, f.ok, SolkaFixture::rows(), [&f, &files] {
        bool ok = true;
        for (const File& file : files) {
            CsvExporter exporter(f.m->get(), Helper::instance(), nullptr, nullptr);
            exporter.setRowMode(file.rowMode);
            exporter.setStep(file.step);
            // For the three entries above this equals the file's own step. An entry with any other
            // step would get 3840.
            exporter.setSampleLookupTolerance(file.step == 128 ? 128 : 3840);
            exporter.collectDeviceTracks(kSolkaHip);
            for (quint16 id : file.ids)
                exporter.includeTrack(id);
            ok = exporter.exportMeasurement(kSolkaHip) && ok;
        }
        return ok;
    });
}
BENCHMARK(BM_CsvExportSolkaColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The summary is printed from the collected rates. Each line needs both benchmarks of its
    // pair, so a filtered run prints no ratio and never divides by zero. A ratio above 1 means the
    // edition's exporter is the faster one: 3 s against 2.4 s for the general writer gives 0.80x.
    return runQtBenchmarks(argc, argv, [](const RatioReporter::Rates& rates) {
        const double talo = rates["BM_TaloRunExport/iterations:3/real_time"];
        const double general = rates["BM_CsvExportSameColumns/iterations:3/real_time"];
        if (talo > 0 && general > 0)
            std::printf("TALO run export (goal >= 0.8x the general writer on the same columns): %.0f rows/s, "
                        "general %.0f rows/s, %.2fx\n",
                        talo, general, talo / general);
        const double solka = rates["BM_SolkaKitExport/iterations:3/real_time"];
        const double solkaGeneral = rates["BM_CsvExportSolkaColumns/iterations:3/real_time"];
        if (solka > 0 && solkaGeneral > 0)
            std::printf("SOLKA 7-day kit export (goal >= 0.5x the general writer on the same columns and grids): "
                        "%.0f rows/s, general %.0f rows/s, %.2fx\n",
                        solka, solkaGeneral, solka / solkaGeneral);
    });
}
