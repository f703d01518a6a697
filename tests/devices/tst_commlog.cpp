/*
 * Checks the byte content of the communication logs that Store writes under the storage root. Each
 * test asks Store::instance() for a stream by link identifier, writes through Store::writeRecord
 * and reads the file back from disk. Store::drop() stands for the end of a program run, so a test
 * calls it midway to see how the next run treats files that already exist. The storage root
 * outlives the single tests, so they keep apart by using different link names.
 */
#include "helper.h"
#include "store.h"
#include "testenv.h"

#include <QtTest>

class TestCommLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void recordIsBytesThenSeparator();
    void firstUseInARunTruncates();
    void fileNamesAreSanitised();
    void noSessionWritesNothing();
    void reopenedLogAppends();
    void logStaysWithinItsLimit();

private:
    QByteArray read(const QString& name) const;
    TestEnv m_env;
};

void TestCommLog::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

// QtTest calls this after each test function, so the next one starts with a fresh Store, as a new
// run would.
void TestCommLog::cleanup()
{
    Store::drop();
}

QByteArray TestCommLog::read(const QString& name) const
{
    // The path is joined without a separator, so storageRoot() has to end in a slash.
    QFile file(m_env.storageRoot() + "commlogs/" + name);
    // The marker keeps a file that cannot be opened apart from an empty one; the rotation test
    // relies on it to show that a file is gone.
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void TestCommLog::recordIsBytesThenSeparator()
{
    const QByteArray chunk("0123456789");
    Store::writeRecord(Store::instance()->inLog("ttyUSB0"), chunk);
    Store::writeRecord(Store::instance()->combinedLog("ttyUSB0"), chunk);
    Store::writeRecord(Store::instance()->combinedLog("ttyUSB0"), "ab");
    Store::writeRecord(Store::instance()->outLog("ttyUSB0"), "ab");
    // Unbuffered: the bytes are on disk before the store goes away.
    QCOMPARE(read("CommLogIn ttyUSB0.dat"), QByteArray("0123456789||||"));
    // Ten data bytes and the four separator bytes.
    QCOMPARE(read("CommLogIn ttyUSB0.dat").size(), 14);
    QCOMPARE(read("CommLog ttyUSB0.dat"), QByteArray("0123456789||||ab||||"));
    QCOMPARE(read("CommLogOut ttyUSB0.dat"), QByteArray("ab||||"));
}

void TestCommLog::firstUseInARunTruncates()
{
    Store::writeRecord(Store::instance()->inLog("port"), "first run");
    Store::writeRecord(Store::instance()->inLog("other"), "kept");
    Store::drop();
    // The next run empties the file of each link it logs, and leaves the others alone.
    Store::writeRecord(Store::instance()->inLog("port"), "second");
    Store::writeRecord(Store::instance()->inLog("port"), "run");
    QCOMPARE(read("CommLogIn port.dat"), QByteArray("second||||run||||"));
    QCOMPARE(read("CommLogIn other.dat"), QByteArray("kept||||"));
}

void TestCommLog::fileNamesAreSanitised()
{
    // Slashes and colons are dropped and a space becomes an underscore, so "/dev/pts/7" ends up as
    // "devpts7".
    Store::writeRecord(Store::instance()->outLog("/dev/pts/7"), "x");
    Store::writeRecord(Store::instance()->outLog("00:11:22 aa"), "y");
    QCOMPARE(read("CommLogOut devpts7.dat"), QByteArray("x||||"));
    QCOMPARE(read("CommLogOut 001122_aa.dat"), QByteArray("y||||"));
    // The store keys by the identifier as given: the same link gets the same stream.
    QCOMPARE(Store::instance()->outLog("/dev/pts/7"), Store::instance()->outLog("/dev/pts/7"));
}

void TestCommLog::noSessionWritesNothing()
{
    // Selecting this session leaves the base path empty. A path built from it would land in the
    // working directory or at the file system root, hence the two existence checks below.
    Helper::instance().setSetting("selectedSession", 5);
    QVERIFY(Helper::instance().getBasePath().isEmpty());
    QCOMPARE(Store::instance()->combinedLog("nosession"), nullptr);
    // The stream is null here, and writeRecord has to accept that and discard the bytes.
    Store::writeRecord(Store::instance()->combinedLog("nosession"), "lost");
    QVERIFY(!QFile::exists(QDir::current().filePath("commlogs")));
    QVERIFY(!QFile::exists("/commlogs"));
    Helper::instance().setSetting("selectedSession", 0);
    // With the session back the next request opens the file.
    QVERIFY(Store::instance()->combinedLog("nosession"));
}

void TestCommLog::reopenedLogAppends()
{
    Store::writeRecord(Store::instance()->inLog("bridge"), "first");
    Store::instance()->close("bridge");
    // Closed logs hold no descriptor; the link coming back in the same run appends.
    Store::writeRecord(Store::instance()->inLog("bridge"), "again");
    QCOMPARE(read("CommLogIn bridge.dat"), QByteArray("first||||again||||"));
    Store::drop();
    Store::writeRecord(Store::instance()->inLog("bridge"), "next run");
    QCOMPARE(read("CommLogIn bridge.dat"), QByteArray("next run||||"));
}

namespace {

int g_limitWarnings = 0;
QtMessageHandler g_previousHandler = nullptr;

void countLimitWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Matches on the message text, so rewording the warning in the store breaks the count.
    if (type == QtWarningMsg && text.contains(QLatin1String("reached its limit")))
        ++g_limitWarnings;
    // Forwards each message, counted or not, so the handler installed before still sees it.
    g_previousHandler(type, context, text);
}

}

void TestCommLog::logStaysWithinItsLimit()
{
    Helper::instance().setSetting("Logging/CommLogLimitMiB", 1);
    const qint64 limit = 1024 * 1024;
    QCOMPARE(Store::instance()->limit(), limit);
    g_limitWarnings = 0;
    g_previousHandler = qInstallMessageHandler(countLimitWarnings);
    // 100 records of 60000 bytes and the separator: several rotations.
    for (int i = 0; i < 100; ++i)
        Store::writeRecord(Store::instance()->inLog("flood"), QByteArray(60000, char('a' + i % 26)));
    // Restored before the checks, because a failing QCOMPARE returns at once and would leave the
    // counting handler installed. Several rotations must still give a single warning.
    qInstallMessageHandler(g_previousHandler);
    QCOMPARE(g_limitWarnings, 1);

    const QByteArray current = read("CommLogIn flood.dat");
    const QByteArray rotated = read("CommLogIn flood.dat.1");
    QVERIFY(current.size() <= limit && rotated.size() <= limit);
    // Both files hold whole records, the newest last: 17 records fill a file.
    QCOMPARE(rotated.size(), 17 * 60004);
    // 17 records take 1020068 bytes and an 18th would pass 1048576. After five full files, 85
    // records, the current one holds the last 15, numbers 85 to 99. Number 99 is written with
    // letter 99 % 26 = 21, 'v'; the rotated file ends with number 84, letter 6, 'g'.
    QCOMPARE(current.size(), (100 % 17) * 60004);
    QCOMPARE(current.right(5), QByteArray("v||||"));
    QCOMPARE(rotated.right(5), QByteArray(1, char('a' + (99 - 100 % 17) % 26)) + "||||");

    // The next run starts both over.
    Store::drop();
    Store::writeRecord(Store::instance()->inLog("flood"), "new");
    QCOMPARE(read("CommLogIn flood.dat"), QByteArray("new||||"));
    QCOMPARE(read("CommLogIn flood.dat.1"), QByteArray("<missing>"));
    // Settings outlive the store, so the default is put back for whatever runs later.
    Helper::instance().setSetting("Logging/CommLogLimitMiB", Store::DefaultLimitMiB);
}

QTEST_GUILESS_MAIN(TestCommLog)
#include "tst_commlog.moc"
