/*
 * Sends the Qt messages that reach forwardLogMessage on to log files and standard output. Two
 * atomic flags, cached from the settings and kept current by an observer, decide which of the two
 * outputs are written. openLogFiles has to run before a line can reach a file, since writeLine
 * drops lines for files that are not open. m_mutex guards the files and streams, and no message
 * may be logged while it is held outside the handler.
 */
#include "logginghelper.h"

#include "helper.h"
#include "logcategories.h"

#include <QDateTime>
#include <QStringList>
#include <QtDebug>

#include <cstdio>
#include <cstring>

namespace {
const QString kWriteApplicationLog = QStringLiteral("Logging/WriteApplicationLog");
const QString kWriteLogToStdOut = QStringLiteral("Logging/WriteLogToStdOut");

// Built before main runs, so that the handler always has its files and flags to go to.
LoggingHelper& g_loggingHelper = LoggingHelper::instance();

// Set while this thread is inside the handler: a message raised by the writing itself must not
// wait for the mutex that this thread already holds.
thread_local bool t_inHandler = false;
}

LoggingHelper& LoggingHelper::instance()
{
    static LoggingHelper helper;
    return helper;
}

LoggingHelper::LoggingHelper()
{
    // Each stream is bound to its file once; closing and reopening the same QFile under another
    // name keeps that pairing.
    for (int i = 0; i < LogFileCount; ++i)
        m_streams[size_t(i)].setDevice(&m_files[size_t(i)]);
    // The observer captures this, so the destructor has to remove it before the members go.
    Helper::setSettingObserver([this](const QString& name, const QVariant& value) {
        if (name == kWriteApplicationLog)
            m_writeApplicationLog = value.toBool();
        else if (name == kWriteLogToStdOut)
            m_writeToStdOut = value.toBool();
    });
}

LoggingHelper::~LoggingHelper()
{
    // Messages raised after this point (by other static objects) go to the default output.
    QtMessageHandler previous = qInstallMessageHandler(nullptr);
    // Installing nullptr returns the handler that was active. If that was another one, it is put
    // back, so only this class's own handler is removed.
    if (previous != forwardLogMessage)
        qInstallMessageHandler(previous);
    Helper::setSettingObserver(nullptr);
    // Waits for a line that another thread is still writing before the files close.
    QMutexLocker lock(&m_mutex);
    closeLogFiles();
}

void LoggingHelper::refreshFlags()
{
    // The constructor reads no settings: both flags stay false until this runs or the observer
    // reports a change.
    const Helper& settings = Helper::instance();
    m_writeApplicationLog = settings.getSetting(kWriteApplicationLog).toBool();
    m_writeToStdOut = settings.getSetting(kWriteLogToStdOut).toBool();
}

void LoggingHelper::openLogFiles()
{
    refreshFlags();
    {
        // Held only for the closing: the warnings below may come back through messageHandler,
        // which locks this same non-recursive mutex and would wait forever.
        QMutexLocker lock(&m_mutex);
        closeLogFiles();
    }
    if (!m_writeApplicationLog)
        return;

    // One stamp serves all files of an opening. It stops at the minute, so opening again within
    // that minute reuses the names and truncates those files.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm"));
    const QString folder = Helper::instance().getLogPath();
    if (folder.isEmpty()) {
        qCWarning(vnData) << "No storage session selected: only Timing.log is written.";
    } else {
        if (!Helper::instance().AssureDirectoryExists(folder))
            qCWarning(vnData) << "Cannot create the log folder" << folder;
        qDebug().noquote() << QStringLiteral(" Created directory: ") + folder;
    }

    const struct
    {
        // The prefix is joined directly to the stamp, so the underscore is part of it where
        // wanted: "DspLog_2024_05_01_09_30.log", but "ChunkLog2024_05_01_09_30.log".
        LogFile index;
        const char* prefix;
    } topicLogs[] = {
        { UploadLog, "UploadLog_" },   { DspLog, "DspLog_" },   { ProcessingLog, "ProcessingLog_" },
        { TormilLog, "TormilLog_" },   { ChunkLog, "ChunkLog" }, { LockLog, "LockLog" },
        { RestLog, "RestLog" },        { UpdateLog, "UpdateLog" },
    };
    // Names are collected under the lock and reported after it is released, for the same reason as
    // above.
    QStringList failed;
    {
        QMutexLocker lock(&m_mutex);
        // A relative name without a stamp: each opening overwrites the previous timing log.
        if (!openLogFile(TimingLog, QStringLiteral("Timing.log")))
            failed << m_files[TimingLog].fileName();
        if (!folder.isEmpty()) {
            for (const auto& topic : topicLogs) {
                // No separator is added, so the folder has to end with a slash.
                if (!openLogFile(topic.index, folder + QLatin1String(topic.prefix) + stamp + ".log"))
                    failed << m_files[topic.index].fileName();
            }
            if (!openLogFile(ApplicationLog, folder + "ApplicationLog_" + stamp + ".log"))
                failed << m_files[ApplicationLog].fileName();
        }
    }
    for (const QString& name : failed)
        qCWarning(vnData) << "Cannot open log file" << name;
}

bool LoggingHelper::openLogFile(LogFile index, const QString& fileName)
{
    // QFile takes a new name only while closed, so closeLogFiles must come first. The caller holds
    // m_mutex, as for closeLogFiles and writeLine.
    QFile& file = m_files[size_t(index)];
    file.setFileName(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void LoggingHelper::closeLogFiles()
{
    for (int i = 0; i < LogFileCount; ++i) {
        m_streams[size_t(i)].flush();
        m_files[size_t(i)].close();
    }
}

void LoggingHelper::writeLine(LogFile index, const QString& message)
{
    // A file that failed to open is skipped: writing to it would raise a message of its own.
    if (!m_files[size_t(index)].isOpen())
        return;
    QTextStream& stream = m_streams[size_t(index)];
    stream << message << "\r\n";
    // Flushed after each line, so that the lines leading up to a crash are already in the file.
    stream.flush();
}

void LoggingHelper::messageHandler(QtMsgType type, const QMessageLogContext& context,
                                   const QString& message)
{
    Q_UNUSED(type)
    if (t_inHandler) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    // Cleared on the last line. A return added in between would leave this thread's later messages
    // going to stderr only.
    t_inHandler = true;

    if (m_writeApplicationLog) {
        static const struct
        {
            // Must equal the logging category's name exactly. A "vn.Chunk" message lands in both
            // the application log and the chunk log; a category not listed here lands in the
            // application log only.
            const char* category;
            LogFile index;
        } topics[] = {
            { "vn.Timing", TimingLog }, { "vn.Upload", UploadLog },   { "vn.Dsp", DspLog },
            { "vn.Processing", ProcessingLog }, { "vn.Tormil", TormilLog }, { "vn.Chunk", ChunkLog },
            { "vn.Lock", LockLog },     { "vn.DarnowRest", RestLog }, { "vn.Update", UpdateLog },
        };
        // One lock spans both writes, so two threads' messages have the same order in the
        // application log and in a topic log.
        QMutexLocker lock(&m_mutex);
        writeLine(ApplicationLog, message);
        if (context.category) {
            for (const auto& topic : topics) {
                if (std::strcmp(context.category, topic.category) == 0) {
                    writeLine(topic.index, message);
                    break;
                }
            }
        }
    }
    if (m_writeToStdOut) {
        QMutexLocker lock(&m_mutex);
        // Declared after the lock and so destroyed before it: the text is flushed while the mutex
        // is still held, and lines of different threads do not mix.
        QTextStream out(stdout);
        out << message << "\r\n";
    }
    t_inHandler = false;
}

// A free function, because qInstallMessageHandler takes a plain function pointer; the destructor
// recognises its own handler by this address.
void forwardLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LoggingHelper::instance().messageHandler(type, context, message);
}
