#pragma once
// Asks a sensor for the latest sample of n tracks; each value is announced with its track id.
#include "messages/message.h"

class GetCurrentValues : public Message
{
    Q_OBJECT
public:
    GetCurrentValues(quint64 deviceSerial, quint16 trackCount);

    void BeforeComposeHook() override;
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;

signals:
    void gotCurrentValue(qulonglong deviceSerial, ushort trackId, uint currentSampleNumber, double value);

private:
    quint16 m_trackCount;
};
