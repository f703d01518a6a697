#include "messageframe.h"
#include "messages/message.h"
#include "serialhandshake.h"

#include <QtTest>

namespace {

constexpr quint64 kSerial = 0x0102030405060799;

QByteArray answer(int payloadSize, quint64 value = kSerial)
{
    QByteArray serial(8, 0);
    for (int i = 0; i < 8; ++i)
        serial[i] = char(value >> (56 - 8 * i));
    serial.resize(payloadSize);
    return MessageFrame::compose(0, "<SndSerial>", serial);
}

}

class TestSerialHandshake : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answersAreCheckedAndAskedAgain_data();
    void answersAreCheckedAndAskedAgain();
    void linkThatIsGoneIsNotAskedAgain();
};

void TestSerialHandshake::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
    // Time-outs of 30 ms.
    Message::setAnswerTimeScale(0.01);
}

void TestSerialHandshake::cleanupTestCase()
{
    Message::setAnswerTimeScale(1.0);
}

void TestSerialHandshake::answersAreCheckedAndAskedAgain_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("sent");
    QTest::addColumn<bool>("learned");
    const QByteArray good = answer(8);
    const QByteArray shortAnswer = answer(7);
    QTest::newRow("valid answer") << QList<QByteArray> { good } << 1 << true;
    // The broken answer stays among the received bytes: the next query must not read it again.
    QTest::newRow("payload one byte short") << QList<QByteArray> { shortAnswer, good } << 2 << true;
    QTest::newRow("payload one byte long") << QList<QByteArray> { answer(9), good } << 2 << true;
    QTest::newRow("short, then long, then valid")
        << QList<QByteArray> { shortAnswer, answer(9), good } << 3 << true;
    // Nothing arrives: the time-out alone sends the query again, and an answer after it counts.
    QTest::newRow("late answer") << QList<QByteArray> { {}, {}, good } << 3 << true;
    // Serial 0 names no sensor: a link bound to it would list a record that never goes offline.
    QTest::newRow("serial 0, then valid") << QList<QByteArray> { answer(8, 0), good } << 2 << true;
    QList<QByteArray> broken;
    for (int i = 0; i < SerialHandshake::Attempts; ++i)
        broken.append(shortAnswer);
    QTest::newRow("wrong length every time") << broken << SerialHandshake::Attempts << false;
}

void TestSerialHandshake::answersAreCheckedAndAskedAgain()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, sent);
    QFETCH(bool, learned);
    QList<QByteArray> frames;
    SerialHandshake handshake([&](const QString& identifier,
                                  const QByteArray& frame) {
        QCOMPARE(identifier, QStringLiteral("ttyT"));
        frames.append(frame);
    },
                              [](const QString&) { return true; });
    QSignalSpy serials(&handshake, &SerialHandshake::serialLearned);
    // The link's bytes are never cut into frames here: every answer stays pending.
    QByteArray received;
    const auto receive = [&](const QByteArray& bytes) {
        received += bytes;
        handshake.handleReceived("ttyT", received, received.size());
    };

    handshake.start("ttyT");
    int answered = 0;
    QElapsedTimer clock;
    clock.start();
    while (handshake.isPending() && clock.elapsed() < 5000) {
        // Each frame sent gets its reply (if any) once the handshake is back in the event loop.
        while (answered < frames.size() && answered < replies.size())
            receive(replies.at(answered++));
        QTest::qWait(5);
    }
    QVERIFY(!handshake.isPending());
    QCOMPARE(frames.size(), sent);
    for (const QByteArray& frame : qAsConst(frames))
        QCOMPARE(frame, MessageFrame::compose(0, "<GetSerial>", {}));
    QCOMPARE(serials.size(), learned ? 1 : 0);
    if (learned)
        QCOMPARE(serials.at(0), QVariantList({ QStringLiteral("ttyT"), QVariant::fromValue(kSerial) }));

    // Once answered or given up, a further answer binds nothing and no query follows.
    receive(answer(8));
    QTest::qWait(100);
    QCOMPARE(serials.size(), learned ? 1 : 0);
    QCOMPARE(frames.size(), sent);
}

void TestSerialHandshake::linkThatIsGoneIsNotAskedAgain()
{
    int sent = 0;
    SerialHandshake handshake([&](const QString&, const QByteArray&) { ++sent; },
                              [](const QString&) { return false; });
    handshake.start("ttyU");
    const QByteArray broken = answer(7);
    handshake.handleReceived("ttyU", broken, broken.size());
    QVERIFY(!handshake.isPending());
    QTest::qWait(100);
    QCOMPARE(sent, 1);
}

QTEST_GUILESS_MAIN(TestSerialHandshake)
#include "tst_serialhandshake.moc"
