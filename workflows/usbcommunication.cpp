/*
 * Sends a firmware image to a bootloader over a serial port, driven by received bytes and three
 * timers and steered by m_phase, from Waking through Requesting, Sending, Settling, Ending and
 * Resetting to Finished. Bytes pass from readFromUSB() to handle(), which acts on each recognised
 * reply; the timers repeat what got no reply and give up at a limit. The packet number moves on
 * only in advance(), and a run ends only in finish(), which closes the port and reports the
 * outcome once. Destroying the object before that reports nothing.
 */
#include "usbcommunication.h"

#include "crc16.h"
#include "logcategories.h"

#include <QFile>
#include <QMetaEnum>
#include <QUrl>

namespace {
// The port keeps at most this much unread; the dialogue reads everything on each notice anyway.
constexpr qint64 ReadBufferLimit = 64 * 1024;
}

// Reads the whole image into memory and opens the port only when there is something to send.
// Nothing is written here: the first wake-up goes out when the ready timer first fires.
USBcommunication::USBcommunication(const QString& portName, const QString& firmwareFile, QObject* parent)
    : QObject(parent)
    , m_portName(portName)
{
    m_ackTimer.setInterval(1000);
    m_readyTimer.setInterval(1000);
    m_resetTimer.setInterval(m_resetInterval);
    connect(&m_ackTimer, &QTimer::timeout, this, &USBcommunication::ackTimeout);
    connect(&m_resetTimer, &QTimer::timeout, this, &USBcommunication::rebootTimeout);
    connect(&m_readyTimer, &QTimer::timeout, this, &USBcommunication::checkForDeviceReady);

    // A file URL is turned into a local path, since QFile does not open URLs; other text is taken
    // as a path unchanged.
    const QString path = firmwareFile.contains(QLatin1String("file://")) ? QUrl(firmwareFile).toLocalFile()
                                                                          : firmwareFile;
    QFile file(path);
    bool ok = file.open(QIODevice::ReadOnly);
    if (!ok) {
        qCWarning(vnUpdate) << "Firmware file not found." << path;
    } else {
        m_image = file.readAll();
        ok = !m_image.isEmpty();
        if (!ok)
            qCWarning(vnUpdate) << "Firmware file invalid." << path;
    }
    if (ok) {
        qCInfo(vnUpdate).noquote() << " Starting update for device on port: " << m_portName;
        m_port = new QSerialPort(m_portName, this);
        connect(m_port, &QSerialPort::readyRead, this, &USBcommunication::readFromUSB);
        connect(m_port, &QSerialPort::errorOccurred, this, &USBcommunication::portError);
        ok = m_port->open(QIODevice::ReadWrite);
        if (!ok)
            qCWarning(vnUpdate).noquote() << "Cannot open port" << m_portName << ":" << m_port->errorString();
        else
            m_port->setReadBufferSize(ReadBufferLimit);
    }
    // No one can be connected to the signals while the constructor runs, so a failure is reported
    // from the event loop, after the caller has had its chance to connect.
    if (ok)
        m_readyTimer.start();
    else
        QTimer::singleShot(0, this, [this] { finish(false); });
}

USBcommunication::~USBcommunication()
{
    m_resetTimer.stop();
    closePort();
    delete m_port;
    qCDebug(vnUpdate).noquote() << "destroy usb update communication for " << m_portName;
}

// A running timer starts over with its new interval. The reset interval is kept as well because
// handle() passes it to start(), which would otherwise bring the old one back.
void USBcommunication::setIntervals(int readyMs, int ackMs, int resetMs)
{
    m_readyTimer.setInterval(readyMs);
    m_ackTimer.setInterval(ackMs);
    m_resetInterval = resetMs;
    m_resetTimer.setInterval(resetMs);
}

// Layout: a zero byte, the packet kind, the block number and its complement to 255 (block 1 gives
// 1 and 254), the data area padded to DataSize, then the CRC, high byte first. Cancel wins over
// end. Data longer than DataSize gives an empty array.
QByteArray USBcommunication::composeXModemPacket(quint8 blockNumber, const QByteArray& data, bool end, bool cancel)
{
    if (data.size() > DataSize) {
        qCWarning(vnUpdate) << "Data Packet for composeXModemPacket too big.";
        return QByteArray();
    }
    QByteArray packet;
    packet.reserve(PacketSize);
    packet.append(char(0x00));
    packet.append(char(cancel ? CancelPacket : end ? EndPacket : DataPacket));
    packet.append(char(blockNumber));
    packet.append(char(255 - blockNumber));
    packet.append(data);
    packet.append(DataSize - data.size(), PadByte);
    // The CRC covers the data area with its padding but not the four bytes before it, so the
    // padding must be in place first.
    const quint16 crc = Crc16::xmodem(packet.constData() + 4, DataSize);
    packet.append(char(crc >> 8));
    packet.append(char(crc & 0xFF));
    return packet;
}

double USBcommunication::progressAt(quint32 packet, int imageSize)
{
    if (imageSize <= 0)
        return 0.0;
    return double(qMin<qint64>(qint64(packet) * DataSize, imageSize)) / imageSize;
}

// The replies that count in the present phase, as a bit mask for m_replies. Settling takes the
// same ones as Sending, because the answers it waits for belong to copies written while sending.
int USBcommunication::acceptedTokens() const
{
    switch (m_phase) {
    case Waking:
        return BootloaderReplies::Ready;
    case Requesting:
        return BootloaderReplies::SendFirst;
    case Sending:
    case Settling:
        return BootloaderReplies::Ack | BootloaderReplies::Nak;
    case Ending:
        // After the end packet only the idle line counts; a stray acknowledgement is ignored.
        return BootloaderReplies::Idle;
    case Resetting:
        return BootloaderReplies::Reset;
    case Finished:
        break;
    }
    return BootloaderReplies::NoToken;
}

void USBcommunication::readFromUSB()
{
    char chunk[4096];
    while (m_port && m_phase != Finished && m_port->bytesAvailable() > 0) {
        const qint64 n = m_port->read(chunk, sizeof(chunk));
        if (n <= 0)
            return;
        // handle() may call dropReceived(), which empties the port but cannot reach the bytes
        // already in chunk. The changed count ends the loop, so those older bytes are not taken
        // for an answer to what was just written.
        const quint32 drops = m_drops;
        for (qint64 i = 0; i < n && m_phase != Finished && drops == m_drops; ++i) {
            const BootloaderReplies::Token token = m_replies.push(chunk[i], acceptedTokens());
            if (token != BootloaderReplies::NoToken)
                handle(token);
        }
    }
}

void USBcommunication::handle(BootloaderReplies::Token token)
{
    switch (token) {
    case BootloaderReplies::Ready:
        m_readyTimer.stop();
        m_phase = Requesting;
        m_repeats = 0;
        write("u");
        m_ackTimer.start();
        break;
    case BootloaderReplies::SendFirst:
        m_phase = Sending;
        m_repeats = 0;
        sendPacket();
        break;
    case BootloaderReplies::Ack:
        answered(true);
        break;
    case BootloaderReplies::Nak:
        answered(false);
        break;
    case BootloaderReplies::Idle:
        m_ackTimer.stop();
        // A packet is counted once however many copies of it went out, so an image of three
        // packets must stand at 3 here.
        if (m_acknowledgedPackets != dataPackets()) {
            qCWarning(vnUpdate).noquote() << "Bootloader on" << m_portName << "ended the transfer after"
                                          << m_acknowledgedPackets << "of" << dataPackets() << "packets.";
            finish(false);
            break;
        }
        qCInfo(vnUpdate) << "Transfer done.";
        m_phase = Resetting;
        // The bootloader gets one interval to reset by itself before rebootTimeout() sends the
        // first request.
        m_resetTimer.start(m_resetInterval);
        break;
    case BootloaderReplies::Reset:
        m_resetTimer.stop();
        finish(true);
        break;
    case BootloaderReplies::NoToken:
        break;
    }
}

// Rounds up: 2.5 times DataSize needs 3 packets, exactly 2 times needs 2. The end packet is not
// included.
quint32 USBcommunication::dataPackets() const
{
    return quint32((qint64(m_image.size()) + DataSize - 1) / DataSize);
}

void USBcommunication::answered(bool taken)
{
    // The bootloader answers every copy it gets once, a copy it already holds with an acknowledgement
    // too, and the answers carry no block number: each answer is counted against the copies written.
    if (m_openCopies > 0)
        --m_openCopies;
    // While settling the packet is already taken, so a refusal only counts as one more copy
    // answered and must not start a repeat.
    if (m_phase == Settling) {
        settlingAnswered();
        return;
    }
    if (!taken) {
        qCDebug(vnUpdate) << "Repeat packet: " << m_packetNumber;
        repeat();
        return;
    }
    m_ackTimer.stop();
    m_repeats = 0;
    ++m_acknowledgedPackets;
    // Example: packet 5 went out twice after a time-out. The first acknowledgement leaves one copy
    // open, so packet 6 waits; the second brings the count to 0 and lets it go.
    if (m_openCopies > 0) {
        // An earlier copy's answer is still on its way; taken for the next packet, it would let the
        // host run one packet ahead of the bootloader.
        m_phase = Settling;
        m_askedAgain = false;
        m_answeredSinceAsked = false;
        m_ackTimer.start();
        return;
    }
    advance();
}

void USBcommunication::settlingAnswered()
{
    if (m_openCopies == 0) {
        advance();
        return;
    }
    // Copies whose answer is lost never come down to none: an answer to the copy sent again (or to
    // an earlier one) followed by quiet lets the next packet go.
    if (m_askedAgain)
        m_answeredSinceAsked = true;
    m_ackTimer.start();
}

// Example with one answer lost: two copies out, one answered, one open. The first time-out sends a
// third copy; its answer still leaves one open but sets m_answeredSinceAsked, so the next quiet
// interval moves on.
void USBcommunication::settlingTimeout()
{
    if (m_answeredSinceAsked) {
        // Whatever came meanwhile answers a copy of the packet taken; the next is not written yet.
        dropReceived();
        advance();
        return;
    }
    // No answer for a whole interval: a late one may still come, so no time-out lets the next packet
    // go. The packet goes again, and its answer (the bootloader acknowledges a copy it holds) does.
    if (++m_repeats >= MaxRepeats) {
        qCWarning(vnUpdate).noquote() << "Bootloader on" << m_portName << "stopped answering after packet"
                                      << m_packetNumber << "; transfer cancelled.";
        cancel();
        return;
    }
    qCDebug(vnUpdate) << "No answer while settling, send packet again: " << m_packetNumber;
    m_askedAgain = true;
    m_answeredSinceAsked = false;
    write(m_lastPacket);
    ++m_openCopies;
    m_ackTimer.start();
}

// Copies still counted as open belong to the packet just left, so the count starts again from 0.
// The end packet takes the number after the last data packet: 4 for an image of three.
void USBcommunication::advance()
{
    m_ackTimer.stop();
    m_phase = Sending;
    m_openCopies = 0;
    ++m_packetNumber;
    if (!m_lastDataPacket) {
        sendPacket();
        return;
    }
    m_lastPacket = composeXModemPacket(quint8(m_packetNumber % 256), QByteArray(), true, false);
    write(m_lastPacket);
    m_phase = Ending;
    // A lost end packet would leave the bootloader waiting for it: it goes again when no idle line comes.
    m_ackTimer.start();
    qCInfo(vnUpdate) << "Sent last packet. " << m_packetNumber;
}

void USBcommunication::ackTimeout()
{
    if (m_phase == Settling) {
        settlingTimeout();
        return;
    }
    qCDebug(vnUpdate) << "timeout waiting for ack from device, send packet again.";
    repeat();
}

// Clearing m_replies together with the port keeps the start of an old reply from being joined to
// bytes that arrive later.
void USBcommunication::dropReceived()
{
    ++m_drops;
    m_replies.clear();
    if (m_port && m_port->isOpen())
        m_port->readAll();
}

// The first copy counts as a try, so at most MaxRepeats copies go out without being taken. Answers
// dropped here stay counted in m_openCopies, which later sends the packet through Settling.
void USBcommunication::repeat()
{
    if (++m_repeats >= MaxRepeats) {
        qCWarning(vnUpdate).noquote() << "Bootloader on" << m_portName << "did not take packet" << m_packetNumber
                                      << "after" << m_repeats << "tries; transfer cancelled.";
        cancel();
        return;
    }
    dropReceived();
    switch (m_phase) {
    case Requesting:
        write("u");
        m_ackTimer.start();
        break;
    case Sending:
        sendPacket();
        break;
    case Ending:
        write(m_lastPacket);
        m_ackTimer.start();
        break;
    default:
        m_ackTimer.stop();
        break;
    }
}

// Writes the packet m_packetNumber points to, for the first time or again; a repeat reports the
// same progress once more. Numbers start at 1, as the offset is (n - 1) times DataSize.
void USBcommunication::sendPacket()
{
    const quint32 n = m_packetNumber;
    emit progress(m_portName, progressAt(n, m_image.size()));
    if (qint64(n) * DataSize >= m_image.size())
        m_lastDataPacket = true;
    const QByteArray data = m_image.mid(int((qint64(n) - 1) * DataSize), DataSize);
    // The block number is one byte and wraps, so packet 256 goes out as block 0; the image offset
    // uses the full number.
    m_lastPacket = composeXModemPacket(quint8(n % 256), data, false, false);
    write(m_lastPacket);
    ++m_openCopies;
    m_ackTimer.start();
}

// The limit is checked before writing, so the last call also gets a full interval to be answered
// before the update fails.
void USBcommunication::checkForDeviceReady()
{
    if (m_wakeups >= MaxWakeups) {
        qCWarning(vnUpdate).noquote() << "Bootloader on" << m_portName << "not ready after" << m_wakeups << "calls.";
        finish(false);
        return;
    }
    ++m_wakeups;
    write("t");
}

void USBcommunication::rebootTimeout()
{
    if (m_resets >= MaxResets) {
        qCWarning(vnUpdate).noquote() << "Bootloader on" << m_portName << "did not reset after" << m_resets
                                      << "requests.";
        finish(false);
        return;
    }
    ++m_resets;
    qCDebug(vnUpdate) << "Reboot timer: Reboot device";
    write("r");
}

void USBcommunication::disconnected()
{
    m_resetTimer.stop();
    // Read before finish(), which sets the phase to Finished; receivers of its signals already
    // find the flag set.
    m_linkLost = m_phase != Finished;
    finish(false);
}

void USBcommunication::portError(QSerialPort::SerialPortError error)
{
    // Other errors do not end the update here: a failed open is handled by the constructor, and a
    // missing reply by the timers.
    if (error != QSerialPort::ResourceError)
        return;
    qCWarning(vnUpdate).noquote() << " Error happened on USB-communication when updating " << m_portName << " : "
                                  << QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error);
    m_resetTimer.stop();
    m_linkLost = m_phase != Finished;
    finish(false);
}

void USBcommunication::write(const QByteArray& bytes)
{
    if (m_port && m_port->isOpen() && m_phase != Finished)
        m_port->write(bytes);
}

// The packet must be written before finish(), since write() sends nothing once the phase is
// Finished.
void USBcommunication::cancel()
{
    write(composeXModemPacket(quint8(m_packetNumber % 256), QByteArray(), false, true));
    finish(false);
}

void USBcommunication::finish(bool success)
{
    if (m_phase == Finished)
        return;
    // Set before the signals go out, so that a call coming back in from a receiver returns at the
    // check above and nothing is reported twice.
    m_phase = Finished;
    m_ackTimer.stop();
    m_readyTimer.stop();
    m_resetTimer.stop();
    closePort();
    if (success)
        emit UpgradeDoneSuccessful(m_portName);
    else
        emit UpgradeDoneFailed(m_portName);
    emit UpgradeDone(m_portName);
}

void USBcommunication::closePort()
{
    if (!m_port || !m_port->isOpen())
        return;
    qCDebug(vnUpdate).noquote() << "Close USB Port " << m_portName;
    // Keeps an error raised by the flush or the close from coming back through portError().
    m_port->blockSignals(true);
    // What was written last (a cancel packet) still goes out before the port is let go.
    m_port->flush();
    m_port->close();
}
