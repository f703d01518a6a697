/*
 * Accepts loopback connections, gathers one request per connection, asks the decide function for
 * an answer, and either relays the request to the server or writes a made-up response. Everything
 * known about a connection sits in dynamic properties of its client socket, and the server-side
 * socket is that socket's child, so both go together. Relayed requests ask the server to close,
 * because its disconnect marks the end of an answer here.
 */
#include "storeproxy.h"

#include "gzipbomb.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace {

// The bytes of the server's body that come before a StallInBody answer stops.
constexpr int kBodyBytesBeforeStall = 64;

// Returns the first match, compared without case; the trim also drops the carriage return that
// splitting at line feeds leaves. An absent header gives an empty array, which readRequest turns
// into length 0, a request without a body.
QByteArray headerValue(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

// The request with "Connection: close" in place of what the client asked, so that the server
// closes the connection after its answer; as HTTP/1.0, so that the answer comes in one piece
// without a chunked coding.
QByteArray closingRequest(const QByteArray& head, const QByteArray& body, bool asHttp10 = false)
{
    QByteArray out;
    for (const QByteArray& line : head.split('\n')) {
        QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.toLower().startsWith("connection:"))
            continue;
        // Nothing written yet means this is the request line, the one place where the version
        // stands.
        if (asHttp10 && out.isEmpty())
            trimmed.replace("HTTP/1.1", "HTTP/1.0");
        out += trimmed + "\r\n";
    }
    return out + "Connection: close\r\n\r\n" + body;
}

// Every answer but Unauthorized gets the sign-in page; readRequest passes only Unauthorized and
// HtmlPage.
QByteArray cannedAnswer(StoreProxy::Answer answer)
{
    if (answer == StoreProxy::Unauthorized)
        return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"webdav\", charset=\"UTF-8\"\r\n"
               "Content-Type: text/html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const QByteArray page = "<html><head><title>Sign in</title></head><body><form>Sign in to continue</form></body></html>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(page.size())
           + "\r\nConnection: close\r\n\r\n" + page;
}

// The whole answer of the server with every size taken out of it.
QByteArray withoutSizes(const QByteArray& answer)
{
    // Without a blank line there is no complete head to edit, and the answer goes back untouched.
    const int end = answer.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    QByteArray head;
    for (const QByteArray& line : answer.left(end).split('\n')) {
        if (!line.trimmed().toLower().startsWith("content-length:"))
            head += line.trimmed() + "\r\n";
    }
    QString body = QString::fromUtf8(answer.mid(end + 4));
    // Self-closing elements go here, since the pattern below needs a closing tag. Both accept an
    // optional namespace prefix.
    body.remove(QRegularExpression(QStringLiteral("<([A-Za-z0-9]+:)?getcontentlength[^>]*/>")));
    body.remove(QRegularExpression(QStringLiteral("<([A-Za-z0-9]+:)?getcontentlength[^>]*>[^<]*</([A-Za-z0-9]+:)?getcontentlength>")));
    // Each head line already ends in a line break, so one more makes the blank line before the
    // body.
    return head + "\r\n" + body.toUtf8();
}

}

StoreProxy::StoreProxy(quint16 listenPort, quint16 serverPort, QObject* parent)
    : QTcpServer(parent)
    , m_serverPort(serverPort)
{
    listen(QHostAddress::LocalHost, listenPort);
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket* client = nextPendingConnection()) {
            client->setParent(this);
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QTcpSocket::readyRead, this, [this, client] { readRequest(client); });
        }
    });
}

void StoreProxy::readRequest(QTcpSocket* client)
{
    // Whatever arrives after the one request is read and dropped, so it can't start a second
    // answer.
    if (client->property("vnHandled").toBool()) {
        client->readAll();
        return;
    }
    // A request may come in pieces; they are joined in the property until it is complete.
    QByteArray pending = client->property("vnPending").toByteArray() + client->readAll();
    client->setProperty("vnPending", pending);
    const int end = pending.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = pending.left(end);
    const qint64 length = headerValue(head, "Content-Length").toLongLong();
    // With the head ending at 100 and a length of 20, nothing happens before 124 bytes are in:
    // head, four bytes of blank line, body.
    if (pending.size() < end + 4 + length)
        return;
    client->setProperty("vnHandled", true);
    client->setProperty("vnPending", QByteArray());

    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray method = requestLine.value(0);
    const QString path = QUrl::fromPercentEncoding(requestLine.value(1));
    const Answer answer = m_decide ? m_decide(method, path) : Forward;
    // Counts StallInBody and WithoutSizes too, although both still reach the server.
    if (answer != Forward)
        ++m_faults;
    switch (answer) {
    case Forward:
    case StallInBody:
    case WithoutSizes:
        forward(client, closingRequest(head, pending.mid(end + 4, int(length)), answer == WithoutSizes), answer);
        break;
    case GzipBomb: {
        // Built on the first such request and kept for later ones.
        static const QByteArray bomb = gzipBomb(1024);
        client->write(encodedResponse("gzip", bomb));
        client->disconnectFromHost();
        break;
    }
    // Neither writes nor disconnects, so the connection lasts until the client gives up.
    case Stall:
        break;
    case Unauthorized:
    case HtmlPage:
        client->write(cannedAnswer(answer));
        // Qt sends what is still buffered before it closes the socket.
        client->disconnectFromHost();
        break;
    case HugeBody:
    case EndlessBody:
        streamZeros(client, answer == HugeBody);
        break;
    }
}

void StoreProxy::streamZeros(QTcpSocket* client, bool announced)
{
    // 1073741824 bytes, exactly 16384 chunks of 65536, so the count meets the announced length
    // without overshooting.
    constexpr qint64 kAnnounced = qint64(1) << 30;
    const QByteArray chunk(64 * 1024, '\0');
    client->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n")
                  + (announced ? "Content-Length: " + QByteArray::number(kAnnounced) + "\r\n" : QByteArray())
                  + "Connection: close\r\n\r\n");
    // Shared because the lambda is copied into the connection below; the direct call and the
    // signal must advance the same count.
    auto sent = std::make_shared<qint64>(0);
    // A chunk more whenever the client has taken most of what was written.
    const auto more = [client, chunk, sent, announced] {
        // Refills only while less than 256 KiB waits unsent, which keeps memory bounded however
        // long the client reads.
        while (client->state() == QAbstractSocket::ConnectedState && client->bytesToWrite() < 4 * chunk.size()
               && (!announced || *sent < kAnnounced)) {
            client->write(chunk);
            *sent += chunk.size();
        }
    };
    connect(client, &QTcpSocket::bytesWritten, client, more);
    more();
}

void StoreProxy::forward(QTcpSocket* client, const QByteArray& request, Answer answer)
{
    const bool stallInBody = answer == StallInBody;
    // As a child of the client socket it is deleted with it, which ends the lambdas that capture
    // both.
    auto* server = new QTcpSocket(client);
    connect(server, &QTcpSocket::connected, server, [server, request] { server->write(request); });
    if (answer == WithoutSizes) {
        // The whole answer first, then rewritten.
        connect(server, &QTcpSocket::readyRead, client, [server, client] {
            client->setProperty("vnAnswer", client->property("vnAnswer").toByteArray() + server->readAll());
        });
        connect(server, &QTcpSocket::disconnected, client, [server, client] {
            // Rewriting waits for the disconnect because a size may be split between two reads.
            client->write(withoutSizes(client->property("vnAnswer").toByteArray() + server->readAll()));
            client->disconnectFromHost();
        });
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        return;
    }
    connect(server, &QTcpSocket::readyRead, client, [server, client, stallInBody] {
        QByteArray bytes = server->readAll();
        if (stallInBody) {
            // Passes the head and a few bytes of the body, then holds the rest back for good.
            QByteArray seen = client->property("vnSeen").toByteArray();
            const int headEnd = (seen + bytes).indexOf("\r\n\r\n");
            // Until the head is complete everything passes. With the head ending at 200 and 500
            // bytes in the first read, 200 + 4 + 64 - 0 = 268 pass; the next read gets 268 - 268 =
            // 0.
            const int allowed = headEnd < 0 ? bytes.size() : headEnd + 4 + kBodyBytesBeforeStall - seen.size();
            bytes = bytes.left(qMax(0, allowed));
            // Records only what was passed on, which the subtraction above relies on.
            client->setProperty("vnSeen", seen + bytes);
        }
        client->write(bytes);
    });
    // A stalled answer must not pass on the server's close, or the client would see an end instead
    // of silence.
    if (!stallInBody)
        connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    server->connectToHost(QHostAddress::LocalHost, m_serverPort);
}
