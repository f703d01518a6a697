#pragma once
// Keeps the log lines of the program, from any thread, while it lives; warnings and worse go on to
// the handler before it. Count a line by a text it contains.
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture()
    {
        {
            QMutexLocker locker(&mutex());
            lines().clear();
        }
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    int count(const QString& text) const
    {
        QMutexLocker locker(&mutex());
        int n = 0;
        for (const QString& line : qAsConst(lines()))
            n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            QMutexLocker locker(&mutex());
            lines() << text;
        }
        if (type != QtDebugMsg && type != QtInfoMsg && previous())
            previous()(type, context, text);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
};
