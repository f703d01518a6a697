#pragma once
// Case 6: flash requests at invalid addresses, ranges and argument lengths must be refused.
#include "testcase.h"

class TestinvalidAddressRange : public TestCase
{
    Q_OBJECT
public:
    static constexpr int RequestsPerSensor = 50;

    explicit TestinvalidAddressRange(TestController* controller);
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcInvalidAddressRange; }
    quint16 acceptedCount() const { return m_accepted; }
    quint16 rejectedCount() const { return m_rejected; }

public Q_SLOTS:
    void checkResult();
    void Part2();
    void Part3();
    void CountRejected();
    void CountAccepted();
    void Part4();
    void Part5();

private:
    // Sends the part's invalid request to every online sensor, RequestsPerSensor times; when the
    // controller is idle again, `next` follows.
    void sendPart(const char* command, const QByteArray& arguments, void (TestinvalidAddressRange::*next)());
    // Leaves the part before: its successor is no longer started by the idle controller.
    void enterPart(quint16 part, void (TestinvalidAddressRange::*started)());

    quint16 m_rejected = 0;
    quint16 m_accepted = 0;
};
