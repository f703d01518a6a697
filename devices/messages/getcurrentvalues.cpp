/*
 * The request carries the number of tracks, and the answer holds one sample number followed by an
 * id and a raw value per track. The track id selects sign and scale through trackTypeInfo(), so
 * the values can only be decoded in the order in which they arrive. Each decoded value goes out at
 * once by signal, all with the same sample number.
 */
#include "getcurrentvalues.h"

#include "helper.h"
#include "logcategories.h"
#include "tracktypeinfo.h"

GetCurrentValues::GetCurrentValues(quint64 deviceSerial, quint16 trackCount)
    : Message(deviceSerial)
    , m_trackCount(trackCount)
{
}

void GetCurrentValues::BeforeComposeHook()
{
    m_commandTag = QByteArrayLiteral("<GetCurVal>");
    m_arguments.clear();
    int index = 0;
    writeU16(m_trackCount, index);
    m_answerTag = QByteArrayLiteral("<SndCurVal>");
    // Four bytes of sample number plus six per track, two for the id and four for the value: 3
    // tracks give 22 bytes.
    m_expectedLength = 6u * m_trackCount + 4;
}

bool GetCurrentValues::parseAnswerPayload(const QByteArray& buffer, uint offset, uint end)
{
    // Reads stay inside the frame.
    const QByteArray payload = QByteArray::fromRawData(buffer.constData(), int(end));
    bool ok = false;
    const quint32 sampleNumber = readU32(payload, offset, &ok);
    if (!ok) {
        qCDebug(vnLive) << "GetCurrentValues failed to parse sampleNumber";
        qCDebug(vnLive) << "GetCurrentValues failed to parse response data";
        return false;
    }
    for (int i = 0; i < m_trackCount; ++i) {
        const quint16 trackId = readU16(payload, offset, &ok);
        if (!ok) {
            qCDebug(vnLive) << "GetCurrentValues failed to parse track id for track: " << i;
            qCDebug(vnLive) << "GetCurrentValues failed to parse response data";
            return false;
        }
        const TrackTypeInfo info = trackTypeInfo(trackId);
        // The read advances offset by the value's four bytes, which leaves it on the next track
        // id.
        const double value = readScaledValue(4, info.isSigned, info.scale, payload, offset, &ok);
        if (!ok) {
            qCDebug(vnLive) << "GetCurrentValues failed to parse track: " << i;
            qCDebug(vnLive) << "GetCurrentValues failed to parse response data";
            return false;
        }
        emit gotCurrentValue(m_deviceSerial, trackId, sampleNumber, value);
        qCDebug(vnLive) << "Serial:" << Helper::toHex(m_deviceSerial) << " \t\t id: " << Helper::toHex(trackId)
                        << " sample: " << sampleNumber << " value: " << value;
    }
    return true;
}
