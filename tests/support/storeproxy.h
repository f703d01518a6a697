#pragma once
// A loopback HTTP proxy in front of a test's WebDAV server that plays a store misbehaving on chosen
// requests: it holds the answer back (before it or part-way through its body), refuses the login
// or answers with a page of a login portal. One request per connection; every other request goes
// to the server as sent.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

class StoreProxy : public QTcpServer
{
public:
    enum Answer {
        Forward,
        // Nothing comes back: the connection stays open and silent.
        Stall,
        // The head and the first bytes of the server's body come, then nothing more.
        StallInBody,
        // 401 with a basic-auth challenge, whatever the credentials.
        Unauthorized,
        // 200 with an HTML page.
        HtmlPage,
        // 200 announcing a gibibyte of body and sending zeros for as long as the client reads.
        HugeBody,
        // 200 without a length, sending zeros until the client closes the connection.
        EndlessBody,
        // 200 with a gzip-encoded body of a gibibyte of zeros (about a megabyte on the wire),
        // whatever the request asked for.
        GzipBomb,
        // The server's answer without any size in it: no getcontentlength in a listing, no
        // Content-Length in the head.
        WithoutSizes
    };
    // Decides the answer for a request by its method and its decoded path.
    using Decide = std::function<Answer(const QByteArray& method, const QString& path)>;

    StoreProxy(quint16 listenPort, quint16 serverPort, QObject* parent = nullptr);
    void setDecide(Decide decide) { m_decide = std::move(decide); }
    // Requests answered other than by forwarding, so far.
    int faultsPlayed() const { return m_faults; }

private:
    void readRequest(QTcpSocket* client);
    void forward(QTcpSocket* client, const QByteArray& request, Answer answer);
    void streamZeros(QTcpSocket* client, bool announced);

    quint16 m_serverPort = 0;
    Decide m_decide;
    int m_faults = 0;
};
