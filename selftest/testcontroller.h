#pragma once
// Queues the built-in test cases named by the screens or the command line and runs them one after
// another; can end the program when the last one has finished.
#include "appcontroller.h"

#include <QList>

class SetupController;
class RecordController;
class UploadController;
class ProcessorController;
class KitModel;

class TestController : public AppController
{
    Q_OBJECT
public:
    TestController(DeviceManager* deviceManager, MeasurementController* measurementController,
                   SetupController* setupController, RecordController* recordController,
                   UploadController* uploadController, ProcessorController* processorController,
                   KitModel* kitModel);

    int queuedTestCaseCount() const { return m_queue.size(); }
    bool exitAfterTest() const { return m_exitAfterTest; }

public Q_SLOTS:
    // Queues the test case of that id (1 to 7 and 9 to 11); any other id is refused.
    void scheduleNewTestCase(qulonglong TestCaseID);
    void setExitAfterTest(bool exitAfterTest);
    // Starts the first queued test case unless one is running.
    void startTesting();

private:
    void runNext();
    void finishTesting();

    SetupController* m_setupController = nullptr;
    RecordController* m_recordController = nullptr;
    UploadController* m_uploadController = nullptr;
    ProcessorController* m_processorController = nullptr;
    KitModel* m_kitModel = nullptr;

    QList<qulonglong> m_queue;
    bool m_running = false;
    bool m_failed = false;
    bool m_exitAfterTest = false;
};
