// The receive path (comm logs, raw signal, frame cutting) on a stream of 2048-byte page answers in
// random-sized reads, with comm logs off and on, against memchr scanning the same bytes.
#include "benchstorage.h"
#include "devicemanager.h"
#include "framecutter.h"
#include "helper.h"
#include "interfacemanager.h"
#include "messageframe.h"
#include "remoteinterface.h"
#include "store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <cstring>

namespace {

// 512 pages of 2048 bytes make 1 MiB of payload, plus the framing that compose adds.
constexpr int kPages = 512;

// Page answers with random payloads (so marker-like bytes occur), cut into reads of 64..4096 bytes.
struct PageStream
{
    PageStream()
    {
        // The fixed seed gives the same payloads and the same cuts in each run, so results can be
        // compared between runs.
        QRandomGenerator random(20190107);
        for (int page = 0; page < kPages; ++page) {
            // The buffer may start uninitialized because fillRange overwrites all of it: 2048 / 4
            // = 512 words.
            QByteArray payload(2048, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
            // The page number wraps at 256, so the 512 pages run through the numbers 0 to 255
            // twice.
            bytes += MessageFrame::compose(quint8(page), "<SndFlashPage>", payload);
        }
        for (int pos = 0; pos < bytes.size();) {
            // The upper bound is exclusive, hence 4097 for reads of up to 4096 bytes. At the end
            // mid() returns just the bytes left, so the last read may be shorter than 64, and pos
            // then passes the size and ends the loop.
            const int size = int(random.bounded(64, 4097));
            reads.append(bytes.mid(pos, size));
            pos += size;
        }
    }

    QByteArray bytes;
    QList<QByteArray> reads;
};

const PageStream& stream()
{
    static const PageStream pages;
    return pages;
}

// A connected link without transport that answers the serial handshake at once.
class BenchLink : public RemoteInterface
{
    Q_OBJECT
public:
    bool doConnect(bool) override
    {
        // Set before the signal, so a directly connected slot that asks isConnected() already gets
        // true.
        m_connected = true;
        emit didConnect(getIdentifier());
        return true;
    }
    void doDisconnect() override { emit didDisconnect(getIdentifier()); }
    int getConnectionRank() override { return 3; }
    QString getIdentifier() override { return QStringLiteral("benchport"); }
    bool isConnected() override { return m_connected; }
    InterfaceType getType() override { return USB; }
    void disconnectInterface() override {}
    qint64 bytesAvailable() override { return 0; }

public Q_SLOTS:
    // Plays the device's side of the handshake: a frame asking for the serial is answered from
    // within this call, and other frames are dropped. The serial is eight bytes, big-endian, so
    // 0xbe4c goes out as 00 00 00 00 00 00 be 4c.
    void write(QByteArray frame) override
    {
        if (!frame.contains("<GetSerial>"))
            return;
        QByteArray serial(8, 0);
        qToBigEndian(quint64(0xbe4c), serial.data());
        receive(MessageFrame::compose(0, "<SndSerial>", serial));
    }
    void init() override { doConnect(false); }

private:
    std::atomic<bool> m_connected { false };
};

void BM_Memchr(benchmark::State& state)
{
    // One memchr pass over the whole stream, stopping at every '<' (the first byte of both markers).
    const QByteArray& bytes = stream().bytes;
    for (auto _ : state) {
        const char* pos = bytes.constData();
        const char* end = pos + bytes.size();
        int hits = 0;
        while (pos < end) {
            const void* hit = std::memchr(pos, '<', size_t(end - pos));
            if (!hit)
                break;
            ++hits;
            // Continue one byte after the hit, or memchr would find the same '<' again.
            pos = static_cast<const char*>(hit) + 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_Memchr);

void BM_FrameCutter(benchmark::State& state)
{
    const PageStream& pages = stream();
    // One cutter serves all passes. The reads together make up the whole stream, so a pass ends
    // exactly at the end of a frame and the next one starts on a frame boundary.
    FrameCutter cutter;
    QByteArray frame;
    int frames = 0;
    for (auto _ : state) {
        for (const QByteArray& read : pages.reads) {
            cutter.feed(read);
            // A page frame is longer than 2048 bytes, so a read of 64 bytes may complete none and
            // one of 4096 bytes may complete two. The inner loop therefore drains the cutter after
            // each read.
            while (cutter.next(&frame))
                ++frames;
        }
    }
    if (frames != kPages * int(state.iterations()))
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(int64_t(state.iterations()) * pages.bytes.size());
}
BENCHMARK(BM_FrameCutter);

void BM_ReceivePath(benchmark::State& state)
{
    const bool logs = state.range(0) != 0;
    // Written before the managers exist, so whatever they read at construction or later already
    // has the values for this run.
    Helper::instance().setSetting("Logging/WriteCommLog", logs);
    Helper::instance().setSetting("Logging/WriteInCommLog", logs);
    Helper::instance().setSetting("Logging/WriteOutCommLog", logs);
    {
        DeviceManager devices;
        InterfaceManager manager;
        manager.stopScan();
        manager.setDeviceManager(&devices);
        int frames = 0;
        QObject::connect(&devices, &DeviceManager::receivedMessageFromDevice, [&frames] { ++frames; });
        manager.registerNewInterface(new BenchLink);
        QElapsedTimer clock;
        clock.start();
        // The handshake may need the event loop, so events are processed in slices of up to 10 ms
        // until the serial is known, for 5 seconds at most.
        while (manager.serialsOfInterface("benchport").isEmpty() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Drops what the handshake may have counted, so the comparison with kPages per iteration
        // starts from zero.
        frames = 0;

        const PageStream& pages = stream();
        for (auto _ : state) {
            for (const QByteArray& read : pages.reads)
                manager.transferDataFromInterface(QStringLiteral("benchport"), read);
        }
        // This function doesn't return to an event loop between the last read and this check, so
        // the frames have to be delivered by the time the transfer calls return.
        if (frames != kPages * int(state.iterations()))
            state.SkipWithError("frames lost");
        state.SetBytesProcessed(int64_t(state.iterations()) * pages.bytes.size());
    }
    // The inner block has ended, so both managers are destroyed before the store is dropped.
    Store::drop();
}
BENCHMARK(BM_ReceivePath)->ArgName("commlogs")->Arg(0)->Arg(1);

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Keeps debug and info messages out of the output and their printing out of the measured time.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    BenchStorage storage;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

#include "bench_framecutter.moc"
