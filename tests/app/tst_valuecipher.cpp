/*
 * Checks encryption against pinned byte strings, round trips across modes and keys, and refusal of
 * damaged or foreign input. The layout the vectors fix is a version byte, a flags byte, then a
 * chained body that begins with a random byte. Tests needing repeatable output fix that byte
 * through a helper, while the round trips leave it to the cipher. Error codes are read right after
 * the call they belong to, since the object holds just the last one.
 */
#include "valuecipher.h"

#include <QtTest>

namespace {
// A Qt message handler is a plain function and cannot capture, so the collected lines go through
// this global. It has no lock, so the work under observation must log from one thread.
QStringList g_messages;

void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

// Runs `work` and returns the messages it logged.
template<typename Work>
QStringList messagesOf(Work work)
{
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    // A failing QVERIFY inside the lambda returns from the lambda only, so the previous handler is
    // still put back.
    work();
    qInstallMessageHandler(previous);
    return g_messages;
}

ValueCipher pinnedCipher(quint8 randomByte)
{
    ValueCipher cipher(ValueCipher::kDefaultKey);
    // Captured by value, because the returned cipher keeps using the source after this function's
    // argument is gone.
    cipher.setRandomByteSource([randomByte] { return randomByte; });
    return cipher;
}
}

class TestValueCipher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fixedVectors_data();
    void fixedVectors();
    void roundTrip_data();
    void roundTrip();
    void randomFirstByteChainsThrough();
    void flippedBitFailsIntegrity();
    void corruptCompressedBodyFails();
    void oversizedCompressedBodyRefused();
    void refusedInputs();
};

void TestValueCipher::fixedVectors_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Default key, random byte 0x5a: version 3, flags 2 (checksum), chained body.
    QTest::newRow("abc") << QByteArray("abc") << QByteArray::fromHex("0302ac7a756950d3");
    // The shortest output is 2 header bytes, 1 random byte and 2 checksum bytes, so 5. "abc" adds
    // its 3 bytes and gives 8. Both vectors share ac as third byte, as key and random byte are the
    // same.
    QTest::newRow("empty gives 5 bytes") << QByteArray() << QByteArray::fromHex("0302ace4ce");
}

void TestValueCipher::fixedVectors()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    ValueCipher c = pinnedCipher(0x5a);
    QCOMPARE(c.encrypt(plain), cipher);
    QCOMPARE(c.lastError(), ValueCipher::ErrorNoError);
    QCOMPARE(c.decrypt(cipher), plain);
    QCOMPARE(c.lastError(), ValueCipher::ErrorNoError);
}

void TestValueCipher::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<quint64>("key");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("integrity");
    QTest::addColumn<int>("flags");

    const QByteArray longText = QByteArray("sensor ").repeated(40);
    const QByteArray utf8 = QString::fromUtf8("pässwörd €").toUtf8();
    // The last column is the expected flags byte: 1 for compressed, plus 2 for a checksum or 4 for
    // a hash. The 280-byte text under defaults is compressed and gives 1 + 2 = 3, while the short
    // one stays at 2.
    QTest::newRow("short, defaults") << QByteArray("secret") << ValueCipher::kDefaultKey << 0 << 1 << 2;
    QTest::newRow("long, defaults") << longText << ValueCipher::kDefaultKey << 0 << 1 << 3;
    QTest::newRow("utf-8") << utf8 << ValueCipher::kDefaultKey << 0 << 1 << 2;
    QTest::newRow("always compress") << QByteArray("x") << ValueCipher::kDefaultKey << 1 << 1 << 3;
    QTest::newRow("never compress") << longText << ValueCipher::kDefaultKey << 2 << 1 << 2;
    QTest::newRow("hash") << QByteArray("secret") << ValueCipher::kDefaultKey << 0 << 2 << 4;
    QTest::newRow("hash, compressed") << longText << ValueCipher::kDefaultKey << 0 << 2 << 5;
    QTest::newRow("no integrity") << QByteArray("secret") << ValueCipher::kDefaultKey << 2 << 0 << 0;
    // Zero counts as a key once it is set; only a cipher that was never given one refuses to work.
    QTest::newRow("key 0 set explicitly") << QByteArray("secret") << quint64(0) << 0 << 1 << 2;
    QTest::newRow("other key") << QByteArray("secret") << quint64(0x0123456789abcdefULL) << 0 << 1 << 2;
}

void TestValueCipher::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(quint64, key);
    QFETCH(int, compression);
    QFETCH(int, integrity);
    QFETCH(int, flags);

    ValueCipher cipher;
    cipher.setKey(key);
    cipher.setCompressionMode(ValueCipher::CompressionMode(compression));
    cipher.setIntegrityProtectionMode(ValueCipher::IntegrityMode(integrity));
    const QByteArray encrypted = cipher.encrypt(plain);
    QCOMPARE(int(encrypted.at(0)), 3);
    QCOMPARE(int(encrypted.at(1)), flags);
    if (!plain.isEmpty() && !(flags & 1))
        QVERIFY(!encrypted.contains(plain));

    // The reader gets the key and no modes, so it must learn compression and integrity from the
    // flags byte alone.
    ValueCipher reader(key);
    QCOMPARE(reader.decrypt(encrypted), plain);
    QCOMPARE(reader.lastError(), ValueCipher::ErrorNoError);
}

void TestValueCipher::randomFirstByteChainsThrough()
{
    const QByteArray plain("the same password");
    const QByteArray a = pinnedCipher(1).encrypt(plain);
    const QByteArray b = pinnedCipher(2).encrypt(plain);
    QCOMPARE(a.size(), b.size());
    // The version and flags bytes are equal in both outputs, so the comparison starts behind them.
    for (int i = 2; i < a.size(); ++i)
        QVERIFY2(a.at(i) != b.at(i), qPrintable(QString("byte %1 equal").arg(i)));
    ValueCipher reader(ValueCipher::kDefaultKey);
    QCOMPARE(reader.decrypt(a), plain);
    QCOMPARE(reader.decrypt(b), plain);
}

void TestValueCipher::flippedBitFailsIntegrity()
{
    const QByteArray plain("CloudSync password");
    const QByteArray encrypted = pinnedCipher(0x77).encrypt(plain);
    QCOMPARE(int(encrypted.at(1)), 2);
    ValueCipher reader(ValueCipher::kDefaultKey);
    // Starts at the random byte, as a changed version would give another error. With 18 characters
    // of text the output has 2 + 1 + 2 + 18 = 23 bytes, so 21 bytes times 8 bits make 168 damaged
    // copies.
    for (int byte = 2; byte < encrypted.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = encrypted;
            damaged[byte] = char(damaged.at(byte) ^ (1 << bit));
            QVERIFY(reader.decrypt(damaged).isEmpty());
            QCOMPARE(reader.lastError(), ValueCipher::ErrorIntegrityFailed);
        }
    }
}

void TestValueCipher::corruptCompressedBodyFails()
{
    // Without an integrity field a damaged compressed body must not pass as an empty plain text.
    ValueCipher cipher(ValueCipher::kDefaultKey);
    cipher.setCompressionMode(ValueCipher::CompressionAlways);
    cipher.setIntegrityProtectionMode(ValueCipher::ProtectionNone);
    QByteArray encrypted = cipher.encrypt(QByteArray("abcabcabcabcabcabc"));
    // The compressed data end in zlib's own checksum, so damage to the last byte is noticed by the
    // decompression itself.
    encrypted[encrypted.size() - 1] = char(encrypted.at(encrypted.size() - 1) ^ 0x10);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^qUncompress:"));
    QVERIFY(cipher.decrypt(encrypted).isEmpty());
    QCOMPARE(cipher.lastError(), ValueCipher::ErrorIntegrityFailed);
}

void TestValueCipher::oversizedCompressedBodyRefused()
{
    // A body flagged as compressed whose header claims 2 GiB: refused before anything is allocated.
    QByteArray fake = qCompress(QByteArray("small"), 9);
    // qCompress puts the plain size in front as 4 big-endian bytes. The 5 of "small" becomes
    // 0x7f000005, or 2130706437 bytes.
    fake[0] = char(0x7f);
    ValueCipher cipher(ValueCipher::kDefaultKey);
    cipher.setCompressionMode(ValueCipher::CompressionNever);
    cipher.setIntegrityProtectionMode(ValueCipher::ProtectionNone);
    QByteArray encrypted = cipher.encrypt(fake);
    // The flags byte is not encrypted, so the body that was stored as plain data can be relabelled
    // as compressed here.
    encrypted[1] = char(1);
    QVERIFY(cipher.decrypt(encrypted).isEmpty());
    QCOMPARE(cipher.lastError(), ValueCipher::ErrorIntegrityFailed);
}

void TestValueCipher::refusedInputs()
{
    ValueCipher cipher(ValueCipher::kDefaultKey);
    // Input shorter than three bytes yields an empty result without a message or an error, unlike
    // a wrong version.
    for (const QByteArray& tooShort : { QByteArray(), QByteArray("\x03"), QByteArray("\x03\x02") }) {
        const QStringList logged = messagesOf([&] { QVERIFY(cipher.decrypt(tooShort).isEmpty()); });
        QVERIFY2(logged.isEmpty(), qPrintable(logged.join('|')));
    }
    QCOMPARE(cipher.lastError(), ValueCipher::ErrorNoError);

    QStringList logged = messagesOf([&] { QVERIFY(cipher.decrypt("plain text").isEmpty()); });
    QCOMPARE(logged, QStringList { "Invalid version or not a cyphertext." });
    QCOMPARE(cipher.lastError(), ValueCipher::ErrorUnknownVersion);

    ValueCipher noKey;
    logged = messagesOf([&] {
        QVERIFY(noKey.encrypt(QByteArray("x")).isEmpty());
        QVERIFY(noKey.decrypt(QByteArray::fromHex("0302ace4ce")).isEmpty());
    });
    QCOMPARE(logged, QStringList({ "No key set.", "No key set." }));
    QCOMPARE(noKey.lastError(), ValueCipher::ErrorNoKeySet);
}

QTEST_GUILESS_MAIN(TestValueCipher)
#include "tst_valuecipher.moc"
