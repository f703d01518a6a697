// ctest-timeout: 900
// The loading-time case: at a small size in-process, the layout of its log, the test file it
// leaves behind (none) and a run whose file cannot be opened failing instead of passing with times
// of 0; at its full size from the program's command line, with its exit status.
#include "helper.h"
#include "measurementcontroller.h"
#include "store.h"
#include "testcontroller.h"
#include "testenv.h"
#include "testloadingtimes.h"
#include "varnelprocess.h"

#include <QtTest>

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}

class TestLoadingTimesCase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void runs_data();
    void runs();
    void fromTheCommandLine_data();
    void fromTheCommandLine();

private:
    TestEnv m_env;
};

void TestLoadingTimesCase::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QVERIFY(QDir().mkpath(Helper::instance().getDataPath()));
}

void TestLoadingTimesCase::cleanupTestCase()
{
    Store::drop();
}

void TestLoadingTimesCase::runs_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("folderInPlace");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("1000 samples") << 1000 << false << int(TestCase::RESULT_PASS)
                                  << QStringList { "Read back samples to byteArray took: ", " lines read: 1000\r\n" };
    // A folder in the file's place cannot be opened for writing, not even by root.
    QTest::newRow("folder in place") << 1000 << true << int(TestCase::RESULT_FAIL)
                                     << QStringList { " could not open io test file " + TestLoadingTimes::testFilePath(m_env.helper())
                                                              + "\r\n",
                                                      "Fail: the test file could not be opened\r\n",
                                                      " write: 0,\t0,\t0\r\n read: 0,\t0,\t0\r\n=================\r\n" };
}

void TestLoadingTimesCase::runs()
{
    QFETCH(int, samples);
    QFETCH(bool, folderInPlace);
    QFETCH(int, result);
    QFETCH(QStringList, lines);
    const QString path = TestLoadingTimes::testFilePath(m_env.helper());
    if (folderInPlace)
        QVERIFY(QDir().mkpath(path));

    MeasurementController measurements;
    TestController tests(m_env.helper(), nullptr, &measurements, nullptr, nullptr, nullptr, nullptr, nullptr);
    QString logPath;
    tests.setCaseMaker(TestCase::TcLoadingTimes, [samples, &logPath](TestController* controller) {
        auto* testCase = new TestLoadingTimes(controller);
        testCase->setSampleCount(samples);
        connect(testCase, &TestCase::testEnded, testCase, [testCase, &logPath] { logPath = testCase->logFilePath(); });
        return testCase;
    });
    QSignalSpy signalled(&tests, &TestController::testCaseSignal);
    tests.scheduleNewTestCase(TestCase::TcLoadingTimes);
    tests.startTesting();
    // The case runs in one go: started and ended before startTesting returns.
    QCOMPARE(signalled.count(), 2);
    QCOMPARE(signalled.at(0).at(1).toInt(), int(TestCase::RESULT_RUNNING));
    QCOMPARE(signalled.at(1).at(1).toInt(), result);

    const QString log = readAll(logPath);
    for (const QString& line : lines)
        QVERIFY2(log.contains(line), qPrintable(line + "\n" + log));
    QVERIFY(log.contains("\r\n==============================\r\n====Test ended :===========\r\n"));
    if (folderInPlace) {
        QVERIFY(!log.contains("stream status: "));
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).removeRecursively());
        return;
    }
    QVERIFY2(!QFileInfo::exists(path), "the test file is left in the data folder");
    // The first status stands at the start of the line of the list write time; each status is Ok.
    QVERIFY(log.contains("\r\nstream status: 0Streaming samples from lists took: "));
    QCOMPARE(log.count("stream status: 0"), 3);
    QVERIFY(!log.contains("Fail: "));
    const QStringList order { "creating samples in a map took: ", "Streaming samples from a map took: ",
                              "Streaming samples in a map took: ", "Streaming samples in lists took: ",
                              "Writing samples from ByteArray took: ", " write: ", " read: " };
    int at = 0;
    for (const QString& text : order) {
        const int next = log.indexOf(text, at);
        QVERIFY2(next > at, qPrintable(text));
        at = next;
    }
}

void TestLoadingTimesCase::fromTheCommandLine_data()
{
    QTest::addColumn<bool>("folderInPlace");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("ten million samples") << false << 0;
    QTest::newRow("folder in place") << true << 1;
}

void TestLoadingTimesCase::fromTheCommandLine()
{
    QFETCH(bool, folderInPlace);
    QFETCH(int, exitCode);
    QTemporaryDir home;
    writeQuietSettings(home.path());
    const QString root = home.path() + "/Storage/";
    {
        QSettings settings(varnelIniPath(home.path()), QSettings::IniFormat);
        settings.setValue("sessions", QUrl::fromLocalFile(root).toString());
        settings.setValue("selectedSession", 0);
    }
    // A storage root other than the default one is used only when it exists.
    QVERIFY(QDir().mkpath(root));
    const QString testFile = root + "Data/testIOPerformance.dat";
    if (folderInPlace)
        QVERIFY(QDir().mkpath(testFile));
    const VarnelRun run = runVarnel(home.path(), { "--testlist", "7", "--exit-after-test" }, 600000);
    qInfo("--testlist 7: %lld ms from start to exit", run.elapsedMs);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(run.out.contains("Threads shut down ok."));

    // The case opens a log when it is made and another when it begins: the last one has the run.
    const QStringList logs
        = QDir(root + "TestLog").entryList({ "TestLoadingTimes_*" }, QDir::Files, QDir::Name);
    QVERIFY(!logs.isEmpty());
    const QString log = readAll(root + "TestLog/" + logs.last());
    qInfo("%s", qPrintable(log.mid(log.indexOf("creating samples")).replace("\r\n", "\n")));
    if (folderInPlace) {
        QVERIFY(log.contains(" could not open io test file "));
        QVERIFY(log.contains("Overall result: Failed  result code: -1\r\n"));
        QVERIFY(QFileInfo(testFile).isDir());
        return;
    }
    QVERIFY(log.contains(" lines read: 10000000\r\n"));
    QCOMPARE(log.count("stream status: 0"), 3);
    QVERIFY(log.contains("Overall result: Succeeded  result code: 1\r\n"));
    QVERIFY(!QFileInfo::exists(testFile));
}

int main(int argc, char** argv)
{
    // A run of the program at the full size takes minutes on a loaded machine.
    qputenv("QTEST_FUNCTION_TIMEOUT", "870000");
    QCoreApplication app(argc, argv);
    TestLoadingTimesCase test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_loadingtimes.moc"
