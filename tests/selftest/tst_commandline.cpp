// ctest-timeout: 600
// The built-in tests run from the command line: "varnel --testlist <numbers> --exit-after-test"
// in a temporary home, ending through the program's normal shutdown with the run's status.
#include "varnelprocess.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// Starts the program as a separate process with a fresh home folder for each run, then judges it
// by its exit code, its captured output and the logs left in TestLog. The data functions supply a
// list of case numbers with the text expected for it, and the test of the same name runs once per
// row. Settings are written before the program starts, because it gets its home folder only
// through that path. The runs with an unknown number or an unmet precondition must exit with 1,
// while the help must exit with 0.
class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusedAndFailedRunsExitOne_data();
    void refusedAndFailedRunsExitOne();
    void manyRefusedNumbers();
    void resultsOnStandardOutput_data();
    void resultsOnStandardOutput();
    void helpListsTheCases();
    void emptyListSaysNothingIsScheduled();
};

// The logs column gives name prefixes and also fixes the number of log files, so an empty list
// means that the run may leave none.
void TestCommandLine::refusedAndFailedRunsExitOne_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("logs");
    // No sensor is online: case 1 cannot run.
    QTest::newRow("1") << "1" << QStringList() << QStringList { "TestMultipleRecords" };
    // No measurement is stored: the repeated processing has nothing to run.
    QTest::newRow("9") << "9" << QStringList() << QStringList { "TestProcess" };
    QTest::newRow("8") << "8" << QStringList { "No such TestCaseID: 8." } << QStringList();
    // Text that is not a number is reported as case 0, so "abc" gives "No such TestCaseID: 0."
    QTest::newRow("8,abc") << "8,abc" << QStringList { "No such TestCaseID: 8.", "No such TestCaseID: 0." }
                           << QStringList();
    // The known number still runs; the refused ones fail the run.
    QTest::newRow("5,8,x") << "5,8,x" << QStringList { "No such TestCaseID: 8.", "No such TestCaseID: 0." }
                           << QStringList { "TestSetupRecordUpload" };
    // A lone comma holds only empty entries, and these are reported as 0 too.
    QTest::newRow(",") << "," << QStringList { "No such TestCaseID: 0." } << QStringList();
    QTest::newRow("99") << "99" << QStringList { "No such TestCaseID: 99." } << QStringList();
    // A negative number is reported as 0, not as -1.
    QTest::newRow("-1") << "-1" << QStringList { "No such TestCaseID: 0." } << QStringList();
}

void TestCommandLine::refusedAndFailedRunsExitOne()
{
    QFETCH(QString, list);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, logs);
    // The folder goes away at the end of the row, so log files of one row cannot disturb the count
    // in the next.
    QTemporaryDir home;
    writeQuietSettings(home.path());
    const VarnelRun run = runVarnel(home.path(), { "--testlist", list, "--exit-after-test" }, 120000);
    qInfo("--testlist %s: %lld ms from start to exit", qPrintable(list), run.elapsedMs);
    QCOMPARE(run.exitCode, 1);
    // The line end belongs to the match, so a message with more text after the number's full stop
    // does not pass.
    for (const QString& line : shown)
        QVERIFY2(run.out.contains((line + "\r\n").toUtf8()), qPrintable(line));
    // The overall result is -1 even where the single case ended with -3: an indeterminate case
    // also fails the run.
    QVERIFY2(run.out.contains("Overall Test Result -1"), run.out.right(3000));
    QVERIFY(run.out.contains("Threads shut down ok."));

    // Files come sorted by name and are compared by position, so a row that expects several logs
    // must list them in name order. The size check has to stand before the loop, which indexes
    // both lists.
    const QStringList written = QDir(varnelStorageRoot(home.path()) + "TestLog").entryList(QDir::Files, QDir::Name);
    QCOMPARE(written.size(), logs.size());
    for (int i = 0; i < logs.size(); ++i) {
        QVERIFY2(written.at(i).startsWith(logs.at(i) + "_"), qPrintable(written.at(i)));
        QFile log(varnelStorageRoot(home.path()) + "TestLog/" + written.at(i));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Overall result: Indeterminate result code: -3\r\n"));
    }
}

void TestCommandLine::manyRefusedNumbers()
{
    QTemporaryDir home;
    writeQuietSettings(home.path());
    QStringList numbers;
    // The numbers run from 12 to 12 + 9999 = 10011, all above 11, the highest case in the help.
    for (int i = 0; i < 10000; ++i)
        numbers << QString::number(12 + i);
    const VarnelRun run = runVarnel(home.path(), { "--testlist", numbers.join(','), "--exit-after-test" }, 120000);
    QCOMPARE(run.exitCode, 1);
    // An exact count shows that no refusal is lost or repeated in a long list.
    QCOMPARE(run.out.count("No such TestCaseID: "), 10000);
    QVERIFY(run.out.contains("No such TestCaseID: 10011.\r\n"));
    QVERIFY(run.out.contains("Threads shut down ok."));
    QVERIFY(QDir(varnelStorageRoot(home.path()) + "TestLog").entryList(QDir::Files).isEmpty());
}

void TestCommandLine::resultsOnStandardOutput_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("lines");
    const QString overall = "Overall test result: Failed (0 passed, %1 did not pass)\n";
    QTest::newRow("no sensor") << "1" << QStringList {
        "Test case 1 TestMultipleRecords: Indeterminate (result code -3), precondition not met: needs exactly "
        "one connected device\n",
        overall.arg(1) };
    QTest::newRow("no measurement") << "9" << QStringList {
        "Test case 9 TestProcess: Indeterminate (result code -3), precondition not met: needs at least one stored "
        "measurement\n",
        overall.arg(1) };
    QTest::newRow("no kit") << "11" << QStringList {
        "Test case 11 TestBigDataProcessing: Indeterminate (result code -3), precondition not met: needs at least "
        "one SOLKA kit with its hip sensor assigned\n",
        overall.arg(1) };
    // The refused 8 and the unmet 4 both count as not passed, which gives 2 in the last line.
    QTest::newRow("unknown and unmet") << "8,4" << QStringList {
        "Test case 8: no such case, failed\n",
        "Test case 4 TestGetCurrentValues: Indeterminate (result code -3), precondition not met: needs at least "
        "one connected device\n",
        overall.arg(2) };
}

// The results reach standard output also when the log is not written there.
void TestCommandLine::resultsOnStandardOutput()
{
    QFETCH(QString, list);
    QFETCH(QStringList, lines);
    QTemporaryDir home;
    writeQuietSettings(home.path());
    // The temporary QSettings is destroyed at the end of this statement, which writes the value to
    // the file before the program reads it.
    QSettings(varnelIniPath(home.path()), QSettings::IniFormat).setValue("Logging/WriteLogToStdOut", false);
    const VarnelRun run = runVarnel(home.path(), { "--testlist", list, "--exit-after-test" }, 120000);
    QCOMPARE(run.exitCode, 1);
    int from = 0;
    for (const QString& line : lines) {
        // Searching from the end of the previous match makes the order of the lines part of the
        // check.
        const int at = run.out.indexOf(line.toLocal8Bit(), from);
        QVERIFY2(at >= 0, qPrintable(line + "\nnot in, in order:\n" + QString::fromLocal8Bit(run.out.right(3000))));
        // The size is in characters and the position in bytes; they agree because the expected
        // lines are plain ASCII.
        from = at + line.size();
    }
    // The case's own log holds the reason too.
    const QStringList written = QDir(varnelStorageRoot(home.path()) + "TestLog").entryList(QDir::Files);
    QVERIFY(!written.isEmpty());
}

void TestCommandLine::helpListsTheCases()
{
    QTemporaryDir home;
    writeQuietSettings(home.path());
    const VarnelRun run = runVarnel(home.path(), { "--help" }, 60000, true);
    QCOMPARE(run.exitCode, 0);
    const QString help = QString::fromLocal8Bit(run.out);
    // The padding between the columns is part of each expected text, so a changed column width
    // fails here.
    const QStringList expected {
        "1  TestMultipleRecords     needs exactly one connected sensor",
        "2  TestUploadFlashPages    needs at least one connected sensor",
        "3  TestManySmallMessages   needs at least one connected sensor",
        "4  TestGetCurrentValues    needs at least one connected sensor",
        "5  TestSetupRecordUpload   needs at least one connected sensor",
        "6  TestinvalidAddressRange needs at least one connected sensor",
        "7  TestLoadingTimes        needs no sensor",
        "9  TestProcess             needs at least one stored measurement",
        "10  TestSOLKA               needs at least one connected sensor, SOLKA edition only",
        "11  TestBigDataProcessing   needs a SOLKA kit with its hip sensor assigned",
    };
    for (const QString& line : expected)
        QVERIFY2(help.contains(line), qPrintable(line + "\nnot in:\n" + help));
    // Number 8 has no case, so the list must go from 7 to 9.
    QVERIFY(!help.contains(" 8  "));
    QVERIFY(help.contains("--testlist"));
}

void TestCommandLine::emptyListSaysNothingIsScheduled()
{
    // Told to end after its tests, but none named: it says so and runs on.
    QTemporaryDir home;
    writeQuietSettings(home.path());
    // The same text serves as the mark to wait for and as the line checked afterwards.
    const QByteArray said = "No test case scheduled (--testlist names none): the program keeps running.\n";
    const VarnelRun run = runVarnelUntil(home.path(), { "--testlist", "", "--exit-after-test" }, said, 120000);
    QVERIFY2(run.out.contains(said), run.out.right(3000).constData());
    // Still running when it was told: stopped by the test.
    QCOMPARE(run.exitCode, -1);
}

// The test needs no GUI application of its own, since the program runs in another process.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
