/*
 * Sends five kinds of malformed flash request, one kind per part, and passes only if none was
 * accepted. Each part hands its successor to sendPart(), which connects it to the controller's
 * isIdle, so a part begins once the messages of the one before are through. The outcome signals of
 * the messages feed two counters that run on through all parts and are read in checkResult.
 */
#include "testinvalidaddressrange.h"

#include "messages/testmessages.h"
#include "testcontroller.h"

namespace {
const char* const kPage = "<GetFlashPage>";
const char* const kPages = "<GetFlashPages>";
// Sensors answer every page with this tag, whether one page or a range was asked for.
const QString kPageAnswer = QStringLiteral("<SndFlashPage>");
constexpr quint16 kPageLength = 2048;
}

TestinvalidAddressRange::TestinvalidAddressRange(TestController* controller)
    : TestCase(controller, controller)
{
    for (const char* part : { "Part 1: Too big adress", "Part 2: Too big address ranges",
                              "Part 3: Negative address ranges", "Part 4: Too short adress",
                              "Part 5: Too short adress range" })
        addPartDescription(QString::fromLatin1(part));
}

bool TestinvalidAddressRange::checkPreconditions()
{
    return checkSensorPreconditions(false);
}

void TestinvalidAddressRange::run()
{
    TestCase::run();
    setCurrentPart(1);
    setResult(RESULT_RUNNING);
    testStart();
    logPartStarted();
    // lun 0, block 135, page 160: a page above 63.
    sendPart(kPage, QByteArray::fromHex("000087A0"), &TestinvalidAddressRange::Part2);
}

void TestinvalidAddressRange::Part2()
{
    enterPart(2, &TestinvalidAddressRange::Part2);
    sendPart(kPages, QByteArray::fromHex("000087A0000087A0"), &TestinvalidAddressRange::Part3);
}

void TestinvalidAddressRange::Part3()
{
    enterPart(3, &TestinvalidAddressRange::Part3);
    // The stop (block 1, page 1) before the start (block 2, page 2).
    sendPart(kPages, QByteArray::fromHex("0000020200000101"), &TestinvalidAddressRange::Part4);
}

void TestinvalidAddressRange::Part4()
{
    enterPart(4, &TestinvalidAddressRange::Part4);
    // An address of 3 bytes instead of 4.
    sendPart(kPage, QByteArray::fromHex("000001"), &TestinvalidAddressRange::Part5);
}

void TestinvalidAddressRange::Part5()
{
    enterPart(5, &TestinvalidAddressRange::Part5);
    // Two addresses in 7 bytes instead of 8.
    sendPart(kPages, QByteArray::fromHex("00000101000002"), &TestinvalidAddressRange::checkResult);
}

// The slot now running is passed in to have its own isIdle connection removed. Without that, the
// next isIdle would run this part again beside its successor: Part2 drops Part2 here, then
// sendPart() connects Part3. An accepted request does not stop the chain, since the verdict falls
// in checkResult.
void TestinvalidAddressRange::enterPart(quint16 part, void (TestinvalidAddressRange::*started)())
{
    disconnect(controller(), &AppController::isIdle, this, started);
    logPartSucceeded();
    setCurrentPart(part);
    logPartStarted();
}

void TestinvalidAddressRange::sendPart(const char* command, const QByteArray& arguments,
                                       void (TestinvalidAddressRange::*next)())
{
    // Ended at its bound: no further part is sent.
    if (hasEnded())
        return;
    // Read anew for each part, so a sensor that went offline in between gets no further requests.
    const QList<quint64> serials = onlineSerials();
    for (int i = 0; i < RequestsPerSensor; ++i) {
        for (quint64 serial : serials) {
            auto* request = new TestMessage(serial, QString::fromLatin1(command), kPageAnswer, arguments, kPageLength);
            connect(request, &Message::messageDone, this, &TestinvalidAddressRange::CountAccepted);
            connect(request, &Message::messageFailed, this, &TestinvalidAddressRange::CountRejected);
            controller()->scheduleMessage(request);
        }
    }
    // Connected after the loop, so that an isIdle sent while requests are still being queued does
    // not skip ahead.
    connect(controller(), &AppController::isIdle, this, next, Qt::UniqueConnection);
}

void TestinvalidAddressRange::CountRejected()
{
    // Each sensor gets 5 x 50 = 250 requests, so 16 bits are enough for 262 sensors (65500).
    ++m_rejected;
}

void TestinvalidAddressRange::CountAccepted()
{
    ++m_accepted;
}

void TestinvalidAddressRange::checkResult()
{
    // Comes before the check for an ended case, so that the connection goes in either event.
    disconnect(controller(), &AppController::isIdle, this, &TestinvalidAddressRange::checkResult);
    if (hasEnded())
        return;
    writeLine({});
    writeLine({ QString(30, QLatin1Char('=')), QStringLiteral("Accepted invalid adresses: "), QString::number(m_accepted),
                QStringLiteral("Rejeced invalid adresses: "), QString::number(m_rejected) });
    // Without separators and without a line end of its own: the report's first line end closes it.
    log() << QStringLiteral("=Messages:====================");
    for (const QString& item : statisticsItems())
        log() << item;
    // A single accepted request fails the case; the rejected count is reported but does not enter
    // the verdict.
    setResult(m_accepted == 0 ? RESULT_PASS : RESULT_FAIL);
    testEnd();
}
