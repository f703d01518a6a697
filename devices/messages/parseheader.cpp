#include "parseheader.h"

#include "logcategories.h"

#include <QMutexLocker>
#include <QThread>

ParseHeader::ParseHeader(quint64 deviceSerial)
    : Message(deviceSerial)
{
    m_commandTag = QByteArrayLiteral("<NeverNeededAsItIsAListenerMesssage>");
}

void ParseHeader::BeforeComposeHook()
{
}

bool ParseHeader::scanForHeader(const QByteArray&)
{
    // Placeholder until the header layout is decoded: no buffer holds a header.
    return false;
}

LiveStreamParseHeader::LiveStreamParseHeader(quint64 deviceSerial)
    : ParseHeader(deviceSerial)
{
    m_commandTag = QByteArrayLiteral("<LiveStreamParseHeader>");
    m_answerTag = m_commandTag;
    m_nokTag = m_commandTag;
}

bool LiveStreamParseHeader::tryToParseStream(QByteArray data)
{
    QMutexLocker lock(&m_streamMutex);
    qCDebug(vnThreading) << " try parse stream in thread: " << QThread::currentThread();
    appendToBuffer(data);
    m_finished = scanForHeader(m_streamBuffer);
    if (m_finished)
        qCDebug(vnLive) << " Stream header parsed successfully";
    return m_finished;
}
