#pragma once
// Runs the built-in test cases one after another: queues them by type number, starts the first,
// collects each result and writes a summary when the queue runs empty (ending the program when it
// was started for automatic testing). As a controller of its own it sends the protocol cases'
// messages and counts their answers; a few slots load the sensor link or the storage for diagnosis.
#include "appcontroller.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class NotificationHub;
class DeferredMeasurementErase;
class Helper;
class SetupController;
class RecordController;
class UploadController;
class ProcessorController;
class KitModel;
class TestCase;
class Measurement;
class Message;
class QIODevice;

class TestController : public AppController
{
    Q_OBJECT
public:
    // Makes a case for the controller (its parent and controller).
    using CaseMaker = std::function<TestCase*(TestController*)>;

    // The helper gives the cases their settings and folders; it outlives the controller.
    TestController(Helper& helper, MessageScheduler* scheduler, MeasurementController* measurementController,
                   SetupController* setupController, RecordController* recordController,
                   UploadController* uploadController, ProcessorController* processorController,
                   KitModel* kitModel, NotificationHub* notifications = nullptr);
    ~TestController() override;

    SetupController* getSetupController() const { return m_setupController; }
    RecordController* getRecordController() const { return m_recordController; }
    UploadController* getUploadController() const { return m_uploadController; }
    ProcessorController* getProcessorController() const { return m_processorController; }
    KitModel* getKitModel() const { return m_kitModel; }
    Helper& helper() const { return m_helper; }
    // Where the processings report their progress; may be missing.
    NotificationHub* notifications() const { return m_notifications; }

    // Test seam: the maker replaces the case class of that type number for this controller.
    void setCaseMaker(int typeId, CaseMaker maker);
    // Where each case's result, the reason of an unmet precondition and the overall result are
    // printed as well, one line each (standard output for a run from the command line); null: nowhere.
    // The device is the caller's and outlives the run.
    void setConsole(QIODevice* console) { m_console = console; }

    int queuedTestCaseCount() const { return m_queue.size(); }
    TestCase* currentTest() const { return m_currentTest; }
    bool exitAfterTest() const { return m_exitAfterTest; }
    int overallResult() const { return m_overallResult; }
    QStringList succeededTests() const { return m_succeeded; }
    QStringList failedTests() const { return m_failed; }

    // Statistics of the messages sent through this controller since the last reset.
    int getMessagesDone() const { return m_statsDone; }
    int getMessagesFailed() const { return m_statsFailed; }
    int getAverageDuration() const;
    int getAverageTransferRate() const;
    void resetStatistics();
    // Takes a message of a case that ended off the lists unsent (or unanswered); false when it is
    // no longer there.
    bool withdraw(Message* message) { return withdrawMessage(message); }
    // Removes a case's measurement once the uploads of the outstanding sensors into it have ended.
    // A run told to exit after its tests ends only after every such erase has run or been refused.
    void eraseWhenUploadsEnd(quint64 measurementId, const QSet<quint64>& outstanding);
    int pendingErases() const { return m_pendingErases; }

Q_SIGNALS:
    // A case started (RESULT_RUNNING) or ended (its final result).
    void testCaseSignal(int testCase, int result);
    // A case ended without running because a precondition was not met; sent just before its end.
    void testCaseNotRun(int testCase, const QString& reason);

public Q_SLOTS:
    // Queues the case of that number (1 to 7 and 9 to 11); any other number is refused, which fails
    // the run.
    void scheduleNewTestCase(qulonglong TestCaseID);
    // Starts the first queued case unless one runs.
    void startTesting();
    // Starts testing once `sensors` sensors are online, or after `limitMs` with those there are (the
    // cases' preconditions then say what was missing). Sensors that answer only after the start of a
    // run would otherwise make its cases fail for want of a sensor.
    void startTestingWhenOnline(int sensors, int limitMs);
    void testCaseDone();
    void testCaseStarted();
    void testManySmallMessages();
    void testManyBigMessages();
    void testInvalidMessages();
    void testManyMeasurementLoads();
    void testManyExports();
    // Queues a record-and-upload case and starts testing.
    void runTests();
    void setExitAfterTest(bool exitAfterTest);

protected:
    void messageDone(const Message* msg) override;
    void messageFailed(const Message* msg) override;
    void messageAborted(const Message* msg) override;

private:
    TestCase* createTestCase(int typeId);
    void startTest(TestCase* testCase);
    void finishBatch();
    // Ends the event loop with the run's status, once no erase is pending.
    void exitWhenErased();
    // The online sensors, each announced as a communication test begins on it.
    QList<quint64> comTestSerials();
    // Idleness is checked when this controller's last message ends; another controller's message
    // still in flight then would leave it unreported. Until it is reported, it is looked at again.
    void watchForIdle();
    void printLine(const QString& line);
    int onlineCount() const;
    // Starts testing when enough sensors are online, or regardless.
    void startWhenWanted(bool regardless);
    void storageLoad(const QString& doneLabel, int repetitions, const std::function<void(Measurement*)>& action);

    Helper& m_helper;
    SetupController* m_setupController = nullptr;
    RecordController* m_recordController = nullptr;
    UploadController* m_uploadController = nullptr;
    ProcessorController* m_processorController = nullptr;
    KitModel* m_kitModel = nullptr;
    NotificationHub* m_notifications = nullptr;

    QList<TestCase*> m_queue;
    TestCase* m_currentTest = nullptr;
    int m_overallResult;
    QStringList m_succeeded;
    QStringList m_failed;
    bool m_exitAfterTest = false;
    int m_statsDone = 0;
    int m_statsFailed = 0;
    qint64 m_durationSum = 0;
    double m_transferRateSum = 0.0;
    QHash<int, CaseMaker> m_caseMakers;
    QTimer m_idleWatch;
    int m_pendingErases = 0;
    // The erases still waiting; each goes once it has finished.
    std::vector<std::unique_ptr<DeferredMeasurementErase>> m_erases;
    bool m_exitDue = false;
    QIODevice* m_console = nullptr;
    // The wait for sensors before a run; stopped once the run starts.
    QTimer m_onlineLimit;
    QMetaObject::Connection m_onlineWatch;
    int m_sensorsWanted = 0;
};
