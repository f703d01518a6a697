// Compose and parse of 2048-byte page answers by a page message, against memchr scanning the same
// bytes for the end marker; prints frames/s, MB/s and the ratio to memchr.
#include "messageframe.h"
#include "messages/testmessages.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cstring>

namespace {

// Random page payloads, so marker-like bytes occur inside them.
const QList<QByteArray>& payloads()
{
    static const QList<QByteArray> pages = [] {
        QList<QByteArray> list;
        QRandomGenerator random(20190107);
        for (int i = 0; i < 64; ++i) {
            QByteArray page(2048, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(page.data()), page.size() / 4);
            list << page;
        }
        return list;
    }();
    return pages;
}

qint64 frameBytes()
{
    return MessageFrame::TagOffset + qstrlen("<SndFlashPage>") + 2048 + MessageFrame::EndMarkerSize;
}

void BM_ComposeAndParsePage(benchmark::State& state)
{
    // Serial 0 keeps the message's sequence number at 0, the number every answer carries.
    TestMessage message(0, QStringLiteral("<GetFlashPage>"), QStringLiteral("<SndFlashPage>"), QByteArray(4, 0), 2048);
    message.composeMessage();
    const QList<QByteArray>& pages = payloads();
    int parsed = 0;
    int i = 0;
    for (auto _ : state) {
        const QByteArray frame = MessageFrame::compose(0, "<SndFlashPage>", pages.at(i++ & 63));
        parsed += message.parseBuffer(frame) ? 1 : 0;
    }
    if (parsed != int(state.iterations()))
        state.SkipWithError("page answers not accepted");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * frameBytes());
}
BENCHMARK(BM_ComposeAndParsePage);

void BM_MemchrEndMarker(benchmark::State& state)
{
    // The same frames, scanned with memchr for '<' and compared against the end marker.
    QList<QByteArray> frames;
    for (const QByteArray& page : payloads())
        frames << MessageFrame::compose(0, "<SndFlashPage>", page);
    int found = 0;
    int i = 0;
    for (auto _ : state) {
        const QByteArray& frame = frames.at(i++ & 63);
        const char* pos = frame.constData();
        const char* end = pos + frame.size();
        while (pos < end) {
            const auto* hit = static_cast<const char*>(std::memchr(pos, '<', size_t(end - pos)));
            if (!hit)
                break;
            if (end - hit >= MessageFrame::EndMarkerSize
                && std::memcmp(hit, MessageFrame::EndMarkerText, MessageFrame::EndMarkerSize) == 0)
                ++found;
            pos = hit + 1;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * frameBytes());
}
BENCHMARK(BM_MemchrEndMarker);

// The ratio of the message path to the memchr baseline.
void printSummary(const RatioReporter::Rates& rates)
{
    const double message = rates["BM_ComposeAndParsePage"];
    const double baseline = rates["BM_MemchrEndMarker"];
    if (message > 0 && baseline > 0) {
        std::printf("compose+parse: %.0f frames/s, %.1f MB/s; memchr: %.1f MB/s; ratio %.2fx (goal >= 0.3x)\n",
                    message / double(frameBytes()), message / 1e6, baseline / 1e6, message / baseline);
    }
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter("bytes_per_second", printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
