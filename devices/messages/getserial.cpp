#include "getserial.h"

#include "helper.h"
#include "messageframe.h"
#include "logcategories.h"

GetSerial::GetSerial(const QString& interfaceIdentifier)
    : Message(interfaceIdentifier)
{
}

void GetSerial::BeforeComposeHook()
{
    m_commandTag = QByteArrayLiteral("<GetSerial>");
    m_answerTag = QByteArrayLiteral("<SndSerial>");
    m_expectedLength = MessageFrame::fixedAnswerLength("<SndSerial>");
}

bool GetSerial::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const quint64 serial = readU64(buffer, offset, &ok);
    // Serial 0 names no sensor: nothing could be sent to it, and a link bound to it would list a
    // record that never goes offline.
    if (!ok || serial == 0)
        return false;
    m_deviceSerial = serial;
    qCDebug(vnSetup) << "Got serialnumber: " << Helper::toHex(serial);
    return true;
}
