/*
 * Checks that a folder's files come back least recently modified first, with equal times ordered
 * by name from the last. Each row gives a time zone, a start and files with offsets from that
 * start; the test creates them in a temporary folder with exactly those times. The listing must
 * match both the row's expected order and QDir's own reversed time sort.
 */
#include "folderlisting.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

// The files of a folder listed least recently modified first, as the stored objects are read.
class TestFolderListing : public QObject
{
    Q_OBJECT

private slots:
    void listsOldestFirst_data();
    void listsOldestFirst();
};

namespace {

// name=seconds.nanoseconds after the row's start, one file each.
using FileTimes = QStringList;

bool createWithTime(const QString& path, qint64 seconds, long nanoseconds)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
        return false;
    // Closed before the time is set: a buffered write flushed later would set the modification
    // time to now.
    file.close();
    // Access time first, then modification time.
    const timespec times[2] = { { time_t(seconds), nanoseconds }, { time_t(seconds), nanoseconds } };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QStringList names(const QFileInfoList& files)
{
    QStringList out;
    for (const QFileInfo& file : files)
        out << file.fileName();
    return out;
}

}

void TestFolderListing::listsOldestFirst_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<FileTimes>("files");
    QTest::addColumn<QStringList>("expected");

    const QByteArray utc("UTC0");
    // Summer time ends at 03:00 on the last Sunday of October: the clock is set back to 02:00.
    const QByteArray summer("CET-1CEST,M3.5.0,M10.5.0/3");
    const QDateTime start(QDate(2026, 3, 2), QTime(1, 0), Qt::UTC);
    // Midnight UTC is 02:00 summer time here; the clock goes back one hour later, at 01:00 UTC.
    const QDateTime setBack(QDate(2026, 10, 25), QTime(0, 0), Qt::UTC);

    QTest::newRow("one") << utc << start << FileTimes { "a=0.0" } << QStringList { "a" };
    QTest::newRow("by time, not by name")
        << utc << start << FileTimes { "c_1=3.0", "c_2=1.0", "c_3=2.5", "c_10=2.0" } << QStringList { "c_2", "c_10", "c_3", "c_1" };
    // Names compare by character code, last first: "t_2" is above "t_10", which is above its own
    // prefix "t_1", and capital "T" is below "t".
    QTest::newRow("same time: names from the last")
        << utc << start << FileTimes { "t_1=5.0", "t_2=5.0", "t_10=5.0", "T_3=5.0" } << QStringList { "t_2", "t_10", "t_1", "T_3" };
    // Times count in whole milliseconds: m_a and m_b both fall in 7.000, so the name decides and
    // m_b leads although m_a is older; m_c, at 7.001, comes last.
    QTest::newRow("within one millisecond: names from the last")
        << utc << start << FileTimes { "m_a=7.000100000", "m_b=7.000900000", "m_c=7.001000000" } << QStringList { "m_b", "m_a", "m_c" };
    QTest::newRow("a millisecond apart")
        << utc << start << FileTimes { "n_b=7.001000000", "n_a=7.002000000" } << QStringList { "n_b", "n_a" };
    QTest::newRow("years apart") << utc << start << FileTimes { "y_new=315360000.0", "y_old=0.0", "y_mid=86400.0" }
                                 << QStringList { "y_old", "y_mid", "y_new" };
    QStringList many;
    QStringList manyExpected;
    for (int i = 0; i < 300; ++i) {
        // 7 and 50 share no factor, so each second from 0 to 49 gets six files; second 0 gets i =
        // 0, 50, 100, 150, 200 and 250.
        many << QStringLiteral("k_%1=%2.0").arg(i).arg((i * 7) % 50);
    }
    for (int second = 0; second < 50; ++second) {
        QStringList same;
        for (int i = 0; i < 300; ++i) {
            if ((i * 7) % 50 == second)
                same << QStringLiteral("k_%1").arg(i);
        }
        // Sorted as text, not by number: second 0 gives k_50, k_250, k_200, k_150, k_100, k_0.
        std::sort(same.begin(), same.end(), std::greater<QString>());
        manyExpected << same;
    }
    QTest::newRow("three hundred, many at one time") << utc << start << FileTimes(many) << manyExpected;
    // 02:30 in summer time, then 02:10 after the clock was set back: read on the local clock.
    QTest::newRow("clock set back") << summer << setBack << FileTimes { "s_first=1800.0", "s_later=4200.0" }
                                    << QStringList { "s_later", "s_first" };
}

void TestFolderListing::listsOldestFirst()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, start);
    QFETCH(FileTimes, files);
    QFETCH(QStringList, expected);
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", zone);
    // Restores the zone also when a failed check returns early, so later rows don't inherit it. A
    // null value means TZ was unset, which differs from set but empty.
    const auto restoreZone = qScopeGuard([&oldZone] {
        if (oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldZone);
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 base = start.toSecsSinceEpoch();
    for (const QString& file : files) {
        const QString name = file.section(QLatin1Char('='), 0, 0);
        const QString time = file.section(QLatin1Char('='), 1);
        // The fraction is padded on the right to nine digits to give nanoseconds: "2.5" becomes 2
        // seconds and 500000000 nanoseconds.
        QVERIFY(createWithTime(dir.filePath(name), base + time.section(QLatin1Char('.'), 0, 0).toLongLong(),
                               time.section(QLatin1Char('.'), 1).leftJustified(9, QLatin1Char('0')).toLong()));
    }
    // Neither folders nor links are listed.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // The link points to the oldest file, so each row must expect at least one name.
    QVERIFY(QFile::link(dir.filePath(expected.first()), dir.filePath(QStringLiteral("link"))));

    const QStringList listed = names(FolderListing::filesOldestFirst(dir.path()));
    QCOMPARE(listed, expected);
    // The order the folder's own time sort gives.
    QCOMPARE(listed, names(QDir(dir.path()).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed)));
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
