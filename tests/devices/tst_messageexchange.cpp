/*
 * Checks how messages to a sensor are framed, numbered, parsed, retried and decoded, with no
 * hardware involved. A typical test gets a message from answerMessage(), composes it, feeds
 * hand-made bytes from frame() to parseBuffer(), and reads the outcome from signal spies and the
 * timer state. Sequence numbers are counted per serial outside the message object, so tests that
 * count or retry use a serial of their own, while serial 0 stays at number 0 and suits fixed
 * frames. Retry tests depend on the event loop that the QTRY and qWait calls run. Flash addresses,
 * value readers and the stream buffer are checked directly on given values.
 */
#include "flashaddress.h"
#include "helper.h"
#include "messageframe.h"
#include "messages/commandresult.h"
#include "messages/getserial.h"
#include "messages/testmessages.h"
#include "scaledvalue.h"

#include <QtTest>
#include <atomic>
#include <thread>

namespace {

// Builds the wire form by hand, so parsing is checked against bytes that composeMessage() had no
// part in. The sequence byte sits at index 5, right behind the five characters of "<msg>", which
// is why the tests read at(5).
QByteArray frame(quint8 sequence, const QByteArray& tag, const QByteArray& payload = QByteArray())
{
    // The sequence is appended as a char, so number 0 becomes a real zero byte instead of ending a
    // C string.
    return QByteArray("<msg>") + char(sequence) + tag + payload + QByteArray("</msg>\r\n");
}

// A message answered by "<Ans>" with a payload of `length` bytes.
TestMessage* answerMessage(quint64 serial, quint16 length)
{
    // The caller owns the message. The tests hold it in a QScopedPointer, except where it moves to
    // another thread.
    return new TestMessage(serial, "<Ask>", "<Ans>", QByteArray(), length);
}

}

// Qt Test runs the private slots in order of declaration and calls a slot once for each row of the
// _data slot that shares its name.
class TestMessageExchange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void flashAddress();
    void flashAddressWalks();
    void sequenceNumbers();
    void sequenceTableAcrossThreads();
    void parseBuffer_data();
    void parseBuffer();
    void refusalCodes_data();
    void refusalCodes();
    void frameEnd_data();
    void frameEnd();
    void retriesThenOneFailure();
    void refusalStopsRetryTimer();
    void timerStartedInOwnThread();
    void readers();
    void scaledValues_data();
    void scaledValues();
    void streamBufferKeepsLast2048();
};

void TestMessageExchange::flashAddress()
{
    // The packed form is one byte of LUN, two bytes of block and one byte of page, so 0x01020304
    // splits into 1, 0x0203 and 4.
    const FlashAddress a(0x01020304u);
    QVERIFY(a.isValid());
    QCOMPARE(a.getLun(), quint8(1));
    QCOMPARE(a.getBlock(), quint16(0x0203));
    QCOMPARE(a.getPage(), quint8(4));
    QCOMPARE(a.toUInt(), 0x01020304u);

    // Each address is one step past a limit: LUN 2 of 0 to 1, page 64 of 0 to 63, and block 4096
    // of 0 to 4095.
    for (const FlashAddress& bad : { FlashAddress(0x02000000u), FlashAddress(0, 0, 64), FlashAddress(0, 4096, 0) }) {
        QVERIFY(!bad.isValid());
        // An invalid address packs to 0, the same number as LUN 0, block 0, page 0, so callers
        // need isValid() to tell the two apart.
        QCOMPARE(bad.toUInt(), 0u);
    }
    // The distance has no sign: one block is 64 pages in either direction. Across the LUN border
    // it runs on, so the last page of LUN 0 and the first of LUN 1 are 1 apart.
    QCOMPARE(FlashAddress(0, 1, 0).pagesBetween(FlashAddress(0, 2, 0)), 64);
    QCOMPARE(FlashAddress(0, 2, 0).pagesBetween(FlashAddress(0, 1, 0)), 64);
    QCOMPARE(FlashAddress(1, 0, 0).pagesBetween(FlashAddress(0, 4095, 63)), 1);
    QCOMPARE(FlashAddress(1, 2, 3).toString(), QStringLiteral("Lun:1 Block: 2 Page: 3"));
}

void TestMessageExchange::flashAddressWalks()
{
    // The last page of the last block carries into the LUN, and from the very last address the
    // walk starts again at 0, 0, 0.
    FlashAddress a(0, 4095, 63);
    a.nextPage();
    QCOMPARE(a, FlashAddress(1, 0, 0));
    FlashAddress last = FlashAddress::last();
    last.nextPage();
    QCOMPARE(last, FlashAddress(0, 0, 0));

    FlashAddress b(0, 10, 30);
    // Page 30 plus 39 gives 69, which is one block of 64 and page 5, hence block 11, page 5.
    // Advancing by 0 must leave the address as it is.
    b.advancePages(39);
    QCOMPARE(b, FlashAddress(0, 11, 5));
    b.advancePages(0);
    QCOMPARE(b, FlashAddress(0, 11, 5));

    FlashAddress c(0, 4095, 7);
    // nextBlock() keeps the page (7 here) and carries only the block, wrapping from the end of LUN
    // 1 to LUN 0.
    c.nextBlock();
    QCOMPARE(c, FlashAddress(1, 0, 7));
    FlashAddress d(1, 4095, 7);
    d.nextBlock();
    QCOMPARE(d, FlashAddress(0, 0, 7));
}

void TestMessageExchange::sequenceNumbers()
{
    // The first number expected is 0, so no other test may compose for this serial before.
    const quint64 serial = 0x5E0001;
    QScopedPointer<TestMessage> m(answerMessage(serial, 0));
    for (int i = 0; i < 256; ++i) {
        const QByteArray f = m->composeMessage();
        QCOMPARE(quint8(f.at(5)), quint8(i));
    }
    // After 256 messages the count wraps to 0; a resend keeps the number of its first send.
    QCOMPARE(quint8(m->composeMessage().at(5)), quint8(0));
    // With numbering skipped the last number is repeated and the counter stands still, so the next
    // normal message gets 1 and no number is lost to the two resends.
    m->setSkipNumbering(true);
    QCOMPARE(quint8(m->composeMessage().at(5)), quint8(0));
    QCOMPARE(quint8(m->composeMessage().at(5)), quint8(0));
    m->setSkipNumbering(false);
    QCOMPARE(quint8(m->composeMessage().at(5)), quint8(1));

    // Serial 0 keeps its current number and leaves the table alone.
    GetSerial query("usb-1");
    QCOMPARE(quint8(query.composeMessage().at(5)), quint8(0));
    QCOMPARE(quint8(query.composeMessage().at(5)), quint8(0));
    QCOMPARE(Message::peekSequenceNumber(0), quint8(0));
}

void TestMessageExchange::sequenceTableAcrossThreads()
{
    // Four threads compose 64 frames each for one sensor: every number is handed out once.
    const quint64 serial = 0x5E0002;
    // Four threads times 64 frames make 256, exactly the range of the sequence byte. A number
    // handed out twice would therefore show as one count of 2 and another of 0.
    std::atomic<int> counts[256] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each thread has its own message object. What they share is the number table for the
            // serial, and that is the part which must withstand concurrent use.
            QScopedPointer<TestMessage> m(answerMessage(serial, 0));
            for (int i = 0; i < 64; ++i)
                ++counts[quint8(m->composeMessage().at(5))];
        });
    }
    // The counts are complete only when all threads have ended, and a std::thread destroyed
    // unjoined would terminate the program.
    for (auto& thread : threads)
        thread.join();
    for (int n = 0; n < 256; ++n)
        QCOMPARE(counts[n].load(), 1);
}

void TestMessageExchange::parseBuffer_data()
{
    QTest::addColumn<quint16>("length");
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("timerRunning");

    const QByteArray eight("12345678");
    // The rows tell three outcomes apart: done stops the timer, failed stops it too, and a buffer
    // without a matching answer leaves it running so that the retry can still happen.
    QTest::newRow("answer") << quint16(8) << frame(0, "<Ans>", eight) << true << 1 << 0 << false;
    // The payload itself equals the end marker. The parser has to go by the expected length of 8,
    // as stopping at the first marker would give an empty payload.
    QTest::newRow("split marker bytes in payload") << quint16(8) << frame(0, "<Ans>", "</msg>\r\n") << true << 1 << 0 << false;
    QByteArray page(2048, 'x');
    // 2040 plus 8 is 2048, so the false marker fills the last bytes of the page and the true one
    // follows directly.
    page.replace(2040, 8, "</msg>\r\n");
    QTest::newRow("end marker at the end of a page payload") << quint16(2048) << frame(0, "<Ans>", page) << true << 1 << 0 << false;
    QTest::newRow("garbage around the frame") << quint16(8) << QByteArray("\x01zz<ms") + frame(0, "<Ans>", eight) + "<m"
                                              << true << 1 << 0 << false;
    // An answer with number 9 belongs to some other message than number 0, so it neither completes
    // nor fails this one.
    QTest::newRow("wrong sequence number") << quint16(8) << frame(9, "<Ans>", eight) << false << 0 << 0 << true;
    QTest::newRow("second of two frames decides") << quint16(8) << frame(9, "<Ans>", eight) + frame(0, "<Ans>", eight)
                                                  << true << 1 << 0 << false;
    // Here number and tag match but only 7 of 8 bytes came, which counts as a failure at once
    // instead of waiting for the time-out.
    QTest::newRow("wrong payload length") << quint16(8) << frame(0, "<Ans>", "1234567") << false << 0 << 1 << false;
    QTest::newRow("neither tag") << quint16(8) << frame(0, "<Other>", eight) << false << 0 << 0 << true;
    QTest::newRow("unfinished frame") << quint16(8) << QByteArray("<msg>") + char(0) + "<Ans>1234" << false << 0 << 0 << true;
    QTest::newRow("frame without sequence byte") << quint16(0) << QByteArray("<msg></msg>\r\n") << false << 0 << 0 << true;
    // The tag lies behind the end marker. Searching the whole buffer instead of the frame would
    // wrongly accept it.
    QTest::newRow("tag only after the frame") << quint16(0) << frame(0, "") + "<Ans>" << false << 0 << 0 << true;
    QTest::newRow("refusal") << quint16(8) << frame(0, "<NOK>", "\xF3") << false << 0 << 1 << false;
    QTest::newRow("refusal of a page request") << quint16(2048) << frame(0, "<NOK>", "\xF8") << false << 0 << 1 << false;
    // A refusal that lacks its code byte still fails the message, and the parser must not read the
    // end marker as the code.
    QTest::newRow("refusal without code byte") << quint16(8) << frame(0, "<NOK>") << false << 0 << 1 << false;
    QTest::newRow("refusal tag after the frame") << quint16(8) << frame(0, "") + "<NOK>\x01" << false << 0 << 0 << true;
}

void TestMessageExchange::parseBuffer()
{
    QFETCH(quint16, length);
    QFETCH(QByteArray, buffer);
    QFETCH(bool, result);
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(bool, timerRunning);

    // Serial 0 keeps the number at 0, which is what makes the fixed frame(0, ...) rows match the
    // composed message.
    QScopedPointer<TestMessage> m(answerMessage(0, length));
    QSignalSpy doneSpy(m.data(), &Message::messageDone);
    QSignalSpy failedSpy(m.data(), &Message::messageFailed);
    // Composing and starting the timer come first, so that a stopped timer afterwards can only be
    // the work of parseBuffer().
    m->composeMessage();
    m->startRetryTimer();
    // Parse a copy whose bytes end where the buffer ends, so reads past it are caught by ASan.
    const QByteArray exact(buffer.constData(), buffer.size());
    QCOMPARE(m->parseBuffer(exact), result);
    QCOMPARE(doneSpy.count(), done);
    QCOMPARE(failedSpy.count(), failed);
    // A failed message does not count as finished: the rows with one failure expect isFinished()
    // to be false.
    QCOMPARE(m->isFinished(), done > 0);
    QCOMPARE(m->isRetryTimerActive(), timerRunning);
}

void TestMessageExchange::refusalCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The code travels as one signed byte: 0xF3 is 243, and 243 - 256 = -13.
    QTest::newRow("-13") << int(qint8(0xF3)) << "ERROR_ALREADY_UPLOADING";
    QTest::newRow("0") << 0 << "COMMAND_RESULT_SUCCESS";
    QTest::newRow("-21") << -21 << "ERROR_MESSAGE_NOT_UNDERSTOOD";
    // -22 lies just past a known code and 5 is positive. Both must give a text that holds the
    // number.
    QTest::newRow("-22") << -22 << "ERROR CODE -22 NOT UNDERSTOOD";
    QTest::newRow("5") << 5 << "ERROR CODE 5 NOT UNDERSTOOD";
}

void TestMessageExchange::refusalCodes()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(CommandResult::toString(code), text);
}

void TestMessageExchange::frameEnd_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("end");

    const QByteArray page(2048, 'p');
    QByteArray trickyPage = page;
    trickyPage.replace(100, 8, "</msg>\r\n");
    const QByteArray pageFrame = frame(3, "<SndFlashPage>", trickyPage);
    // findEnd() returns the index where the end marker starts, so for a complete frame that is its
    // size less the marker's 8 bytes.
    QTest::newRow("page with marker bytes") << pageFrame << pageFrame.size() - 8;
    // 5 for "<msg>", 1 for the number, 10 for the tag and 1 of payload put the marker at 17.
    QTest::newRow("short answer") << frame(1, "<SndState>", "\x02") << 17;
    const QByteArray shortPage = frame(2, "<SndFlashPage>", QByteArray(100, 'p'));
    // With 100 of 2048 bytes present, the marker found might still be page data, so the answer is
    // -1 until more arrives.
    QTest::newRow("short page waits on a stream") << shortPage << -1;
    // Once enough bytes follow to rule out a full page, the early marker counts: 5 + 1 + 14 + 100
    // = 120.
    QTest::newRow("short page ends once a page's bytes followed") << shortPage + QByteArray(2048, 'z') << 120;
    // A serial is 8 bytes wide, so the first marker at 17 is payload and the real one is at 25.
    QTest::newRow("serial with marker bytes") << frame(1, "<SndSerial>", "</msg>\r\n") << 25;
    QTest::newRow("refusal") << frame(1, "<NOK>", "\xF3") << 12;
    // This refusal tag has no closing bracket and its code byte 0x3C is itself "<", so the code
    // must not be taken for the start of a tag.
    QTest::newRow("page refusal") << frame(1, "<NOK", "\x3C") << 11;
    QTest::newRow("refusal without code") << frame(1, "<NOK>") << 11;
    QTest::newRow("unknown tag") << frame(1, "<Whatever>", "ab") << 18;
    QTest::newRow("page not complete") << pageFrame.left(pageFrame.size() - 1) << -1;
    QTest::newRow("start only") << QByteArray("<msg>") << -1;
}

void TestMessageExchange::frameEnd()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, end);
    QCOMPARE(MessageFrame::findEnd(buffer, 0), end);
}

void TestMessageExchange::retriesThenOneFailure()
{
    QScopedPointer<TestMessage> m(answerMessage(0x5E0003, 0));
    // At 5 ms the whole series of 20 sends takes about 100 ms, far inside the 5000 ms limit below.
    m->setRetryTime(5);
    QSignalSpy timeouts(m.data(), &Message::messageTimeout);
    QSignalSpy failures(m.data(), &Message::messageFailed);
    QList<QByteArray> sent;
    // The sender's part: resend with the same number whenever a time-out asks for it.
    connect(m.data(), &Message::messageTimeout, this, [&] {
        // A failed QVERIFY returns only from this lambda, so the resend is then left out and the
        // counts below fail as well.
        QVERIFY(m->needsResend());
        m->setSkipNumbering(true);
        sent << m->composeMessage();
    });
    sent << m->composeMessage();
    m->startRetryTimer();

    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 5000);
    // The first send plus 19 resends make 20 frames. After the last one the outcome is
    // messageFailed, not another messageTimeout.
    QCOMPARE(timeouts.count(), 19);
    QCOMPARE(sent.size(), 20);
    for (const QByteArray& f : sent)
        QCOMPARE(f, sent.first());
    QVERIFY(m->hasFailed());
    QVERIFY(!m->needsResend());
    QVERIFY(!m->isRetryTimerActive());
    // Six more retry periods pass here, enough for a timer left running to raise a second failure
    // or a further time-out.
    QTest::qWait(30);
    QCOMPARE(failures.count(), 1);
    QCOMPARE(timeouts.count(), 19);
}

void TestMessageExchange::refusalStopsRetryTimer()
{
    QScopedPointer<TestMessage> m(answerMessage(0x5E0004, 0));
    m->setRetryTime(5);
    QSignalSpy timeouts(m.data(), &Message::messageTimeout);
    QSignalSpy failures(m.data(), &Message::messageFailed);
    // This serial takes its number from the table, so the refusal has to carry the one just
    // composed or it would be ignored.
    const quint8 number = quint8(m->composeMessage().at(5));
    m->startRetryTimer();
    QVERIFY(!m->parseBuffer(frame(number, "<NOK>", "\xFE")));
    QVERIFY(!m->isRetryTimerActive());
    QTest::qWait(30);
    QCOMPARE(failures.count(), 1);
    QCOMPARE(timeouts.count(), 0);
}

void TestMessageExchange::timerStartedInOwnThread()
{
    // A message living in a worker thread has its timer driven there, whoever asks.
    QThread worker;
    worker.start();
    // A raw pointer, because the message will live in the worker and has to be deleted there, not
    // by this thread at the end of the scope.
    auto* m = answerMessage(0x5E0005, 0);
    m->setRetryTime(5);
    m->moveToWorkerThread(&worker, QStringLiteral("uploadThread"));
    QCOMPARE(worker.objectName(), QStringLiteral("uploadThread"));
    QSignalSpy timeouts(m, &Message::messageTimeout);
    m->composeMessage();
    m->startRetryTimer();
    QTRY_VERIFY(timeouts.count() >= 2);
    m->stopRetryTimer();
    // The stop is requested from another thread and may take effect later, so the state is polled
    // instead of checked once.
    QTRY_VERIFY(!m->isRetryTimerActive());
    QMetaObject::invokeMethod(m, &QObject::deleteLater, Qt::QueuedConnection);
    worker.quit();
    // A QThread must have finished before it is destroyed, so the wait comes before the end of the
    // scope.
    worker.wait();
}

void TestMessageExchange::readers()
{
    const QByteArray bytes = QByteArray::fromHex("0102030405");
    uint offset = 0;
    bool ok = false;
    // Readers take the high byte first and move the offset by the width they read, here from 0 to
    // 5.
    QCOMPARE(Message::readU40(bytes, offset, &ok), Q_UINT64_C(0x0102030405));
    QVERIFY(ok);
    QCOMPARE(offset, 5u);

    // One byte is left where two are needed. A failed read returns 0 and leaves the offset alone,
    // so the caller still knows where it stopped.
    offset = uint(bytes.size() - 1);
    QCOMPARE(Message::readU16(bytes, offset, &ok), quint16(0));
    QVERIFY(!ok);
    QCOMPARE(offset, uint(bytes.size() - 1));
    // As a signed int this offset would be -16, and a signed range check would let it pass. The
    // null flag pointer shows that ok is optional.
    offset = 0xFFFFFFF0u;
    QCOMPARE(Message::readU64(bytes, offset, nullptr), quint64(0));
    QCOMPARE(offset, 0xFFFFFFF0u);

    offset = 0;
    QCOMPARE(Message::readFirmwareText(bytes, offset, &ok), QStringLiteral("-"));
    QVERIFY(!ok);

    // CRC-16/ARC of "123456789" is 0xBB3D, stored high byte first.
    QScopedPointer<TestMessage> m(answerMessage(0, 0));
    const QByteArray withCrc = QByteArray("123456789") + char(0xBB) + char(0x3D);
    QVERIFY(m->checkCrc16(withCrc, 0, 9));
    // Cut to 10 bytes, the data lacks the low CRC byte, so the check must report false without
    // reading past the end.
    QVERIFY(!m->checkCrc16(withCrc.left(10), 0, 9));
    QVERIFY(!m->checkCrc16(withCrc, 1, 9));
}

void TestMessageExchange::scaledValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("ok");

    QTest::newRow("u8") << QByteArray::fromHex("ff") << 1 << false << 255.0 << true;
    QTest::newRow("s8") << QByteArray::fromHex("ff") << 1 << true << -1.0 << true;
    QTest::newRow("s16") << QByteArray::fromHex("8000") << 2 << true << -32768.0 << true;
    QTest::newRow("u32") << QByteArray::fromHex("ffffffff") << 4 << false << 4294967295.0 << true;
    QTest::newRow("s32") << QByteArray::fromHex("fffffffe") << 4 << true << -2.0 << true;
    // 0xffffffffff stays 2^40 - 1 although a signed value is asked for: the sign flag has no
    // effect at 5 bytes.
    QTest::newRow("40-bit never signed") << QByteArray::fromHex("ffffffffff") << 5 << true << 1099511627775.0 << true;
    QTest::newRow("u64 top bit") << QByteArray::fromHex("8000000000000000") << 8 << false << 9223372036854775808.0 << true;
    QTest::newRow("s64") << QByteArray::fromHex("fffffffffffffffd") << 8 << true << -3.0 << true;
    QTest::newRow("u24") << QByteArray::fromHex("010203") << 3 << false << 66051.0 << true;
    // Three bytes have no matching integer type, so the sign must be extended by hand: 0xfffffe is
    // 16777214, and less 2^24 that is -2.
    QTest::newRow("s24") << QByteArray::fromHex("fffffe") << 3 << true << -2.0 << true;
    // All six bytes are present, so it is the width alone that is refused.
    QTest::newRow("width 6") << QByteArray::fromHex("010203040506") << 6 << false << 0.0 << false;
    QTest::newRow("too short") << QByteArray::fromHex("0102") << 4 << false << 0.0 << false;
}

void TestMessageExchange::scaledValues()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, width);
    QFETCH(bool, isSigned);
    QFETCH(double, value);
    QFETCH(bool, ok);

    // The message's reader: payload values are 1, 2, 3, 4, 5 or 8 bytes wide.
    uint offset = 0;
    // Starts as the opposite of the expected flag, so a reader that forgets to set it fails the
    // row.
    bool readOk = !ok;
    // Halving is exact in binary floating point, so the factor adds no rounding of its own.
    QCOMPARE(Message::readScaledValue(width, isSigned, 0.5, bytes, offset, &readOk), value * 0.5);
    QCOMPARE(readOk, ok);
    QCOMPARE(offset, ok ? uint(width) : 0u);
}

void TestMessageExchange::streamBufferKeepsLast2048()
{
    QScopedPointer<TestMessage> m(answerMessage(0, 0));
    QByteArray data;
    // The pattern repeats every 251 bytes, which does not divide 2048, so a window shifted by a
    // byte or by 2048 would differ. The kept part starts at index 952, value 199.
    for (int i = 0; i < 3000; ++i)
        data.append(char(i % 251));
    m->appendToBuffer(data);
    QCOMPARE(m->getStreamBuffer(), data.right(2048));
    // Two more bytes push out the two oldest, and the size stays at 2048.
    m->appendToBuffer("ab");
    QCOMPARE(m->getStreamBuffer().size(), 2048);
    QVERIFY(m->getStreamBuffer().endsWith("ab"));
}

QTEST_GUILESS_MAIN(TestMessageExchange)
#include "tst_messageexchange.moc"
