#pragma once
// Learns the serial of the sensor behind each newly connected link: sends the serial query, sends
// it again on each time-out, asks anew when an answer does not parse (up to a bound) and reports
// the serial of the first valid answer. Lives in the interface manager's thread.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class GetSerial;

class SerialHandshake : public QObject
{
    Q_OBJECT
public:
    // Serial queries sent on one connection when answers fail to parse (the first one included).
    static constexpr int Attempts = 4;

    // Writes a query's frame to the link.
    using Sender = std::function<void(const QString& identifier, const QByteArray& frame)>;
    // Whether the link is still connected: a failed query is only asked anew then.
    using LinkCheck = std::function<bool(const QString& identifier)>;

    SerialHandshake(Sender send, LinkCheck isConnected, QObject* parent = nullptr);
    ~SerialHandshake() override;

    // Starts the handshake of a link afresh: a pending one is dropped, the answer is read from the
    // first byte the link receives from here on.
    void start(const QString& identifier);
    // Drops the pending query of a link, or of every link.
    void stop(const QString& identifier);
    void stopAll();
    bool isPending() const { return !m_queries.isEmpty(); }
    bool isPending(const QString& identifier) const;

    // Looks for the answer in what a link has received: `pending` are the bytes not yet cut into
    // frames, `received` counts every byte the link has received since the handshake started.
    void handleReceived(const QString& identifier, const QByteArray& pending, qint64 received);

signals:
    void serialLearned(const QString& identifier, quint64 serial);

private:
    // Where a link's answer starts in its received bytes, and how many it has received so far.
    struct Stream
    {
        qint64 answerFrom = 0;
        qint64 received = 0;
    };

    void ask(const QString& identifier, int attempt);
    void send(GetSerial* query);
    void resend(GetSerial* query);
    void failed(GetSerial* query, int attempt);
    void drop(GetSerial* query);
    static QByteArray answerBytes(const Stream& stream, const QByteArray& pending);

    Sender m_send;
    LinkCheck m_isConnected;
    QList<GetSerial*> m_queries;
    QHash<QString, Stream> m_streams;
};
