// The CSV export of the general editions: 1 M rows of 10 scalar tracks into one tab-separated file
// with the default columns, against the same rows formatted straight from the values into one
// buffer with the same number forms (the least an export can do), and against pandas'
// DataFrame.to_csv writing the same numbers (where python3-pandas is installed); and 10 M rows of
// one track, for the peak memory and the chunks still pinned afterwards.
#include "benchstorage.h"
#include "csvexporter.h"
#include "csvfields.h"
#include "measurement.h"
#include "processusage.h"
#include "qtbenchmain.h"
#include "settingsdefaults.h"
#include "track.h"
#include "trackchunk.h"
#include "tracklist.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRows = 1000000;
constexpr int kTracks = 10;
constexpr int kLongRows = 10000000;
const quint16 kTrackIds[kTracks] = { 272, 273, 274, 288, 289, 290, 304, 305, 306, 336 };

double sampleValue(int track, quint32 n)
{
    return double((n * 7u + quint32(track) * 131u) % 2000u) * 0.5 - 500.0;
}

struct Fixture
{
    Fixture()
        : storage("Data")
    {
        SettingsDefaults::setDefaultSettings(Helper::instance(), QStringLiteral("ORVIK"));
        wide = makeMeasurement(0xb1, kTracks, kRows);
        tall = makeMeasurement(0xb2, 1, kLongRows);
    }

    std::unique_ptr<Measurement> makeMeasurement(quint64 id, int tracks, int rows)
    {
        auto m = std::make_unique<Measurement>(nullptr, id);
        m->setLabel(QStringLiteral("Bench"));
        m->setSamplingRate(100);
        m->setStartTime(QDateTime(QDate(2026, 1, 1), QTime(10, 0)));
        m->addDevice(kSerial);
        TrackList* list = m->getDeviceTrackList(kSerial);
        QVector<quint32> numbers(rows);
        QVector<double> values(rows);
        for (int t = 0; t < tracks; ++t) {
            for (int i = 0; i < rows; ++i) {
                numbers[i] = quint32(i);
                values[i] = sampleValue(t, quint32(i));
            }
            Track* track = list->AddTrack(kTrackIds[t], 1, 4, 0);
            track->addScalarSamples(numbers.constData(), values.constData(), rows);
            ok = track->saveAndReleaseAll() && ok;
        }
        return m;
    }

    static constexpr quint64 kSerial = 0xbe00;
    BenchStorage storage;
    std::unique_ptr<Measurement> wide;
    std::unique_ptr<Measurement> tall;
    bool ok = true;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void exportOnce(benchmark::State& state, Measurement* m)
{
    CsvExporter exporter(m, Helper::instance(), nullptr, nullptr);
    exporter.setRowMode(0);
    exporter.setSampleLookupTolerance(10);
    if (!exporter.exportMeasurement(Fixture::kSerial))
        state.SkipWithError("the export failed");
}

void BM_CsvExport(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("the measurement could not be written");
        return;
    }
    for (auto _ : state)
        exportOnce(state, f.wide.get());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The export's rows of the wide measurement (sample number, second, date and the ten values, a tab
// after each field) written with the export's own field writers, from the values themselves.
class RowWriter
{
public:
    explicit RowWriter(const QDateTime& start)
        : m_start(start)
        , m_format(Helper::instance().getDateTimeFormat())
    {
    }

    void append(QByteArray& out, int first, int last)
    {
        for (int i = first; i < last; ++i) {
            const qint64 second = i / 100;
            CsvFields::appendInteger(out, i);
            out.append('\t');
            CsvFields::appendInteger(out, second);
            out.append('\t');
            if (second != m_second) {
                m_date = m_start.addSecs(second).toString(m_format).toUtf8();
                m_second = second;
            }
            out.append(m_date);
            out.append('\t');
            for (int t = 0; t < kTracks; ++t) {
                CsvFields::appendFixed(out, sampleValue(t, quint32(i)), 4);
                out.append('\t');
            }
            out.append("\r\n", 2);
        }
    }

private:
    const QDateTime m_start;
    const QString m_format;
    qint64 m_second = -1;
    QByteArray m_date;
};

constexpr int kBaselineRows = 8192;
constexpr int kBufferBytes = 1 << 20;

// Whether the file the export of the wide measurement wrote holds exactly the rows RowWriter writes
// (true when the export did not run).
bool exportHoldsTheRows(const QDateTime& start)
{
    const QDir exports(Helper::instance().getExportsPath());
    const QStringList files = exports.entryList({ QStringLiteral("Bench_*.csv") }, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return true;
    QFile file(exports.filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd() && !file.readLine().startsWith("SampleNr")) {
    }
    RowWriter writer(start);
    QByteArray rows;
    for (int first = 0; first < kRows; first += kBaselineRows) {
        rows.resize(0);
        writer.append(rows, first, std::min(first + kBaselineRows, kRows));
        if (file.read(rows.size()) != rows)
            return false;
    }
    return file.atEnd();
}

// The same rows, formatted into one buffer that is emptied whenever the export would hand its own
// to the file: the least an export can do.
void BM_FormatBaseline(benchmark::State& state)
{
    const QDateTime start = fixture().wide->getStartTime();
    QByteArray out;
    out.reserve(kBufferBytes + 64 * 1024);
    for (auto _ : state) {
        RowWriter writer(start);
        for (int first = 0; first < kRows; first += kBaselineRows) {
            writer.append(out, first, std::min(first + kBaselineRows, kRows));
            benchmark::DoNotOptimize(out.data());
            if (out.size() >= kBufferBytes)
                out.resize(0);
        }
    }
    // Run after the export: the baseline must have written its very rows.
    if (!exportHoldsTheRows(start))
        state.SkipWithError("the baseline's rows differ from the export's");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FormatBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PandasToCsv(benchmark::State& state)
{
    const QString target = fixture().storage.dir.path() + QStringLiteral("/pandas.csv");
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     { QStringLiteral(VARNEL_SOURCE_DIR "/bench/csvexport_pandas.py"), QString::number(kRows),
                       QString::number(kTracks), target });
        if (!python.waitForFinished(600000) || python.exitCode() != 0) {
            state.SkipWithError("/usr/bin/python3 failed");
            return;
        }
        const QByteArray out = python.readAllStandardOutput().trimmed();
        if (out == "skip") {
            state.SkipWithError("python3-pandas is not installed");
            return;
        }
        state.SetIterationTime(out.toDouble());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PandasToCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_CsvExportLong(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        exportOnce(state, f.tall.get());
    int pinned = 0;
    for (TrackChunk* chunk : f.tall->getTrack(Fixture::kSerial, kTrackIds[0])->getTrackChunks())
        pinned += chunk->getUsageCount() > 0 ? 1 : 0;
    state.counters["peak_rss_mb"] = peakRssMegabytes();
    state.counters["pinned_chunks"] = pinned;
    state.SetItemsProcessed(state.iterations() * kLongRows);
}
BENCHMARK(BM_CsvExportLong)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, [](const RatioReporter::Rates& rates) {
        const double ours = rates["BM_CsvExport/iterations:3/real_time"];
        const double baseline = rates["BM_FormatBaseline/iterations:3/real_time"];
        const double pandas = rates["BM_PandasToCsv/iterations:3/manual_time"];
        std::printf("CSV export: %.0f rows/s (goal >= 1000000)\n", ours);
        if (baseline > 0)
            std::printf("the same rows formatted into one buffer: %.0f rows/s; ratio %.2f (goal >= 0.5)\n", baseline,
                        ours / baseline);
        if (pandas > 0)
            std::printf("pandas to_csv: %.0f rows/s; ratio %.2f (goal >= 10)\n", pandas, ours / pandas);
        else
            std::printf("pandas to_csv: not measured (python3-pandas not installed)\n");
    });
}
