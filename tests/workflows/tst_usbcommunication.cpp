/*
 * Runs firmware transfers against a simulated bootloader and checks the packets sent, the bytes
 * that arrived and the outcome signalled. The _data functions fill the tables of the tests they
 * are named after. A transfer test writes a patterned image to a temporary file, starts a
 * USBcommunication on the simulator's pseudo-terminal, attaches its signal spies and then runs the
 * event loop until the done signal. Packet building and token reading are also tested alone,
 * without a port. The last test plays the bootloader by hand, so it must serve both ends of the
 * terminal from one thread.
 */
#include "bootloaderreplies.h"
#include "crc16.h"
#include "simbootloaderonpty.h"
#include "testenv.h"
#include "usbcommunication.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// Lets a fault set travel in a QVariant, which the QTest data column of this type and its QFETCH
// depend on.
Q_DECLARE_METATYPE(SimBootloader::Faults)

namespace {

// The pattern tells packets apart, so a lost, doubled or swapped packet changes the comparison. i
// * 37 alone repeats after 256 bytes; adding i / 256 shifts each later run by one: byte 0 is 0,
// byte 1 is 37, byte 256 is 1.
QByteArray image(int size)
{
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + i / 256) & 0xFF);
    return bytes;
}

QByteArray padded(const QByteArray& bytes)
{
    // The outer remainder keeps a size that already fills its packets from gaining a whole packet
    // of padding: 129 bytes give 128 - 1 = 127, while 256 give 128 % 128 = 0.
    const int rest = (USBcommunication::DataSize - bytes.size() % USBcommunication::DataSize) % USBcommunication::DataSize;
    return bytes + QByteArray(rest, USBcommunication::PadByte);
}

// The signals of one transfer.
struct Outcome
{
    // A spy records only what is emitted after it is connected, so an Outcome must be built before
    // the event loop first runs the transfer.
    explicit Outcome(USBcommunication& transfer)
        : progress(&transfer, &USBcommunication::progress)
        , succeeded(&transfer, &USBcommunication::UpgradeDoneSuccessful)
        , failed(&transfer, &USBcommunication::UpgradeDoneFailed)
        , done(&transfer, &USBcommunication::UpgradeDone)
    {
    }
    QList<double> progressValues() const
    {
        // The fraction done is the second argument of the progress signal.
        QList<double> values;
        for (const QVariantList& args : progress)
            values << args.at(1).toDouble();
        return values;
    }
    QSignalSpy progress;
    QSignalSpy succeeded;
    QSignalSpy failed;
    QSignalSpy done;
};

// Byte 1 of a packet is its type (0x01 data, 0x04 end, 0x18 cancel) and byte 2 its block number; a
// negative block counts all blocks of that type. The uchar cast matters where char is signed:
// block 200 would otherwise read as -56 and never match.
int countPackets(const QVector<QByteArray>& packets, char type, int block = -1)
{
    int n = 0;
    for (const QByteArray& p : packets)
        n += p.at(1) == type && (block < 0 || uchar(p.at(2)) == block);
    return n;
}

}

// Firmware transfer to a bootloader: packets, the token dialogue on a real pseudo-terminal, its
// faults and its failures.
class TestUsbCommunication : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void composedPacket();
    void replies_data();
    void replies();
    void repliesStayBounded();
    void transfer_data();
    void transfer();
    void bootloaderFaults_data();
    void bootloaderFaults();
    void lateAnswer_data();
    void lateAnswer();
    void failures_data();
    void failures();
    void hostileBytesFromThePort();

private:
    QString writeImage(const QByteArray& bytes);
    USBcommunication* startTransfer(const QString& port, const QString& file, int ackMs = 400);

    TestEnv m_env;
    QTemporaryDir m_dir;
    // Number of images written so far; it gives each one its own file name within the shared
    // directory.
    int m_files = 0;
};

void TestUsbCommunication::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    qRegisterMetaType<SimBootloader::Faults>();
    QVERIFY(m_dir.isValid());
}

// Returns the path of a new file holding the bytes, or an empty string when it can't be opened.
// The QFile closes as it leaves scope, so the content is flushed before a transfer gets the path.
QString TestUsbCommunication::writeImage(const QByteArray& bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("image%1.bin").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return path;
}

// The short intervals keep the tests quick. ackMs is how long the transfer waits for an answer
// before it sends a packet again, so tests that count copies choose it with care.
USBcommunication* TestUsbCommunication::startTransfer(const QString& port, const QString& file, int ackMs)
{
    auto* transfer = new USBcommunication(port, file, this);
    transfer->setIntervals(20, ackMs, 20);
    return transfer;
}

void TestUsbCommunication::composedPacket()
{
    const QByteArray data("123456789");
    const QByteArray packet = USBcommunication::composeXModemPacket(7, data, false, false);
    // 134 bytes are a four-byte head, 128 bytes of data and a two-byte CRC.
    QCOMPARE(packet.size(), 134);
    // A zero byte comes first, then the type, the block number and its complement: 0x07 + 0xf8 =
    // 0xff.
    QCOMPARE(packet.left(4), QByteArray::fromHex("00 01 07 f8"));
    QCOMPARE(packet.mid(4, 9), data);
    // Nine bytes of data leave 128 - 9 = 119 to fill with the pad byte.
    QCOMPARE(packet.mid(13, 119), QByteArray(119, 0x1A));
    const quint16 crc = Crc16::xmodem(packet.mid(4, 128));
    // The CRC covers the padding too and goes high byte first. Without the leading zeros a value
    // such as 0x0041 would turn into one byte instead of two.
    QCOMPARE(packet.mid(132), QByteArray::fromHex(QByteArray::number(crc, 16).rightJustified(4, '0')));
    // A full block of "123456789..." has the known check value only over those nine bytes.
    QCOMPARE(Crc16::xmodem(data), quint16(0x31C3));

    // The third argument asks for an end packet; block 0 has the complement 0xff.
    QCOMPARE(USBcommunication::composeXModemPacket(0, QByteArray(), true, false).mid(1, 3),
             QByteArray::fromHex("04 00 ff"));
    // With both flags set the cancel type wins over the end type.
    QCOMPARE(USBcommunication::composeXModemPacket(3, QByteArray(), true, true).at(1), char(0x18));
    // One byte more than a packet holds gives an empty result, not a shortened packet.
    QVERIFY(USBcommunication::composeXModemPacket(1, QByteArray(129, 'x'), false, false).isEmpty());
}

void TestUsbCommunication::replies_data()
{
    // A row lists the reads as they come from the port, the mask of tokens awaited meanwhile, and
    // the tokens expected in order.
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<QList<int>>("tokens");
    const int all = BootloaderReplies::Ready | BootloaderReplies::SendFirst | BootloaderReplies::Ack
                    | BootloaderReplies::Nak | BootloaderReplies::Idle | BootloaderReplies::Reset;
    const QByteArray idle = SimBootloader::IdleLine;
    QTest::newRow("whole tokens") << QList<QByteArray> { "ready", "C", "\x06", "\x15", idle, "Reset\r\n" } << all
                                  << QList<int> { BootloaderReplies::Ready, BootloaderReplies::SendFirst,
                                                  BootloaderReplies::Ack, BootloaderReplies::Nak,
                                                  BootloaderReplies::Idle, BootloaderReplies::Reset };
    QTest::newRow("reset over two reads") << QList<QByteArray> { "Res", "et\r\n" } << all
                                          << QList<int> { BootloaderReplies::Reset };
    QTest::newRow("ready split") << QList<QByteArray> { "rea", "dy" } << all << QList<int> { BootloaderReplies::Ready };
    QTest::newRow("idle line in pieces")
            << QList<QByteArray> { idle.left(5), idle.mid(5, 20), idle.mid(25) } << all
            << QList<int> { BootloaderReplies::Idle };
    QTest::newRow("ack merged with idle line") << QList<QByteArray> { "\x06" + idle } << all
                                               << QList<int> { BootloaderReplies::Ack, BootloaderReplies::Idle };
    QTest::newRow("after the end only the idle line") << QList<QByteArray> { "\x06\x15" + idle + "C\x06" }
                                                      << int(BootloaderReplies::Idle)
                                                      << QList<int> { BootloaderReplies::Idle };
    // The "rea" broken off by a second "rea" must not hide the "ready" that starts at its r. In
    // these literals a hex escape swallows every hex digit after it, so the letter following \x06
    // must not be one of a to f.
    QTest::newRow("tokens inside garbage") << QList<QByteArray> { "xxreaready#Cq", "\x01\x06zzReset\r" , "\n" }
                                           << all
                                           << QList<int> { BootloaderReplies::Ready, BootloaderReplies::SendFirst,
                                                           BootloaderReplies::Ack, BootloaderReplies::Reset };
    // An x inside "ready" breaks it, and "Reset" counts only with both \r and \n behind it.
    QTest::newRow("broken token is not taken") << QList<QByteArray> { "rea", "xdy", "Reset\n" } << all << QList<int> {};
    QTest::newRow("ack not awaited is dropped") << QList<QByteArray> { "\x06ready" }
                                                << int(BootloaderReplies::Ready)
                                                << QList<int> { BootloaderReplies::Ready };
}

void TestUsbCommunication::replies()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(int, accepted);
    QFETCH(QList<int>, tokens);
    // One reader serves all reads of a row, so a token begun in one read can end in the next.
    BootloaderReplies replies;
    QList<int> found;
    for (const QByteArray& read : reads)
        for (char c : read)
            if (const BootloaderReplies::Token token = replies.push(c, accepted))
                found << token;
    QCOMPARE(found, tokens);
}

void TestUsbCommunication::repliesStayBounded()
{
    // 10 MB of the beginnings of tokens never make the buffer hold more than one token.
    BootloaderReplies replies;
    const int all = 0x3F;
    const QByteArray pattern = SimBootloader::IdleLine.left(31) + "Rese" + "rea";
    int tokens = 0;
    // The pattern is at most 31 + 4 + 3 = 38 bytes, which makes some 276,000 rounds. Each
    // beginning is cut off by the start of the next, so no token may come out.
    for (int i = 0; i < 10 * 1024 * 1024 / pattern.size(); ++i) {
        for (char c : pattern)
            tokens += replies.push(c, all) != BootloaderReplies::NoToken;
        QVERIFY(replies.buffered() <= BootloaderReplies::MaxTokenLength);
    }
    QCOMPARE(tokens, 0);
}

void TestUsbCommunication::transfer_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("dataPackets");
    QTest::addColumn<int>("endBlock");
    QTest::newRow("129 bytes") << 129 << 2 << 3;
    QTest::newRow("256 bytes") << 256 << 2 << 3;
    QTest::newRow("one byte") << 1 << 1 << 2;
    // 40000 / 128 = 312.5, so 313 data packets go out; the end packet is number 314, sent as 314 -
    // 256 = 58.
    QTest::newRow("40000 bytes wrap the block number") << 40000 << 313 << 314 % 256;
}

void TestUsbCommunication::transfer()
{
    QFETCH(int, size);
    QFETCH(int, dataPackets);
    QFETCH(int, endBlock);
    SimBootloaderOnPty bootloader;
    QVERIFY(bootloader.isOpen());
    const QByteArray bytes = image(size);
    USBcommunication* transfer = startTransfer(bootloader.path(), writeImage(bytes));
    Outcome outcome(*transfer);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.done.count(), 1, 20000);
    QCOMPARE(outcome.succeeded.count(), 1);
    QCOMPARE(outcome.failed.count(), 0);
    QVERIFY(!transfer->isPortOpen());

    // The image arrived whole, then padding to the packet's end.
    QCOMPARE(bootloader.received(), padded(bytes));
    const QVector<QByteArray> packets = bootloader.packets();
    // The end packet is recorded with the data packets, hence one more.
    QCOMPARE(packets.size(), dataPackets + 1);
    for (int i = 0; i < packets.size(); ++i) {
        // Block numbers start at 1 and wrap through 0: packet 255 carries 255, packet 256 carries
        // 0 with the complement 255.
        const int block = (i + 1) % 256;
        QCOMPARE(packets.at(i).at(1), char(i < dataPackets ? 0x01 : 0x04));
        QCOMPARE(uchar(packets.at(i).at(2)), uchar(block));
        QCOMPARE(uchar(packets.at(i).at(3)), uchar(255 - block));
    }
    QCOMPARE(uchar(packets.last().at(2)), uchar(endBlock));
    // The end packet has a full data field too, filled with the pad byte.
    QCOMPARE(packets.last().mid(4, 128), QByteArray(128, 0x1A));
    if (dataPackets >= 256)
        QCOMPARE(packets.at(255).mid(1, 3), QByteArray::fromHex("01 00 ff"));

    // Progress rises with each packet to exactly 1.0 at the last, never beyond.
    const QList<double> progress = outcome.progressValues();
    // The end packet reports no progress of its own.
    QCOMPARE(progress.size(), dataPackets);
    // The last packet counts only its real bytes. For 129 bytes the second packet gives min(256,
    // 129) / 129 = 1.0, where the padded length would give almost 2.
    for (int n = 1; n <= dataPackets; ++n)
        QCOMPARE(progress.at(n - 1), qMin(128.0 * n, double(size)) / size);
    QCOMPARE(progress.last(), 1.0);
    if (size == 129)
        QCOMPARE(progress, QList<double>({ 128.0 / 129, 1.0 }));
    if (size == 256)
        QCOMPARE(progress, QList<double>({ 0.5, 1.0 }));
    delete transfer;
}

void TestUsbCommunication::bootloaderFaults_data()
{
    QTest::addColumn<SimBootloader::Faults>("faults");
    // The block expected more than once, with its number of copies in the next column; -1 matches
    // no block, so each is expected exactly once.
    QTest::addColumn<int>("resentBlock");
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("endPackets");
    SimBootloader::Faults faults;
    faults.nakPacketOnce = 2;
    QTest::newRow("refused packet sent again") << faults << 2 << 2 << 1;
    // Cleared before each further row, or the faults of the earlier rows would add up.
    faults = {};
    faults.silentPacketOnce = 3;
    // The first copy's answer might only be late: the packet goes once more, and the next one
    // follows that copy's answer.
    QTest::newRow("unanswered packet sent again") << faults << 3 << 3 << 1;
    faults = {};
    faults.readyAfterCalls = 4;
    QTest::newRow("ready after the fourth call") << faults << -1 << 1 << 1;
    faults = {};
    faults.byteByByte = true;
    QTest::newRow("ready and idle line byte by byte") << faults << -1 << 1 << 1;
    faults = {};
    faults.ackWithIdleLine = true;
    QTest::newRow("acknowledgement merged with the idle line") << faults << -1 << 1 << 1;
    faults = {};
    faults.loseEndPacketOnce = true;
    QTest::newRow("lost end packet sent again") << faults << -1 << 1 << 2;
}

void TestUsbCommunication::bootloaderFaults()
{
    QFETCH(SimBootloader::Faults, faults);
    QFETCH(int, resentBlock);
    QFETCH(int, copies);
    QFETCH(int, endPackets);
    SimBootloaderOnPty bootloader(faults);
    QVERIFY(bootloader.isOpen());
    // 600 bytes make five packets, the last with 88 bytes of data and 40 of padding.
    const QByteArray bytes = image(600);
    // The longer wait for answers keeps a slow machine from causing extra repeats, which would
    // upset the exact counts below.
    USBcommunication* transfer = startTransfer(bootloader.path(), writeImage(bytes), 1000);
    Outcome outcome(*transfer);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.done.count(), 1, 20000);
    QCOMPARE(outcome.succeeded.count(), 1);
    QCOMPARE(bootloader.received(), padded(bytes));
    const QVector<QByteArray> packets = bootloader.packets();
    for (int block = 1; block <= 5; ++block)
        QCOMPARE(countPackets(packets, 0x01, block), block == resentBlock ? copies : 1);
    QCOMPARE(countPackets(packets, 0x04), endPackets);
    // The first "ready" counts; a slow one may come after a further call.
    QVERIFY(bootloader.read([](const SimBootloader& b) { return b.wakeCalls(); }) >= qMax(faults.readyAfterCalls, 1));
    delete transfer;
}

void TestUsbCommunication::lateAnswer_data()
{
    // The first acknowledgement comes after the host's timer sent packet 1 again; the bootloader
    // acknowledges that copy too. Each answer may only count for a copy of the packet it answers.
    // With two late answers, the second copy's answer is still on its way a whole interval after
    // the first answer came.
    QTest::addColumn<int>("lateAnswers");
    // Number of the packet refused once; 0 refuses none, as packets count from 1.
    QTest::addColumn<int>("damagedPacket");
    QTest::newRow("last packet damaged once") << 1 << 5;
    QTest::newRow("middle packet damaged once") << 1 << 3;
    QTest::newRow("nothing damaged") << 1 << 0;
    QTest::newRow("two late answers, last packet damaged once") << 2 << 5;
    QTest::newRow("two late answers, middle packet damaged once") << 2 << 3;
    QTest::newRow("two late answers, second packet damaged once") << 2 << 2;
    QTest::newRow("two late answers, nothing damaged") << 2 << 0;
}

void TestUsbCommunication::lateAnswer()
{
    QFETCH(int, lateAnswers);
    QFETCH(int, damagedPacket);
    constexpr int ackMs = 300;
    SimBootloader::Faults faults;
    faults.slowAnswerPacket = 1;
    // The host's timer fires at 300 ms and the answer comes at 450, so the second copy of packet 1
    // is already out when the first is acknowledged.
    faults.slowAnswerMs = ackMs + 150;
    faults.slowAnswers = lateAnswers;
    faults.nakPacketOnce = damagedPacket;
    SimBootloaderOnPty bootloader(faults);
    QVERIFY(bootloader.isOpen());
    // Exactly five full packets, so packet 5 in the table is the last one and nothing is padded.
    const QByteArray bytes = image(640);
    USBcommunication* transfer = startTransfer(bootloader.path(), writeImage(bytes), ackMs);
    Outcome outcome(*transfer);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.done.count(), 1, 20000);
    QCOMPARE(outcome.failed.count(), 0);
    QCOMPARE(outcome.succeeded.count(), 1);
    // The bootloader holds the whole image, not one packet short.
    QCOMPARE(bootloader.received(), padded(bytes));
    const QVector<QByteArray> packets = bootloader.packets();
    if (lateAnswers == 1) {
        QCOMPARE(countPackets(packets, 0x01, 1), 2);
    } else {
        // Packet 1 goes a third time while the second answer is awaited, unless that answer comes
        // before the host's timer (a loaded host's timer may fire late).
        const int copies = countPackets(packets, 0x01, 1);
        QVERIFY2(copies == 2 || copies == 3, qPrintable(QString::number(copies)));
    }
    // The refused copy and one repeat. If a late acknowledgement of packet 1 were counted for this
    // packet, the host would move on without repeating it and the image would arrive one packet
    // short.
    if (damagedPacket > 0)
        QCOMPARE(countPackets(packets, 0x01, damagedPacket), 2);
    QCOMPARE(countPackets(packets, 0x04), 1);
    QCOMPARE(countPackets(packets, 0x18), 0);
    delete transfer;
}

void TestUsbCommunication::failures_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("silent bootloader") << "silent";
    QTest::newRow("every packet refused") << "nak-all";
    QTest::newRow("port that does not exist") << "no-port";
    QTest::newRow("device removed mid-transfer") << "removed";
    QTest::newRow("empty image") << "empty";
    QTest::newRow("missing image") << "missing";
}

void TestUsbCommunication::failures()
{
    QFETCH(QString, what);
    SimBootloader::Faults faults;
    // 1000 is more calls than the transfer makes, so it gives up before the simulator would
    // answer.
    faults.readyAfterCalls = what == "silent" ? 1000 : 0;
    faults.nakEveryPacket = what == "nak-all";
    faults.closeAfterPacket = what == "removed" ? 3 : 0;
    SimBootloaderOnPty bootloader(faults);
    QVERIFY(bootloader.isOpen());
    const QString port = what == "no-port" ? m_dir.filePath("no-such-port") : bootloader.path();
    // The image exists in each case; "empty" leaves a file of no bytes, and "missing" then swaps
    // the path for one that was never written.
    QString file = writeImage(what == "empty" ? QByteArray() : image(1000));
    if (what == "missing")
        file = m_dir.filePath("missing.bin");
    // A short wait for answers, since the "nak-all" and "silent" cases must run through their
    // whole number of tries.
    USBcommunication* transfer = startTransfer(port, file, 100);
    Outcome outcome(*transfer);
    // Nothing is signalled from the constructor: the owner connects first.
    QCOMPARE(outcome.done.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.done.count(), 1, 20000);
    QCOMPARE(outcome.failed.count(), 1);
    QCOMPARE(outcome.succeeded.count(), 0);
    QVERIFY(!transfer->isPortOpen());
    QVERIFY(transfer->isFinished());

    // Nothing is written after the outcome, and it is not signalled twice.
    QTest::qWait(300);
    // The first wait lets bytes still under way arrive. The second spans three answer intervals of
    // 100 ms, so a timer left running would show up as new bytes.
    const qint64 written = bootloader.bytesReceived();
    QTest::qWait(300);
    if (what != "removed")
        QCOMPARE(bootloader.bytesReceived(), written);
    if (what == "silent")
        QCOMPARE(bootloader.read([](const SimBootloader& b) { return b.wakeCalls(); }), USBcommunication::MaxWakeups);
    if (what == "nak-all") {
        // Ten tries of the first packet, then a cancel packet.
        const QVector<QByteArray> packets = bootloader.packets();
        QCOMPARE(countPackets(packets, 0x01, 1), USBcommunication::MaxRepeats);
        QCOMPARE(countPackets(packets, 0x18), 1);
        QCOMPARE(packets.last().at(1), char(0x18));
    }
    // The 1000 bytes need eight packets. The port closes at the third, so just the first two, 2 *
    // 128 = 256 bytes, count as received.
    if (what == "removed")
        QCOMPARE(bootloader.received(), image(1000).left(256));
    QCOMPARE(outcome.done.count(), 1);
    QCOMPARE(outcome.failed.count(), 1);
    delete transfer;
}

void TestUsbCommunication::hostileBytesFromThePort()
{
    // The test plays the bootloader on a raw pseudo-terminal and answers with garbage around tokens.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    // Raw mode is needed on both counts: a terminal's default settings would echo the test's bytes
    // back as if the host had sent them, and would hold or translate bytes around line ends.
    termios raw {};
    QVERIFY(::tcgetattr(master, &raw) == 0);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // ptsname returns a static buffer, so the name is copied at once.
    const QString slave = QString::fromLocal8Bit(::ptsname(master));

    QByteArray fromHost;
    // Gives the transfer its turn in the event loop, then collects what it wrote. The master is
    // non-blocking, so the read loop ends when nothing is left; a blocking read would stop the
    // very thread that runs the transfer.
    auto pump = [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof(buffer))) > 0)
            fromHost.append(buffer, int(n));
    };
    // Writes everything or gives up after 60 seconds, and returns whether all of it went out. It
    // doesn't wait for the host to have read it.
    auto send = [&](const QByteArray& bytes) {
        int offset = 0;
        QElapsedTimer clock;
        clock.start();
        while (offset < bytes.size() && clock.elapsed() < 60000) {
            const ssize_t n = ::write(master, bytes.constData() + offset, size_t(qMin(bytes.size() - offset, 4096)));
            if (n > 0)
                offset += int(n);
            // A full terminal buffer makes write fail; the poll then waits up to 5 ms for room.
            // The pump after it is what makes room, as the transfer reads the other end in this
            // same thread.
            pollfd p { master, POLLOUT, 0 };
            ::poll(&p, 1, n > 0 ? 0 : 5);
            pump();
        }
        return offset == bytes.size();
    };
    // Pumps until the condition holds or 30 seconds have passed; the last call of done() gives the
    // result, so a condition met at the deadline still counts.
    auto awaitFromHost = [&](auto done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 30000) {
            pollfd p { master, POLLIN, 0 };
            ::poll(&p, 1, 5);
            pump();
        }
        return done();
    };
    // These two build conditions for awaitFromHost. The buffer is captured by reference to see new
    // bytes, the argument by value because the condition outlives the call.
    auto bytesFromHost = [&](int size) { return [&fromHost, size] { return fromHost.size() >= size; }; };
    auto byteFromHost = [&](char c) { return [&fromHost, c] { return fromHost.contains(c); }; };

    const QByteArray bytes = image(200);
    auto* transfer = new USBcommunication(slave, writeImage(bytes), this);
    // The wait for answers is a minute, so that moving the noise doesn't set off a repeat that
    // would mix with the packets compared below.
    transfer->setIntervals(50, 60000, 50);
    Outcome outcome(*transfer);
    QVERIFY(awaitFromHost(bytesFromHost(1)));
    QVERIFY(fromHost.startsWith('t'));

    // An acknowledgement before any packet and a megabyte of noise are not taken for anything (the
    // token reader's own test takes 10 MB; a loaded machine moves a pseudo-terminal's bytes slowly).
    QByteArray noise(1024 * 1024, 0);
    // The literal holds exactly 20 characters, one of them a zero byte, so it is indexed and not
    // taken as a string. It has beginnings of tokens but no whole one, and neither C, 0x06 nor
    // 0x15.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = "xyRes\x00\x01re#BootLoader"[i % 20];
    QVERIFY(send("\x06" + noise));
    // 'u' is the host's reply to "ready", so it must not show before that token has been sent.
    QVERIFY(!fromHost.contains('u'));
    QVERIFY(send("garbagereadyjunk"));
    QVERIFY(awaitFromHost(byteFromHost('u')));
    // Drops the wake-up bytes, so that the next 134 bytes counted are the first packet.
    fromHost.clear();
    QVERIFY(send("zzCzz"));
    QVERIFY(awaitFromHost(bytesFromHost(134)));
    // The stray acknowledgement did not skip the first packet.
    QCOMPARE(fromHost.left(134), USBcommunication::composeXModemPacket(1, bytes.left(128), false, false));
    fromHost.clear();
    // The acknowledgement counts although 200,000 bytes of noise come before it.
    QVERIFY(send(noise.left(200000) + "\x06"));
    QVERIFY(awaitFromHost(bytesFromHost(134)));
    // The image's remaining 200 - 128 = 72 bytes, which the composer pads.
    QCOMPARE(fromHost.left(134), USBcommunication::composeXModemPacket(2, bytes.mid(128), false, false));
    fromHost.clear();
    QVERIFY(send("\x06"));
    QVERIFY(awaitFromHost(bytesFromHost(134)));
    QCOMPARE(fromHost.left(4), QByteArray::fromHex("00 04 03 fc"));
    // An idle line broken off after ten bytes must not keep the whole one behind the noise from
    // being recognised; the host answers that with 'r'.
    QVERIFY(send("\x15\x06" + SimBootloader::IdleLine.left(10) + noise.left(100) + SimBootloader::IdleLine));
    QVERIFY(awaitFromHost(byteFromHost('r')));
    QVERIFY(send("Res"));
    pump();
    // Half of the reset token must not end the transfer.
    QCOMPARE(outcome.done.count(), 0);
    QVERIFY(send("et\r\n"));
    QVERIFY(awaitFromHost([&outcome] { return outcome.succeeded.count() == 1; }));
    QCOMPARE(outcome.done.count(), 1);
    delete transfer;
    ::close(master);
}

// Runs on a QCoreApplication, which gives the event loop the transfers need without a display. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUsbCommunication)
#include "tst_usbcommunication.moc"
