#include "boundedbody.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

BoundedBody::BoundedBody(QIODevice* target, qint64 maxBytes)
    : m_target(target)
    , m_maxBytes(qMax<qint64>(0, maxBytes))
{
}

bool BoundedBody::exceedsBound(const QNetworkReply* reply) const
{
    if (m_maxBytes <= 0)
        return false;
    bool announced = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    return (announced && length > m_maxBytes) || m_written + reply->bytesAvailable() > m_maxBytes;
}

bool BoundedBody::writeAvailable(QNetworkReply* reply)
{
    // Through one block kept for the whole answer: an array of all that waits, made afresh at each
    // arrival, took fresh pages from the system for every quarter megabyte.
    if (m_block.size() != kBlockBytes)
        m_block.resize(kBlockBytes);
    bool ok = true;
    qint64 read = 0;
    while ((read = reply->read(m_block.data(), kBlockBytes)) > 0) {
        m_written += read;
        ok = ok && m_target && m_target->write(m_block.constData(), read) == read;
    }
    return ok;
}

bool BoundedBody::finish(QNetworkReply* reply, bool received)
{
    auto* file = qobject_cast<QSaveFile*>(m_target.data());
    const bool written = received && m_target && writeAvailable(reply);
    if (!written) {
        discard();
        return false;
    }
    return !file || file->commit();
}

void BoundedBody::discard()
{
    auto* file = qobject_cast<QSaveFile*>(m_target.data());
    if (!file || !file->isOpen())
        return;
    file->cancelWriting();
    // A commit after the cancellation removes what was written so far.
    file->commit();
}

void BoundedBody::askUnencoded(QNetworkRequest* request)
{
    request->setRawHeader("Accept-Encoding", "identity");
}

QByteArray BoundedBody::contentCoding(const QNetworkReply* reply)
{
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    return coding == "identity" ? QByteArray() : coding;
}

int BoundedBody::status(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool BoundedBody::successStatus(const QNetworkReply* reply)
{
    const int code = status(reply);
    return reply->error() == QNetworkReply::NoError && (code == 0 || (code >= 200 && code < 300));
}
