#pragma once
// One HTTP answer's body on its way into a target device: refuses a body larger than its bound and
// commits a save-file target only for a whole, successful answer; on any failure the file it
// replaces stays as it was and nothing of the transfer is left behind.
#include <QByteArray>
#include <QIODevice>
#include <QPointer>

class QNetworkReply;
class QNetworkRequest;

class BoundedBody
{
public:
    BoundedBody() = default;
    // maxBytes 0 (or below) sets no bound.
    BoundedBody(QIODevice* target, qint64 maxBytes);

    QIODevice* target() const { return m_target.data(); }
    qint64 maxBytes() const { return m_maxBytes; }
    // The announced length, or what was written and is waiting, passes the bound.
    bool exceedsBound(const QNetworkReply* reply) const;
    // Appends what has arrived; false when the target did not take all of it.
    bool writeAvailable(QNetworkReply* reply);
    // For a received answer writes the rest and commits a save-file target (true when it is in
    // place); otherwise drops what was written.
    bool finish(QNetworkReply* reply, bool received);
    // Drops what was written; a save-file's earlier file stays as it was.
    void discard();

    // Asks for the body as it is stored. Without it Qt asks for gzip and inflates the answer before
    // anyone reads it, so that no bound would see the bytes it makes.
    static void askUnencoded(QNetworkRequest* request);
    // The content coding an answer carries anyway ("gzip"), empty for none or "identity".
    static QByteArray contentCoding(const QNetworkReply* reply);

    // No error, and a success status (or none, as for a local file).
    static bool successStatus(const QNetworkReply* reply);
    static int status(const QNetworkReply* reply);

private:
    static constexpr int kBlockBytes = 64 * 1024;

    QPointer<QIODevice> m_target;
    QByteArray m_block;
    qint64 m_maxBytes = 0;
    qint64 m_written = 0;
};
