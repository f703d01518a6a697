// Flashing a 256 KB image (2,048 packets) to the simulated bootloader over a pseudo-terminal: the
// firmware transfer against a raw loop that writes the same packets and waits for the same
// acknowledgements on the same kind of link.
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "simbootloaderonpty.h"
#include "usbcommunication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Times the same 2,048-packet upload in two ways: through USBcommunication, driven by an event
// loop, and through a bare write-and-wait loop on the file descriptor. Both send the bytes of
// image() to a new SimBootloaderOnPty in each pass, created and deleted with the clock paused, and
// both check the size it received. Each counts packets as items, so printSummary() can divide one
// rate by the other.
constexpr int kImageSize = 256 * 1024;
constexpr int kPackets = kImageSize / USBcommunication::DataSize;

QByteArray image()
{
    QByteArray bytes(kImageSize, 0);
    // The i / 97 term keeps the pattern from repeating every 256 bytes, as i * 131 alone would.
    // Byte 97 is 12707 + 1 = 12708, whose low byte is 164.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 97) & 0xFF);
    return bytes;
}

void BM_FirmwareTransfer(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("image.bin");
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(image());
    out.close();
    for (auto _ : state) {
        state.PauseTiming();
        auto* bootloader = new SimBootloaderOnPty;
        state.ResumeTiming();
        // Declared outside the block because the lambda writes to it through a reference. It stays
        // false if UpgradeDone ends the loop without the success signal.
        bool ok = false;
        {
            USBcommunication transfer(bootloader->path(), file);
            transfer.setIntervals(1, 1000, 1);
            QEventLoop loop;
            QObject::connect(&transfer, &USBcommunication::UpgradeDoneSuccessful, [&ok] { ok = true; });
            QObject::connect(&transfer, &USBcommunication::UpgradeDone, &loop, &QEventLoop::quit);
            loop.exec();
        }
        state.PauseTiming();
        if (!ok || bootloader->received().size() != kImageSize)
            state.SkipWithError("transfer failed");
        delete bootloader;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_FirmwareTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads from the link until `token` arrived; false after 5 s.
bool await(int fd, const QByteArray& token)
{
    QByteArray got;
    while (!got.contains(token)) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        got.append(buffer, int(n));
    }
    return true;
}

// Makes a single write; a short count is reported as failure, not continued.
bool writeAll(int fd, const QByteArray& bytes)
{
    return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

void BM_RawPacketLoop(benchmark::State& state)
{
    const QByteArray bytes = image();
    QVector<QByteArray> packets;
    // Packets are composed before the clock starts, so the loop times the link alone. Numbers
    // start at 1 and wrap at 256: packet 255 is followed by 0. The literal 128 must equal
    // DataSize, from which kPackets is derived.
    for (int n = 1; n <= kPackets; ++n)
        packets << USBcommunication::composeXModemPacket(quint8(n % 256), bytes.mid((n - 1) * 128, 128), false, false);
    packets << USBcommunication::composeXModemPacket(quint8((kPackets + 1) % 256), QByteArray(), true, false);
    for (auto _ : state) {
        state.PauseTiming();
        auto* bootloader = new SimBootloaderOnPty;
        const int fd = ::open(bootloader->path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        // Raw mode stops the terminal from echoing, translating line ends or acting on control
        // characters, which would alter binary packets.
        termios raw {};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
        state.ResumeTiming();
        bool ok = writeAll(fd, "t") && await(fd, "ready") && writeAll(fd, "u") && await(fd, "C");
        // One packet is in flight at a time: the next goes out only after the acknowledge byte
        // 0x06, and the first failure ends the loop.
        for (int i = 0; ok && i < kPackets; ++i)
            ok = writeAll(fd, packets.at(i)) && await(fd, "\x06");
        ok = ok && writeAll(fd, packets.last()) && await(fd, SimBootloader::IdleLine) && writeAll(fd, "r")
             && await(fd, "Reset\r\n");
        state.PauseTiming();
        ::close(fd);
        if (!ok || bootloader->received().size() != kImageSize)
            state.SkipWithError("raw loop failed");
        delete bootloader;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_RawPacketLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void printSummary(const RatioReporter::Rates& rates)
{
    // The keys must match the registered names plus the suffix that UseRealTime() adds.
    const double transfer = rates["BM_FirmwareTransfer/real_time"];
    const double raw = rates["BM_RawPacketLoop/real_time"];
    if (transfer > 0 && raw > 0)
        std::printf("transfer: %.0f packets/s; raw loop: %.0f packets/s; ratio %.2fx (goal >= 0.8x)\n", transfer, raw,
                    transfer / raw);
}

}

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv, printSummary);
}
