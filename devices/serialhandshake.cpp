#include "serialhandshake.h"

#include "logcategories.h"
#include "messages/getserial.h"

SerialHandshake::SerialHandshake(Sender send, LinkCheck isConnected, QObject* parent)
    : QObject(parent)
    , m_send(std::move(send))
    , m_isConnected(std::move(isConnected))
{
}

SerialHandshake::~SerialHandshake()
{
    stopAll();
}

void SerialHandshake::start(const QString& identifier)
{
    stop(identifier);
    m_streams.insert(identifier, Stream());
    ask(identifier, 1);
}

void SerialHandshake::stop(const QString& identifier)
{
    const QList<GetSerial*> queries = m_queries;
    for (GetSerial* query : queries) {
        if (query->getInterfaceIdentifier() == identifier)
            drop(query);
    }
    m_streams.remove(identifier);
}

void SerialHandshake::stopAll()
{
    const QList<GetSerial*> queries = m_queries;
    for (GetSerial* query : queries)
        drop(query);
    m_streams.clear();
}

bool SerialHandshake::isPending(const QString& identifier) const
{
    for (GetSerial* query : m_queries) {
        if (query->getInterfaceIdentifier() == identifier)
            return true;
    }
    return false;
}

void SerialHandshake::ask(const QString& identifier, int attempt)
{
    auto* query = new GetSerial(identifier);
    query->setParent(this);
    // The query is sent again on each time-out, not only when the link happens to talk; after
    // the message's last retry, or on an answer that does not parse, it is failed.
    connect(query, &Message::messageTimeout, this, [this, query] { resend(query); });
    connect(query, &Message::messageFailed, this,
            [this, query, attempt] { failed(query, attempt); });
    m_queries.append(query);
    send(query);
}

void SerialHandshake::send(GetSerial* query)
{
    m_send(query->getInterfaceIdentifier(), query->composeMessage());
    query->startRetryTimer();
}

void SerialHandshake::resend(GetSerial* query)
{
    if (m_queries.contains(query) && query->needsResend()) {
        qCDebug(vnData) << " Resending serial query to " << query->getInterfaceIdentifier();
        send(query);
    }
}

void SerialHandshake::failed(GetSerial* query, int attempt)
{
    // One query may report several broken answers of the same buffer: the first one counts.
    if (!m_queries.contains(query))
        return;
    const QString identifier = query->getInterfaceIdentifier();
    drop(query);
    if (!m_isConnected(identifier))
        return;
    if (attempt >= Attempts) {
        qCWarning(vnData) << "No valid serial from" << identifier << "after" << attempt
                          << "queries; the link stays unbound until it reconnects";
        return;
    }
    qCDebug(vnData) << " Serial query to " << identifier << " failed, asking again.";
    // The broken answer is still among the received bytes: the new query reads only what follows.
    Stream& stream = m_streams[identifier];
    stream.answerFrom = stream.received;
    ask(identifier, attempt + 1);
}

void SerialHandshake::drop(GetSerial* query)
{
    if (!m_queries.removeOne(query))
        return;
    query->disconnect(this);
    query->stopRetryTimer();
    query->deleteLater();
}

QByteArray SerialHandshake::answerBytes(const Stream& stream, const QByteArray& pending)
{
    const qint64 skip = stream.answerFrom - (stream.received - pending.size());
    if (skip <= 0)
        return pending;
    return skip < pending.size() ? pending.mid(int(skip)) : QByteArray();
}

void SerialHandshake::handleReceived(const QString& identifier, const QByteArray& pending,
                                     qint64 received)
{
    if (!isPending(identifier))
        return;
    Stream& stream = m_streams[identifier];
    stream.received = received;
    const QByteArray buffer = answerBytes(stream, pending);
    const QList<GetSerial*> queries = m_queries;
    for (GetSerial* query : queries) {
        if (!m_queries.contains(query) || query->getInterfaceIdentifier() != identifier)
            continue;
        // A later frame in the same buffer decides parseBuffer's result: an answered query has
        // finished all the same.
        if (!query->parseBuffer(buffer) && !query->isFinished()) {
            if (m_queries.contains(query) && query->needsResend())
                send(query);
            continue;
        }
        const quint64 serial = query->getDeviceSerial();
        drop(query);
        qCDebug(vnData) << "Got a valid serial from" << identifier << ":" << serial;
        emit serialLearned(identifier, serial);
    }
}
