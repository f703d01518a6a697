/*
 * Checks which names count as bare and whether removing an entry leaves the rest alone. Each _data
 * slot fills a table, and Qt Test runs the slot of the same name once per row. The removal test
 * builds its entry beside a folder holding one file, so a removal that followed a link would show
 * up as that file missing.
 */
#include "folderentries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Names from outside that may become an entry of a stored folder, and removing one entry.
class TestFolderEntries : public QObject
{
    Q_OBJECT

private slots:
    void bareNames_data();
    void bareNames();
    void removesOneEntry_data();
    void removesOneEntry();
};

void TestFolderEntries::bareNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bare");
    QTest::newRow("object folder") << "1a2b" << true;
    QTest::newRow("record file") << "1a2b.mes" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("drive") << "c:b" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    // Joined from parts because a plain literal "a\0b" would be read only up to its NUL, as "a",
    // which is bare.
    QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    QTest::newRow("delete") << QString(QStringLiteral("a") + QChar(0x7F)) << false;
}

void TestFolderEntries::bareNames()
{
    QFETCH(QString, name);
    QFETCH(bool, bare);
    QCOMPARE(FolderEntries::isBareName(name), bare);
}

void TestFolderEntries::removesOneEntry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << "file";
    QTest::newRow("folder with content") << "folder";
    QTest::newRow("link to a folder") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("nothing") << "nothing";
}

// The entry goes whatever it is; what a link points to stays.
void TestFolderEntries::removesOneEntry()
{
    QFETCH(QString, kind);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QFile kept(outside + QStringLiteral("/kept"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();

    const QString entry = root.filePath(QStringLiteral("entry"));
    // The kind "nothing" matches no branch, so the entry never exists and its removal must still
    // report success.
    if (kind == QLatin1String("file")) {
        QFile file(entry);
        // The file closes at the end of this block, before the removal.
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(entry + QStringLiteral("/inner")));
        QFile file(entry + QStringLiteral("/inner/data"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(outside, entry));
    } else if (kind == QLatin1String("dangling")) {
        // The target is never created, so the link dangles from the start.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("gone")), entry));
    }

    QVERIFY(FolderEntries::remove(entry));
    const QFileInfo after(entry);
    // For a dangling link exists() is false even while the link is there; only isSymLink() shows
    // that it is gone.
    QVERIFY(!after.exists() && !after.isSymLink());
    QVERIFY(QFile::exists(outside + QStringLiteral("/kept")));
}

QTEST_GUILESS_MAIN(TestFolderEntries)
#include "tst_folderentries.moc"
