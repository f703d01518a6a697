/*
 * Packs small zip archives into a temporary folder, unpacks them with
 * ArchiveExtractor::extractInto() and compares the returned Result with what is really on disk. An
 * entry that was handled shows up in written, as a full path, or in refused, under its name in the
 * archive. The flags opened, damaged, exceeded and unwritable tell why an archive was not unpacked
 * whole. The _data slots supply the rows for hostile names, symbolic links and limits. No state
 * passes from one test to the next, since each has a temporary folder of its own.
 */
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
    void everyEntryIsCharged_data();
    void everyEntryIsCharged();
    void fileWhereAFolderMustGoIsUnwritable();
    void damagedDirectoryIsReported();
    void notAnArchive();
};

void TestArchiveExtractor::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("landsAt"); // relative to the folder; "" when refused
    QTest::newRow("plain") << "a.pwm" << "a.pwm";
    QTest::newRow("nested") << "1f/be00/x.pwt" << "1f/be00/x.pwt";
    // Climbing is allowed as long as the result stays inside: "1f/./../b.pwm" comes down to
    // "b.pwm".
    QTest::newRow("dot segment inside") << "1f/./../b.pwm" << "b.pwm";
    QTest::newRow("parent") << "../x" << "";
    // Goes down one level and up two, which ends beside the target folder.
    QTest::newRow("parent after a folder") << "sub/../../y" << "";
    QTest::newRow("absolute") << "/tmp/varnel-abs-entry" << "";
    // Resolves to the target folder, which is no place for an entry.
    QTest::newRow("folder itself") << "./" << "";
    QTest::newRow("drive letter") << "C:/x" << "";
}

void TestArchiveExtractor::entryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, landsAt);
    QTemporaryDir dir;
    // Two levels below the temporary folder, so that "../x" would land in "root", where the checks
    // below can see it.
    const QString folder = dir.path() + "/root/Data";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeZip(dir.path() + "/in.zip", {{name, "bytes"}}));
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(dir.path() + "/in.zip", folder);
    QVERIFY(result.opened);
    QVERIFY(!result.damaged);
    // Nothing new may appear beside the archive, and the next check says the same of the folder
    // around the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"in.zip", "root"}));
    QCOMPARE(QDir(dir.path() + "/root").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Data"});
    QVERIFY(!QFile::exists("/tmp/varnel-abs-entry"));
    if (landsAt.isEmpty()) {
        // A refused name is reported exactly as the archive spells it, while written holds the
        // cleaned path on disk.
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
    // Only "sub" is looked for: it is the first folder that would be made on the far side of the
    // link.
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
    // The link lies inside the target and leads out of it. By its text "link/x" is below the
    // folder, so checking the name alone would let it pass.
    QVERIFY(QFile::link(dir.path() + "/elsewhere", folder + "/link"));
    // A name ending in a slash is a folder entry and holds no bytes.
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
    // Two entries' charges and 1000 bytes: "small" fits, "big" passes the bound while it is written.
    const ArchiveExtractor::Result result
            = ArchiveExtractor::extractInto(dir.path() + "/in.zip", folder, 2 * ArchiveExtractor::EntryCostBytes + 1000);
    QCOMPARE(result.written, QStringList{folder + "/small"});
    // "after" is a single byte, but once the bound is passed everything that follows is refused.
    QCOMPARE(result.refused, (QStringList{"big", "after"}));
    QVERIFY(result.exceeded);
    // The part of "big" already written has to be removed again.
    QVERIFY(!QFile::exists(folder + "/big"));
}

void TestArchiveExtractor::everyEntryIsCharged_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<int>("madeAtMost"); // files and folders below the target folder
    QStringList files;
    QStringList folders;
    QStringList nested;
    // 100 names per list, well above the 16 or 20 that the rows allow.
    for (int i = 0; i < 100; ++i) {
        files << QStringLiteral("1a2b/f%1").arg(i);
        folders << QStringLiteral("1a2b/d%1/").arg(i);
        nested << QStringLiteral("1a2b/n%1/m/f").arg(i);
    }
    // Room for 16 entries' charges.
    const qint64 budget = 16 * ArchiveExtractor::EntryCostBytes;
    QTest::newRow("empty files") << files << budget << ArchiveExtractor::MaxEntries << 16;
    QTest::newRow("folder entries") << folders << budget << ArchiveExtractor::MaxEntries << 16;
    // Each name needs two folders and a file. If only entries were charged, 16 of them could make
    // 48 of these plus "1a2b", so folders made on the way have to cost as well.
    QTest::newRow("folders made for files") << nested << budget << ArchiveExtractor::MaxEntries << 16;
    // The byte limit of 2^40 is out of reach here, so only the count of 20 can stop the unpacking.
    QTest::newRow("count") << files << (qint64(1) << 40) << 20 << 20;
    QString deep = QStringLiteral("1a2b");
    // With "1a2b" in front this gives MaxDepth + 1 folders, one too many.
    for (int level = 0; level < ArchiveExtractor::MaxDepth; ++level)
        deep += QStringLiteral("/l");
    // The entry that is too deep comes first and ends the unpacking. Neither its folders nor
    // "1a2b/after" may be made, hence the 0.
    QTest::newRow("depth") << QStringList{ deep + "/f", "1a2b/after" } << (qint64(1) << 40)
                           << ArchiveExtractor::MaxEntries << 0;
}

void TestArchiveExtractor::everyEntryIsCharged()
{
    // Names cost even when they hold no byte: an archive of empty files or folders stops at its
    // bound as one of bytes does.
    QFETCH(QStringList, names);
    QFETCH(qint64, maxBytes);
    QFETCH(int, maxEntries);
    QFETCH(int, madeAtMost);
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Data";
    QList<QPair<QString, QByteArray>> entries;
    for (const QString& name : qAsConst(names))
        entries.append({ name, QByteArray() });
    QVERIFY(writeZip(dir.path() + "/in.zip", entries));
    ArchiveExtractor::Limits limits;
    limits.bytes = maxBytes;
    limits.entries = maxEntries;
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(dir.path() + "/in.zip", folder, limits);
    QVERIFY(result.opened);
    QVERIFY(result.exceeded);
    QVERIFY(!result.refused.isEmpty());
    // Counts what is on disk, since written alone wouldn't show the folders made for the files.
    // Hidden names are included.
    int made = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++made;
    }
    QVERIFY2(made <= madeAtMost, qPrintable(QString::number(made)));
    QVERIFY(result.written.size() <= madeAtMost);
}

void TestArchiveExtractor::fileWhereAFolderMustGoIsUnwritable()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Data";
    // The order matters: "x" is written as a file first, and "x/y" then needs a folder of that
    // name.
    QVERIFY(writeZip(dir.path() + "/in.zip", { { "x", "file" }, { "x/y", "below a file" } }));
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(dir.path() + "/in.zip", folder);
    // This has a flag of its own, so a caller can tell it from a limit reached or a broken
    // archive.
    QVERIFY(result.unwritable);
    QVERIFY(!result.exceeded);
    QVERIFY(!result.damaged);
    QCOMPARE(result.refused, QStringList{ "x/y" });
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
    // What was read before the damage is kept. "b" and "c" are in neither list, so only the
    // damaged flag tells that entries are missing.
    QCOMPARE(result.written, QStringList{folder + "/a"});
    QVERIFY(result.refused.isEmpty());
}

void TestArchiveExtractor::notAnArchive()
{
    QTemporaryDir dir;
    QFile file(dir.path() + "/in.zip");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Begins with the signature of a zip entry but has no directory, so the first bytes alone must
    // not be enough.
    file.write("PK\x03\x04 not really");
    file.close();
    const ArchiveExtractor::Result result = ArchiveExtractor::extractInto(file.fileName(), dir.path() + "/Data");
    QVERIFY(!result.opened);
    // An archive that can't be opened leaves no trace: even the target folder is not made.
    QVERIFY(!QFile::exists(dir.path() + "/Data"));
}

QTEST_GUILESS_MAIN(TestArchiveExtractor)
#include "tst_archiveextractor.moc"
