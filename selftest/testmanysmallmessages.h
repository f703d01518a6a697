#pragma once
// Case 3: bursts of small requests ("<GetFirmware>") to every online sensor.
#include "testcase.h"

#include <QPointer>

class Message;

class TestManySmallMessages : public TestCase
{
    Q_OBJECT
public:
    static constexpr int MessagesPerSensor = 10000;

    explicit TestManySmallMessages(TestController* controller);
    // Without a sensor the case fails rather than ending indeterminate.
    bool checkPreconditions() override;
    void run() override;
    int typeId() const override { return TcManySmallMessages; }

public Q_SLOTS:
    void checkResultPart1();
    // Switches the state refresh back on at every end, a failure's too; a failure takes the
    // requests not yet answered off the sensors' queues, so that the state queries and the next
    // case do not wait behind thousands of them.
    void testEnd() override;

private:
    QList<QPointer<Message>> m_requests;
};
