// The live-stream parser on a fast stream (1000 Hz, two 3-axis tracks and a pressure track) handed
// over in reads of 4096 bytes, against memchr finding the packet starts in the same bytes, against
// finding them and checking a CRC-16 over each packet's payload, and against finding them and checking
// each record's two CRC-16s, the least work that checks what the parser checks. The
// parser runs with tracks that keep no device samples (framing and record checks alone) and with
// storing tracks. Then the live ingest of four sensors (nine tracks at 1000 Hz each) into a
// measurement: through the program's dispatch of raw bytes to the live controller's parsers, against
// the same bytes handed straight to stream parsers with their track lists set. Compare the figures of
// one run: ratios, not absolute times.
#include "helper.h"
#include "benchstorage.h"
#include "crc16.h"
#include "benchtracks.h"
#include "devicemanager.h"
#include "livecontroller.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "messages/parseheader.h"
#include "tracklist.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "messages/parsedatastream.h"
#include "simrecording.h"
#include "track.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <array>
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

// Each whole packet's payload in the bytes, found by memchr as above.
template<typename Visit>
void forEachPayload(const QByteArray& bytes, Visit visit)
{
    const char* pos = bytes.constData();
    const char* end = pos + bytes.size();
    while (pos + 3 <= end) {
        const auto* hit = static_cast<const char*>(std::memchr(pos, 0xAA, size_t(end - pos)));
        if (!hit || hit + 3 > end)
            break;
        if (quint8(hit[1]) != 0x55) {
            pos = hit + 1;
            continue;
        }
        const int length = quint8(hit[2]);
        if (hit + 3 + length > end)
            break;
        visit(reinterpret_cast<const uchar*>(hit + 3), size_t(length));
        pos = hit + 3 + length + 2;
    }
}

// Each packet found as above, and a CRC-16 over its whole payload: about the bytes the parser's
// checks cover, in one call a packet instead of two a record.
void BM_CrcPacketStarts(benchmark::State& state)
{
    const LiveStream& data = stream();
    for (auto _ : state) {
        quint32 sum = 0;
        forEachPayload(data.bytes, [&sum](const uchar* payload, size_t length) {
            sum += Crc16::arc(reinterpret_cast<const char*>(payload), length);
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * data.packets);
}
BENCHMARK(BM_CrcPacketStarts)->Unit(benchmark::kMillisecond);

// What the parser must check, and no more: each packet found as above, and in it each record's
// flags and each record checked against their own CRC-16, the records' widths taken from their flags.
void BM_RecordCrcPacketStarts(benchmark::State& state)
{
    const LiveStream& data = stream();
    std::array<int, 16> widths {};
    for (int i = 0; i < data.recording.tracks.size() && i < int(widths.size()); ++i) {
        for (quint8 width : data.recording.tracks.at(i).componentWidths)
            widths[size_t(i)] += width;
    }
    const auto crcMatches = [](const uchar* at, size_t length) {
        const quint16 crc = Crc16::arc(reinterpret_cast<const char*>(at), length);
        return at[length] == quint8(crc >> 8) && at[length + 1] == quint8(crc);
    };
    for (auto _ : state) {
        qint64 records = 0;
        forEachPayload(data.bytes, [&](const uchar* p, size_t length) {
            const uchar* payloadEnd = p + length;
            while (payloadEnd - p >= 4 && crcMatches(p, 2)) {
                const quint16 flags = quint16(p[0] << 8 | p[1]);
                size_t width = 0;
                for (int i = 0; i < 16; ++i)
                    width += (flags >> i & 1u) ? size_t(widths[size_t(i)]) : 0;
                if (size_t(payloadEnd - p) < 4 + 4 + width + 2 || !crcMatches(p + 4, 4 + width))
                    break;
                p += 4 + 4 + width + 2;
                ++records;
            }
        });
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * data.packets);
}
BENCHMARK(BM_RecordCrcPacketStarts)->Unit(benchmark::kMillisecond);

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


// ---- live ingest of four sensors -------------------------------------------------------------------

constexpr int kSensors = 4;
constexpr quint64 kFirstSensor = 0xB100;
constexpr int kIngestSeconds = 60;

// The bytes four sensors stream: each its header, then its packets; the reads of the sensors
// interleaved as the links deliver them.
struct FourSensorStream
{
    FourSensorStream()
    {
        for (int s = 0; s < kSensors; ++s) {
            SimRecording recording;
            recording.deviceSerial = kFirstSensor + quint64(s);
            recording.measurementId = 0x5EED;
            recording.parseTracks(QStringLiteral("272,273,274,288,289,290,304,305,306"), nullptr);
            recording.baseFrequency = 1000;
            recording.durationSeconds = kIngestSeconds;
            headers.append(recording.header());
            quint32 from = 0;
            packets.append(recording.livePackets(from, int(recording.sampleCount())));
            samples += qint64(recording.sampleCount()) * recording.tracks.size();
            recordings.append(recording);
        }
        for (int pos = 0; pos < packets.first().size(); pos += kReadSize) {
            for (int s = 0; s < kSensors; ++s)
                reads.append({ recordings.at(s).deviceSerial, packets.at(s).mid(pos, kReadSize) });
        }
    }

    QVector<SimRecording> recordings;
    QVector<QByteArray> headers;
    QVector<QByteArray> packets;
    QVector<QPair<quint64, QByteArray>> reads;
    qint64 samples = 0;
};

const FourSensorStream& fourSensors()
{
    static const FourSensorStream s;
    return s;
}

// The host side shared by the ingest benchmarks: storage, the sensors known to the device manager
// (without links, so that nothing is written to them), the measurement controller and the live
// controller, the first controller made and so the one that dispatches.
struct IngestHost
{
    IngestHost()
        : storage(QStringLiteral("Data"))
    {
        // The sensors have no link: their live setup and stop say so on every start and stop.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nvn.*.warning=false\n"
                                                        "vn.Data.critical=false"));
        for (int s = 0; s < kSensors; ++s) {
            devices.addDeviceBySerial(kFirstSensor + quint64(s), QString());
            Helper::setDeviceInfo(kFirstSensor + quint64(s), QStringLiteral("bench"),
                                  QStringLiteral("200101120000K1MB"));
        }
    }

    // A new measurement on the host listing the four sensors.
    Measurement* newMeasurement()
    {
        const quint64 id = ++lastId;
        measurements.addMeasurementOnHost(id);
        Measurement* measurement = measurements.getMeasurement(id);
        for (int s = 0; s < kSensors; ++s)
            measurement->addDevice(kFirstSensor + quint64(s));
        return measurement;
    }

    qint64 storedSamples(Measurement* measurement)
    {
        qint64 stored = 0;
        for (int s = 0; s < kSensors; ++s) {
            for (Track* track : measurement->getDeviceTrackList(kFirstSensor + quint64(s))->getTracks())
                stored += track->getNumberOfSamples();
        }
        return stored;
    }

    BenchStorage storage;
    DeviceManager devices;
    MeasurementController measurements;
    MessageScheduler scheduler { &devices };
    LiveController live { &scheduler, &measurements };
    quint64 lastId = 0x1000;
};

IngestHost& ingestHost()
{
    static IngestHost host;
    return host;
}

// Times `feed` of the bytes into a new measurement per iteration; `prepare` before and `finish`
// after it are not timed. Counts the samples that did not reach the measurement's tracks.
template <typename Prepare, typename Feed, typename Finish>
void ingest(benchmark::State& state, Prepare prepare, Feed feed, Finish finish)
{
    const FourSensorStream& data = fourSensors();
    IngestHost& host = ingestHost();
    qint64 lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Measurement* measurement = host.newMeasurement();
        prepare(measurement);
        state.ResumeTiming();
        feed();
        state.PauseTiming();
        finish();
        lost += data.samples - host.storedSamples(measurement);
        state.ResumeTiming();
    }
    state.counters["samples lost"] = double(lost);
    state.SetItemsProcessed(state.iterations() * data.samples);
}

void BM_IngestDirect(benchmark::State& state)
{
    const FourSensorStream& data = fourSensors();
    std::vector<std::unique_ptr<ParseLiveStream>> parsers;
    const auto prepare = [&](Measurement* measurement) {
        parsers.clear();
        for (const SimRecording& recording : data.recordings) {
            TrackList* list = measurement->getDeviceTrackList(recording.deviceSerial);
            for (const SimRecording::Track& track : recording.tracks)
                list->AddTrack(track.id, track.downSampling, track.dataWidth(), track.configIndex);
            // Stored as the live controller stores an announced track, so that chunks roll over alike.
            list->saveToDisk();
            parsers.push_back(std::make_unique<ParseLiveStream>(recording.deviceSerial, measurement->getId()));
            parsers.back()->DeviceTrackListChanged(recording.deviceSerial, measurement->getId(), list);
        }
    };
    const auto feed = [&] {
        for (const auto& read : data.reads)
            parsers.at(size_t(read.first - kFirstSensor))->tryToParseStream(read.second);
    };
    ingest(state, prepare, feed, [] {});
}
BENCHMARK(BM_IngestDirect)->Unit(benchmark::kMillisecond);

void BM_IngestThroughDispatch(benchmark::State& state)
{
    const FourSensorStream& data = fourSensors();
    IngestHost& host = ingestHost();
    const auto prepare = [&](Measurement* measurement) { host.live.startLiveStream(measurement); };
    // The program's road: the device manager's raw data reach the dispatching controller, which
    // hands them to the live controller's parsers.
    const auto feed = [&] {
        for (int s = 0; s < kSensors; ++s)
            emit host.devices.receivedDataFromDevice(data.recordings.at(s).deviceSerial, data.headers.at(s));
        for (const auto& read : data.reads)
            emit host.devices.receivedDataFromDevice(read.first, read.second);
    };
    const auto finish = [&] {
        host.live.stopLiveStream();
        QCoreApplication::processEvents();
    };
    ingest(state, prepare, feed, finish);
}
BENCHMARK(BM_IngestThroughDispatch)->Unit(benchmark::kMillisecond);

void printSummary(const RatioReporter::Rates& rates)
{
    const double memchr = rates["BM_MemchrPacketStarts"];
    const double checked = rates["BM_CrcPacketStarts"];
    const double records = rates["BM_RecordCrcPacketStarts"];
    const double parse = rates["BM_LiveParse"];
    const double store = rates["BM_LiveParseAndStore"];
    if (memchr > 0 && checked > 0 && records > 0 && parse > 0)
        std::printf("live parser in %d-byte reads (goal >= 0.3x the packets found and their records checked): "
                    "memchr %.0f packets/s, found and payload checked %.0f, found and records checked %.0f; "
                    "parse %.0f packets/s (%.3fx records checked; %.3fx memchr, %.3fx payload checked); parse and "
                    "store %.0f packets/s (%.3fx records checked)\n",
                    kReadSize, memchr, checked, records, parse, parse / records, parse / memchr, parse / checked,
                    store, store / records);
    const double direct = rates["BM_IngestDirect"];
    const double dispatched = rates["BM_IngestThroughDispatch"];
    if (direct > 0 && dispatched > 0)
        std::printf("live ingest of %d sensors, 9 tracks at 1000 Hz (goal >= 0.5x direct and >= 1 M samples/s): "
                    "through the dispatch %.2f M samples/s stored, %.3fx the stream parsers fed directly "
                    "(%.2f M samples/s)\n",
                    kSensors, dispatched / 1e6, dispatched / direct, direct / 1e6);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
