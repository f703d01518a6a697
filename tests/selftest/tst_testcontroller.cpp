// The test frame with small cases of the test's own: the queue, the per-case log with its header
// and report, counting and summaries, the settings files and the answer statistics against the
// simulated sensor on a pseudo-terminal.
#include "helper.h"
#include "messages/querycommands.h"
#include "ptysensorrig.h"
#include "testcase.h"
#include "testcontroller.h"
#include "testenv.h"

#include <QtTest>

namespace {

// Messages of the default category and of "vn.Testing", as the frame logs them.
QStringList g_messages;
// Null until initTestCase() installs collectMessages(), which stores the handler that was active
// before. cleanupTestCase() puts that one back, so nothing logs into g_messages after the last
// test.
QtMessageHandler g_previousHandler = nullptr;

// Keeps the bare text, without type or category, so tests look messages up by content. Debug
// messages end here. The other types also go on to the previous handler, QtTest's own, which is
// where a warning announced with QTest::ignoreMessage() gets matched.
void collectMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_messages << text;
    if (type != QtDebugMsg && g_previousHandler)
        g_previousHandler(type, context, text);
}

// A case whose preconditions fail with a reason of its own.
class UnmetCase : public TestCase
{
    Q_OBJECT
public:
    explicit UnmetCase(TestController* controller) : TestCase(controller, controller) {}
    // Writes the whole preconditions block itself and returns false, so the log that
    // unmetPreconditionsLogAndCount() expects holds no part lines. The reason begins with a blank,
    // which is why two blanks follow "not met:" in that log.
    bool checkPreconditions() override
    {
        logPreconditionsStart();
        logPreconditionFailed(QStringLiteral(" needs a sensor that is not there"));
        logPreconditionsEnd();
        return false;
    }
    // The controller puts this number behind the class name in its lists, as in "UnmetCase_1; ".
    int typeId() const override { return 1; }
};

// A case run by the test: it ends when told, passed or failed, as often as told.
class ScriptedCase : public TestCase
{
    Q_OBJECT
public:
    // The type is whatever typeId() should answer, so one class can serve under different case
    // numbers, as batchesAccumulate() does with 5 and 3.
    ScriptedCase(TestController* controller, int type) : TestCase(controller, controller), m_type(type)
    {
        // The single description belongs to part 1. A part without a description is named by its
        // number, which partsBeyondTheDescriptions() checks with part 5.
        addPartDescription(QStringLiteral("Part 1: Wait for the test"));
    }
    // Starts the case and returns while it is still running. Nothing in here ends it: the test
    // does that through pass() or PartFailed(), or the time limit does. The part is set before
    // logPartStarted(), which takes no argument and names the current part.
    void run() override
    {
        TestCase::run();
        setResult(RESULT_RUNNING);
        setCurrentPart(1);
        testStart();
        logPartStarted();
    }
    int typeId() const override { return m_type; }
    // testEnd() takes no result, so the verdict has to be set before it. On a case that has
    // already ended neither call changes anything: aCaseEndsOnce() expects the earlier failure to
    // stand and a "late end" message.
    void pass()
    {
        setResult(RESULT_PASS);
        testEnd();
    }
    void moveToPart(quint16 part) { setCurrentPart(part); }
    // Wraps one line into the list that writeLine() takes. Lines written after the verdict must
    // not reach the log, see nothingLoggedAfterTheVerdict().
    void write(const QString& line) { writeLine({ line }); }
    // The source type is taken from the signal's member pointer and is not deduced from the first
    // argument. With &FailingSource::failed the source must therefore convert to a const
    // FailingSource pointer, or the call does not compile.
    template <typename Signal>
    void failWhen(const typename QtPrivate::FunctionPointer<Signal>::Object* source, Signal signal,
                  Qt::ConnectionType type)
    {
        failOn(source, signal, type);
    }

private:
    int m_type;
};

// Reports a failure by its signal, as the messages and controllers a case watches do.
class FailingSource : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void failed(qulonglong serial);
};

// A file that cannot be opened reads as an empty string, so a missing log fails the content checks
// that follow. It is opened without QIODevice::Text, which keeps the "\r\n" line ends the tests
// compare.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}

// Every test makes a controller of its own and passes null for what it does not need;
// answerStatistics() alone passes a scheduler and a sensor setup. Shared between tests are m_env
// with its folders and g_messages. init() clears the messages and the log folder, so other files a
// test leaves behind stay for the next one.
class TestTestController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void scheduleNewTestCase_data();
    void scheduleNewTestCase();
    void unmetPreconditionsLogAndCount();
    void partsBeyondTheDescriptions();
    void failureBySignalNamesItsSource_data();
    void failureBySignalNamesItsSource();
    void sameSecondSameLog();
    void aCaseEndsOnce();
    void batchesAccumulate();
    void startTestingWhileRunning();
    void settingsFiles_data();
    void settingsFiles();
    void exitAfterTest_data();
    void exitAfterTest();
    void answerStatistics();
    void nothingLoggedAfterTheVerdict_data();
    void nothingLoggedAfterTheVerdict();
    void boundedWithProgress();
    void consoleTellsProgressAndCounts();
    void unwritableFoldersNamedOnTheConsole_data();
    void unwritableFoldersNamedOnTheConsole();

private:
    QStringList testLogs() const;
    TestEnv m_env;
};

void TestTestController::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Later rules override earlier ones, so the rule that silences vn.* comes first and the
    // exception for vn.Testing after it. Without debug output of these two categories the summary
    // and "late failure" texts could be missing from g_messages.
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.debug=false\nvn.Testing.debug=true\ndefault.debug=true"));
    g_previousHandler = qInstallMessageHandler(collectMessages);
}

// Runs before each test function and, with a data table, before each row. Counts such as a single
// log in the folder or a single "late failure" message would otherwise include what earlier rows
// left.
void TestTestController::init()
{
    g_messages.clear();
    QDir(Helper::instance().getTestLogPath()).removeRecursively();
}

void TestTestController::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

// Sorted by name. A folder that does not exist gives an empty list, so a test that wrote no log
// sees size 0.
QStringList TestTestController::testLogs() const
{
    return QDir(Helper::instance().getTestLogPath()).entryList(QDir::Files, QDir::Name);
}

// The rows sit on the edges of the accepted numbers: 0 is refused and 1 taken, 11 taken and 12
// refused, with 8 as a gap between 7 and 9. The largest 64-bit value shows that a number is not
// cut to a smaller type on its way in.
void TestTestController::scheduleNewTestCase_data()
{
    QTest::addColumn<qulonglong>("id");
    QTest::addColumn<bool>("queued");
    QTest::newRow("0") << qulonglong(0) << false;
    QTest::newRow("1") << qulonglong(1) << true;
    QTest::newRow("7") << qulonglong(7) << true;
    QTest::newRow("8") << qulonglong(8) << false;
    QTest::newRow("9") << qulonglong(9) << true;
    QTest::newRow("11") << qulonglong(11) << true;
    QTest::newRow("12") << qulonglong(12) << false;
    QTest::newRow("max") << std::numeric_limits<qulonglong>::max() << false;
}

// Schedules the same number twice, because repeats are not merged: an accepted number must leave
// two queued cases, a refused one none. No maker is set, so the controller's own table decides.
void TestTestController::scheduleNewTestCase()
{
    QFETCH(qulonglong, id);
    QFETCH(bool, queued);
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const QByteArray refusal = "No such TestCaseID: " + QByteArray::number(id) + ".";
    for (int i = 0; i < 2; ++i) {
        // One announcement covers one message, so it is repeated for each call and has to come
        // before it. An announced message that never arrives fails the test, which makes this the
        // check for the refusal text as well.
        if (!queued)
            QTest::ignoreMessage(QtWarningMsg, refusal.constData());
        controller.scheduleNewTestCase(id);
    }
    QCOMPARE(controller.queuedTestCaseCount(), queued ? 2 : 0);
    // A refusal fails the run; queued cases decide nothing before they end.
    QCOMPARE(controller.overallResult(), queued ? int(TestCase::RESULT_INDETERMINATE) : int(TestCase::RESULT_FAIL));
}

// Follows one case whose preconditions fail through the signal, the lists, the log file and the
// summary. The case itself ends indeterminate, yet the batch counts it as failed.
void TestTestController::unmetPreconditionsLogAndCount()
{
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    controller.setCaseMaker(1, [](TestController* c) { return new UnmetCase(c); });
    QSignalSpy results(&controller, &TestController::testCaseSignal);
    controller.scheduleNewTestCase(1);
    controller.startTesting();
    // One signal, carrying the end. A case that gets to run sends two, the first with
    // RESULT_RUNNING, as aCaseEndsOnce() shows.
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toInt(), 1);
    QCOMPARE(results.at(0).at(1).toInt(), int(TestCase::RESULT_INDETERMINATE));
    QCOMPARE(controller.overallResult(), int(TestCase::RESULT_FAIL));
    QCOMPARE(controller.failedTests(), QStringList { "UnmetCase_1; " });
    QVERIFY(controller.succeededTests().isEmpty());
    QCOMPARE(controller.queuedTestCaseCount(), 0);
    QVERIFY(!controller.currentTest());

    const QStringList logs = testLogs();
    QCOMPARE(logs.size(), 1);
    // The name is the class and the start time down to the second, so it can only be matched by
    // its shape.
    QVERIFY2(QRegularExpression("^UnmetCase_\\d{4}_\\d{2}_\\d{2}_\\d{6}\\.log$").match(logs.first()).hasMatch(),
             qPrintable(logs.first()));
    const QString text = readAll(Helper::instance().getTestLogPath() + logs.first());
    QVERIFY(text.endsWith("\r\n"));
    const QStringList lines = text.split("\r\n");
    // 13 header lines, then 4 for the preconditions block with its leading empty line, then 5 for
    // the report. The last of these is the empty string that split() leaves behind the final
    // "\r\n".
    QCOMPARE(lines.size(), 13 + 4 + 5);
    const QString rule(20, '=');
    QCOMPARE(lines.at(0), rule);
    QCOMPARE(lines.at(1), QString("Test case:\t\tUnmetCase 1 inititialized."));
    QCOMPARE(lines.at(2), QString());
    QCOMPARE(lines.at(3), QString("====Environment==========="));
    // The time changes with every run, so the label alone is compared.
    QVERIFY(lines.at(4).startsWith("Date / Time:\t\t"));
    QCOMPARE(lines.at(5), "Host name:\t\t" + QSysInfo::machineHostName());
    QCOMPARE(lines.at(6), "Host type:\t\t" + QSysInfo::productType());
    QCOMPARE(lines.at(7), "Host version:\t\t" + QSysInfo::productVersion());
    QCOMPARE(lines.at(9), QString("====Software version:==========="));
    // Forty hexadecimal digits are a full Git hash; an abbreviated or empty revision fails here.
    QVERIFY(QRegularExpression("^Git revision: \t\t[0-9a-f]{40}$").match(lines.at(10)).hasMatch());
    // Four digits and five dotted pairs, for instance 2024.01.31.12.30.00.
    QVERIFY(QRegularExpression("^Build date: \t\t\\d{4}(\\.\\d{2}){5}$").match(lines.at(11)).hasMatch());
    QCOMPARE(lines.at(12), rule);
    const QStringList rest = lines.mid(13);
    QCOMPARE(rest, (QStringList { "", "=====Check preconditions=======",
                                  "Fail: Precondition(s) not met:  needs a sensor that is not there",
                                  "=====end preconditions=======", "", "====Test ended :===========",
                                  "Overall result: Indeterminate result code: -3", "Test duration: 0 ms ", "" }));
    // The summary of the batch.
    QVERIFY(g_messages.contains("All scheduled tests completed."));
    QVERIFY(g_messages.contains("Tests Failed: UnmetCase_1; "));
    // The case reported -3 in its own log, but the batch result is -1, the code of a failure.
    QVERIFY(g_messages.contains("Overall Test Result -1"));
}

// Works on a case that no controller runs, so the test writes the header itself and calls the
// logging methods one by one. testStart() is not called either, and the expected lines give every
// time as 0 ms.
void TestTestController::partsBeyondTheDescriptions()
{
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto* testCase = new ScriptedCase(&controller, 2);
    testCase->writeHeader();
    testCase->moveToPart(1);
    testCase->logPartSucceeded();
    testCase->moveToPart(5);
    testCase->logPartStarted();
    testCase->logPartFailed();
    const QString text = readAll(testCase->logFilePath());
    QVERIFY2(text.contains("Success! Part 1: Wait for the test suceeded at 0 ms \r\n"), qPrintable(text));
    QVERIFY(text.contains("\r\n===== Part 5 started at 0 ms \r\n"));
    // Called directly, not by a signal: no sender line.
    QVERIFY(text.endsWith("Fail! Part 5 failed at 0 ms \r\n"));
    // The message about the closed stream comes when the case is destroyed, so the delete has to
    // precede the check.
    delete testCase;
    QVERIFY(g_messages.filter(QRegularExpression("^ Testcase .* closed logTextStream $")).size() == 1);
}

// Connecting twice with Qt::AutoConnection makes two connections, and one emission then calls the
// slot twice. With Qt::UniqueConnection the second attempt is refused and the slot runs once.
void TestTestController::failureBySignalNamesItsSource_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("every connection") << int(Qt::AutoConnection);
    QTest::newRow("one connection however often asked") << int(Qt::UniqueConnection);
}

// Lets a signal end the case and checks that the log names the sender's class. The same connection
// is asked for twice, so the first row also covers a second failure that arrives after the case
// has ended.
void TestTestController::failureBySignalNamesItsSource()
{
    QFETCH(int, type);
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto* testCase = new ScriptedCase(&controller, 2);
    testCase->writeHeader();
    testCase->moveToPart(1);
    FailingSource source;
    testCase->failWhen(&source, &FailingSource::failed, Qt::ConnectionType(type));
    testCase->failWhen(&source, &FailingSource::failed, Qt::ConnectionType(type));
    // Source and case live in the same thread, so the slots run inside the emit and the result can
    // be read on the next line.
    emit source.failed(0x5E1);
    QCOMPARE(testCase->getResult(), int(TestCase::RESULT_FAIL));
    const QString text = readAll(testCase->logFilePath());
    QVERIFY2(text.contains("Fail!Part 1: Wait for the test failed at "), qPrintable(text));
    QVERIFY2(text.contains("\r\nSender of failure:  FailingSource\r\n"), qPrintable(text));
    QCOMPARE(text.count("Sender of failure"), 1);
    // The second connection of every-connection watching reports the ended case to the debug log only.
    QCOMPARE(g_messages.filter(": late failure").size(), type == Qt::UniqueConnection ? 0 : 1);
    delete testCase;
}

// Log names resolve to one second, so two cases of one class can share a path. The later case must
// then start the file afresh and not append to the earlier one's lines.
void TestTestController::sameSecondSameLog()
{
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Two cases of one class opened within the same second; a second boundary in between makes two
    // names, so try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Clears what an attempt split by a second boundary left, or the count of one log below
        // would fail on the retry.
        QDir(Helper::instance().getTestLogPath()).removeRecursively();
        ScriptedCase first(&controller, 2);
        ScriptedCase second(&controller, 2);
        first.writeHeader();
        first.writeLine({ "first case" });
        second.writeHeader();
        second.writeLine({ "second case" });
        if (first.logFilePath() != second.logFilePath())
            continue;
        QCOMPARE(testLogs().size(), 1);
        const QString text = readAll(second.logFilePath());
        QVERIFY(text.contains("second case"));
        QVERIFY(!text.contains("first case"));
        QVERIFY(text.startsWith(QString(20, '=') + "\r\nTest case:\t\tScriptedCase 2 inititialized."));
        return;
    }
    // Reached when all five attempts gave two different names.
    QFAIL("no two cases opened their logs within one second");
}

// Sends three ends to one case: a failure, a failure with a serial and a pass. The first decides;
// the other two must leave the result, the lists, the signal count and the log as they are and
// show up as "late" messages.
void TestTestController::aCaseEndsOnce()
{
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ScriptedCase* running = nullptr;
    // The assignment is also the return value, so the test keeps a pointer to the case that the
    // controller gets.
    controller.setCaseMaker(2, [&running](TestController* c) { return running = new ScriptedCase(c, 2); });
    QSignalSpy results(&controller, &TestController::testCaseSignal);
    controller.scheduleNewTestCase(2);
    controller.startTesting();
    QVERIFY(running);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(1).toInt(), int(TestCase::RESULT_RUNNING));

    const QString log = running->logFilePath();
    running->PartFailed();
    running->PartFailed(0x1234);
    running->pass();
    // The case can still be used after its end, because an ended case is removed from the event
    // loop and this test does not enter it. pass() has just tried to set RESULT_PASS and must not
    // have replaced the failure.
    QCOMPARE(running->getResult(), int(TestCase::RESULT_FAIL));
    // RESULT_RUNNING from the start and RESULT_FAIL from the first end; the later two ends add no
    // signal.
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.at(1).at(1).toInt(), int(TestCase::RESULT_FAIL));
    QCOMPARE(controller.failedTests(), QStringList { "ScriptedCase_2; " });
    QVERIFY(controller.succeededTests().isEmpty());
    const QString text = readAll(log);
    QCOMPARE(text.count("====Test ended :==========="), 1);
    QCOMPARE(g_messages.filter("ScriptedCase: late failure after the end of the case ignored").size(), 1);
    QCOMPARE(g_messages.filter("ScriptedCase: late end after the end of the case ignored").size(), 1);
    QCOMPARE(text.count("Fail!"), 1);
    QVERIFY(text.contains("Overall result: Failed  result code: -1\r\n"));
}

// Runs two batches on one controller. The lists of passed and failed cases carry over, so the
// second summary names the first batch's case again.
void TestTestController::batchesAccumulate()
{
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ScriptedCase* running = nullptr;
    const auto maker = [&running](int type) {
        // The type is captured by value, since it is a parameter of the outer lambda and gone when
        // the maker is called. The pointer is captured by reference so that each new case replaces
        // the last one in it.
        return [&running, type](TestController* c) { return running = new ScriptedCase(c, type); };
    };
    controller.setCaseMaker(5, maker(5));
    controller.setCaseMaker(3, maker(3));
    controller.scheduleNewTestCase(5);
    controller.startTesting();
    QVERIFY(running);
    running->pass();
    QVERIFY(g_messages.contains("Tests Suceeded: ScriptedCase_5; "));
    QVERIFY(g_messages.contains("Tests Failed: "));
    // With one pass and no failure the summary gives -3, the code the logs call indeterminate. The
    // failure in the second batch turns it into -1.
    QVERIFY(g_messages.contains("Overall Test Result -3"));

    // Without this the checks below could be met by the first batch's summary.
    g_messages.clear();
    controller.scheduleNewTestCase(3);
    controller.startTesting();
    running->PartFailed();
    QVERIFY(g_messages.contains("Tests Suceeded: ScriptedCase_5; "));
    QVERIFY(g_messages.contains("Tests Failed: ScriptedCase_3; "));
    QVERIFY(g_messages.contains("Overall Test Result -1"));
}

// A second startTesting() must neither restart the running case nor start the next one beside it.
// The queue then has to move on by itself when the first case ends.
void TestTestController::startTestingWhileRunning()
{
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A QPointer turns null when its object is destroyed, which is how the test sees that the
    // ended case is deleted.
    QList<QPointer<ScriptedCase>> made;
    controller.setCaseMaker(4, [&made](TestController* c) {
        auto* testCase = new ScriptedCase(c, 4);
        made << testCase;
        return testCase;
    });
    controller.scheduleNewTestCase(4);
    controller.scheduleNewTestCase(4);
    // Both cases exist already: the maker is called when a case is scheduled, not when it starts.
    QCOMPARE(made.size(), 2);
    controller.startTesting();
    QCOMPARE(controller.currentTest(), made.at(0).data());
    controller.startTesting();
    QCOMPARE(controller.currentTest(), made.at(0).data());
    QCOMPARE(made.at(1)->getResult(), int(TestCase::RESULT_INDETERMINATE));
    // The running case still counts as queued. The number falls to 1 once it has ended and to 0
    // after the second.
    QCOMPARE(controller.queuedTestCaseCount(), 2);

    made.at(0)->pass();
    // The next case starts from the event loop; the ended one goes.
    QTRY_COMPARE_WITH_TIMEOUT(controller.currentTest(), made.at(1).data(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(made.at(0).isNull(), 10000);
    QCOMPARE(made.at(1)->getResult(), int(TestCase::RESULT_RUNNING));
    QCOMPARE(controller.queuedTestCaseCount(), 1);
    made.at(1)->pass();
    QCOMPARE(controller.succeededTests(), (QStringList { "ScriptedCase_4; ", "ScriptedCase_4; " }));
    QCOMPARE(controller.queuedTestCaseCount(), 0);
}

// A file that holds no JSON object, whether an array or broken text, counts as found but gives
// empty settings. Only a missing file counts as not found.
void TestTestController::settingsFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QJsonObject>("expected");
    QTest::newRow("missing") << QByteArray() << false << QJsonObject();
    QTest::newRow("array") << QByteArray("[1]") << true << QJsonObject();
    QTest::newRow("broken") << QByteArray("{") << true << QJsonObject();
    QTest::newRow("object") << QByteArray("{\"RecordTime\":10,\"Name\":\"x\"}") << true
                            << QJsonObject { { "RecordTime", 10 }, { "Name", "x" } };
}

// The file is looked up by the class name, ScriptedCase.json; the case number plays no part in it.
void TestTestController::settingsFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, found);
    QFETCH(QJsonObject, expected);
    const QString folder = Helper::instance().getTestSettingsPath();
    QDir(folder).removeRecursively();
    if (found) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath("ScriptedCase.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file object goes out of scope with this block, which writes the content out before
        // the case loads it.
        file.write(content);
    }
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ScriptedCase testCase(&controller, 5);
    // Both outputs start with wrong values, a leftover key here and the opposite flag below. The
    // comparisons hold only if loadTestSettings() sets the flag and, for a file that is found,
    // replaces the settings instead of adding to them.
    QJsonObject settings { { "left", "over" } };
    bool wasFound = !found;
    testCase.loadTestSettings(settings, &wasFound);
    QCOMPARE(wasFound, found);
    if (found)
        QCOMPARE(settings, expected);
    else
        QVERIFY(g_messages.contains("No settings File for test found: " + QDir(folder).filePath("ScriptedCase.json")));
}

void TestTestController::exitAfterTest_data()
{
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("status");
    QTest::newRow("passed") << true << 0;
    QTest::newRow("failed") << false << 1;
}

// With exit after test on, the end of the batch must leave the event loop with 0 for a pass and 1
// for a failure.
void TestTestController::exitAfterTest()
{
    QFETCH(bool, pass);
    QFETCH(int, status);
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    controller.setExitAfterTest(true);
    ScriptedCase* running = nullptr;
    controller.setCaseMaker(9, [&running](TestController* c) { return running = new ScriptedCase(c, 9); });
    controller.scheduleNewTestCase(9);
    controller.startTesting();
    // The verdict waits for a zero timer so that it falls inside exec(); an exit requested before
    // the loop runs would be lost. The second timer is a guard whose -1 matches neither row. Both
    // have the controller as context, so a guard still pending when the test returns is dropped
    // with it and cannot end a later loop.
    QTimer::singleShot(0, &controller, [&] {
        if (pass)
            running->pass();
        else
            running->PartFailed();
    });
    // The application's own loop, as main runs it: an exit ends it with the status.
    QTimer::singleShot(30000, &controller, [] { QCoreApplication::exit(-1); });
    QCOMPARE(QCoreApplication::exec(), status);
}

// Sends real messages to the simulated sensor and compares the controller's averages with sums the
// test keeps for itself.
void TestTestController::answerStatistics()
{
    SimulatedSensor sensor;
    PtySensorRig rig(&sensor);
    TestController controller(m_env.helper(), &rig.scheduler, nullptr, &rig.setup, nullptr, nullptr, nullptr, nullptr);
    // Before the first message there is nothing to divide by, and the averages must read 0.
    QCOMPARE(controller.getAverageDuration(), 0);
    QCOMPARE(controller.getAverageTransferRate(), 0);
    QVERIFY2(rig.plugIn(), qPrintable(rig.server.errorString()));
    const quint64 serial = sensor.values().serial;
    // The sensor has to be recognised, with a known firmware, before messages can be addressed to
    // its serial.
    QTRY_VERIFY_WITH_TIMEOUT(!onlineFirmware(rig.devices, serial).isEmpty(), 30000);

    // Each message's own figures, summed as the controller should sum them.
    constexpr int kMessages = 20;
    qint64 durations = 0;
    // The sums stay exact and are cut to int once, after the division, as the controller must do
    // too. Twenty durations adding up to 50 ms give 2; rounding single values first could give
    // something else.
    double rates = 0;
    for (int i = 0; i < kMessages; ++i) {
        auto* message = new GetFirmware(serial);
        // Connected before the message is handed over, so its completion cannot be missed. The
        // figures are read inside the signal, while the message is still there.
        connect(message, &Message::messageDone, this, [&durations, &rates, message] {
            durations += message->getDuration();
            rates += message->getTransferRate();
        });
        QVERIFY(controller.scheduleMessage(message));
    }
    QTRY_COMPARE_WITH_TIMEOUT(controller.getMessagesDone(), kMessages, 30000);
    QCOMPARE(controller.getMessagesFailed(), 0);
    QCOMPARE(controller.getAverageDuration(), int(durations / kMessages));
    QCOMPARE(controller.getAverageTransferRate(), int(rates / kMessages));
    controller.resetStatistics();
    QCOMPARE(controller.getMessagesDone(), 0);
    QCOMPARE(controller.getAverageDuration(), 0);
}

void TestTestController::nothingLoggedAfterTheVerdict_data()
{
    QTest::addColumn<bool>("pass");
    QTest::newRow("passed") << true;
    // As when a sensor goes away and the case's results block comes after its failure.
    QTest::newRow("failed") << false;
}

// Writes to the case after its verdict. The report has to stay the last block, so both late lines
// must be dropped.
void TestTestController::nothingLoggedAfterTheVerdict()
{
    QFETCH(bool, pass);
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ScriptedCase* running = nullptr;
    controller.setCaseMaker(9, [&running](TestController* c) { return running = new ScriptedCase(c, 9); });
    controller.scheduleNewTestCase(9);
    controller.startTesting();
    QVERIFY(running);
    // Taken while the case runs, so the log can be read without going back to the case.
    const QString path = running->logFilePath();
    if (pass)
        running->pass();
    else
        running->PartFailed();
    running->write(QStringLiteral("results part 1: late"));
    running->write(QStringLiteral("fail     = 0"));
    const QString log = readAll(path);
    // The report is the log's last block.
    QVERIFY2(log.trimmed().section("\r\n", -1).startsWith("Test duration: "), qPrintable(log));
    QVERIFY(!log.contains("late"));
    QVERIFY(!log.contains("fail     = 0"));
}

// A case that never ends by itself reports its part as it runs and ends failed at its bound, with
// the reason in its log.
void TestTestController::boundedWithProgress()
{
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ScriptedCase* running = nullptr;
    // The limits are set inside the maker because the controller starts the case later, and they
    // have to be in place by then.
    controller.setCaseMaker(9, [&running](TestController* c) {
        running = new ScriptedCase(c, 9);
        // 1500 ms appears in the messages as "1.5 s". With a progress line every 200 ms about
        // seven fit in before the limit.
        running->setTimeLimitMs(1500);
        running->setProgressIntervalMs(200);
        return running;
    });
    QSignalSpy results(&controller, &TestController::testCaseSignal);
    controller.scheduleNewTestCase(9);
    controller.startTesting();
    QVERIFY(running);
    const QString path = running->logFilePath();
    // The start is the first signal and the failure at the limit the second; the test itself never
    // ends this case.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 30000);
    QCOMPARE(results.last().at(1).toInt(), int(TestCase::RESULT_FAIL));
    QCOMPARE(controller.failedTests(), QStringList { "ScriptedCase_9; " });
    const QString log = readAll(path);
    QVERIFY2(log.contains("Progress: Part 1: Wait for the test running at "), qPrintable(log));
    QVERIFY(log.contains("Fail: the case did not end within 1.5 s\r\n"));
    QVERIFY(log.contains("Overall result: Failed  result code: -1\r\n"));
    QVERIFY(g_messages.contains(QStringLiteral("ScriptedCase: not ended within 1.5 s, in Part 1: Wait for the test")));
}

void TestTestController::consoleTellsProgressAndCounts()
{
    // A running case's progress reaches the console, not only its log; a refused number counts
    // among those that did not pass.
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Stands in for the console and keeps everything written to it, so the output can be searched
    // while the case still runs.
    QBuffer console;
    QVERIFY(console.open(QIODevice::WriteOnly));
    controller.setConsole(&console);
    ScriptedCase* running = nullptr;
    controller.setCaseMaker(9, [&running](TestController* c) {
        running = new ScriptedCase(c, 9);
        running->setProgressIntervalMs(50);
        return running;
    });
    QTest::ignoreMessage(QtWarningMsg, "No such TestCaseID: 8.");
    controller.scheduleNewTestCase(8);
    controller.scheduleNewTestCase(9);
    controller.startTesting();
    QVERIFY(running);
    QTRY_VERIFY(console.data().contains("Test case 9 ScriptedCase: Part 1: Wait for the test running at "));
    running->pass();
    // Case 9 passed. Number 8 was refused and never became a case, but it counts as not passed and
    // makes the whole batch fail.
    QVERIFY2(console.data().contains("Overall test result: Failed (1 passed, 1 did not pass)\n"), console.data().constData());
    QCOMPARE(controller.failedTests().size(), 1);
}

// "blocked" is the folder's name below the base path, and %1 in "shown" becomes its full path.
void TestTestController::unwritableFoldersNamedOnTheConsole_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QString>("shown");
    // A file where the folder belongs: no write goes there, whoever runs the test.
    QTest::newRow("storage folder") << "Data"
                                    << "Test case 7 TestLoadingTimes: Failed (result code -1), the storage folder %1 "
                                       "cannot be written\n";
    // The path put in for %1 has no slash at its end, while the message prints the log folder with
    // one, hence the slash in the expected text.
    QTest::newRow("log folder") << "TestLog"
                                << "Test case 7 TestLoadingTimes: no log written, the log folder %1/ cannot be "
                                   "created\n";
}

void TestTestController::unwritableFoldersNamedOnTheConsole()
{
    QFETCH(QString, blocked);
    QFETCH(QString, shown);
    // cleanPath() drops a trailing slash, so the same string can serve as the name of the blocking
    // file.
    const QString folder = QDir::cleanPath(m_env.helper().getBasePath() + blocked);
    // A folder left by an earlier test would keep the file of the same name from being created.
    QDir(folder).removeRecursively();
    {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    TestController controller(m_env.helper(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    QBuffer console;
    QVERIFY(console.open(QIODevice::WriteOnly));
    controller.setConsole(&console);
    // No maker is set, so the controller makes its own case for number 7, the one the expected
    // texts call TestLoadingTimes.
    controller.scheduleNewTestCase(7);
    controller.startTesting();
    // Waits for the summary whatever the verdict is; the texts under test have been written by
    // then.
    QTRY_VERIFY_WITH_TIMEOUT(console.data().contains("Overall test result: "), 60000);
    // Removed before the last check, because a failing QVERIFY2 returns at once and would leave
    // the file in the way of later tests.
    QFile::remove(folder);
    QVERIFY2(console.data().contains(shown.arg(folder).toUtf8()), console.data().constData());
}

// Creates a QCoreApplication without a GUI; exitAfterTest() runs the event loop of this same
// application.
QTEST_GUILESS_MAIN(TestTestController)
#include "tst_testcontroller.moc"
