/*
 * Keeps a measurement's video assignment in memory and moves it to and from a QDataStream. Writer
 * and reader must agree on field order and widths, since the stream holds no field names. The
 * offset is atomic, so it can be saved while another thread sets it.
 */
#include "videomapping.h"

#include "helper.h"
#include "streamcheck.h"

#include <QDataStream>
#include <QFileInfo>

VideoMapping::VideoMapping(QObject* parent, quint64 measurementId, QUrl url)
    : QObject(parent)
    , m_videoUrl(std::move(url))
    , m_measurementId(measurementId)
{
}

QString VideoMapping::getVideoFileName() const
{
    return QFileInfo(m_videoUrl.toLocalFile()).fileName();
}

void VideoMapping::setOffset(int offset)
{
    m_offset.store(offset, std::memory_order_relaxed);
    emit persistenChanged();
}

QDataStream& operator<<(QDataStream& stream, const VideoMapping& mapping)
{
    stream << qint64(Helper::getStorageVersion()) << qint64(mapping.m_measurementId) << mapping.m_videoUrl
           << qint32(mapping.getOffset());
    return stream;
}

QDataStream& operator>>(QDataStream& stream, VideoMapping*& mapping)
{
    mapping = new VideoMapping(nullptr, 0, QUrl());
    qint64 version = 0;
    qint64 measurementId = 0;
    QByteArray url;
    qint32 offset = 0;
    // The URL is stored as its encoded bytes; the length is checked before they are read.
    stream >> version >> measurementId;
    // The offset is read only after the URL came through whole; otherwise its four bytes would be
    // taken from the wrong place.
    if (stream.status() == QDataStream::Ok && StreamCheck::readBytes(stream, url))
        stream >> offset;
    if (stream.status() != QDataStream::Ok) {
        delete mapping;
        mapping = nullptr;
        return stream;
    }
    mapping->m_measurementId = quint64(measurementId);
    mapping->m_videoUrl = QUrl(QString::fromLatin1(url));
    // Stored directly rather than through setOffset, so loading a record emits no
    // persistenChanged.
    mapping->m_offset.store(offset, std::memory_order_relaxed);
    return stream;
}
