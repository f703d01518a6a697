#pragma once
// Owner of the communication logs: per link identifier one binary file each for both directions,
// for received and for sent bytes, opened (and emptied) at its first use in a run.
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

class QDataStream;
class QFile;

class Store : public QObject
{
    Q_OBJECT
public:
    static Store* instance();
    // Deletes the singleton; the next instance() makes a new one.
    static void drop();

    ~Store() override;

    QDataStream* combinedLog(const QString& identifier);
    QDataStream* inLog(const QString& identifier);
    QDataStream* outLog(const QString& identifier);

    // Appends one record: the bytes as they are, then "||||". A null stream writes nothing.
    static void writeRecord(QDataStream* stream, const QByteArray& data);

private:
    explicit Store(QObject* parent = nullptr);
    QDataStream* open(QMap<QString, QDataStream*>& logs, const QString& identifier,
                      const char* prefix);

    QMap<QString, QDataStream*> m_combinedLogs;
    QMap<QString, QDataStream*> m_outLogs;
    QMap<QString, QDataStream*> m_inLogs;
};
