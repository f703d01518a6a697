#pragma once
// Base of the built-in test cases: identity, result, numbered parts, the case's own log file with
// its header, standard lines and report, an elapsed-time clock and optional settings from a file.
#include "testlogwriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QMetaMethod>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <memory>

class TestController;

class TestCase : public QObject
{
    Q_OBJECT
public:
    enum ResultCode { RESULT_INDETERMINATE = -3, RESULT_RUNNING = -2, RESULT_FAIL = -1, RESULT_PASS = 1 };
    Q_ENUM(ResultCode)
    enum TestType {
        TcNoTestCase = 0,
        TcTestMultipleRecords = 1,
        TcUploadFlashPages = 2,
        TcManySmallMessages = 3,
        TcCurrentValues = 4,
        TcSetupRecordUpload = 5,
        TcInvalidAddressRange = 6,
        TcLoadingTimes = 7,
        TcManyInvalidMessages = 8,
        TcManyProcessings = 9,
        TcSOLKA = 10,
        TcBigDataSOLKA = 11
    };
    Q_ENUM(TestType)

    // The controller passes itself for both; the screens make one without either for the enums.
    explicit TestCase(QObject* parent = nullptr, TestController* controller = nullptr);
    ~TestCase() override;

    // How often a running case reports its part and time.
    static constexpr int ProgressIntervalMs = 30 * 1000;
    // The bound of a case that does not say otherwise.
    static constexpr qint64 DefaultTimeLimitMs = 30 * 60 * 1000;

    virtual bool checkPreconditions();
    // Resets the controller's message statistics, starts the clock, the bound and the progress
    // reports, and opens the execution block.
    virtual void run();
    // The longest a run may take: when it has not ended by then, it ends failed with the reason.
    virtual qint64 timeLimitMs() const { return DefaultTimeLimitMs; }
    // Test seam: replaces the bound of the run and the interval of its progress reports.
    void setTimeLimitMs(qint64 ms) { m_timeLimitOverrideMs = ms; }
    void setProgressIntervalMs(int ms) { m_progressIntervalMs = ms; }
    // The class name of the case.
    QString name() const;
    virtual int typeId() const;

    // Opens a new log file named after the case and the second it opens, and writes the header.
    void writeHeader();
    // Header, preconditions, then the run or, when they are not met, the end.
    void begin();
    int getResult() const { return m_result; }
    bool hasEnded() const { return m_ended; }
    // The file the case logs to; empty before the case began or when it could not be opened.
    QString logFilePath() const;
    // Why the case has no log file ("" when it has one, or has not tried yet).
    QString logProblem() const { return m_logProblem; }
    // Why the run failed, as far as the case can tell (a folder it could not write, ...).
    QStringList failureReasons() const { return m_failureReasons; }

    // Reads "TestSettings/<name>.json": found tells whether the file could be read; its content
    // replaces settings when it is a JSON object, else settings becomes empty.
    void loadTestSettings(QJsonObject& settings, bool* found);
    // A member of a settings file as a whole number bounded to [minimum, maximum]; a missing member,
    // one that is no number and a number with a fraction read 0.
    static int settingsValue(const QJsonObject& settings, const char* key, int minimum, int maximum);

    void logPreconditionsStart();
    void logPreconditionFailed(const QString& reason);
    // The reasons of the preconditions that were not met, in the order logged.
    QStringList preconditionFailures() const { return m_preconditionFailures; }
    void logPreconditionsMet();
    void logPreconditionsEnd();
    void logPartStarted();
    void logPartSucceeded();
    // With a source, a second line names the class whose signal reported the failure.
    void logPartFailed(const QString& source = QString());
    // For the free lines of a case's report: pieces go through log(), the line ends with newLine().
    TestLogWriter& log() { return m_logWriter; }
    void newLine();
    // Writes the pieces as one line of the log.
    void writeLine(const QStringList& pieces);

    // The parts' descriptions, by part number (0 is the preconditions).
    QStringList partDescriptions() const { return m_parts; }
    // The current part's description, or " Part " and its number beyond the descriptions.
    QString partText() const;
    // The clock's milliseconds and " ms " (0 before the run).
    QString elapsedText() const;
    static QString resultText(int result);

public Q_SLOTS:
    void PartFailed();
    void PartFailed(qulonglong deviceSerial);
    // Writes the report and emits testEnded, once; a later end is only logged.
    virtual void testEnd();
    virtual void testStart();

Q_SIGNALS:
    void testEnded();
    void testStarted();
    // The running case's part and time, as it reports them at each interval.
    void progressReported(const QString& progress);

protected:
    TestController* controller() const { return m_controller; }
    // The online sensors, in the device manager's order.
    QList<quint64> onlineSerials() const;
    // The sensor cases' preconditions, logged: exactly one online sensor, or at least one.
    bool checkSensorPreconditions(bool exactlyOne);
    // Keeps the reason of an unmet precondition whose log line the case writes itself.
    void notePreconditionFailure(const QString& reason) { m_preconditionFailures.append(reason.trimmed()); }
    // Keeps why the run fails, for its result line.
    void noteFailureReason(const QString& reason) { m_failureReasons.append(reason.trimmed()); }
    // The controller's statistics: "success  = ", "fail     = ", "tAverage = ", "kB/s Average = ".
    QStringList statisticsItems() const;
    // Once the case has ended its result stays what was reported and counted.
    void setResult(int result)
    {
        if (!m_ended)
            m_result = result;
    }
    quint16 currentPart() const { return m_currentPart; }
    void setCurrentPart(quint16 part) { m_currentPart = part; }
    void addPartDescription(const QString& description) { m_parts.append(description); }
    qint64 elapsedMs() const;
    // Ends the current part as failed when source emits signal, naming the source's class in the
    // log. Qt::UniqueConnection watches a source's signal once however often it is asked.
    template <typename Signal>
    void failOn(const typename QtPrivate::FunctionPointer<Signal>::Object* source, Signal signal,
                Qt::ConnectionType type = Qt::AutoConnection)
    {
        const QString className = QString::fromLatin1(source->metaObject()->className());
        auto fail = [this, className] { failPart(className); };
        if (!(type & Qt::UniqueConnection)) {
            connect(source, signal, this, fail, type);
            return;
        }
        QMetaObject::Connection& watch = m_uniqueFailureWatches[{ source, QMetaMethod::fromSignal(signal).methodIndex() }];
        // A connection whose source has gone is false again.
        if (!watch)
            watch = connect(source, signal, this, fail, Qt::ConnectionType(type & ~Qt::UniqueConnection));
    }

private:
    void failPart(const QString& source);
    void flushLog();
    void reportProgress();
    void timeLimitReached();
    // Returns true when the case has ended already, after logging the late end.
    bool endedBefore(const char* what);

    std::unique_ptr<QTextStream> m_logStream;
    std::unique_ptr<QFile> m_logFile;
    TestLogWriter m_logWriter;
    TestController* m_controller = nullptr;
    int m_result = RESULT_INDETERMINATE;
    QStringList m_parts;
    QStringList m_preconditionFailures;
    QStringList m_failureReasons;
    QString m_logProblem;
    quint16 m_currentPart = 0;
    QElapsedTimer m_testClock;
    bool m_ended = false;
    QTimer m_timeLimit;
    QTimer m_progress;
    qint64 m_timeLimitOverrideMs = 0;
    int m_progressIntervalMs = ProgressIntervalMs;
    QHash<QPair<const QObject*, int>, QMetaObject::Connection> m_uniqueFailureWatches;
};
