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
            store().clear();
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
        for (const QString& line : qAsConst(store()))
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    QStringList lines() const
    {
        QMutexLocker locker(&mutex());
        return store();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            QMutexLocker locker(&mutex());
            store() << text;
        }
        if (type != QtDebugMsg && type != QtInfoMsg && previous())
            previous()(type, context, text);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& store()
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
