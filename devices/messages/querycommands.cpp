/*
 * Turns a sensor's answers to simple queries into signals. A query class gives its two tags to
 * QueryCommand, whose hook puts them into the message's fields; its own parseAnswerPayload then
 * reads one value at offset. When the read fails it returns false and emits nothing, so slots see
 * only values that were really read. The signals carry the device serial, which lets one slot
 * serve several sensors. The end argument stays unnamed, since the read functions report through
 * ok whether the value could be read.
 */
#include "querycommands.h"

#include "helper.h"
#include "messageframe.h"
#include "logcategories.h"

// The tag pointers are stored without copying the text, so they must outlive the command, as
// string literals do. The length is looked up from the parameter, not from a member, so it does
// not depend on the order of the members.
QueryCommand::QueryCommand(quint64 deviceSerial, const char* commandTag, const char* answerTag)
    : Message(deviceSerial)
    , m_queryTag(commandTag)
    , m_queryAnswerTag(answerTag)
    , m_queryLength(MessageFrame::fixedAnswerLength(answerTag))
{
}

// Sets all four fields afresh, arguments included, so nothing left in them from earlier gets into
// the command.
void QueryCommand::BeforeComposeHook()
{
    m_commandTag = m_queryTag;
    m_arguments.clear();
    m_answerTag = m_queryAnswerTag;
    m_expectedLength = m_queryLength;
}

GetFirmware::GetFirmware(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetFirmware>", "<SndFirmware>")
{
}

bool GetFirmware::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const QString text = readFirmwareText(buffer, offset, &ok);
    if (!ok)
        return false;
    // Stored before the signal, so a slot that asks getFirmwareRevision gets the new text; a
    // failed read leaves the earlier one.
    m_firmwareRevision = text;
    emit gotFirmwareRevision(m_deviceSerial, text);
    return true;
}

GetLastAddress::GetLastAddress(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetLastAddr>", "<SndLastAddr>")
{
}

bool GetLastAddress::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    // The read moves offset past the value; as offset is a by-value parameter, the caller does not
    // see that.
    const quint32 address = readU32(buffer, offset, &ok);
    if (ok)
        emit gotLastAdress(m_deviceSerial, address);
    return ok;
}

GetBatVoltage::GetBatVoltage(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetBatVoltage>", "<SndBatVoltage>")
{
}

bool GetBatVoltage::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const quint16 voltage = readU16(buffer, offset, &ok);
    if (!ok)
        return false;
    qCDebug(vnSetup) << "Got BatVoltage: " << voltage;
    // The 16-bit number goes out as received, without scaling.
    emit gotBatVoltage(m_deviceSerial, voltage);
    return true;
}

GetIsCharging::GetIsCharging(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetIsCharging>", "<SndIsCharging>")
{
}

bool GetIsCharging::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    // Any byte but 0 means charging: 1 and 255 both give true. The comparison comes before the
    // check of ok, but its result is dropped when the read failed.
    const bool charging = readU8(buffer, offset, &ok) != 0;
    if (!ok)
        return false;
    qCDebug(vnSetup) << "Got IsCharging: " << charging;
    emit gotIsCharging(m_deviceSerial, charging);
    return true;
}

GetChgCurrent::GetChgCurrent(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetChgCurrent>", "<SndChgCurrent>")
{
}

bool GetChgCurrent::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const quint8 current = readU8(buffer, offset, &ok);
    if (!ok)
        return false;
    qCDebug(vnSetup) << "Got ChgCurrent: " << current;
    emit gotChargingCurrent(m_deviceSerial, current);
    return true;
}

GetState::GetState(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetState>", "<SndState>")
{
}

bool GetState::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const quint8 state = readU8(buffer, offset, &ok);
    // The byte is cast as it is, so the enumerators must keep the sensor's own numbers.
    if (ok)
        emit gotDeviceState(m_deviceSerial, MovisorDevice::DeviceState(state));
    return ok;
}

GetFeatures::GetFeatures(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetFeatures>", "<SndFeatures>")
{
}

bool GetFeatures::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const quint64 features = readU64(buffer, offset, &ok);
    if (!ok)
        return false;
    qCDebug(vnSetup) << "Got GetFeatures  " << Helper::toHex(features);
    // The 64-bit value is passed on whole; hex is used for the log alone.
    emit gotDeviceFeatures(m_deviceSerial, features);
    return true;
}

GetDecaEUI::GetDecaEUI(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetDecaEUI>", "<SndDecaEUI>")
{
}

bool GetDecaEUI::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const quint64 eui = readU64(buffer, offset, &ok);
    if (!ok)
        return false;
    qCDebug(vnSetup) << "Got GetDecaEUI  " << Helper::toHex(eui);
    emit gotDecaEUI(m_deviceSerial, eui);
    return true;
}

GetDecaNID::GetDecaNID(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetDecaNID>", "<SndDecaNID>")
{
}

bool GetDecaNID::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const quint64 nid = readU64(buffer, offset, &ok);
    if (!ok)
        return false;
    qCDebug(vnSetup) << "Got GetDecaNID  " << Helper::toHex(nid);
    emit gotDecaNID(m_deviceSerial, nid);
    return true;
}

GetBtAddress::GetBtAddress(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetBtAddr>", "<SndBtAddr>")
{
}

bool GetBtAddress::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    const quint64 address = readU64(buffer, offset, &ok);
    if (!ok)
        return false;
    qCDebug(vnSetup) << "Got bt address: " << Helper::toHex(address);
    emit gotBtAddress(m_deviceSerial, address);
    return true;
}

GetConnectedInterfaces::GetConnectedInterfaces(quint64 deviceSerial)
    : QueryCommand(deviceSerial, "<GetConnected>", "<SndConnected>")
{
}

bool GetConnectedInterfaces::parseAnswerPayload(const QByteArray& buffer, uint offset, uint)
{
    bool ok = false;
    // A single byte, handed on undecoded.
    const quint8 interfaces = readU8(buffer, offset, &ok);
    if (ok)
        emit gotConnectedInterfaces(m_deviceSerial, interfaces);
    return ok;
}
