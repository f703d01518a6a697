/*
 * Starts a recording, then checks that a sensor already recording refuses a second start and still
 * answers afterwards. The parts form a chain of slots: each connects its successor to a signal of
 * the setup controller, the record controller or a single message, starts the action and returns.
 * Controller signals outlast a part, so its successor drops the old connections. Only FinalPart
 * sets a pass.
 */
#include "testmultiplerecords.h"

#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "recordcontroller.h"
#include "setupcontroller.h"
#include "testcontroller.h"

namespace {
constexpr quint8 kFeatureRecord = 6;
}

TestMultipleRecords::TestMultipleRecords(TestController* controller)
    : TestCase(controller, controller)
{
    for (const char* part : { "Part 1: Prepare for setup", "Part 2: Add tracks", "Part 3: Start recording",
                              "Part 4: Get Device State", "Part 5: Start recording, must fail",
                              "Part 6: Get Device State" })
        addPartDescription(QString::fromLatin1(part));
}

bool TestMultipleRecords::checkPreconditions()
{
    return checkSensorPreconditions(true);
}

void TestMultipleRecords::run()
{
    TestCase::run();
    setResult(RESULT_RUNNING);
    setCurrentPart(1);
    testStart();
    SetupController* setup = controller()->getSetupController();
    connect(setup, &SetupController::setupDone, this, &TestMultipleRecords::Part2);
    failOn(setup, &SetupController::setupFailed);
    setup->prepareForSetup();
}

void TestMultipleRecords::Part2()
{
    logPartSucceeded();
    setCurrentPart(2);
    logPartStarted();
    SetupController* setup = controller()->getSetupController();
    // Only setupDone is dropped, or this part's own finishSetup() would start Part2 again. The
    // failure connection made in run() has to last until Part3.
    disconnect(setup, &SetupController::setupDone, this, nullptr);
    connect(setup, &SetupController::setupDone, this, &TestMultipleRecords::Part3);
    setup->setBaseFrequency(100);
    setup->addRawAccelTracks(0);
    setup->addRawGyroTracks(0);
    setup->finishSetup();
}

void TestMultipleRecords::Part3()
{
    logPartSucceeded();
    setCurrentPart(3);
    logPartStarted();
    disconnectSetup();
    RecordController* record = controller()->getRecordController();
    connect(record, &RecordController::recordingStarted, this, &TestMultipleRecords::Part4);
    failOn(record, &RecordController::recordingActionFailed);
    record->startRecording();
}

void TestMultipleRecords::Part4(qulonglong deviceSerial)
{
    logPartSucceeded();
    setCurrentPart(4);
    logPartStarted();
    // Without this, a further recordingStarted, say from another sensor, would run Part4 a second
    // time.
    disconnect(controller()->getRecordController(), nullptr, this, nullptr);
    SetupController* setup = controller()->getSetupController();
    connect(setup, &SetupController::isIdle, this, &TestMultipleRecords::CheckPart4);
    failOn(setup, &SetupController::setupFailed);
    setup->requestDeviceState(deviceSerial);
}

void TestMultipleRecords::CheckPart4()
{
    SetupController* setup = controller()->getSetupController();
    // Idle says only that nothing is left to do, not that the state request was answered; the two
    // counts tell.
    if (setup->getMessagesFailed() != 0 || setup->getMessagesAborted() != 0) {
        PartFailed();
        return;
    }
    disconnectSetup();
    Part5();
}

void TestMultipleRecords::Part5()
{
    logPartSucceeded();
    setCurrentPart(5);
    logPartStarted();
    const QList<quint64> serials = onlineSerials();
    if (serials.isEmpty()) {
        PartFailed();
        return;
    }
    // The sensor records already: a second start must be refused.
    auto* start = new SetFeature(serials.first(), kFeatureRecord, 1);
    // The outcomes are swapped for this message: messageDone fails the case and messageFailed
    // leads on to Part6.
    failOn(start, &Message::messageDone);
    connect(start, &Message::messageFailed, this, &TestMultipleRecords::Part6);
    if (!controller()->scheduleMessage(start))
        PartFailed();
}

void TestMultipleRecords::Part6()
{
    setCurrentPart(6);
    // Asked again because the sensor may have gone since Part5, and first() must not be called on
    // an empty list.
    const QList<quint64> serials = onlineSerials();
    if (serials.isEmpty()) {
        PartFailed();
        return;
    }
    // The content of the answer is not looked at; that one arrives shows the sensor still responds
    // after the refusal.
    auto* firmware = new GetFirmware(serials.first());
    connect(firmware, &Message::messageDone, this, &TestMultipleRecords::FinalPart);
    failOn(firmware, &Message::messageFailed);
    if (!controller()->scheduleMessage(firmware))
        PartFailed();
}

void TestMultipleRecords::FinalPart()
{
    setResult(RESULT_PASS);
    testEnd();
}

void TestMultipleRecords::disconnectSetup()
{
    // Null for signal and slot matches every connection from the setup controller to this case, so
    // later setups cannot start an old part.
    disconnect(controller()->getSetupController(), nullptr, this, nullptr);
}
