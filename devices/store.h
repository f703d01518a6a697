#pragma once
// Owner of the communication logs: per link identifier one binary file each for both directions,
// for received and for sent bytes, opened (and emptied) at its first use in a run, appended to when
// opened again in the same run, and kept within a size limit per file with one rotation.
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class QDataStream;
class QFile;

class Store : public QObject
{
    Q_OBJECT
public:
    // Which comm logs the links write: both directions in one, received bytes, sent bytes.
    struct CommLogSwitches
    {
        bool combined = true;
        bool in = true;
        bool out = true;
        // As the settings "Logging/WriteCommLog", "Logging/WriteInCommLog" and
        // "Logging/WriteOutCommLog" say now.
        static CommLogSwitches fromSettings();
    };

    static Store* instance();
    // Deletes the singleton; the next instance() makes a new one.
    static void drop();

    // Default of the setting "Logging/CommLogLimitMiB": the size limit of each comm-log file.
    static constexpr int DefaultLimitMiB = 64;

    ~Store() override;

    QDataStream* combinedLog(const QString& identifier);
    QDataStream* inLog(const QString& identifier);
    QDataStream* outLog(const QString& identifier);

    // Closes and forgets the logs of an identifier; a later request opens them again for appending.
    void close(const QString& identifier);
    // close() on the store when there is one; none is made for it.
    static void closeIfOpen(const QString& identifier);
    qint64 limit() const { return m_limit; }

    // Appends one record: the bytes as they are, then "||||". A null stream writes nothing.
    static void writeRecord(QDataStream* stream, const QByteArray& data);
    // Appends bytes a link received or sent to its combined log and to the log of their
    // direction, as switched. The caller serialises the calls.
    static void logTraffic(const QString& identifier, const QByteArray& bytes, bool received,
                           const CommLogSwitches& switches);

private:
    explicit Store(QObject* parent = nullptr);
    QDataStream* open(QMap<QString, QDataStream*>& logs, const QString& identifier,
                      const char* prefix);

    static void closeLog(QMap<QString, QDataStream*>& logs, const QString& identifier);

    QMap<QString, QDataStream*> m_combinedLogs;
    QMap<QString, QDataStream*> m_outLogs;
    QMap<QString, QDataStream*> m_inLogs;
    // Files opened in this run: opened again, they are appended to.
    QSet<QString> m_openedPaths;
    qint64 m_limit = qint64(DefaultLimitMiB) * 1024 * 1024;
};
