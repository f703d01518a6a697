#include "archiveextractor.h"
#include "zipfixture.h"

#include <QtTest>

#include <QTemporaryDir>

// Unpacking writes only below the target folder, whatever the entry names say.
class TestArchiveExtractor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entryNames_data();
    void entryNames();
    void symbolicLinkOnTheWayIsRefused_data();
    void symbolicLinkOnTheWayIsRefused();
    void sizeLimitStopsUnpacking();
    void damagedDirectoryIsReported();
    void notAnArchive();
};

void TestArchiveExtractor::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("landsAt"); // relative to the folder; "" when refused
    QTest::newRow("plain") << "a.pwm" << "a.pwm";
    QTest::newRow("nested") << "1f/be00/x.pwt" << "1f/be00/x.pwt";
    QTest::newRow("dot segment inside") << "1f/./../b.pwm" << "b.pwm";
    QTest::newRow("parent") << "../x" << "";
    QTest::newRow("parent after a folder") << "sub/../../y" << "";
    QTest::newRow("absolute") << "/tmp/varnel-abs-entry" << "";
    QTest::newRow("folder itself") << "./" << "";
    QTest::newRow("drive letter") << "C:/x" << "";
}

void TestArchiveExtractor::entryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, landsAt);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/root/Data";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeZip(dir.path() + "/in.zip", {{name, "bytes"}}));
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(dir.path() + "/in.zip", folder);
    QVERIFY(result.opened);
    QVERIFY(!result.damaged);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"in.zip", "root"}));
    QCOMPARE(QDir(dir.path() + "/root").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Data"});
    QVERIFY(!QFile::exists("/tmp/varnel-abs-entry"));
    if (landsAt.isEmpty()) {
        QCOMPARE(result.refused, QStringList{name});
        QVERIFY(result.written.isEmpty());
    } else {
        QCOMPARE(result.written, QStringList{QDir::cleanPath(folder + "/" + landsAt)});
        QFile file(folder + "/" + landsAt);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("bytes"));
    }
}

void TestArchiveExtractor::symbolicLinkOnTheWayIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outside"); // what would appear in the linked folder
    QTest::newRow("file") << "link/x" << "x";
    QTest::newRow("folder") << "link/sub/" << "sub";
    QTest::newRow("folder below a folder") << "link/sub/deeper/" << "sub";
}

void TestArchiveExtractor::symbolicLinkOnTheWayIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, outside);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Data";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(dir.path() + "/elsewhere"));
    QVERIFY(QFile::link(dir.path() + "/elsewhere", folder + "/link"));
    QVERIFY(writeZip(dir.path() + "/in.zip", {{name, name.endsWith('/') ? QByteArray() : "bytes"}}));
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(dir.path() + "/in.zip", folder);
    QCOMPARE(result.refused, QStringList{name});
    QVERIFY(!QFileInfo::exists(dir.path() + "/elsewhere/" + outside));
}

void TestArchiveExtractor::sizeLimitStopsUnpacking()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Data";
    QVERIFY(writeZip(dir.path() + "/in.zip",
                     {{"small", QByteArray(100, 'a')}, {"big", QByteArray(5000, 'b')}, {"after", "c"}}));
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(dir.path() + "/in.zip", folder, 1000);
    QCOMPARE(result.written, QStringList{folder + "/small"});
    QCOMPARE(result.refused, (QStringList{"big", "after"}));
    QVERIFY(!QFile::exists(folder + "/big"));
}

void TestArchiveExtractor::damagedDirectoryIsReported()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Data";
    QVERIFY(writeZip(dir.path() + "/in.zip", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    QVERIFY(damageZipDirectory(dir.path() + "/in.zip", 1));
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(dir.path() + "/in.zip", folder);
    QVERIFY(result.opened);
    QVERIFY(result.damaged);
    QCOMPARE(result.written, QStringList{folder + "/a"});
    QVERIFY(result.refused.isEmpty());
}

void TestArchiveExtractor::notAnArchive()
{
    QTemporaryDir dir;
    QFile file(dir.path() + "/in.zip");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("PK\x03\x04 not really");
    file.close();
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(file.fileName(), dir.path() + "/Data");
    QVERIFY(!result.opened);
    QVERIFY(!QFile::exists(dir.path() + "/Data"));
}

QTEST_GUILESS_MAIN(TestArchiveExtractor)
#include "tst_archiveextractor.moc"
