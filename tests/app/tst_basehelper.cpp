/*
 * Checks the basic helpers: checksums, name and number formatting, random ids, session paths and
 * settings. Checksums are compared with known values and with a bitwise calculation that acts as
 * the reference for the faster forms. The path and settings tests work on the one shared Helper
 * instance, so what they write there outlasts the single test.
 */
#include "crc16.h"
#include "helper.h"
#include "testenv.h"
#include "valuecipher.h"

#include <QtTest>

// Qt Test runs the private slots in declaration order; a slot ending in _data supplies the rows
// for the slot of the same name.
class TestBaseHelper : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void crcKnownValues();
    void crcTableMatchesBitwise();
    void checkedCrcRange();
    void crcOfLargeArrayCoversEveryByte();
    void sanitizeName_data();
    void sanitizeName();
    void fixedWidth();
    void hexParsing();
    void randomIdsNeverZeroNorRepeat();
    void sessionPaths_data();
    void sessionPaths();
    void defaultSettingKeepsExisting();

private:
    TestEnv m_env;
};

void TestBaseHelper::crcKnownValues()
{
    // 0xBB3D is the published check value of CRC-16/ARC for these nine digits.
    QCOMPARE(Helper::crc16("123456789", 0, 9), quint16(0xBB3D));
    // The second argument is the start: skipping the x must give the same checksum as the digits
    // alone.
    QCOMPARE(Helper::crc16("x123456789", 1, 9), quint16(0xBB3D));
    QCOMPARE(Helper::crc16("123", 0, 0), quint16(0));
    QCOMPARE(Helper::crc16(nullptr, 0, 5), quint16(0));
    QCOMPARE(Crc16::arcBitwise("123456789", 9), quint16(0xBB3D));
    // The firmware packets' checksum: not reflected, so a different value for the same bytes.
    QCOMPARE(Crc16::xmodem(QByteArray("123456789")), quint16(0x31C3));
    QCOMPARE(Crc16::xmodem("A", 1), quint16(0x58E5));
    QCOMPARE(Crc16::xmodem(QByteArray()), quint16(0));
    QCOMPARE(Crc16::xmodem(nullptr, 5), quint16(0));
}

void TestBaseHelper::crcTableMatchesBitwise()
{
    QByteArray data;
    // 131 is odd, so each run of 256 bytes holds every byte value exactly once: 7, 138, 13 and so
    // on.
    for (int i = 0; i < 4096; ++i)
        data.append(char((i * 131 + 7) & 0xFF));
    for (int len : { 1, 2, 17, 255, 256, 4096 })
        QCOMPARE(Crc16::arc(data.constData(), size_t(len)), Crc16::arcBitwise(data.constData(), size_t(len)));
}

void TestBaseHelper::checkedCrcRange()
{
    const QByteArray data("123456789");
    QCOMPARE(Crc16::arc(data, 0, 9), quint16(0xBB3D));
    // Start 5 plus length 10 reaches 15 in nine bytes: a range that does not fit gives 0 and is
    // not clipped to the four bytes left.
    QCOMPARE(Crc16::arc(data, 5, 10), quint16(0));
    QCOMPARE(Crc16::arc(data, -1, 2), quint16(0));
    QCOMPARE(Crc16::arc(data, 9, 0), quint16(0));
}

void TestBaseHelper::crcOfLargeArrayCoversEveryByte()
{
    // Longer than a 16-bit length can say: the byte-array form must not wrap or stop early.
    QByteArray data(70000, 'a');
    // Only the last byte differs, so a calculation that ends even one byte early misses it.
    data[69999] = 'b';
    const quint16 whole = Crc16::arcBitwise(data.constData(), size_t(data.size()));
    QCOMPARE(Helper::crc16(data), whole);
    QCOMPARE(Crc16::arc(data, 0, data.size()), whole);
    // A length cut to 16 bits would cover only 4464 bytes. This shows that such a checksum differs
    // from the whole one, so the comparisons above can tell them apart.
    QVERIFY(Helper::crc16(data) != Helper::crc16(data.left(4464))); // 70000 mod 65536
}

void TestBaseHelper::sanitizeName_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Blanks and tabs become underscores, while dots, slashes and the umlaut are dropped without a
    // substitute; the hyphen stays.
    QTest::newRow("blanks") << "a b\tc" << "a_b_c";
    QTest::newRow("umlaut") << QString::fromUtf8("Müller-1.x") << "Mller-1x";
    QTest::newRow("slash") << "Kit 1/a.b" << "Kit_1ab";
    QTest::newRow("traversal") << "../../etc" << "etc";
}

void TestBaseHelper::sanitizeName()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(Helper::sanitizeName(in), out);
}

void TestBaseHelper::fixedWidth()
{
    // Longer text is cut at the width, shorter text is padded with blanks on the right.
    QCOMPARE(Helper::toFixedWidth("abcdef", 4), QString("abcd"));
    QCOMPARE(Helper::toFixedWidth("ab", 4), QString("ab  "));
}

void TestBaseHelper::hexParsing()
{
    // Starts as true, so the check for false passes only if the failed parse writes the flag.
    bool ok = true;
    QCOMPARE(Helper::hexToQuint64("zz", &ok), quint64(0));
    QVERIFY(!ok);
    QCOMPARE(Helper::hexToQuint64("ffffffffffffffff", &ok), std::numeric_limits<quint64>::max());
    QVERIFY(ok);
}

void TestBaseHelper::randomIdsNeverZeroNorRepeat()
{
    QSet<quint64> seen;
    for (int i = 0; i < 10000; ++i) {
        // Made anew with the same seed in each round: if that reset the source of the ids, the
        // second round would already repeat the first id.
        ValueCipher reseed(1); // making ciphers must not make ids repeat
        const quint64 id = Helper::randomId64();
        QVERIFY(id != 0);
        QVERIFY(!seen.contains(id));
        seen.insert(id);
    }
}

void TestBaseHelper::sessionPaths_data()
{
    QTest::addColumn<QStringList>("sessions");
    QTest::addColumn<QVariant>("selected");
    QTest::addColumn<QString>("expected");
    // The expected path ends in exactly one slash, whether or not the stored URL has one. An index
    // outside the list gives an empty path, not the nearest session.
    QTest::newRow("first") << QStringList { "file:///tmp/a" } << QVariant(0) << "/tmp/a/";
    QTest::newRow("second") << QStringList { "file:///tmp/a", "file:///tmp/b/" } << QVariant(1) << "/tmp/b/";
    QTest::newRow("out of range") << QStringList { "file:///tmp/a", "file:///tmp/b" } << QVariant(3) << "";
    QTest::newRow("negative") << QStringList { "file:///tmp/a" } << QVariant(-1) << "";
    QTest::newRow("one empty entry") << QStringList { "" } << QVariant(0) << "";
    QTest::newRow("empty index reads as 0") << QStringList { "file:///tmp/a" } << QVariant(QString()) << "/tmp/a/";
}

void TestBaseHelper::sessionPaths()
{
    QFETCH(QStringList, sessions);
    QFETCH(QVariant, selected);
    QFETCH(QString, expected);
    Helper& h = Helper::instance();
    // The old values are kept because the settings belong to the shared instance; they are put
    // back at the end.
    const QVariant oldSessions = h.getSetting("sessions");
    const QVariant oldSelected = h.getSetting("selectedSession");
    h.setSetting("sessions", sessions);
    h.setSetting("selectedSession", selected);
    QCOMPARE(h.getBasePath(), expected);
    // Without a base path the data path must be empty too: "Data/" alone would be a relative path.
    if (expected.isEmpty()) {
        QCOMPARE(h.getDataPath(), QString());
        QVERIFY(!h.getSessionSetting().contains(QString()));
    } else {
        QCOMPARE(h.getDataPath(), expected + "Data/");
        QCOMPARE(h.getJsonStoragePath(), expected + "JsonStorage/");
    }
    h.setSetting("sessions", oldSessions);
    h.setSetting("selectedSession", oldSelected);
}

void TestBaseHelper::defaultSettingKeepsExisting()
{
    Helper& h = Helper::instance();
    h.setSetting("Test/Key", 5);
    // The key already holds 5, so the default of 7 must not replace it; the key below has no value
    // yet and takes its default.
    h.setDefaultSetting("Test/Key", 7);
    QCOMPARE(h.getSetting("Test/Key").toInt(), 5);
    h.setDefaultSetting("Test/Other", 7);
    QCOMPARE(h.getSetting("Test/Other").toInt(), 7);
    // Enciphered values round-trip; a missing or plain value deciphers to an empty text.
    h.setSetting("Test/Secret", QStringLiteral("pässword"), true);
    // The umlaut takes two bytes in UTF-8, so a wrong text conversion on either way would show
    // here.
    QCOMPARE(QString::fromUtf8(h.getSetting("Test/Secret", true).toByteArray()), QString::fromUtf8("pässword"));
    QCOMPARE(h.getSetting("Test/Missing", true).toString(), QString());
    // Has to be announced before the read that logs it; Qt Test also fails the test if the warning
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    h.setSetting("Test/Plain", QStringLiteral("plain text"));
    QCOMPARE(h.getSetting("Test/Plain", true).toString(), QString());
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBaseHelper)
#include "tst_basehelper.moc"
