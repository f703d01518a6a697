#include "testcontroller.h"

#include "logcategories.h"

#include <QCoreApplication>
#include <QTimer>

TestController::TestController(DeviceManager* deviceManager,
                               MeasurementController* measurementController,
                               SetupController* setupController, RecordController* recordController,
                               UploadController* uploadController,
                               ProcessorController* processorController, KitModel* kitModel)
    : AppController(deviceManager, measurementController)
    , m_setupController(setupController)
    , m_recordController(recordController)
    , m_uploadController(uploadController)
    , m_processorController(processorController)
    , m_kitModel(kitModel)
{
}

void TestController::scheduleNewTestCase(qulonglong TestCaseID)
{
    const bool known = (TestCaseID >= 1 && TestCaseID <= 7) || (TestCaseID >= 9 && TestCaseID <= 11);
    if (!known) {
        qCWarning(vnTesting).noquote() << QStringLiteral("No such TestCaseID: ") + QString::number(TestCaseID);
        // A test that was asked for and cannot run fails the run.
        m_failed = true;
        return;
    }
    m_queue.append(TestCaseID);
}

void TestController::setExitAfterTest(bool exitAfterTest)
{
    m_exitAfterTest = exitAfterTest;
}

void TestController::startTesting()
{
    if (m_running)
        return;
    if (m_queue.isEmpty()) {
        // Nothing to run (every id was refused): a caller waiting for the exit must not wait forever.
        if (m_exitAfterTest)
            finishTesting();
        return;
    }
    m_running = true;
    QTimer::singleShot(0, this, &TestController::runNext);
}

void TestController::runNext()
{
    if (m_queue.isEmpty()) {
        m_running = false;
        finishTesting();
        return;
    }
    const qulonglong id = m_queue.takeFirst();
    qCWarning(vnTesting) << "Test case" << id << "cannot run: this build has no test case of that type.";
    m_failed = true;
    QTimer::singleShot(0, this, &TestController::runNext);
}

void TestController::finishTesting()
{
    const bool failed = m_failed;
    m_failed = false;
    qCInfo(vnTesting) << "Testing finished:" << (failed ? "failed" : "passed");
    if (!m_exitAfterTest)
        return;
    // Through the event loop either way, so that the program shuts down as at any other end: the
    // worker threads finish their work in hand and the recordings' saves complete.
    if (failed) {
        qCWarning(vnTesting) << "Tests failed, exiting with status 1.";
        QCoreApplication::exit(1);
        return;
    }
    QCoreApplication::quit();
}
