/*
 * Carries a test case from its header to its verdict and keeps its log. begin() writes the header
 * and checks the preconditions; if they are met, run() starts the clock, the time limit and the
 * progress timer, otherwise the case ends at once. A running case ends through testEnd(), called
 * by the subclass, by a failed part or by the time limit. The first end writes the report and sets
 * m_ended, after which later lines, failures and ends are ignored.
 */
#include "testcase.h"

#include "devicemanager.h"
#include "helper.h"
#include "logcategories.h"
#include "testcontroller.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSysInfo>

#include <cmath>
#include <limits>

namespace {
const QString kLineEnd = QStringLiteral("\r\n");
}

TestCase::TestCase(QObject* parent, TestController* controller)
    : QObject(parent)
    , m_controller(controller)
{
    // Takes index 0, the part number of the precondition check, since partText() uses
    // m_currentPart as the index into this list.
    m_parts.append(QStringLiteral("Part 0: Check preconditions"));
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, &TestCase::timeLimitReached);
    connect(&m_progress, &QTimer::timeout, this, &TestCase::reportProgress);
}

TestCase::~TestCase()
{
    // A case that never began has no log to close.
    if (!m_logStream)
        return;
    flushLog();
    // The order matters: the writer lets go of the stream before it is destroyed, and the stream
    // goes while its file is still open, because a QTextStream flushes to its device when
    // destroyed.
    m_logWriter.setStream(nullptr);
    m_logStream.reset();
    if (m_logFile)
        m_logFile->close();
    m_logFile.reset();
    qDebug().noquote().nospace() << " Testcase " << this << " closed logTextStream ";
}

bool TestCase::checkPreconditions()
{
    return true;
}

void TestCase::run()
{
    // The counts and averages of statisticsItems() start afresh with each run.
    if (m_controller)
        m_controller->resetStatistics();
    m_testClock.start();
    writeLine({});
    writeLine({ QStringLiteral("=====Execution starts=======") });
    // A timer holds an int of milliseconds: longer bounds are cut to what it holds.
    const qint64 limit = m_timeLimitOverrideMs > 0 ? m_timeLimitOverrideMs : timeLimitMs();
    // A limit of 3,000,000,000 ms becomes 2,147,483,647 ms, nearly 25 days; 0 or less becomes 1
    // ms, which ends the case almost at once.
    m_timeLimit.start(int(qBound<qint64>(1, limit, std::numeric_limits<int>::max())));
    // At least 1 ms, since a QTimer with interval 0 fires on each pass of the event loop.
    m_progress.start(qMax(1, m_progressIntervalMs));
}

// The name comes from the meta object, so a subclass needs Q_OBJECT to report its own. It also
// names the log and the settings file: renaming a class changes which settings are found.
QString TestCase::name() const
{
    return QString::fromLatin1(metaObject()->className());
}

int TestCase::typeId() const
{
    return TcNoTestCase;
}

void TestCase::writeHeader()
{
    // The writer is detached before its stream is replaced, and the old stream is destroyed before
    // the old file. Calling this again therefore starts a new log. The writer gets a stream back
    // only if a file could be opened.
    m_logWriter.setStream(nullptr);
    m_logStream = std::make_unique<QTextStream>();
    m_logFile.reset();

    // Exact to the second: a second header of the same case within that second opens the same file
    // and truncates it.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh.mm.ss"));
    const QString fileName = Helper::sanitizeName(name() + QLatin1Char('_') + stamp) + QStringLiteral(".log");
    // The controller hands its cases the program's helper; a case without one writes no log file.
    const Helper* helper = m_controller ? &m_controller->helper() : nullptr;
    const QString folder = helper ? helper->getTestLogPath() : QString();
    m_logProblem.clear();
    if (!helper) {
        // A case made without its controller writes no log, and misses none.
    } else if (folder.isEmpty() || !helper->AssureDirectoryExists(folder)) {
        qCWarning(vnTesting).noquote() << " Could not create log directoy: " + folder;
        m_logProblem = QStringLiteral("the log folder %1 cannot be created").arg(folder);
    } else {
        auto file = std::make_unique<QFile>(QDir(folder).filePath(fileName));
        // Unbuffered, so that what flushLog() pushes out of the text stream is not held back in
        // the QFile.
        if (file->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered)) {
            m_logFile = std::move(file);
            // The stream only borrows the file; m_logFile owns it and has to outlive the stream.
            m_logStream->setDevice(m_logFile.get());
            m_logWriter.setStream(m_logStream.get());
        } else {
            qCWarning(vnTesting).noquote().nospace()
                << "Testcase " << name() << this << " failed to open File for logging: " << file->fileName();
            m_logProblem = QStringLiteral("the log file %1 cannot be written: %2").arg(file->fileName(), file->errorString());
        }
    }

    const QString rule(20, QLatin1Char('='));
    writeLine({ rule });
    writeLine({ QStringLiteral("Test case:\t\t"), name(), QStringLiteral(" "), QString::number(typeId()),
                QStringLiteral(" inititialized.") });
    writeLine({});
    writeLine({ QStringLiteral("====Environment===========") });
    writeLine({ QStringLiteral("Date / Time:\t\t"), QDateTime::currentDateTime().toString() });
    writeLine({ QStringLiteral("Host name:\t\t"), QSysInfo::machineHostName() });
    writeLine({ QStringLiteral("Host type:\t\t"), QSysInfo::productType() });
    writeLine({ QStringLiteral("Host version:\t\t"), QSysInfo::productVersion() });
    writeLine({});
    writeLine({ QStringLiteral("====Software version:===========") });
    writeLine({ QStringLiteral("Git revision: \t\t"), helper ? helper->revisionHostSoftware() : QString() });
    writeLine({ QStringLiteral("Build date: \t\t"), helper ? helper->buildDateHostSoftware() : QString() });
    writeLine({ rule });
}

// With failed preconditions run() is skipped, so a fresh case has no started clock and its report
// gives a duration of 0 ms.
void TestCase::begin()
{
    writeHeader();
    if (checkPreconditions())
        run();
    else
        testEnd();
}

QString TestCase::logFilePath() const
{
    return m_logFile ? m_logFile->fileName() : QString();
}

// A missing file leaves the caller's settings untouched and sets found to false. A file that opens
// replaces them and sets found to true, even if its content cannot be parsed. found may be null.
void TestCase::loadTestSettings(QJsonObject& settings, bool* found)
{
    // Without a controller the path is empty, the open fails and the settings count as not found.
    const QString path = m_controller
            ? QDir(m_controller->helper().getTestSettingsPath()).filePath(name() + QStringLiteral(".json"))
            : QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "No settings File for test found: " + path;
        if (found)
            *found = false;
        return;
    }
    // Content that is no JSON object leaves no settings: the case's rules for missing keys apply.
    settings = QJsonDocument::fromJson(file.readAll()).object();
    if (found)
        *found = true;
}

// Returns 0 for a missing key, a value that is no number or one with a fraction; whole numbers are
// brought into the range. With a range of 1 to 10, 25 gives 10, -3 gives 1, and 2.5 or the string
// "7" gives 0. Only a range without 0 lets the caller tell the two apart.
int TestCase::settingsValue(const QJsonObject& settings, const char* key, int minimum, int maximum)
{
    const QJsonValue value = settings.value(QLatin1String(key));
    const double number = value.toDouble(0.0);
    if (!value.isDouble() || std::floor(number) != number)
        return 0;
    // Bounded while still a double: converting a number too large for an int would be undefined.
    return int(qBound(double(minimum), number, double(maximum)));
}

void TestCase::logPreconditionsStart()
{
    writeLine({});
    writeLine({ QStringLiteral("=====Check preconditions=======") });
}

// Both writes the reason to the log and notes it for the case; a subclass with its own wording has
// to call notePreconditionFailure() itself.
void TestCase::logPreconditionFailed(const QString& reason)
{
    writeLine({ QStringLiteral("Fail: Precondition(s) not met: "), reason });
    notePreconditionFailure(reason);
}

void TestCase::logPreconditionsMet()
{
    writeLine({ QStringLiteral("Success: All preconditions met.") });
}

void TestCase::logPreconditionsEnd()
{
    writeLine({ QStringLiteral("=====end preconditions=======") });
}

void TestCase::logPartStarted()
{
    writeLine({});
    writeLine({ QStringLiteral("====="), partText(), QStringLiteral(" started at "), elapsedText() });
}

void TestCase::logPartSucceeded()
{
    writeLine({ QStringLiteral("Success! "), partText(), QStringLiteral(" suceeded at "), elapsedText() });
}

void TestCase::logPartFailed(const QString& source)
{
    writeLine({ QStringLiteral("Fail!"), partText(), QStringLiteral(" failed at "), elapsedText() });
    if (!source.isEmpty())
        writeLine({ QStringLiteral("Sender of failure:  "), source });
}

QList<quint64> TestCase::onlineSerials() const
{
    // No controller or device manager counts as no sensor online, so that
    // checkSensorPreconditions() fails instead of crashing.
    DeviceManager* devices = m_controller ? m_controller->getDeviceManager() : nullptr;
    return devices ? devices->getOnlineSerials() : QList<quint64>();
}

bool TestCase::checkSensorPreconditions(bool exactlyOne)
{
    logPreconditionsStart();
    const int online = onlineSerials().size();
    // Two connected devices fail a case that needs exactly one and satisfy the other kind.
    const bool met = exactlyOne ? online == 1 : online >= 1;
    if (met)
        logPreconditionsMet();
    else
        logPreconditionFailed(exactlyOne ? QStringLiteral(" needs exactly one connected device")
                                         : QStringLiteral(" needs at least one connected device"));
    logPreconditionsEnd();
    return met;
}

QStringList TestCase::statisticsItems() const
{
    if (!m_controller)
        return {};
    return { QStringLiteral("success  = ") + QString::number(m_controller->getMessagesDone()),
             QStringLiteral("fail     = ") + QString::number(m_controller->getMessagesFailed()),
             QStringLiteral("tAverage = ") + QString::number(m_controller->getAverageDuration()),
             QStringLiteral("kB/s Average = ") + QString::number(m_controller->getAverageTransferRate()) };
}

void TestCase::newLine()
{
    m_logWriter.endLine();
}

void TestCase::writeLine(const QStringList& pieces)
{
    // The report closes the log: whatever comes after the verdict would contradict it.
    if (m_ended) {
        qCDebug(vnTesting).noquote() << name() + QStringLiteral(": line after the end of the case not logged: ")
                + pieces.join(QString());
        return;
    }
    flushLog();
    for (const QString& piece : pieces)
        m_logWriter << piece;
    m_logWriter.endLine();
    // Each line reaches the file as it is written: a case that hangs or a program that dies leaves
    // its log up to there.
    flushLog();
}

QString TestCase::partText() const
{
    // A part without a description is shown by its number: part 3 with only two entries gives "
    // Part 3".
    if (m_currentPart < m_parts.size())
        return m_parts.at(m_currentPart);
    return QStringLiteral(" Part ") + QString::number(m_currentPart);
}

qint64 TestCase::elapsedMs() const
{
    // The clock is invalid until run() starts it.
    return m_testClock.isValid() ? m_testClock.elapsed() : 0;
}

QString TestCase::elapsedText() const
{
    return QString::number(elapsedMs()) + QStringLiteral(" ms ");
}

QString TestCase::resultText(int result)
{
    switch (result) {
    case RESULT_INDETERMINATE:
        return QStringLiteral("Indeterminate");
    case RESULT_RUNNING:
        return QStringLiteral("Running");
    case RESULT_FAIL:
        return QStringLiteral("Failed ");
    case RESULT_PASS:
        return QStringLiteral("Succeeded ");
    // An unknown code has no text; the report still shows its number.
    default:
        return QString();
    }
}

void TestCase::PartFailed()
{
    failPart(QString());
}

// The result has to be set before testEnd(), which writes it into the report. After the end of the
// case nothing is logged and the verdict stays.
void TestCase::failPart(const QString& source)
{
    if (endedBefore("failure"))
        return;
    logPartFailed(source);
    m_result = RESULT_FAIL;
    testEnd();
}

// Fits signals that carry a qulonglong; the value is not used.
void TestCase::PartFailed(qulonglong)
{
    PartFailed();
}

void TestCase::testEnd()
{
    if (endedBefore("end"))
        return;
    // Stopped first, so that neither a progress line nor the time limit follows the report.
    m_timeLimit.stop();
    m_progress.stop();
    writeLine({});
    writeLine({ QStringLiteral("====Test ended :===========") });
    writeLine({ QStringLiteral("Overall result: "), resultText(m_result), QStringLiteral(" result code: "),
                QString::number(m_result) });
    writeLine({ QStringLiteral("Test duration: "), elapsedText() });
    flushLog();
    // Set after the last line, because writeLine() drops lines once it is true, and before the
    // signal, so that a slot that fails or ends the case again is ignored.
    m_ended = true;
    emit testEnded();
}

void TestCase::testStart()
{
    emit testStarted();
}

void TestCase::flushLog()
{
    // The stream first: its buffer has to reach the file before flushing the file can do anything
    // for it.
    if (m_logStream)
        m_logStream->flush();
    if (m_logFile)
        m_logFile->flush();
}

void TestCase::reportProgress()
{
    if (m_ended) {
        m_progress.stop();
        return;
    }
    const QString progress = partText() + QStringLiteral(" running at ") + elapsedText();
    qCInfo(vnTesting).noquote() << name() + QStringLiteral(": ") + progress;
    writeLine({ QStringLiteral("Progress: "), progress });
    emit progressReported(progress);
}

void TestCase::timeLimitReached()
{
    if (m_ended)
        return;
    // Divided as a double, so that a limit of 1500 ms reads 1.5 s.
    const QString limit = QString::number(m_timeLimit.interval() / 1000.0);
    qCWarning(vnTesting).noquote() << name() + QStringLiteral(": not ended within ") + limit
            + QStringLiteral(" s, in ") + partText();
    writeLine({ QStringLiteral("Fail: the case did not end within "), limit, QStringLiteral(" s") });
    // Logs the part that was running, sets the failed result and ends the case.
    PartFailed();
}

// True tells the caller to return at once; what only names the late event in the debug log.
bool TestCase::endedBefore(const char* what)
{
    if (!m_ended)
        return false;
    // The report is written and counted: a failure or end that comes later changes neither.
    qCDebug(vnTesting).noquote() << name() + QStringLiteral(": late ") + QLatin1String(what)
            + QStringLiteral(" after the end of the case ignored");
    return true;
}
