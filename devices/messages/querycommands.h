/*
 * Declares one class per question to a sensor, all built on QueryCommand, which holds the tag pair
 * and the answer length while the derived classes add the reading of the value and a signal. A new
 * query passes its tags to the base constructor, overrides parseAnswerPayload and declares its
 * signal; the answer length follows from the answer tag. Answers are reported by signal, and only
 * GetFirmware also keeps its value.
 */
#pragma once
// Commands that ask a sensor for one value and announce the answer with a signal of their own.
#include "messages/message.h"
#include "movisordevice.h"

// Common shape of the queries: command tag and answer tag; the frame's answer table fixes the length.
class QueryCommand : public Message
{
    Q_OBJECT
public:
    QueryCommand(quint64 deviceSerial, const char* commandTag, const char* answerTag);
    void BeforeComposeHook() override;

private:
    const char* m_queryTag;
    const char* m_queryAnswerTag;
    // Looked up once on construction and copied into the expected length by each BeforeComposeHook
    // call.
    quint32 m_queryLength;
};

class GetFirmware : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetFirmware(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
    // Empty until a first answer was read, then the text of the latest one that could be read.
    QString getFirmwareRevision() const { return m_firmwareRevision; }
signals:
    // Connections made with SIGNAL and SLOT compare type names as text, so a slot must write
    // qulonglong here, not quint64.
    void gotFirmwareRevision(qulonglong deviceSerial, QString firmwareRevision);
private:
    QString m_firmwareRevision;
};

class GetLastAddress : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetLastAddress(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    // The uint holds the full 32 bits read from the answer.
    void gotLastAdress(qulonglong deviceSerial, uint lastAdress);
};

class GetBatVoltage : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetBatVoltage(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    void gotBatVoltage(qulonglong deviceSerial, ushort batVoltage);
};

class GetIsCharging : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetIsCharging(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    // False stands for the byte 0 alone.
    void gotIsCharging(qulonglong deviceSerial, bool isCharging);
};

class GetChgCurrent : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetChgCurrent(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    void gotChargingCurrent(qulonglong deviceSerial, uchar chargingCurrent);
};

class GetState : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetState(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    // A queued connection needs DeviceState known to Qt's meta-type system, unlike the built-in
    // number types in the signals around it.
    void gotDeviceState(qulonglong deviceSerial, MovisorDevice::DeviceState state);
};

class GetFeatures : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetFeatures(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    void gotDeviceFeatures(qulonglong deviceSerial, qulonglong deviceFeatures);
};

class GetDecaEUI : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetDecaEUI(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    void gotDecaEUI(qulonglong deviceSerial, qulonglong decaEUI);
};

class GetDecaNID : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetDecaNID(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    void gotDecaNID(qulonglong deviceSerial, qulonglong decaNID);
};

class GetBtAddress : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetBtAddress(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    void gotBtAddress(qulonglong deviceSerial, qulonglong btAddress);
};

class GetConnectedInterfaces : public QueryCommand
{
    Q_OBJECT
public:
    explicit GetConnectedInterfaces(quint64 deviceSerial);
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
signals:
    // The answer byte unchanged, so values run from 0 to 255.
    void gotConnectedInterfaces(qulonglong deviceSerial, uchar connectedInterfaces);
};
