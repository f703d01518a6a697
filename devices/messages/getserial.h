#pragma once
// Asks the sensor on a new link for its serial; the answer becomes the message's device serial.
#include "messages/message.h"

class GetSerial : public Message
{
    Q_OBJECT
public:
    explicit GetSerial(const QString& interfaceIdentifier);

    void BeforeComposeHook() override;
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
};
