#pragma once
// One HTTP answer's body on its way into a target device: refuses a body larger than its bound and
// commits a save-file target only for a whole, successful answer; on any failure the file it
// replaces stays as it was and nothing of the transfer is left behind.
#include <QPointer>
#include <QIODevice>

class QNetworkReply;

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

    // No error, and a success status (or none, as for a local file).
    static bool successStatus(const QNetworkReply* reply);
    static int status(const QNetworkReply* reply);

private:
    QPointer<QIODevice> m_target;
    qint64 m_maxBytes = 0;
    qint64 m_written = 0;
};
