/*
 * Queues 10000 firmware requests per online sensor in one go and passes when the controller counts
 * no failed message once it is idle. A failed or aborted request ends the case early through
 * failOn(). Both ways meet in testEnd(), which undoes what run() changed.
 */
#include "testmanysmallmessages.h"

#include "messages/querycommands.h"

#include <utility>
#include "setupcontroller.h"
#include "testcontroller.h"

TestManySmallMessages::TestManySmallMessages(TestController* controller)
    : TestCase(controller, controller)
{
    addPartDescription(QStringLiteral("Part 1: Send many simple messages"));
}

bool TestManySmallMessages::checkPreconditions()
{
    const bool met = checkSensorPreconditions(false);
    if (!met)
        setResult(RESULT_FAIL);
    return met;
}

void TestManySmallMessages::run()
{
    TestCase::run();
    setResult(RESULT_RUNNING);
    setCurrentPart(1);
    testStart();
    // Keeps the periodic state queries out of the load; testEnd() switches them back on.
    controller()->getSetupController()->setStateRefreshEnabled(false);
    for (quint64 serial : onlineSerials()) {
        for (int i = 0; i < MessagesPerSensor; ++i) {
            auto* message = new GetFirmware(serial);
            failOn(message, &Message::messageFailed);
            // A request dropped unanswered (its sensor gone) is no success either.
            failOn(message, &Message::messageAborted);
            m_requests.append(message);
            controller()->scheduleMessage(message);
        }
    }
    connect(controller(), &AppController::isIdle, this, &TestManySmallMessages::checkResultPart1,
            Qt::UniqueConnection);
}

void TestManySmallMessages::checkResultPart1()
{
    disconnect(controller(), &AppController::isIdle, this, &TestManySmallMessages::checkResultPart1);
    // A sensor gone mid-run has failed the case already: its report stands alone.
    if (hasEnded())
        return;
    writeLine({});
    writeLine({ QStringLiteral("results part 1: "), QString(30, QLatin1Char('=')) });
    for (const QString& item : statisticsItems())
        writeLine({ item });
    setResult(controller()->getMessagesFailed() == 0 ? RESULT_PASS : RESULT_FAIL);
    testEnd();
}

void TestManySmallMessages::testEnd()
{
    // Read before the base class ends the case, as a first end could not be told from a repeated
    // one afterwards.
    const bool firstEnd = !hasEnded();
    controller()->getSetupController()->setStateRefreshEnabled(true);
    TestCase::testEnd();
    if (!firstEnd || getResult() == RESULT_PASS)
        return;
    // Emptying the member first lets the loop walk a private list, even if a withdrawal leads back
    // here.
    const QList<QPointer<Message>> requests = std::exchange(m_requests, {});
    for (const QPointer<Message>& request : requests) {
        // The QPointer is null once its message has been deleted.
        if (!request)
            continue;
        // Disconnected first, so that a signal sent on withdrawal cannot fail the case again.
        disconnect(request, nullptr, this, nullptr);
        controller()->withdraw(request);
    }
}
