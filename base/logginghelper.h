#pragma once
// Owns the log files and writes every message to the application log, by category to a topic log
// and, when asked, to standard output.
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTextStream>

#include <array>
#include <atomic>

class LoggingHelper : public QObject
{
    Q_OBJECT
public:
    // The one instance; it is built before main runs.
    static LoggingHelper& instance();
    ~LoggingHelper() override;

    // Opens the application log, the topic logs under the session's "ApplicationLog/" folder and
    // "Timing.log" in the working folder, when "Logging/WriteApplicationLog" is set. Files already
    // open are closed first. Without a session the files of the log folder are not opened.
    void openLogFiles();

    void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // Reads "Logging/WriteApplicationLog" and "Logging/WriteLogToStdOut" again; afterwards every
    // change made through Helper::setSetting reaches the cached flags by itself.
    void refreshFlags();

private:
    enum LogFile {
        ApplicationLog,
        TimingLog,
        UploadLog,
        DspLog,
        ProcessingLog,
        TormilLog,
        ChunkLog,
        LockLog,
        RestLog,
        UpdateLog,
        LogFileCount
    };

    LoggingHelper();
    void closeLogFiles();
    bool openLogFile(LogFile index, const QString& fileName);
    void writeLine(LogFile index, const QString& message);

    QMutex m_mutex;
    std::array<QFile, LogFileCount> m_files;
    std::array<QTextStream, LogFileCount> m_streams;
    std::atomic<bool> m_writeApplicationLog { false };
    std::atomic<bool> m_writeToStdOut { false };
};

// The process's message handler: hands every message to LoggingHelper::messageHandler.
void forwardLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
