#pragma once
// A loopback HTTP server that answers every request with one canned response and keeps the
// requests it received (request line, headers and body, as sent), to check what a client puts on
// the wire. Held open, it sends the response and then keeps the connection, silent, as a stalled
// server does.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class CannedHttpServer : public QTcpServer
{
public:
    explicit CannedHttpServer(QByteArray response, bool holdOpen = false)
        : m_response(std::move(response))
        , m_holdOpen(holdOpen)
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequest(socket); });
            }
        });
    }

    // "HTTP/1.1 <status>" with the body and its type.
    static QByteArray response(const QByteArray& status, const QByteArray& contentType, const QByteArray& body)
    {
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    QList<QByteArray> requests() const { return m_requests; }

    // The value of a header of a received request, empty when it was not sent.
    static QByteArray header(const QByteArray& request, const QByteArray& name)
    {
        const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
        for (const QByteArray& line : lines) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }
    static bool hasHeader(const QByteArray& request, const QByteArray& name)
    {
        const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith(name.toLower() + ':'))
                return true;
        }
        return false;
    }
    static QByteArray requestLine(const QByteArray& request) { return request.left(request.indexOf("\r\n")); }
    static QByteArray body(const QByteArray& request) { return request.mid(request.indexOf("\r\n\r\n") + 4); }

private:
    void readRequest(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        const int end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const qint64 length = header(pending, "Content-Length").toLongLong();
        if (pending.size() < end + 4 + length)
            return;
        m_requests << pending;
        m_pending.remove(socket);
        socket->write(m_response);
        if (!m_holdOpen)
            socket->disconnectFromHost();
    }

    QByteArray m_response;
    bool m_holdOpen = false;
    QList<QByteArray> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
};
