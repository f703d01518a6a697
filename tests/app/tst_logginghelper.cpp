/*
 * Checks which log files LoggingHelper opens and which lines reach them, by handing messages
 * straight to its handler and reading the files back. The tests share two singletons, the settings
 * in Helper and the open files in LoggingHelper, so init() resets both and deletes the files
 * before each test. A test then usually calls openWithLogging(), logs through logLine() and
 * compares whole file contents. Timing.log lies in the current directory, the other logs in a
 * folder under the storage root.
 */
#include "helper.h"
#include "logginghelper.h"
#include "testenv.h"

#include <QtTest>

namespace {
const QString kWriteApplicationLog = QStringLiteral("Logging/WriteApplicationLog");

// Bypasses Qt's logging macros, so category filter rules have no say in what arrives. The context
// keeps the category pointer without copying the text, so the string must outlive the call.
void logLine(const char* category, const QString& text)
{
    const QMessageLogContext context(nullptr, 0, nullptr, category);
    LoggingHelper::instance().messageHandler(QtWarningMsg, context, text);
}

// A missing file and an empty one both give an empty array; tests that need a file to be absent
// check QFileInfo::exists() instead.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

class TestLoggingHelper : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void defaultsWriteNothing();
    void fileNames();
    void routing_data();
    void routing();
    void flagChangeTakesEffectAtNextMessage();
    void reopenTruncates();
    void noSessionNoLogFolder();
    void linesFromManyThreadsStayWhole();

private:
    QString logFolder() const { return m_env.storageRoot() + "ApplicationLog/"; }
    // The log file whose name begins with `prefix`, or "" when there is none.
    QString logFile(const QString& prefix) const;
    void openWithLogging();

    // Lives as long as the test object, so the home and storage folders stay the same for all
    // tests.
    TestEnv m_env;
};

void TestLoggingHelper::initTestCase()
{
    // The tests name Timing.log by a relative path, which this places in the test home.
    QVERIFY(QDir::setCurrent(m_env.home()));
}

void TestLoggingHelper::init()
{
    // The setting goes off before the reopen, so that the reopen creates no files, and the
    // deletions come last to clear what the previous test left.
    Helper::instance().setSetting(kWriteApplicationLog, false);
    LoggingHelper::instance().openLogFiles();
    QDir(logFolder()).removeRecursively();
    QFile::remove("Timing.log");
}

QString TestLoggingHelper::logFile(const QString& prefix) const
{
    const QStringList names = QDir(logFolder()).entryList({ prefix + "*" }, QDir::Files);
    // More than one match also gives "", as when a reopen in a later minute adds a second file
    // with the same prefix.
    return names.size() == 1 ? logFolder() + names.first() : QString();
}

void TestLoggingHelper::openWithLogging()
{
    Helper::instance().setSetting(kWriteApplicationLog, true);
    LoggingHelper::instance().openLogFiles();
}

void TestLoggingHelper::defaultsWriteNothing()
{
    LoggingHelper::instance().openLogFiles();
    logLine("vn.Upload", "not written");
    QVERIFY(!QFileInfo::exists(logFolder()));
    QVERIFY(!QFileInfo::exists("Timing.log"));
}

void TestLoggingHelper::fileNames()
{
    openWithLogging();
    const QStringList names = QDir(logFolder()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), 9);
    const QRegularExpression stamp("\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}\\.log$");
    // The stamp of the first file is expected on the other eight too, so one opening must use a
    // single time for all names. The prefixes below are in alphabetical order because the list is
    // sorted by name.
    const QString first = stamp.match(names.first()).captured();
    QVERIFY(!first.isEmpty());
    QStringList expected;
    for (const char* prefix : { "ApplicationLog_", "ChunkLog", "DspLog_", "LockLog", "ProcessingLog_",
                                "RestLog", "TormilLog_", "UpdateLog", "UploadLog_" })
        expected << QLatin1String(prefix) + first;
    QCOMPARE(names, expected);
    QVERIFY(QFileInfo::exists("Timing.log"));
}

void TestLoggingHelper::routing_data()
{
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QString>("topicLog"); // besides the application log; "" for none

    QTest::newRow("upload") << QByteArray("vn.Upload") << "UploadLog_";
    QTest::newRow("timing") << QByteArray("vn.Timing") << "Timing.log";
    QTest::newRow("chunk") << QByteArray("vn.Chunk") << "ChunkLog";
    QTest::newRow("rest") << QByteArray("vn.DarnowRest") << "RestLog";
    QTest::newRow("tormil") << QByteArray("vn.Tormil") << "TormilLog_";
    QTest::newRow("data has no topic log") << QByteArray("vn.Data") << "";
    QTest::newRow("uncategorised") << QByteArray("default") << "";
    // A category must match as a whole: beginning like a known one does not select a topic log.
    QTest::newRow("prefix only") << QByteArray("vn.DspExtra") << "";
}

void TestLoggingHelper::routing()
{
    QFETCH(QByteArray, category);
    QFETCH(QString, topicLog);
    openWithLogging();
    const QString text = QStringLiteral("line of ") + category;
    logLine(category.constData(), text);

    const QByteArray line = text.toUtf8() + "\r\n";
    QCOMPARE(readAll(logFile("ApplicationLog_")), line);
    QStringList files = QDir(logFolder()).entryList(QDir::Files);
    // The application log was compared above; the files left must hold the line if they are the
    // topic log and be empty otherwise.
    files.removeAll(QFileInfo(logFile("ApplicationLog_")).fileName());
    for (const QString& name : qAsConst(files)) {
        // Every name starts with an empty string, so without the isEmpty() test a row with no
        // topic log would expect the line in all files.
        const QByteArray expected = !topicLog.isEmpty() && name.startsWith(topicLog) ? line : QByteArray();
        QCOMPARE(readAll(logFolder() + name), expected);
    }
    QCOMPARE(readAll("Timing.log"), topicLog == "Timing.log" ? line : QByteArray());
}

void TestLoggingHelper::flagChangeTakesEffectAtNextMessage()
{
    openWithLogging();
    logLine("vn.Data", "one");
    Helper::instance().setSetting(kWriteApplicationLog, false);
    logLine("vn.Data", "two");
    // The text "true" must switch logging on just as the boolean does. No reopen happens in
    // between, so "three" has to follow "one" in the same file.
    Helper::instance().setSetting(kWriteApplicationLog, "true");
    logLine("vn.Data", "three");
    QCOMPARE(readAll(logFile("ApplicationLog_")), QByteArray("one\r\nthree\r\n"));
}

void TestLoggingHelper::reopenTruncates()
{
    openWithLogging();
    logLine("vn.Timing", "first run");
    const QString applicationLog = logFile("ApplicationLog_");
    QVERIFY(!readAll("Timing.log").isEmpty());
    LoggingHelper::instance().openLogFiles();
    QVERIFY(readAll("Timing.log").isEmpty());
    // Within the same minute the same name is reused and truncated.
    const QString reopened = logFile("ApplicationLog_");
    // If the minute changed between the two openings, two files match, logFile() returns "" and
    // the check is skipped.
    if (reopened == applicationLog)
        QVERIFY(readAll(reopened).isEmpty());
}

void TestLoggingHelper::noSessionNoLogFolder()
{
    Helper& h = Helper::instance();
    const QVariant sessions = h.getSetting("sessions");
    h.setSetting("sessions", QString());
    // Must be set before the files are opened; the test also fails if this warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No storage session selected"));
    openWithLogging();
    logLine("vn.Upload", "no session");
    // Restored before the checks, because a failing QVERIFY leaves the function at once and later
    // tests would run without a session.
    h.setSetting("sessions", sessions);
    QVERIFY(!QFileInfo::exists("ApplicationLog"));
    QVERIFY(!QFileInfo::exists(logFolder()));
    QCOMPARE(readAll("Timing.log"), QByteArray());
}

void TestLoggingHelper::linesFromManyThreadsStayWhole()
{
    openWithLogging();
    constexpr int threads = 4;
    constexpr int lines = 500;
    QVector<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, since the loop changes t while the workers run.
        workers << QThread::create([t] {
            for (int i = 0; i < lines; ++i)
                logLine("vn.Upload", QString("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, 'x')));
        });
        workers.last()->start();
    }
    for (QThread* worker : qAsConst(workers)) {
        QVERIFY(worker->wait(30000));
        delete worker;
    }
    for (const QString& prefix : { "ApplicationLog_", "UploadLog_" }) {
        const QList<QByteArray> written = readAll(logFile(prefix)).split('\n');
        // 4 threads with 500 lines each give 2000 lines, and the split adds one empty piece, 2001
        // in all.
        QCOMPARE(written.size(), threads * lines + 1); // after the last "\r\n" comes nothing
        // Splitting at "\n" leaves the "\r" on each line. Lines of different threads may come in
        // any order, but a mixed or cut line fails the pattern. The single \d allows thread
        // numbers up to 9.
        const QRegularExpression whole(QString("^thread \\d line \\d+ x{40}\r$"));
        for (int i = 0; i < threads * lines; ++i)
            QVERIFY2(whole.match(QString::fromUtf8(written.at(i))).hasMatch(), written.at(i));
    }
}

QTEST_GUILESS_MAIN(TestLoggingHelper)
#include "tst_logginghelper.moc"
