/*
 * Listens for scan results that arrive unrequested in the received stream. tryToParseStream()
 * collects the bytes and runs the inherited frame search, which calls the parseBody() here; that
 * hands the payload on to be matched against a text pattern, with one signal per device found. A
 * separate answer timer, started on construction, tells the owner when the waiting time has
 * passed.
 */
#include "parsebtlescan.h"

#include "logcategories.h"

#include <QMutexLocker>
#include <QRegularExpression>

ParseBtleScan::ParseBtleScan(quint64 deviceSerial)
    : Message(deviceSerial)
{
    // The tags are set here because BeforeComposeHook() is empty and parsing needs them without
    // any compose.
    m_commandTag = QByteArrayLiteral("<PushBtleScan>");
    m_answerTag = m_commandTag;
    m_nokTag = m_commandTag;
    m_expectedLength = 0xFFFFFFFF;
    m_answerTimer.setInterval(scaledAnswerTime(AnswerTime));
    connect(&m_answerTimer, &QTimer::timeout, this, &ParseBtleScan::AnswerTimerSlot);
    m_answerTimer.start();
}

void ParseBtleScan::BeforeComposeHook()
{
}

bool ParseBtleScan::tryToParseStream(QByteArray data)
{
    QMutexLocker lock(&m_streamMutex);
    // The whole read is scanned before the buffer is bounded: a read may hold the scan results
    // followed by more than a buffer's worth of other traffic.
    m_streamBuffer.append(data);
    parseBuffer(m_streamBuffer);
    boundStreamBuffer();
    return true;
}

// Unlike the base version this does not compare the sequence number, since no request was
// numbered, and it leaves a frame without the tag or with a bad payload unanswered instead of
// failing the message. Other traffic in the stream therefore does not end the wait.
bool ParseBtleScan::parseBody(const QByteArray& buffer, uint start, uint end)
{
    if (start >= end || end > uint(buffer.size()))
        return false;
    qCDebug(vnBluetooth) << "Message : " << m_commandTag << " Tries to parseBody. Msg Number: "
                         << quint8(buffer.at(int(start))) << " look for Response: " << m_answerTag;
    const QByteArray frame = QByteArray::fromRawData(buffer.constData(), int(end));
    const int t = frame.indexOf(m_answerTag, int(start) + 1);
    qCDebug(vnBluetooth) << "BTLE Data: " << frame.mid(int(start)) << m_answerTag << " tokenOk: " << (t >= 0);
    if (t < 0)
        return false;
    if (!parseAnswerPayload(buffer, uint(t + m_answerTag.size()), end))
        return false;
    recordAnswer();
    m_finished = true;
    finish();
    return true;
}

bool ParseBtleScan::parseAnswerPayload(const QByteArray& buffer, uint offset, uint end)
{
    const QByteArray frame = QByteArray::fromRawData(buffer.constData(), int(end));
    bool ok = false;
    const quint16 declared = readU16(frame, offset, &ok);
    if (!ok)
        return false;
    qCDebug(vnBluetooth) << " expected length from BTLE Scan: " << declared;
    qCDebug(vnBluetooth) << " current length : " << (end - offset) << " start: " << offset << " end: " << end;
    // The payload starts with its own length; fewer bytes than declared mean that the scan text is
    // cut short.
    if (end - offset < declared)
        return false;

    // Static, so the pattern is compiled once. From "t2 RSSI:-60 TYPE:CONN NAME:Belt 7" it takes
    // t2, -60 and Belt 7, preceded by the twelve hex digits; a line break ends the name.
    static const QRegularExpression pattern(
        QStringLiteral("([A-F0-9]{12}),(t2|t3)\\s*RSSI:(-\\d*)\\s*TYPE:CONN\\s*NAME:([A-Za-z0-9 -_]*)"),
        QRegularExpression::MultilineOption);
    const QString text = QString::fromLatin1(frame.constData() + offset, int(end - offset));
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        emit HeartBeltFound(match.captured(1), match.captured(2), match.captured(3), match.captured(4));
    }
    // A scan that lists no matching device is still a valid result and finishes the message.
    return true;
}

void ParseBtleScan::AnswerTimerSlot()
{
    emit answerTimePassed(this);
}

void ParseBtleScan::DisposalHook()
{
    // Stopped and disconnected before the base class reports the outcome, so that no
    // answerTimePassed follows it.
    m_answerTimer.stop();
    disconnect(&m_answerTimer, nullptr, this, nullptr);
    Message::DisposalHook();
}
