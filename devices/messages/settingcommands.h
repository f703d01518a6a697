/*
 * Declares the command classes, which rest on SettingCommand: it owns the compose step and leaves
 * subclasses one hook, writeArguments(). Values are fixed at construction and have no setters, so
 * another value needs another object. The write call in an override decides the width on the wire;
 * it follows the member's type except for the power manager, cast to 16 bits, and the colour,
 * split into bytes. A new command passes its tag up and overrides the hook if it has arguments, or
 * derives from SettingU32Command for a single 32-bit one.
 */
#pragma once
// Commands that set or trigger something on a sensor and are answered with a plain "<OK>".
#include "messages/message.h"

// Common shape: the command tag and the argument bytes written by the subclass.
class SettingCommand : public Message
{
    Q_OBJECT
public:
    // Stores the tag for later; it reaches the message only in BeforeComposeHook().
    SettingCommand(quint64 deviceSerial, const char* commandTag);
    void BeforeComposeHook() override;

protected:
    // Writes nothing by default, which suits commands made of a tag alone. An override passes the
    // same index through its write calls one after another, so each value lands behind the
    // previous one.
    virtual void writeArguments(int& index) { Q_UNUSED(index) }

private:
    // A plain pointer, not a copy: the text must outlive the command. The string literals passed
    // by the classes below do.
    const char* m_settingTag;
};

class SetMeasurementId : public SettingCommand
{
    Q_OBJECT
public:
    SetMeasurementId(quint64 deviceSerial, quint64 measurementId);
protected:
    void writeArguments(int& index) override { writeU64(m_measurementId, index); }
private:
    quint64 m_measurementId;
};

class SetBaseFreq : public SettingCommand
{
    Q_OBJECT
public:
    SetBaseFreq(quint64 deviceSerial, quint16 frequency);
protected:
    void writeArguments(int& index) override { writeU16(m_frequency, index); }
private:
    quint16 m_frequency;
};

// Commands with one 32-bit argument: the time and recording window setters and the motion settings.
class SettingU32Command : public SettingCommand
{
    Q_OBJECT
public:
    SettingU32Command(quint64 deviceSerial, const char* commandTag, quint32 value);
protected:
    // Subclasses differ only in their tag and inherit this, so a change here alters the argument
    // of all of them.
    void writeArguments(int& index) override { writeU32(m_value, index); }
private:
    quint32 m_value;
};

class SetTime : public SettingU32Command
{
    Q_OBJECT
public:
    SetTime(quint64 deviceSerial, quint32 time);
};

class SetRecStart : public SettingU32Command
{
    Q_OBJECT
public:
    SetRecStart(quint64 deviceSerial, quint32 time);
};

class SetRecStop : public SettingU32Command
{
    Q_OBJECT
public:
    SetRecStop(quint64 deviceSerial, quint32 time);
};

class SetInactVal : public SettingU32Command
{
    Q_OBJECT
public:
    SetInactVal(quint64 deviceSerial, quint32 value);
};

class SetMotionIRQ : public SettingU32Command
{
    Q_OBJECT
public:
    SetMotionIRQ(quint64 deviceSerial, quint32 value);
};

class SetIdleOffTime : public SettingCommand
{
    Q_OBJECT
public:
    SetIdleOffTime(quint64 deviceSerial, quint8 value);
protected:
    void writeArguments(int& index) override { writeU8(m_value, index); }
private:
    quint8 m_value;
};

class SetHrTimes : public SettingCommand
{
    Q_OBJECT
public:
    SetHrTimes(quint64 deviceSerial, quint8 first, quint8 second, quint8 third, quint8 fourth);
protected:
    void writeArguments(int& index) override;
private:
    // Kept and sent in constructor order; the loop in writeArguments() follows the array, so its
    // size sets the number of argument bytes.
    quint8 m_times[4];
};

class SetBtleAddress : public SettingCommand
{
    Q_OBJECT
public:
    SetBtleAddress(quint64 deviceSerial, quint64 address);
protected:
    void writeArguments(int& index) override { writeU64(m_address, index); }
private:
    quint64 m_address;
};

class SetFeatures : public SettingCommand
{
    Q_OBJECT
public:
    // A retry time of 0 keeps the default.
    SetFeatures(quint64 deviceSerial, quint64 features, quint32 retryTime = 0);
protected:
    void writeArguments(int& index) override;
private:
    quint64 m_features;
};

class SetFeature : public SettingCommand
{
    Q_OBJECT
public:
    // A retry time of 0 keeps the default.
    SetFeature(quint64 deviceSerial, quint8 featureId, quint8 value, quint32 retryTime = 0);
protected:
    void writeArguments(int& index) override;
private:
    quint8 m_featureId;
    quint8 m_value;
};

class SetDeviceColor : public SettingCommand
{
    Q_OBJECT
public:
    // Colour as 0xRRGGBB.
    SetDeviceColor(quint64 deviceSerial, quint32 colour);
protected:
    void writeArguments(int& index) override;
private:
    // Only the lower 24 bits are sent.
    quint32 m_colour;
};

class SetPowerMan : public SettingCommand
{
    Q_OBJECT
public:
    // The numbers are sent to the sensor as they are, so renumbering an entry changes the command.
    // BIKE_POWER_MANAGER goes out as the 16-bit value 1.
    enum PowerManagers { DEFAULT_POWER_MANAGER = 0, BIKE_POWER_MANAGER = 1 };
    // Registers the enumeration with Qt's meta-object system, which QML needs to see its entries.
    Q_ENUM(PowerManagers)

    // The screens use the enumeration through a QML type of this class.
    explicit SetPowerMan(QObject* parent = nullptr);
    SetPowerMan(quint64 deviceSerial, PowerManagers powerManager);
protected:
    void writeArguments(int& index) override { writeU16(quint16(m_powerManager), index); }
private:
    // The initializer matters for the constructor that takes only a parent, which sets no power
    // manager itself.
    PowerManagers m_powerManager = DEFAULT_POWER_MANAGER;
};

class Reboot : public SettingCommand
{
    Q_OBJECT
public:
    Reboot(quint64 deviceSerial, quint16 mode);
protected:
    void writeArguments(int& index) override { writeU16(m_mode, index); }
private:
    quint16 m_mode;
};

class AddTrack : public SettingCommand
{
    Q_OBJECT
public:
    AddTrack(quint64 deviceSerial, quint16 trackId, quint16 downSampling, quint8 visible, quint8 configId);
    quint16 getTrackId() const { return m_trackId; }
    // Any non-zero byte counts as visible, while the byte itself is sent unchanged: 2 reads as
    // true here and still goes out as 2.
    bool isVisible() const { return m_visible != 0; }
    quint8 getConfigId() const { return m_configId; }
protected:
    void writeArguments(int& index) override;
private:
    quint16 m_trackId;
    quint16 m_downSampling;
    quint8 m_visible;
    quint8 m_configId;
};

class ResetTracks : public SettingCommand
{
    Q_OBJECT
public:
    // Has no arguments, so the inherited empty writeArguments() applies and the tag is the whole
    // request.
    explicit ResetTracks(quint64 deviceSerial);
};

class StoreSettings : public SettingCommand
{
    Q_OBJECT
public:
    explicit StoreSettings(quint64 deviceSerial);
};

class StreamPing : public SettingCommand
{
    Q_OBJECT
public:
    explicit StreamPing(quint64 deviceSerial);
};

// Starts a Bluetooth low-energy scan; the results arrive through ParseBtleScan.
class StartBtleScan : public SettingCommand
{
    Q_OBJECT
public:
    explicit StartBtleScan(quint64 deviceSerial);
};

class PowerOff : public SettingCommand
{
    Q_OBJECT
public:
    explicit PowerOff(quint64 deviceSerial);
};

class DeleteMeasurements : public SettingCommand
{
    Q_OBJECT
public:
    explicit DeleteMeasurements(quint64 deviceSerial);
    // Applies the command's own retry time again after the base class has set its defaults.
    void initDefaults() override;
};
