#include "testuploadflashpages.h"

#include "messages/settingcommands.h"
#include "messages/uploaddatapages.h"
#include "setupcontroller.h"
#include "testcontroller.h"

namespace {
constexpr quint8 kFeatureComTest = 22;
}

TestUploadFlashPages::TestUploadFlashPages(TestController* controller)
    : TestCase(controller, controller)
{
    addPartDescription(QStringLiteral("Part 1: Enable ComTest, Upload Flash Pages"));
    addPartDescription(QStringLiteral("Part 2: Disable ComTest, Upload Data Pages"));
}

bool TestUploadFlashPages::checkPreconditions()
{
    // The state queries stay out of the page traffic, whatever the verdict; the end switches them on.
    controller()->getSetupController()->setStateRefreshEnabled(false);
    return checkSensorPreconditions(false);
}

void TestUploadFlashPages::run()
{
    TestCase::run();
    setCurrentPart(1);
    setResult(RESULT_RUNNING);
    testStart();
    for (quint64 serial : onlineSerials())
        controller()->scheduleMessage(new SetFeature(serial, kFeatureComTest, 1));
    Part2();
}

void TestUploadFlashPages::Part2()
{
    setCurrentPart(2);
    setResult(RESULT_RUNNING);
    const QList<quint64> serials = onlineSerials();
    for (quint64 serial : serials)
        controller()->scheduleMessage(new SetFeature(serial, kFeatureComTest, 0));
    FlashAddress start(0, 3, 0);
    FlashAddress stop = start;
    stop.advancePages(PagesAfterStart);
    for (int i = 0; i < Repetitions; ++i) {
        for (quint64 serial : serials) {
            auto* pages = new UploadDataPages(serial, MeasurementId, start, stop);
            // Pages dropped unanswered (their sensor gone) are no success.
            failOn(pages, &Message::messageAborted);
            controller()->scheduleMessage(pages);
        }
        start.nextPage();
        stop.nextPage();
    }
    connect(controller(), &AppController::isIdle, this, &TestUploadFlashPages::checkResultPart2, Qt::UniqueConnection);
}

void TestUploadFlashPages::checkResultPart2()
{
    disconnect(controller(), &AppController::isIdle, this, &TestUploadFlashPages::checkResultPart2);
    // A sensor gone mid-run has failed the case already: its report stands alone.
    if (hasEnded())
        return;
    writeLine({});
    writeLine({ QStringLiteral("results part 2: "), QString(30, QLatin1Char('=')) });
    for (const QString& item : statisticsItems())
        writeLine({ item });
    setResult(controller()->getMessagesFailed() == 0 ? RESULT_PASS : RESULT_FAIL);
    testEnd();
}

void TestUploadFlashPages::testEnd()
{
    controller()->getSetupController()->setStateRefreshEnabled(true);
    TestCase::testEnd();
}
