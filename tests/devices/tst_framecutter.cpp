/*
 * Checks how a byte stream arriving in arbitrary reads is cut into whole message frames. Most
 * tests pass their reads through cutAll(), which feeds one read and then takes out frames until
 * none is ready, and compare the result with frames built by MessageFrame::compose(). Bytes that
 * do not yet form a frame stay in the cutter between reads, so the tests also look at what is
 * pending and how large it may grow.
 */
#include "framecutter.h"
#include "messageframe.h"

#include <QtTest>

namespace {

QByteArray frame(quint8 sequence, const QByteArray& tag, const QByteArray& body)
{
    return MessageFrame::compose(sequence, tag, body);
}

// A flash page answer whose payload holds the end marker's bytes, twice.
QByteArray pageWithMarkers(quint8 sequence)
{
    // Both replacements are eight bytes for eight, so the payload stays 2048 bytes long. The
    // second one fills its last bytes and stands directly before the real end marker.
    QByteArray payload(2048, '\x11');
    payload.replace(100, 8, "</msg>\r\n");
    payload.replace(2040, 8, "</msg>\r\n");
    return frame(sequence, "<SndFlashPage>", payload);
}

// One read may complete several frames or none, so next() is called until it returns false before
// the following read is fed.
QList<QByteArray> cutAll(FrameCutter& cutter, const QList<QByteArray>& reads)
{
    QList<QByteArray> frames;
    for (const QByteArray& read : reads) {
        cutter.feed(read);
        QByteArray whole;
        while (cutter.next(&whole))
            frames.append(whole);
    }
    return frames;
}

QList<QByteArray> splitEvery(const QByteArray& stream, int size)
{
    QList<QByteArray> reads;
    // The last piece may be shorter than size; mid() simply returns what is left.
    for (int pos = 0; pos < stream.size(); pos += size)
        reads.append(stream.mid(pos, size));
    return reads;
}

}

class TestFrameCutter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false")); }
    void cuts_data();
    void cuts();
    void anyReadSizeGivesTheSameFrames();
    void garbageIsCapped();
    void unterminatedFrameIsGivenUp();
    void clearForgetsPending();
};

using FrameList = QList<QByteArray>;

// The third column holds the bytes that must still be waiting in the cutter after the last read.
void TestFrameCutter::cuts_data()
{
    QTest::addColumn<FrameList>("reads");
    QTest::addColumn<FrameList>("expected");
    QTest::addColumn<QByteArray>("pending");

    const QByteArray a = frame(1, "<SndState>", "\x02");
    const QByteArray b = frame(2, "<OK>", QByteArray());
    const QByteArray c = frame(3, "<SndSerial>", QByteArray::fromHex("0000000000001a2b"));
    const QByteArray page = pageWithMarkers(4);

    // Two whole frames and half of a third in one read, the rest in the next.
    const QByteArray twoAndHalf = a + b + c.left(c.size() / 2);
    QTest::newRow("2.5 frames per read")
        << FrameList { twoAndHalf, c.mid(c.size() / 2) } << FrameList { a, b, c } << QByteArray();
    // The half frame must stay pending unchanged, or its second half could never complete it.
    QTest::newRow("third frame waits")
        << FrameList { twoAndHalf } << FrameList { a, b } << c.left(c.size() / 2);
    // Bytes before a start marker are handed out together with the frame, not stripped.
    QTest::newRow("garbage prefix travels with its frame")
        << FrameList { "xyz" + a } << FrameList { "xyz" + a } << QByteArray();
    QTest::newRow("start without end keeps its bytes")
        << FrameList { "<msg>\x05<SndState>" } << FrameList {} << QByteArray("<msg>\x05<SndState>");
    // Neither marker arrives in one piece, so the search has to run over the joined bytes and not
    // over a single read.
    QTest::newRow("markers split across reads")
        << FrameList { "<ms", "g>\x01<SndState>\x02</m", "sg>\r", "\n" } << FrameList { a }
        << QByteArray();
    // Start marker, sequence and tag take 5 + 1 + 14 = 20 bytes, so the marker at payload byte 100
    // stands at byte 120 of the frame. The second read therefore opens with an end marker that
    // must not end the page.
    QTest::newRow("page payload holding end markers arrives whole")
        << FrameList { page.left(120), page.mid(120) } << FrameList { page } << QByteArray();
    QTest::newRow("page payload in one read") << FrameList { page + a } << FrameList { page, a }
                                               << QByteArray();
    // The tag is accepted with and without its closing bracket, and the code byte stays in the
    // frame.
    QTest::newRow("refusal with code")
        << FrameList { frame(6, "<NOK>", "\xF3") + frame(7, "<NOK", "\xF4") }
        << FrameList { frame(6, "<NOK>", "\xF3"), frame(7, "<NOK", "\xF4") } << QByteArray();
    // Nothing more may come on a quiet link: a refusal that lost its code byte is not held back.
    QTest::newRow("refusal without code")
        << FrameList { QByteArray("<msg>\x06<NOK></msg>\r\n") }
        << FrameList { QByteArray("<msg>\x06<NOK></msg>\r\n") } << QByteArray();
    QTest::newRow("unknown tag ends at first marker")
        << FrameList { frame(8, "<SndCurVal>", "abc") } << FrameList { frame(8, "<SndCurVal>", "abc") }
        << QByteArray();
    // A page that lost bytes (and so its length) must not swallow the page after it.
    const QByteArray shortPage = frame(9, "<SndFlashPage>", QByteArray(1000, '\x22'));
    const QByteArray fullPage = frame(10, "<SndFlashPage>", QByteArray(2048, '\x33'));
    // The short frame is 1028 bytes. Counting 2048 payload bytes from byte 20 would run 1040 bytes
    // into the full page.
    QTest::newRow("short page then full page")
        << FrameList { shortPage + fullPage } << FrameList { shortPage, fullPage } << QByteArray();
    // A frame whose tail (with its end marker) was lost: the next start marker wins.
    QTest::newRow("frame without tail then frame")
        << FrameList { QByteArray("<msg>\x01<SndStat") + b } << FrameList { b } << QByteArray();
    QTest::newRow("end marker without start is dropped")
        << FrameList { "junk</msg>\r\nmore", a } << FrameList { a } << QByteArray();
    // The garbage can be dropped, but "<ms" may be the beginning of a start marker and has to wait
    // for the next read.
    QTest::newRow("no start keeps a possible marker prefix")
        << FrameList { "garbage<ms" } << FrameList {} << QByteArray("<ms");
}

void TestFrameCutter::cuts()
{
    QFETCH(FrameList, reads);
    QFETCH(FrameList, expected);
    QFETCH(QByteArray, pending);
    FrameCutter cutter;
    QCOMPARE(cutAll(cutter, reads), expected);
    QCOMPARE(cutter.pending(), pending);
}

void TestFrameCutter::anyReadSizeGivesTheSameFrames()
{
    FrameList frames;
    QByteArray stream;
    for (int i = 0; i < 6; ++i) {
        // Distinct sequence numbers make each frame unique, so a lost, doubled or swapped frame
        // shows in the comparison.
        frames << pageWithMarkers(quint8(i)) << frame(quint8(100 + i), "<SndBatVoltage>", "\x0f\xa0");
        stream += frames.at(frames.size() - 2) + frames.last();
    }
    // The sizes lie around the boundaries: 7 and 8 for the eight-byte end marker, 2048 for the
    // payload, 2077 for one byte more than a whole page frame (20 + 2048 + 8), and lastly the full
    // stream in one read.
    for (int size : { 1, 7, 8, 13, 2048, 2077, 4096, int(stream.size()) }) {
        FrameCutter cutter;
        QCOMPARE(cutAll(cutter, splitEvery(stream, size)), frames);
        QCOMPARE(cutter.pendingSize(), 0);
    }
}

void TestFrameCutter::garbageIsCapped()
{
    // 10 MB without a start marker, in 64 KiB reads, then one good frame.
    QByteArray junk(64 * 1024, 'x');
    // Scatters other byte values through the junk so that it is not one repeated letter.
    for (int i = 0; i < junk.size(); i += 97)
        junk[i] = char(i);
    // Makes sure that no start marker occurs in the junk; the replacement has the same length.
    junk.replace("<msg>", "<msX>");
    FrameCutter cutter;
    int largest = 0;
    for (int read = 0; read < 160; ++read) {
        QCOMPARE(cutAll(cutter, { junk }), FrameList {});
        largest = qMax(largest, cutter.pendingSize());
    }
    // Without a start marker only an incomplete marker at the end may be kept, however much was
    // fed.
    QVERIFY(largest < MessageFrame::StartMarkerSize);
    const QByteArray good = frame(1, "<SndState>", "\x04");
    QCOMPARE(cutAll(cutter, { good }), FrameList { good });
}

void TestFrameCutter::unterminatedFrameIsGivenUp()
{
    FrameCutter cutter;
    QByteArray open("<msg>\x01<SndCurVal>");
    // A start marker with no end marker: the bytes could belong to a frame, so they are kept until
    // the limit is reached.
    open += QByteArray(1000, 'y');
    int largest = 0;
    cutAll(cutter, { open });
    for (int read = 0; read < 100; ++read) {
        cutAll(cutter, { QByteArray(1000, 'y') });
        largest = qMax(largest, cutter.pendingSize());
    }
    // The limit may be passed by at most the read just added, which is 1000 bytes.
    QVERIFY(largest <= FrameCutter::MaxPendingBytes + 1000);
    QVERIFY(cutter.pendingSize() <= FrameCutter::MaxPendingBytes);
    const QByteArray good = frame(2, "<OK>", QByteArray());
    // The good frame must come out alone, without leftovers of the abandoned one in front.
    QCOMPARE(cutAll(cutter, { good }), FrameList { good });
}

void TestFrameCutter::clearForgetsPending()
{
    FrameCutter cutter;
    // Leaves an open frame pending, which clear() has to discard before the next frame is fed.
    cutAll(cutter, { "<msg>\x01<SndState>" });
    cutter.clear();
    const QByteArray good = frame(2, "<OK>", QByteArray());
    QCOMPARE(cutAll(cutter, { good }), FrameList { good });
}

// Needs only a QCoreApplication; the moc output for the class above is included below.
QTEST_GUILESS_MAIN(TestFrameCutter)
#include "tst_framecutter.moc"
