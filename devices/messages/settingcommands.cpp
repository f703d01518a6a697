/*
 * Builds the setting and trigger commands sent to a sensor. The constructors hand a serial and a
 * tag to SettingCommand and keep any value in the object, so no argument byte is written until the
 * command is composed. At that point BeforeComposeHook() installs the tag, empties the argument
 * buffer and calls writeArguments(), where a subclass puts its bytes in sending order. Commands
 * without arguments leave that method alone and consist of the tag.
 */
#include "settingcommands.h"

#include "logcategories.h"
#include "texttables.h"

SettingCommand::SettingCommand(quint64 deviceSerial, const char* commandTag)
    : Message(deviceSerial)
    , m_settingTag(commandTag)
{
}

void SettingCommand::BeforeComposeHook()
{
    m_commandTag = m_settingTag;
    // Starting from an empty buffer and index 0 makes a repeated compose give the same bytes;
    // without the clear, arguments of an earlier one could remain.
    m_arguments.clear();
    int index = 0;
    writeArguments(index);
}

SetMeasurementId::SetMeasurementId(quint64 deviceSerial, quint64 measurementId)
    : SettingCommand(deviceSerial, "<SetMeasID>")
    , m_measurementId(measurementId)
{
}

SetBaseFreq::SetBaseFreq(quint64 deviceSerial, quint16 frequency)
    : SettingCommand(deviceSerial, "<SetBaseFreq>")
    , m_frequency(frequency)
{
}

SettingU32Command::SettingU32Command(quint64 deviceSerial, const char* commandTag, quint32 value)
    : SettingCommand(deviceSerial, commandTag)
    , m_value(value)
{
}

SetTime::SetTime(quint64 deviceSerial, quint32 time)
    : SettingU32Command(deviceSerial, "<SetTime>", time)
{
}

SetRecStart::SetRecStart(quint64 deviceSerial, quint32 time)
    : SettingU32Command(deviceSerial, "<SetRecStart>", time)
{
}

// The tag says End where the class says Stop. The sensor is sent the tag, so renaming one does not
// call for renaming the other.
SetRecStop::SetRecStop(quint64 deviceSerial, quint32 time)
    : SettingU32Command(deviceSerial, "<SetRecEnd>", time)
{
}

SetInactVal::SetInactVal(quint64 deviceSerial, quint32 value)
    : SettingU32Command(deviceSerial, "<SetInactVal>", value)
{
}

SetMotionIRQ::SetMotionIRQ(quint64 deviceSerial, quint32 value)
    : SettingU32Command(deviceSerial, "<SetMotionIRQ>", value)
{
}

SetIdleOffTime::SetIdleOffTime(quint64 deviceSerial, quint8 value)
    : SettingCommand(deviceSerial, "<SetIdleOffTime>")
    , m_value(value)
{
}

SetHrTimes::SetHrTimes(quint64 deviceSerial, quint8 first, quint8 second, quint8 third, quint8 fourth)
    : SettingCommand(deviceSerial, "<SetHrTimes>")
    , m_times { first, second, third, fourth }
{
}

void SetHrTimes::writeArguments(int& index)
{
    // Four single bytes in constructor order: 1, 2, 3, 4 are sent as 01 02 03 04.
    for (quint8 time : m_times)
        writeU8(time, index);
}

SetBtleAddress::SetBtleAddress(quint64 deviceSerial, quint64 address)
    : SettingCommand(deviceSerial, "<SetBtleAddr>")
    , m_address(address)
{
}

SetFeatures::SetFeatures(quint64 deviceSerial, quint64 features, quint32 retryTime)
    : SettingCommand(deviceSerial, "<SetFeatures>")
    , m_features(features)
{
    if (retryTime != 0)
        setRetryTime(retryTime);
}

void SetFeatures::writeArguments(int& index)
{
    qCDebug(vnSetup) << " SetFeatures::BeforeComposeHook() ";
    writeU64(m_features, index);
}

SetFeature::SetFeature(quint64 deviceSerial, quint8 featureId, quint8 value, quint32 retryTime)
    : SettingCommand(deviceSerial, "<SetFeature>")
    , m_featureId(featureId)
    , m_value(value)
{
    if (retryTime != 0)
        setRetryTime(retryTime);
}

void SetFeature::writeArguments(int& index)
{
    // Looked up when the command is composed, so the description does not name the feature before
    // then.
    m_description = TextTables::featureEnumToString(m_featureId);
    writeU8(m_featureId, index);
    writeU8(m_value, index);
}

SetDeviceColor::SetDeviceColor(quint64 deviceSerial, quint32 colour)
    : SettingCommand(deviceSerial, "<SetDeviceColor>")
    , m_colour(colour)
{
}

// Sends four bytes, a leading zero and then red, green and blue. Each cast keeps the low 8 bits
// after the shift, so 0x112233 goes out as 00 11 22 33, and bits above the blue, green and red
// bytes are dropped: 0xFF112233 gives the same result.
void SetDeviceColor::writeArguments(int& index)
{
    writeU8(0, index);
    writeU8(quint8(m_colour >> 16), index);
    writeU8(quint8(m_colour >> 8), index);
    writeU8(quint8(m_colour), index);
}

SetPowerMan::SetPowerMan(QObject* parent)
    : SettingCommand(0, "<SetPowerMan>")
{
    // SettingCommand takes no parent, so it is set afterwards; a non-null parent then owns this
    // object and deletes it.
    setParent(parent);
}

SetPowerMan::SetPowerMan(quint64 deviceSerial, PowerManagers powerManager)
    : SettingCommand(deviceSerial, "<SetPowerMan>")
    , m_powerManager(powerManager)
{
}

Reboot::Reboot(quint64 deviceSerial, quint16 mode)
    : SettingCommand(deviceSerial, "<Reboot>")
    , m_mode(mode)
{
}

AddTrack::AddTrack(quint64 deviceSerial, quint16 trackId, quint16 downSampling, quint8 visible,
                   quint8 configId)
    : SettingCommand(deviceSerial, "<AddTrack>")
    , m_trackId(trackId)
    , m_downSampling(downSampling)
    , m_visible(visible)
    , m_configId(configId)
{
    qCDebug(vnSetup) << "TrackID:" << trackId << " DSF: " << downSampling << " visible: " << visible
                     << " configID " << configId;
}

// The serial is part of the arguments here, ahead of the track fields. With 8, 2, 2, 1 and 1 bytes
// the block is 14 bytes long, and the order of the calls is the order on the wire.
void AddTrack::writeArguments(int& index)
{
    writeU64(m_deviceSerial, index);
    writeU16(m_trackId, index);
    writeU16(m_downSampling, index);
    writeU8(m_visible, index);
    writeU8(m_configId, index);
}

ResetTracks::ResetTracks(quint64 deviceSerial)
    : SettingCommand(deviceSerial, "<ResetTracks>")
{
}

StoreSettings::StoreSettings(quint64 deviceSerial)
    : SettingCommand(deviceSerial, "<StoreSettings>")
{
}

StreamPing::StreamPing(quint64 deviceSerial)
    : SettingCommand(deviceSerial, "<StreamPing>")
{
}

StartBtleScan::StartBtleScan(quint64 deviceSerial)
    : SettingCommand(deviceSerial, "<StartBtleScan>")
{
}

PowerOff::PowerOff(quint64 deviceSerial)
    : SettingCommand(deviceSerial, "<PowerOff>")
{
}

DeleteMeasurements::DeleteMeasurements(quint64 deviceSerial)
    : SettingCommand(deviceSerial, "<DelMeas>")
{
    setRetryTime(10000);
}

void DeleteMeasurements::initDefaults()
{
    // The base goes first, so a retry time it sets cannot replace the longer one below.
    SettingCommand::initDefaults();
    setRetryTime(10000);
}
