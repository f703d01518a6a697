// The live-stream parser on a fast stream (1000 Hz, two 3-axis tracks and a pressure track) handed
// over in reads of 4096 bytes, against memchr finding the packet starts in the same bytes. The
// parser runs with tracks that keep no device samples (framing and record checks alone) and with
// storing tracks. Compare the figures of one run: ratios, not absolute times.
#include "helper.h"
#include "benchtracks.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "messages/parsedatastream.h"
#include "simrecording.h"
#include "track.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr quint64 kSerial = 0xBE7C5;
constexpr int kReadSize = 4096;

struct LiveStream
{
    LiveStream()
    {
        recording.deviceSerial = kSerial;
        recording.parseTracks(QStringLiteral("275:2/2/2,291:2/2/2,528:4"), nullptr);
        recording.baseFrequency = 1000;
        recording.durationSeconds = 60;
        quint32 from = 0;
        bytes = recording.livePackets(from, int(recording.sampleCount()));
        for (int pos = 0; pos < bytes.size(); pos += kReadSize)
            reads.append(bytes.mid(pos, kReadSize));
        for (int pos = 0; pos + 3 <= bytes.size(); pos += 3 + quint8(bytes.at(pos + 2)) + 2)
            ++packets;
    }

    SimRecording recording;
    QByteArray bytes;
    QVector<QByteArray> reads;
    qint64 packets = 0;
};

const LiveStream& stream()
{
    static const LiveStream s;
    return s;
}

void BM_MemchrPacketStarts(benchmark::State& state)
{
    // Every 0xAA found by memchr is checked for the second start byte; a packet's payload may hold
    // 0xAA as well, so this stops as often as the parser's scan would.
    const LiveStream& data = stream();
    for (auto _ : state) {
        qint64 starts = 0;
        for (const QByteArray& read : data.reads) {
            const char* pos = read.constData();
            const char* end = pos + read.size();
            while (pos < end) {
                const auto* hit = static_cast<const char*>(std::memchr(pos, 0xAA, size_t(end - pos)));
                if (!hit)
                    break;
                if (hit + 1 < end && quint8(hit[1]) == 0x55)
                    ++starts;
                pos = hit + 1;
            }
        }
        benchmark::DoNotOptimize(starts);
    }
    state.SetItemsProcessed(state.iterations() * data.packets);
}
BENCHMARK(BM_MemchrPacketStarts)->Unit(benchmark::kMillisecond);

// storeNothing: the tracks are of a kind that keeps no device samples (user tags).
void liveParse(benchmark::State& state, bool storeNothing)
{
    const LiveStream& data = stream();
    Helper::setDeviceInfo(kSerial, QStringLiteral("bench"), QStringLiteral("200101120000K1MB"));
    qint64 lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ParseLiveStream parser(kSerial, 1);
        std::vector<std::unique_ptr<Track>> tracks = makeBenchTracks(parser, data.recording, storeNothing);
        state.ResumeTiming();
        for (const QByteArray& read : data.reads)
            parser.tryToParseStream(read);
        state.PauseTiming();
        lost += data.packets - parser.getPacketsParsed();
        tracks.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["packets lost"] = double(lost);
    state.SetItemsProcessed(state.iterations() * data.packets);
}

void BM_LiveParse(benchmark::State& state)
{
    liveParse(state, true);
}
BENCHMARK(BM_LiveParse)->Unit(benchmark::kMillisecond);

void BM_LiveParseAndStore(benchmark::State& state)
{
    liveParse(state, false);
}
BENCHMARK(BM_LiveParseAndStore)->Unit(benchmark::kMillisecond);

void printSummary(const RatioReporter::Rates& rates)
{
    const double memchr = rates["BM_MemchrPacketStarts"];
    const double parse = rates["BM_LiveParse"];
    const double store = rates["BM_LiveParseAndStore"];
    if (memchr > 0 && parse > 0)
        std::printf("live parser in %d-byte reads (goal >= 0.3x memchr): memchr %.0f packets/s; parse %.0f "
                    "packets/s (%.3fx); parse and store %.0f packets/s (%.3fx)\n",
                    kReadSize, memchr, parse, parse / memchr, store, store / memchr);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
