/*
 * Drives a command through its life: composeMessage() numbers the request and lets the subclass
 * fill in tags and arguments, parseBuffer() cuts received bytes into frames, and parseBody()
 * matches a frame by sequence number and tag. A match ends in recordAnswer() and finish(), a
 * refusal or a rejected payload in fail(). Meanwhile the retry timer calls timedOut(), which asks
 * for a resend or gives up. Subclasses steer the flow by setting the expected tags and length
 * before the frame is built and by overriding finish(). The sequence table and the answer-time
 * scale are shared by the whole process.
 */
#include "message.h"

#include "commandresult.h"
#include "crc16.h"
#include "helper.h"
#include "logcategories.h"
#include "messageframe.h"
#include "scaledvalue.h"

#include <QDateTime>
#include <QHash>
#include <QMutexLocker>
#include <QThread>
#include <QtEndian>

namespace {

// Next sequence number per sensor serial, shared by the messages of every thread.
QMutex sequenceMutex;
// A serial seen for the first time starts at 0, because the hash creates missing entries with a
// zero value.
QHash<quint64, quint8> sequenceTable;

std::atomic<double> answerScale { 1.0 };

// Reads a big-endian integer and moves offset past it. If too few bytes are left it returns 0 and
// leaves offset where it was; since 0 is also a valid value, callers need ok to tell the two
// apart. The sum is formed in 64 bits so that a large offset cannot wrap around and pass the
// check.
template <typename T>
T readBigEndian(const QByteArray& buffer, uint& offset, bool* ok)
{
    const bool fits = quint64(offset) + sizeof(T) <= quint64(buffer.size());
    if (ok)
        *ok = fits;
    if (!fits)
        return 0;
    const T value = qFromBigEndian<T>(buffer.constData() + offset);
    offset += uint(sizeof(T));
    return value;
}

}

namespace {

quint64 nextMessageId()
{
    static std::atomic<quint64> next { 1 };
    // Relaxed ordering is enough: the ids only have to differ, they do not order any other memory
    // access.
    return next.fetch_add(1, std::memory_order_relaxed);
}

}

Message::Message(const QString& interfaceIdentifier)
    : m_id(nextMessageId())
    , m_interfaceIdentifier(interfaceIdentifier)
{
    initDefaults();
}

Message::Message(quint64 deviceSerial)
    : m_id(nextMessageId())
    , m_deviceSerial(deviceSerial)
{
    initDefaults();
}

Message::~Message() = default;

// Shared by the constructors and reset(). Identity (id, serial, interface) as well as owner and
// worker thread survive, while tags, counters, flags and retry settings go back to their defaults.
// A subclass that sets its tags in BeforeComposeHook() gets them back with the next compose. In
// the constructors this call reaches only this version, not an override.
void Message::initDefaults()
{
    m_sequenceNumber = 0;
    m_commandTag.clear();
    m_arguments.clear();
    m_framesParsedOk = 0;
    m_framesParsedFailed = 0;
    m_expectedLength = 0;
    m_answerTag = QByteArrayLiteral("<OK>");
    m_nokTag = QByteArrayLiteral("<NOK>");
    m_finished = false;
    m_sendAgain = false;
    m_retries = 0;
    m_maxRetries = DefaultMaxRetries;
    m_resend = false;
    m_failed = false;
    m_description.clear();
    m_duration = 0xFFFF;
    m_startTime = 0;
    m_aborted = false;
    m_streamBuffer.clear();
    m_skipNumbering = false;
    setRetryTime(DefaultRetryTime);
    m_retryTimer.setSingleShot(false);
    // A second connection after reset() would run timedOut() twice per expiry and use up the
    // retries twice as fast.
    if (!m_timerConnected) {
        connect(&m_retryTimer, &QTimer::timeout, this, &Message::timedOut);
        m_timerConnected = true;
    }
}

void Message::queueOnRetryTimer(const char* slot)
{
    QMetaObject::invokeMethod(&m_retryTimer, slot, Qt::QueuedConnection);
}

void Message::setAnswerTimeScale(double scale)
{
    answerScale = scale > 0 ? scale : 1.0;
}

double Message::answerTimeScale()
{
    return answerScale;
}

int Message::scaledAnswerTime(quint32 ms)
{
    const double scaled = double(ms) * answerScale;
    // Clamping before the cast keeps a large time or scale from overflowing int; 3000 ms at scale
    // 0.01 become 30 ms.
    return int(qBound(0.0, scaled, double(INT_MAX)));
}

void Message::setRetryTime(quint32 ms)
{
    m_retryTime = ms;
    // A QTimer may only be handled in the thread it lives in. The value is stored first, so a
    // queued applyRetryTime() picks up the latest one.
    if (QThread::currentThread() == thread())
        applyRetryTime();
    else
        QMetaObject::invokeMethod(this, "applyRetryTime", Qt::QueuedConnection);
    qCDebug(vnTiming) << " set retry time of message " << metaObject()->className() << " to : " << ms;
}

void Message::applyRetryTime()
{
    m_retryTimer.setInterval(scaledAnswerTime(m_retryTime));
}

void Message::startRetryTimer()
{
    if (QThread::currentThread() == thread())
        m_retryTimer.start();
    else
        queueOnRetryTimer("start");
}

void Message::stopRetryTimer()
{
    if (QThread::currentThread() == thread())
        m_retryTimer.stop();
    else
        queueOnRetryTimer("stop");
}

quint8 Message::takeSequenceNumber(quint64 deviceSerial)
{
    QMutexLocker lock(&sequenceMutex);
    quint8& next = sequenceTable[deviceSerial];
    // The reference into the table is advanced under the lock, so two threads never draw the same
    // number for one step. The counter is eight bits wide and goes from 255 back to 0.
    return next++;
}

quint8 Message::peekSequenceNumber(quint64 deviceSerial)
{
    QMutexLocker lock(&sequenceMutex);
    // value() does not insert an entry, so peeking leaves the table unchanged.
    return sequenceTable.value(deviceSerial, 0);
}

QByteArray Message::composeMessage()
{
    if (m_deviceSerial != 0 && !m_skipNumbering)
        m_sequenceNumber = takeSequenceNumber(m_deviceSerial);
    // The hook has to run before the frame is built, since it supplies the command tag and
    // arguments that go into it.
    BeforeComposeHook();
    const QByteArray frame = MessageFrame::compose(m_sequenceNumber, m_commandTag, m_arguments);
    // This send answers any pending request for a resend or a next part, so both flags are
    // cleared.
    m_resend = false;
    m_sendAgain = false;
    m_startTime = QDateTime::currentMSecsSinceEpoch();
    qCDebug(vnTesting) << "Result: " << frame;
    qCDebug(vnTesting) << "Message" << this << " " << m_description
                       << " retrytimer interval when starting : " << m_retryTimer.interval();
    return frame;
}

bool Message::parseBuffer(const QByteArray& buffer)
{
    // The mutex is not recursive and stays locked while finish() and fail() emit their signals. A
    // directly connected slot must therefore not call parseBuffer() on the same message.
    QMutexLocker lock(&m_parseMutex);
    qCDebug(vnUpload) << "try to parse " << buffer.size() << " bytes";
    bool result = false;
    int frames = 0;
    int p = 0;
    while (p < buffer.size()) {
        const int s = buffer.indexOf(MessageFrame::startMarker(), p);
        if (s < 0)
            break;
        const int e = MessageFrame::findEnd(buffer, s, m_answerTag, m_expectedLength, true);
        // Without an end marker the last frame is incomplete and is not judged.
        if (e < 0)
            break;
        result = parseBody(buffer, uint(s + MessageFrame::StartMarkerSize), uint(e));
        if (result)
            ++m_framesParsedOk;
        else
            ++m_framesParsedFailed;
        ++frames;
        p = e + MessageFrame::EndMarkerSize;
    }
    qCDebug(vnUpload) << "messages parsed " << frames << " in " << buffer.size() << " bytes";
    return result;
}

// Decides what one frame means for this message. A foreign sequence number, or a frame with
// neither tag, is ignored and the retry timer keeps running. The answer tag with a wrong length or
// rejected payload goes to parseFailed(), and the refusal tag goes to fail(). Only an accepted
// answer returns true.
bool Message::parseBody(const QByteArray& buffer, uint start, uint end)
{
    // A frame without a sequence byte, or indexes outside the buffer, carry no answer.
    if (start >= end || end > uint(buffer.size()))
        return false;
    const quint8 number = quint8(buffer.at(int(start)));
    qCDebug(vnUpload) << "Message : " << m_commandTag << " Tries to parseBody. Msg Number: " << number
                      << " look for Response: " << m_answerTag;
    if (number != m_sequenceNumber) {
        qCDebug(vnUpload) << "potential ERROR: message number other than expected expected: "
                          << m_sequenceNumber << " received: " << number;
        return false;
    }

    // Tags are searched only inside this frame.
    const QByteArray frame = QByteArray::fromRawData(buffer.constData(), int(end));
    // An empty tag would be found at any position, so it is treated as absent. The search begins
    // after the sequence byte.
    const int t = m_answerTag.isEmpty() ? -1 : frame.indexOf(m_answerTag, int(start) + 1);
    if (t >= 0) {
        const uint payload = uint(t + m_answerTag.size());
        const bool lengthOk = m_expectedLength == MessageFrame::AnyLength || end - payload == m_expectedLength;
        if (!lengthOk || !parseAnswerPayload(buffer, payload, end)) {
            parseFailed();
            return false;
        }
        recordAnswer();
        // Set before finish() so that an override can take it back when it wants another request,
        // as the flash walks do.
        if (!hasMoreParts())
            m_finished = true;
        finish();
        return true;
    }

    const int k = m_nokTag.isEmpty() ? -1 : frame.indexOf(m_nokTag, int(start) + 1);
    if (k < 0)
        return false;
    logRefusal(buffer, uint(k + m_nokTag.size()), end);
    fail();
    return false;
}

void Message::logRefusal(const QByteArray& buffer, uint codePos, uint end) const
{
    QString firmware;
    if (!Helper::deviceInfo(m_deviceSerial, nullptr, &firmware))
        firmware = QStringLiteral("DEVICE_OFFLINE");
    QString result;
    if (codePos < end) {
        // The code is a signed byte: 0xF3 is read as -13.
        const int code = qint8(buffer.at(int(codePos)));
        result = QStringLiteral(" NOK with error code %1: %2").arg(code).arg(CommandResult::toString(code));
    } else {
        result = QStringLiteral(" NOK without error code");
    }
    const QString line = QDateTime::currentDateTime().toString() + QStringLiteral("\tMessage ")
        + getCommandTag() + QStringLiteral(" on device ") + Helper::toHex(m_deviceSerial)
        + QStringLiteral(" with FW ") + firmware + result;
    qCWarning(vnUpload).noquote() << line;
    Helper::writeDebugText(QStringLiteral("DeviceErrorLog.txt"), line);
}

void Message::recordAnswer()
{
    // The retry limit thus applies to time-outs in a row, not to the total over all parts of a
    // long transfer.
    m_retries = 0;
    m_duration = quint16(QDateTime::currentMSecsSinceEpoch() - m_startTime);
    const double rate = getTransferRate();
    qCDebug(vnTiming) << "Message " << m_commandTag << " done in : " << m_duration
                      << " milliseconds, kB/s" << rate;
    if (hasMoreParts()) {
        startRetryTimer();
        m_startTime = QDateTime::currentMSecsSinceEpoch();
        qCDebug(vnTiming) << "Remaining Time Directly after start:  " << m_retryTimer.remainingTime()
                          << "interval Directly after start:  " << m_retryTimer.interval();
    } else {
        stopRetryTimer();
    }
}

bool Message::parseAnswerPayload(const QByteArray&, uint, uint)
{
    return true;
}

void Message::reset()
{
    initDefaults();
}

void Message::finish()
{
    if (hasMoreParts())
        return;
    m_finished = true;
    emit messageDone(m_deviceSerial);
}

void Message::parseFailed()
{
    fail();
}

// All flags are final and the timer is stopped before the signal goes out, so that slots see a
// settled message.
void Message::fail()
{
    m_resend = false;
    m_failed = true;
    m_sendAgain = false;
    stopRetryTimer();
    emit messageFailed(m_deviceSerial);
}

void Message::notifyTimeout()
{
    emit messageTimeout(m_deviceSerial);
}

void Message::DisposalHook()
{
    stopRetryTimer();
    // Each message reports one outcome: a failed one has already said so.
    if (!m_finished && !m_failed) {
        qCDebug(vnUpload) << " Message was aborted: " << this;
        emit messageAborted(m_deviceSerial);
    }
}

// True when finish() has asked for another request and no further part of the current answer is
// awaited; composeMessage() clears that state again.
bool Message::isDone() const
{
    if (hasMoreParts())
        return false;
    return m_sendAgain;
}

// Counts an expiry and either asks for a resend or gives up. With the default limit of 20,
// expiries 1 to 19 set m_resend and emit messageTimeout, and the 20th fails the message. Sending
// again is left to whoever reacts to the flag or the signal.
void Message::timedOut()
{
    // A stop queued from another thread may still be on its way.
    if (m_finished || m_failed || m_aborted) {
        m_retryTimer.stop();
        return;
    }
    ++m_retries;
    if (m_retries >= m_maxRetries) {
        m_resend = false;
        m_failed = true;
        m_retryTimer.stop();
        qCDebug(vnUpload) << " Message " << m_commandTag << " failed, no more retries.  ";
        fail();
        return;
    }
    m_resend = true;
    qCDebug(vnUpload) << " Message " << m_commandTag << " " << m_description << " timed out  "
                      << m_retries << " times.";
    notifyTimeout();
}

// Only marks the message and stops the timer; messageAborted is emitted later by DisposalHook().
void Message::abort()
{
    m_aborted = true;
    stopRetryTimer();
}

bool Message::tryToParseStream(QByteArray)
{
    qCCritical(vnUpload) << " empty implementation of message::tryToParseStream was reached, "
                            "implment this in streaming messages!";
    return true;
}

quint16 Message::getDuration() const
{
    // A duration of 0 would make getTransferRate() divide by zero.
    return m_duration == 0 ? 1 : m_duration;
}

double Message::getTransferRate() const
{
    const quint64 bytes = quint64(m_expectedLength) + quint64(m_answerTag.size())
        + MessageFrame::StartMarkerSize + MessageFrame::EndMarkerSize;
    // Integer division drops partial kilobytes: 2100 bytes in 100 ms count as 2 / 0.1 = 20 kB/s,
    // and less than 1024 bytes as 0.
    const quint64 kiloBytes = bytes / 1024;
    return double(kiloBytes) / (getDuration() / 1000.0);
}

void Message::moveToWorkerThread(QThread* thread, const QString& name)
{
    if (!thread)
        return;
    thread->setObjectName(name);
    m_workerThread = thread;
    // The retry timer is a child of the message and moves with it. Qt requires this call to come
    // from the thread the message currently lives in.
    moveToThread(thread);
}

void Message::appendToBuffer(const QByteArray& data)
{
    m_streamBuffer.append(data);
    boundStreamBuffer();
}

void Message::boundStreamBuffer()
{
    if (m_streamBuffer.size() > StreamBufferLimit)
        m_streamBuffer.remove(0, m_streamBuffer.size() - StreamBufferLimit);
}

// Expects the checksum directly after the data, high byte first. The range check includes those
// two bytes, so a buffer that ends with the data gives false.
bool Message::checkCrc16(const QByteArray& buffer, uint offset, quint16 length) const
{
    if (quint64(offset) + length + 2 > quint64(buffer.size()))
        return false;
    const quint16 crc = Crc16::arc(buffer, int(offset), length);
    const uint at = offset + length;
    return quint8(buffer.at(int(at))) == quint8(crc >> 8) && quint8(buffer.at(int(at + 1))) == quint8(crc);
}

quint8 Message::readU8(const QByteArray& buffer, uint& offset, bool* ok)
{
    return readBigEndian<quint8>(buffer, offset, ok);
}

quint16 Message::readU16(const QByteArray& buffer, uint& offset, bool* ok)
{
    return readBigEndian<quint16>(buffer, offset, ok);
}

quint32 Message::readU32(const QByteArray& buffer, uint& offset, bool* ok)
{
    return readBigEndian<quint32>(buffer, offset, ok);
}

quint64 Message::readU40(const QByteArray& buffer, uint& offset, bool* ok)
{
    const bool fits = quint64(offset) + 5 <= quint64(buffer.size());
    if (ok)
        *ok = fits;
    if (!fits)
        return 0;
    quint64 value = 0;
    // There is no five-byte integer type to convert, so the value is built byte by byte: 00 00 00
    // 01 02 gives 258.
    for (int i = 0; i < 5; ++i)
        value = (value << 8) | quint8(buffer.at(int(offset) + i));
    offset += 5;
    return value;
}

quint64 Message::readU64(const QByteArray& buffer, uint& offset, bool* ok)
{
    return readBigEndian<quint64>(buffer, offset, ok);
}

QString Message::readFirmwareText(const QByteArray& buffer, uint& offset, bool* ok)
{
    constexpr uint width = 16;
    const bool fits = quint64(offset) + width <= quint64(buffer.size());
    if (ok)
        *ok = fits;
    if (!fits)
        return QStringLiteral("-");
    const QString text = QString::fromLatin1(buffer.constData() + offset, int(width));
    offset += width;
    return text;
}

double Message::readScaledValue(int width, bool isSigned, double scale, const QByteArray& buffer,
                                uint& offset, bool* ok)
{
    quint64 wide = offset;
    // The leading :: selects the free function, which this member would otherwise hide. It takes a
    // 64-bit offset, hence the local copy that is written back afterwards.
    const double value = ::readScaledValue(width, isSigned, scale, buffer, wide, ok);
    offset = uint(wide);
    return value;
}

// Grows the arguments only when index lies at or past their end, so existing bytes can also be
// overwritten in place. Index moves on by one, which lets the wider writers chain their calls.
void Message::writeU8(quint8 value, int& index)
{
    if (m_arguments.size() < index + 1)
        m_arguments.resize(index + 1);
    m_arguments[index++] = char(value);
}

void Message::writeU16(quint16 value, int& index)
{
    // High byte first, as the readers expect: 0x1234 becomes 12 34.
    writeU8(quint8(value >> 8), index);
    writeU8(quint8(value), index);
}

void Message::writeU32(quint32 value, int& index)
{
    writeU16(quint16(value >> 16), index);
    writeU16(quint16(value), index);
}

void Message::writeU64(quint64 value, int& index)
{
    writeU32(quint32(value >> 32), index);
    writeU32(quint32(value), index);
}

void Message::writeFlashAddress(const FlashAddress& address)
{
    // The same message may be composed many times; clearing keeps earlier arguments out of the new
    // frame.
    m_arguments.clear();
    int index = 0;
    writeU8(address.getLun(), index);
    // The address takes four bytes: lun 1, block 300, page 5 become 01 01 2C 05.
    writeU16(address.getBlock(), index);
    writeU8(address.getPage(), index);
}

void Message::writeFlashAddressRange(const FlashAddress& start, const FlashAddress& stop)
{
    m_arguments.clear();
    int index = 0;
    // Index runs on across both addresses, giving eight bytes with the start address first.
    for (const FlashAddress& address : { start, stop }) {
        writeU8(address.getLun(), index);
        writeU16(address.getBlock(), index);
        writeU8(address.getPage(), index);
    }
}
