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

private:
    QByteArray read(const QString& name) const;
    TestEnv m_env;
};

void TestCommLog::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false"));
}

void TestCommLog::cleanup()
{
    Store::drop();
}

QByteArray TestCommLog::read(const QString& name) const
{
    QFile file(m_env.storageRoot() + "commlogs/" + name);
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
    Store::writeRecord(Store::instance()->outLog("/dev/pts/7"), "x");
    Store::writeRecord(Store::instance()->outLog("00:11:22 aa"), "y");
    QCOMPARE(read("CommLogOut devpts7.dat"), QByteArray("x||||"));
    QCOMPARE(read("CommLogOut 001122_aa.dat"), QByteArray("y||||"));
    // The store keys by the identifier as given: the same link gets the same stream.
    QCOMPARE(Store::instance()->outLog("/dev/pts/7"), Store::instance()->outLog("/dev/pts/7"));
}

void TestCommLog::noSessionWritesNothing()
{
    Helper::instance().setSetting("selectedSession", 5);
    QVERIFY(Helper::instance().getBasePath().isEmpty());
    QCOMPARE(Store::instance()->combinedLog("nosession"), nullptr);
    Store::writeRecord(Store::instance()->combinedLog("nosession"), "lost");
    QVERIFY(!QFile::exists(QDir::current().filePath("commlogs")));
    QVERIFY(!QFile::exists("/commlogs"));
    Helper::instance().setSetting("selectedSession", 0);
    // With the session back the next request opens the file.
    QVERIFY(Store::instance()->combinedLog("nosession"));
}

QTEST_GUILESS_MAIN(TestCommLog)
#include "tst_commlog.moc"
