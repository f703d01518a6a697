// Parse-and-store of full 2048-byte recorded data pages (records with CRC) into tracks: records of a
// 3-axis acceleration and a 3-axis rotation vector and a 4-byte pressure, and records of three
// 2-byte scalar tracks; against a plain decode of the vector records into a vector. Compare the
// figures of one run: ratios, not absolute times.
#include "helper.h"
#include "benchtracks.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "messages/parsedatastream.h"
#include "simrecording.h"
#include "track.h"

#include <QCoreApplication>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr quint64 kSerial = 0xBE7C4;

struct Pages
{
    explicit Pages(const QString& tracks, quint32 seconds)
    {
        recording.deviceSerial = kSerial;
        recording.parseTracks(tracks, nullptr);
        recording.durationSeconds = seconds;
        pages = recording.dataPages();
        for (quint32 n = 0; n < recording.sampleCount(); ++n)
            samples += recording.tracks.size();
    }
    SimRecording recording;
    QVector<QByteArray> pages;
    qint64 samples = 0;
};

const Pages& pages()
{
    static const Pages p(QStringLiteral("275:2/2/2,291:2/2/2,528:4"), 800);
    return p;
}

const Pages& scalarPages()
{
    static const Pages p(QStringLiteral("272:2,273:2,274:2"), 1600);
    return p;
}

// storeNothing: the tracks are of a kind that keeps no device samples (user tags), so only the
// record parsing is timed.
void parseAndStore(benchmark::State& state, const Pages& data, bool storeNothing = false)
{
    Helper::setDeviceInfo(kSerial, QStringLiteral("bench"), QStringLiteral("200101120000K1MB"));
    for (auto _ : state) {
        state.PauseTiming();
        ParseDataStream parser(kSerial, 1);
        std::vector<std::unique_ptr<Track>> tracks = makeBenchTracks(parser, data.recording, storeNothing);
        state.ResumeTiming();
        for (const QByteArray& page : data.pages)
            benchmark::DoNotOptimize(parser.parseSamples(page, 0, uint(page.size())));
        state.PauseTiming();
        tracks.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * data.pages.size());
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations() * data.samples), benchmark::Counter::kIsRate);
}

void BM_ParseAndStorePages(benchmark::State& state)
{
    parseAndStore(state, pages());
}
BENCHMARK(BM_ParseAndStorePages)->Unit(benchmark::kMillisecond);

void BM_ParseAndStoreScalarPages(benchmark::State& state)
{
    parseAndStore(state, scalarPages());
}
BENCHMARK(BM_ParseAndStoreScalarPages)->Unit(benchmark::kMillisecond);

void BM_ParseOnlyPages(benchmark::State& state)
{
    parseAndStore(state, pages(), true);
}
BENCHMARK(BM_ParseOnlyPages)->Unit(benchmark::kMillisecond);

// The same records decoded by hand into a vector: flags, sample number, values, no checks.
void BM_DecodeBaseline(benchmark::State& state)
{
    const Pages& data = pages();
    std::vector<double> values;
    for (auto _ : state) {
        values.clear();
        for (const QByteArray& page : data.pages) {
            const auto* b = reinterpret_cast<const uchar*>(page.constData());
            int p = 0;
            while (p + 4 <= page.size() && qFromBigEndian<quint16>(b + p) != 0xFFFF) {
                p += 8;
                for (int i = 0; i < 6; ++i, p += 2)
                    values.push_back(double(qFromBigEndian<qint16>(b + p)));
                values.push_back(double(qFromBigEndian<qint32>(b + p)) * 0.01);
                p += 6;
            }
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * data.pages.size());
}
BENCHMARK(BM_DecodeBaseline)->Unit(benchmark::kMillisecond);

void printSummary(const RatioReporter::Rates& rates)
{
    const double store = rates["BM_ParseAndStorePages"];
    const double baseline = rates["BM_DecodeBaseline"];
    const double scalar = rates["BM_ParseAndStoreScalarPages"];
    const double parseOnly = rates["BM_ParseOnlyPages"];
    const double perPage = double(pages().samples) / double(pages().pages.size());
    const double perScalarPage = double(scalarPages().samples) / double(scalarPages().pages.size());
    if (store > 0 && baseline > 0 && scalar > 0)
        std::printf("parse-and-store (goal >= 50000 pages/s): vector records %.0f pages/s, %.0f samples/s; "
                    "scalar records %.0f pages/s, %.0f samples/s; plain decode %.0f pages/s; "
                    "records parsed without storing %.0f pages/s; ratio to plain decode %.3fx\n",
                    store, store * perPage, scalar, scalar * perScalarPage, baseline, parseOnly,
                    store / baseline);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
