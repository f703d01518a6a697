/*
 * Implements the test messages. The flash check compares page bytes with a counting pattern, while
 * the other two put their own tags into the message just before it is composed.
 */
#include "testmessages.h"

GetFlashPageTest::GetFlashPageTest(quint64 deviceSerial, const FlashAddress& start, const FlashAddress& stop)
    : FlashPageWalk(deviceSerial, start, stop)
{
}

bool GetFlashPageTest::parsePage(const QByteArray& buffer, uint offset, uint end)
{
    // The cast wraps the position at 256: byte 255 must hold 255, byte 256 holds 0 and byte 300
    // holds 44. The range must lie within the buffer, and an empty range passes.
    for (uint i = offset; i < end; ++i) {
        if (quint8(buffer.at(int(i))) != quint8(i - offset))
            return false;
    }
    return true;
}

void GetFlashPageTest::walkComplete()
{
    emit messageDone(m_deviceSerial);
}

TestMessage::TestMessage(quint64 deviceSerial, const QString& tag, const QString& answerTag,
                         const QByteArray& arguments, quint16 expectedLength)
    : Message(deviceSerial)
    , m_testTag(tag.toUtf8())
    , m_testAnswerTag(answerTag.toUtf8())
    , m_testArguments(arguments)
    , m_testLength(expectedLength)
{
}

void TestMessage::BeforeComposeHook()
{
    m_commandTag = m_testTag;
    m_arguments = m_testArguments;
    m_answerTag = m_testAnswerTag;
    m_expectedLength = m_testLength;
    // The page commands are refused with "<NOK" and the code, without ">".
    if (m_testTag == "<GetFlashPage>" || m_testTag == "<GetFlashPages>")
        m_nokTag = QByteArrayLiteral("<NOK");
}

InvalidMessage::InvalidMessage(quint64 deviceSerial)
    : Message(deviceSerial)
{
    setRetryTime(100);
}

void InvalidMessage::initDefaults()
{
    // Base defaults come first, so that the short retry time is the one that stays.
    Message::initDefaults();
    setRetryTime(100);
}

void InvalidMessage::BeforeComposeHook()
{
    m_commandTag = QByteArrayLiteral("<FooBarz>");
}
