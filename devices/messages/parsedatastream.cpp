#include "parsedatastream.h"

#include "logcategories.h"

#include <QDateTime>
#include <QMutexLocker>

ParseDataStream::ParseDataStream(quint64 deviceSerial, quint64 measurementId)
    : Message(deviceSerial)
    , m_measurementId(measurementId)
{
}

void ParseDataStream::BeforeComposeHook()
{
}

bool ParseDataStream::parseSamples(const QByteArray&, uint, uint)
{
    // Placeholder until sample records are decoded: nothing is stored.
    return false;
}

ParseLiveStream::ParseLiveStream(quint64 deviceSerial, quint64 measurementId)
    : ParseDataStream(deviceSerial, measurementId)
    , m_lastPacketTime(QDateTime::currentMSecsSinceEpoch())
{
    m_commandTag = QByteArrayLiteral("<ParseLiveStream>");
    m_answerTag = m_commandTag;
    m_nokTag = m_commandTag;
}

bool ParseLiveStream::tryToParseStream(QByteArray data)
{
    {
        QMutexLocker lock(&m_streamMutex);
        appendToBuffer(data);
        qCDebug(vnLive) << "\t message buffer size after appending: " << m_streamBuffer.size();
        if (findAndParsePackets())
            m_lastPacketTime = QDateTime::currentMSecsSinceEpoch();
    }
    emit PacketComplete();
    return false;
}

bool ParseLiveStream::findAndParsePackets()
{
    // Placeholder until live packets are decoded: nothing parses.
    return false;
}
