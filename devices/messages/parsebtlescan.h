#pragma once
// Listener for the results of a Bluetooth low-energy scan that a sensor pushes ("<PushBtleScan>"):
// announces each heart-rate belt found; gives up after its answer time.
#include "messages/message.h"

class ParseBtleScan : public Message
{
    Q_OBJECT
public:
    static constexpr int AnswerTime = 40000;

    explicit ParseBtleScan(quint64 deviceSerial);

    // A listener is never sent.
    void BeforeComposeHook() override;
    bool parseBody(const QByteArray& buffer, uint start, uint end) override;
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
    void DisposalHook() override;

signals:
    void HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name);
    void answerTimePassed(Message* message);

public slots:
    bool tryToParseStream(QByteArray data) override;
    void AnswerTimerSlot();

private:
    QTimer m_answerTimer { this };
};
