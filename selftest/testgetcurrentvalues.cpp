/*
 * Measures how the online sensors cope with a flood of current-value requests while sampling is
 * switched on. Control passes by signals: run() starts the setup and returns, setupDone leads to
 * Part2, which queues the whole load, and the controller's isIdle leads to checkResult. The
 * verdict there rests on the controller's count of failed messages.
 */
#include "testgetcurrentvalues.h"

#include "messages/getcurrentvalues.h"
#include "messages/settingcommands.h"
#include "setupcontroller.h"
#include "testcontroller.h"

namespace {
constexpr quint8 kFeaturePowerManager = 23;
constexpr quint8 kFeatureSample = 24;
}

TestGetCurrentValues::TestGetCurrentValues(TestController* controller)
    : TestCase(controller, controller)
{
    addPartDescription(QStringLiteral("Part 1: Enable Recording, Upload 1000 Current Values"));
}

bool TestGetCurrentValues::checkPreconditions()
{
    return checkSensorPreconditions(false);
}

void TestGetCurrentValues::run()
{
    TestCase::run();
    setCurrentPart(1);
    // No testStart(): the screens see this case only when it ends.
    setResult(RESULT_RUNNING);
    SetupController* setup = controller()->getSetupController();
    failOn(setup, &SetupController::setupFailed);
    setup->prepareForSetup();
    setup->setBaseFrequency(1000);
    setup->setPowerManager(1);
    for (quint64 serial : onlineSerials())
        setup->scheduleMessage(new SetFeature(serial, kFeaturePowerManager, 1));
    setup->addFrequencyTracks(1);
    setup->addRawGyroTrack(1, 2);
    // Connected before finishSetup(), so that a setupDone sent from within that call still reaches
    // Part2.
    connect(setup, &SetupController::setupDone, this, &TestGetCurrentValues::Part2);
    setup->finishSetup();
}

void TestGetCurrentValues::Part2()
{
    // Otherwise a later setupDone would run Part2 again and queue the load twice.
    disconnect(controller()->getSetupController(), nullptr, this, nullptr);
    const QList<quint64> serials = onlineSerials();
    for (quint64 serial : serials)
        send(new SetFeature(serial, kFeatureSample, 1));
    // Requests go round the sensors: with A and B the order is A, B, A, B, 2000 in all.
    for (int i = 0; i < RequestsPerSensor; ++i) {
        for (quint64 serial : serials)
            send(new GetCurrentValues(serial, 2));
    }
    for (quint64 serial : serials)
        send(new SetFeature(serial, kFeatureSample, 0));
    // Connected once everything is queued, so an earlier isIdle cannot end the case.
    connect(controller(), &AppController::isIdle, this, &TestGetCurrentValues::checkResult, Qt::UniqueConnection);
}

void TestGetCurrentValues::send(Message* message)
{
    failOn(message, &Message::messageFailed);
    failOn(message, &Message::messageAborted);
    controller()->scheduleMessage(message);
}

void TestGetCurrentValues::checkResult()
{
    disconnect(controller(), &AppController::isIdle, this, &TestGetCurrentValues::checkResult);
    writeLine({});
    // One line without an end of its own: the report's first line end closes it.
    log() << QString(30, QLatin1Char('='));
    for (const QString& item : statisticsItems())
        log() << item;
    setResult(controller()->getMessagesFailed() == 0 ? RESULT_PASS : RESULT_FAIL);
    testEnd();
}
