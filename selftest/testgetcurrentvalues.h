#pragma once
// Case 4: bursts of current-value requests to every online sensor while it samples.
#include "testcase.h"

class Message;

class TestGetCurrentValues : public TestCase
{
    Q_OBJECT
public:
    static constexpr int RequestsPerSensor = 1000;

    explicit TestGetCurrentValues(TestController* controller);
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcCurrentValues; }

public Q_SLOTS:
    void checkResult();
    void Part2();

private:
    void send(Message* message);
};
