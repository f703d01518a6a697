// The daily summary of a SOLKA kit over a 7-day measurement (302,400 heart-rate samples 2 s apart
// and 7 daily vectors), its chunks not in memory at each call, against reading the same samples
// through the track API without computing anything.
#include "benchstorage.h"
#include "fixturemeasurement.h"
#include "measurement.h"
#include "qtbenchmain.h"
#include "solkakit.h"
#include "solkakitstatistics.h"
#include "track.h"
#include "trackchunk.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>

namespace {

constexpr int kDays = 7;
constexpr quint32 kTwoSeconds = 2 * FixtureMeasurement::kSolkaRate;
constexpr int kSamples = kDays * 86400 / 2;
constexpr quint64 kHip = 0x41b0;
constexpr uint kAll = std::numeric_limits<uint>::max();

struct Fixture
{
    Fixture()
        : storage("Data")
        , data(0x7d, FixtureMeasurement::kSolkaType, QDateTime(QDate(2026, 1, 5), QTime(0, 0)), QDateTime(QDate(2026, 1, 12), QTime(0, 0)))
        , kit(0x5a1)
    {
        kit.setKitAttribute(SolkaKit::ATTR_HIP_SERIAL, Helper::toHex(kHip));
        QVector<quint32> numbers;
        QVector<double> rates;
        for (int i = 0; i < kSamples; ++i) {
            numbers.append(quint32(i) * kTwoSeconds);
            rates.append(45 + i % 140 + (i % 7) * 0.25);
        }
        QMap<quint32, QList<double>> days;
        for (int d = 0; d < kDays; ++d) {
            const QDateTime end(QDate(2026, 1, 5 + d), QTime(23, 59, 59));
            days.insert(data.sampleAt(end), QVector<double>(34, d + 1.0).toList());
        }
        ok = data.addScalars(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s, numbers, rates)
                && data.addVectors(kHip, Track::DSP_SOLKA_DAILY_STAT, days) && data.save();
        heartRate = data.measurement->getTrack(kHip, Track::DSP_SOLKA_HEARTRATE_AVG_2s);
        daily = data.measurement->getTrack(kHip, Track::DSP_SOLKA_DAILY_STAT);
        for (int d = 0; d < kDays; ++d) {
            const QList<quint32> range = data.measurement->getDayStartSampleNumbers(
                    QDateTime(QDate(2026, 1, 5 + d), QTime(12, 0)));
            dayRanges.append({ range.value(0), range.value(1) });
        }
    }

    // Drops the samples of every chunk, so that the next read loads them from their files.
    void coolDown()
    {
        for (Track* track : { heartRate, daily }) {
            for (TrackChunk* chunk : track->getLoadedTrackChunks())
                track->releaseChunk(chunk);
        }
    }

    BenchStorage storage;
    FixtureMeasurement data;
    SolkaKit kit;
    Track* heartRate = nullptr;
    Track* daily = nullptr;
    QVector<QPair<quint32, quint32>> dayRanges;
    bool ok = false;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_ActivitiesSummary(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("the measurement could not be written");
        return;
    }
    SolkaKitStatistics statistics(f.data.measurement.get());
    for (auto _ : state) {
        state.PauseTiming();
        f.coolDown();
        state.ResumeTiming();
        const QJsonObject summary = statistics.activitiesSummary(&f.kit);
        if (summary.value("samples").toObject().size() != kDays)
            state.SkipWithError("the summary is not whole");
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ActivitiesSummary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same samples and daily vectors read day by day through the track API, with their chunks
// requested and released as the summary does, but nothing computed.
void BM_ReadDaysOnly(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.coolDown();
        state.ResumeTiming();
        int read = 0;
        f.daily->requestData(0, kAll);
        const auto days = f.daily->getVectorSamplePairs(0, kAll);
        for (const auto& range : f.dayRanges) {
            f.heartRate->requestData(range.first, range.second);
            read += f.heartRate->getScalarSamplePairs(range.first, range.second).second.size();
            f.heartRate->releaseData(range.first, range.second);
        }
        f.daily->releaseData(0, kAll);
        // The first sample, at the start's midnight, lies before the first day's 00:00:01.
        if (read != kSamples - 1 || days.first.size() != kDays)
            state.SkipWithError("the samples are not whole");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ReadDaysOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every sample in one read of the whole track.
void BM_ReadWholeTrackOnly(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.coolDown();
        state.ResumeTiming();
        f.heartRate->requestData(0, kAll);
        const auto samples = f.heartRate->getScalarSamplePairs(0, kAll);
        f.heartRate->releaseData(0, kAll);
        if (samples.second.size() != kSamples)
            state.SkipWithError("the samples are not whole");
        benchmark::DoNotOptimize(samples);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ReadWholeTrackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void printSummary(const RatioReporter::Rates& rates)
{
    const double summary = rates["BM_ActivitiesSummary/real_time"];
    const double days = rates["BM_ReadDaysOnly/real_time"];
    const double whole = rates["BM_ReadWholeTrackOnly/real_time"];
    if (summary <= 0 || days <= 0 || whole <= 0)
        return;
    // Ratio: how fast the summary is against only reading its samples (goal: < 100 ms a call, >= 0.5).
    std::printf("daily summary over %d days: %.1f ms a call; reading the same samples day by day: %.1f ms "
                "(ratio %.2f); in one read of the whole track: %.1f ms (ratio %.2f)\n",
                kDays, 1000.0 * kSamples / summary, 1000.0 * kSamples / days, summary / days,
                1000.0 * kSamples / whole, summary / whole);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
