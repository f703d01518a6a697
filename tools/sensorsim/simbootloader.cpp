/*
 * Plays the bootloader as a state machine fed by receive(). Outside an upload each byte is a
 * command; after "u", bytes are gathered into 134-byte packets until an end or cancel packet.
 * Nearly every answer goes through reply(), which sends it at once, queues it byte by byte, or
 * holds it behind a late acknowledgement. m_gone marks that the device has left the link: input is
 * then ignored until restart().
 */
#include "simbootloader.h"

#include "crc16.h"
#include "simulatedsensor.h"

#include <QFile>

const QByteArray SimBootloader::IdleLine("BootLoader waiting for command\r\n");

namespace {
constexpr char DataType = 0x01;
constexpr char EndType = 0x04;
constexpr char CancelType = 0x18;
// How long an endless serial answer keeps coming, and its pace.
constexpr int EndlessMs = 2000;
constexpr int EndlessStepMs = 5;
}

SimBootloader::SimBootloader(QObject* parent)
    : SimBytePeer(parent)
    , m_serial(SimulatedSensor::DefaultSerial)
{
    m_slowTimer.setInterval(3);
    connect(&m_slowTimer, &QTimer::timeout, this, &SimBootloader::writeSlowly);
    m_lateTimer.setSingleShot(true);
    connect(&m_lateTimer, &QTimer::timeout, this, &SimBootloader::releaseLateAnswer);
    m_endlessTimer.setInterval(EndlessStepMs);
    connect(&m_endlessTimer, &QTimer::timeout, this, [this] {
        if (m_endlessClock.elapsed() >= EndlessMs)
            m_endlessTimer.stop();
        else
            emit send(QByteArray(1, char(0x5A)));
    });
}

void SimBootloader::restart()
{
    // The serial, the fault switches, the file path and m_portDrops are left as they are. The
    // "once" flags are cleared, so those faults strike again in the new session.
    m_receiving = false;
    m_input.clear();
    m_received.clear();
    m_packets.clear();
    m_goodPackets = 0;
    m_wakeCalls = 0;
    m_serialAsks = 0;
    m_bytesIn = 0;
    m_cancels = 0;
    m_ended = false;
    m_nakDone = false;
    m_silenceDone = false;
    m_slowAnswerDone = false;
    m_holding = false;
    m_held.clear();
    m_lateAnswers = 0;
    m_lateTimer.stop();
    m_endLost = false;
    m_gone = false;
    m_slow.clear();
    m_slowTimer.stop();
    m_endlessTimer.stop();
}

void SimBootloader::receive(const QByteArray& bytes)
{
    // Counted before the loop, so bytes that are ignored as noise or after the device has gone are
    // included.
    m_bytesIn += bytes.size();
    int i = 0;
    while (i < bytes.size() && !m_gone) {
        if (!m_receiving) {
            command(bytes.at(i++));
            continue;
        }
        // A packet starts with 0x00; anything else between packets is line noise.
        if (m_input.isEmpty() && bytes.at(i) != 0) {
            ++i;
            continue;
        }
        // Takes no more than the current packet lacks. With 100 bytes gathered and 200 arriving,
        // 34 complete the packet and the other 166 go round the loop again, as commands if that
        // packet ended the upload.
        const int take = qMin(bytes.size() - i, PacketSize - m_input.size());
        m_input.append(bytes.constData() + i, take);
        i += take;
        if (m_input.size() == PacketSize) {
            const QByteArray whole = m_input;
            m_input.clear();
            packet(whole);
        }
    }
}

void SimBootloader::command(char byte)
{
    switch (byte) {
    case 't':
        ++m_wakeCalls;
        // With readyAfterCalls at 3, the first two "t" stay unanswered; with 0, the first is
        // answered.
        if (m_wakeCalls >= m_faults.readyAfterCalls)
            reply("ready", m_faults.byteByByte);
        break;
    case 'u':
        // A new upload counts and stores from nothing, but m_packets and the "once" flags last for
        // the whole session.
        m_receiving = true;
        m_input.clear();
        m_goodPackets = 0;
        m_received.clear();
        m_ended = false;
        reply("C");
        break;
    case 's':
        answerSerial();
        break;
    case 'r':
        reply("Reset\r\n");
        // Set after the answer is handed over, and before the signals, so that the remaining bytes
        // of this input are not taken as commands.
        m_gone = true;
        emit resetting();
        emit disconnectRequested();
        break;
    default:
        break;
    }
}

void SimBootloader::packet(const QByteArray& bytes)
{
    m_packets.append(bytes);
    // Layout: 0x00, type, block number, its complement, 128 data bytes from offset 4, then the CRC
    // at 132 and 133, high byte first. Block 3 needs 252 as its complement. The CRC covers the
    // data alone. End and cancel packets must pass the same check.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const quint16 crc = quint16((p[132] << 8) | p[133]);
    const bool sound = p[2] == uchar(255 - p[3]) && crc == Crc16::xmodem(bytes.constData() + 4, DataSize);
    if (!sound) {
        reply(QByteArray(1, Nak));
        return;
    }
    switch (char(p[1])) {
    case DataType:
        dataPacket(bytes);
        break;
    case EndType:
        endPacket();
        break;
    case CancelType:
        ++m_cancels;
        m_receiving = false;
        break;
    default:
        reply(QByteArray(1, Nak));
        break;
    }
}

void SimBootloader::dataPacket(const QByteArray& bytes)
{
    // Blocks are numbered from 1 and wrap at 256: after 255 good packets, number is 256 and block
    // 0 is due; after 256, block 1.
    const int number = m_goodPackets + 1;
    const uchar block = uchar(bytes.at(2));
    // Without the test for a first good packet, block 0 at the very start would pass as a repeat
    // and be acknowledged, though nothing was stored.
    if (block == uchar(m_goodPackets % 256) && m_goodPackets > 0) {
        // The host missed the acknowledgement and sent the packet again: it is kept only once.
        reply(QByteArray(1, Ack));
        return;
    }
    if (block != uchar(number % 256) || m_faults.nakEveryPacket
        || (number == m_faults.nakPacketOnce && !m_nakDone)) {
        // m_goodPackets is unchanged by a refusal, so the same packet sent again meets the same
        // number and can now pass.
        m_nakDone = m_nakDone || number == m_faults.nakPacketOnce;
        reply(QByteArray(1, Nak));
        return;
    }
    // The packet is not stored, so when sent again it counts as new, not as a repeat.
    if (number == m_faults.silentPacketOnce && !m_silenceDone) {
        m_silenceDone = true;
        return;
    }
    if (number == m_faults.closeAfterPacket) {
        m_gone = true;
        emit disconnectRequested();
        return;
    }
    // m_portDrops survives restart(): with dropPortTimes at 2, the first two transfers to reach
    // this packet lose the port and the third goes on.
    if (number == m_faults.dropPortAtPacket && m_portDrops < qMax(1, m_faults.dropPortTimes)) {
        ++m_portDrops;
        m_gone = true;
        emit reappearing();
        emit disconnectRequested();
        return;
    }
    m_received.append(bytes.mid(4, DataSize));
    ++m_goodPackets;
    // The data is already stored here, so a host that loses patience and resends gets the repeat's
    // acknowledgement, which reply() queues in m_held.
    if (number == m_faults.slowAnswerPacket && !m_slowAnswerDone) {
        m_slowAnswerDone = true;
        // Like a slow link: what is answered meanwhile comes behind it, in order.
        m_holding = true;
        m_lateAnswers = qMax(1, m_faults.slowAnswers);
        m_held = { QByteArray(1, Ack) };
        m_lateTimer.start(m_faults.slowAnswerMs);
        return;
    }
    reply(QByteArray(1, Ack));
}

void SimBootloader::endPacket()
{
    // m_receiving stays true, so the repeated end packet is still read as a packet and not as
    // commands.
    if (m_faults.loseEndPacketOnce && !m_endLost) {
        m_endLost = true;
        return;
    }
    m_receiving = false;
    m_ended = true;
    if (!m_receivedFile.isEmpty()) {
        // The file is closed at the end of this block, before the idle line is handed to reply().
        QFile file(m_receivedFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(m_received);
    }
    if (m_faults.ackWithIdleLine)
        reply(Ack + IdleLine);
    else
        reply(IdleLine, m_faults.byteByByte);
}

void SimBootloader::answerSerial()
{
    if (++m_serialAsks <= m_faults.silentSerialAsks)
        return;
    switch (m_faults.serialAnswer) {
    case SerialOfSensor: {
        QByteArray bytes(8, 0);
        // Highest byte first: i = 0 shifts by 56, i = 7 by 0, so 0x0102030405060708 goes out as 01
        // 02 up to 08.
        for (int i = 0; i < 8; ++i)
            bytes[i] = char(m_serial >> (8 * (7 - i)));
        reply(bytes);
        break;
    }
    case SerialSilent:
        break;
    case SerialGivenBytes:
        reply(m_faults.serialBytes);
        break;
    case SerialEndless:
        m_endlessClock.start();
        m_endlessTimer.start();
        break;
    }
}

void SimBootloader::reply(const QByteArray& bytes, bool slowly)
{
    // Held answers lose their byte-by-byte pace. The timer is idle here if the last late answer
    // left the queue empty, and this answer then starts its own delay.
    if (m_holding) {
        m_held.append(bytes);
        if (!m_lateTimer.isActive())
            m_lateTimer.start(m_faults.slowAnswerMs);
        return;
    }
    if (!slowly && m_slow.isEmpty()) {
        emit send(bytes);
        return;
    }
    // A quick answer also queues here while slow bytes remain, or it would overtake them. The
    // timer is then already running.
    m_slow.append(bytes);
    if (!slowly)
        return;
    m_slowTimer.start();
}

void SimBootloader::releaseLateAnswer()
{
    if (m_held.isEmpty())
        return;
    QByteArray out = m_held.takeFirst();
    // With slowAnswers at 2 and three answers held, the first timeout sends one, and the second
    // sends the other two in one write and ends the holding.
    if (--m_lateAnswers > 0) {
        // The next answer is late as well, counted from this one.
        if (!m_held.isEmpty())
            m_lateTimer.start(m_faults.slowAnswerMs);
    } else {
        m_holding = false;
        for (const QByteArray& held : qAsConst(m_held))
            out.append(held);
        m_held.clear();
    }
    // An answer that falls due after the device has left is dropped.
    if (!m_gone)
        emit send(out);
}

void SimBootloader::writeSlowly()
{
    if (m_slow.isEmpty()) {
        m_slowTimer.stop();
        return;
    }
    emit send(m_slow.left(1));
    m_slow.remove(0, 1);
}
