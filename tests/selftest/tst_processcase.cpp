// ctest-timeout: 600
// The repeated-processing case on the measurement and processor controllers as the program
// assembles them, over SOLKA measurements on disk: every run counted to its end, aborted runs and
// runs that never end failing the case, and no stored measurement failing its precondition.
#include "fixturemeasurement.h"
#include "fixtureprofiles.h"
#include "helper.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "notificationhub.h"
#include "processorcontroller.h"
#include "processorcontrollerseams.h"
#include "solkakit.h"
#include "solkaprocessor.h"
#include "solkaprocessingfixture.h"
#include "solkastorage.h"
#include "store.h"
#include "testcontroller.h"
#include "testenv.h"
#include "testprocess.h"

#include <QtTest>

namespace {

const QDateTime kStart(QDate(2026, 3, 2), QTime(7, 30));
constexpr quint32 kMinute = 60 * FixtureMeasurement::kSolkaRate;

// A SOLKA processor whose kits wait until the latch lets them go or an abort comes.
class LatchProcessor : public SolkaProcessor
{
public:
    explicit LatchProcessor(QSemaphore* latch)
        : m_latch(latch)
    {
    }

protected:
    bool processKit(SolkaKit*) override
    {
        while (!m_latch->tryAcquire(1, 5)) {
            if (!checkAbortCondition())
                return false;
        }
        return checkAbortCondition();
    }

private:
    QSemaphore* m_latch;
};

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QList<int> times(int count, int state)
{
    return QVector<int>(count, state).toList();
}

QString lastResultLine(const QString& log)
{
    const int at = log.lastIndexOf("Signal Processings Started: ");
    return at < 0 ? QString() : log.mid(at, log.indexOf("\r\n", at) - at);
}

}

class TestProcessCase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void everyRunCounted();
    void abortedRunsFail();
    void runsThatNeverEndFail();
    void noMeasurementFailsThePrecondition();
    void measurementWithoutKitsEndsAtOnce();

private:
    // A SOLKA measurement of an hour with a minute of walking and heart rate on each hip sensor.
    bool writeMeasurement(quint64 id, int kits);
    // Lists what is stored, as the program does at its start.
    bool loadMeasurements();
    // The case, with a shorter time limit when given; its log is read as it ends.
    void installCase(int completionTimeLimitMs = 0);
    // Runs the case and returns its result, 0 when it did not end in time.
    int runCase(int timeoutMs, int completionTimeLimitMs = 0);
    QList<int> kitStates() const;

    TestEnv m_env;
    int m_session = 0;
    std::unique_ptr<MeasurementController> m_measurements;
    std::unique_ptr<ProcessorController> m_processors;
    std::unique_ptr<TestController> m_tests;
    QString m_logPath;
    QString m_log;
    QSemaphore m_latch;
};

void TestProcessCase::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Only measurements of the running edition are listed, and the edition makes the kits.
    useSolkaProcessing(QStringLiteral("*.debug=false\nvn.*.info=false"));
}

void TestProcessCase::init()
{
    // Each test stores in a storage root of its own.
    QVERIFY(useNewStorageRoot(m_env, ++m_session));
    m_measurements = std::make_unique<MeasurementController>();
    // The self-test hears the ends of the runs where the program's core hands them.
    m_processors = std::make_unique<ProcessorController>(m_measurements.get(), NotificationHub::instance());
    m_measurements->setProcessorController(m_processors.get());
    m_tests = std::make_unique<TestController>(m_env.helper(), nullptr, m_measurements.get(), nullptr, nullptr, nullptr,
                                               m_processors.get(), nullptr, NotificationHub::instance());
    m_logPath.clear();
    m_log.clear();
    m_latch.acquire(m_latch.available());
}

void TestProcessCase::cleanup()
{
    m_latch.release(1000);
    m_processors->abortProcessing();
    QTRY_COMPARE_WITH_TIMEOUT(m_processors->processorCount(), 0, 30000);
    settleProcessing();
    m_tests.reset();
    m_processors.reset();
    m_measurements.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestProcessCase::cleanupTestCase()
{
    Store::drop();
}

bool TestProcessCase::writeMeasurement(quint64 id, int kits)
{
    FixtureMeasurement m(id, FixtureMeasurement::kSolkaType, kStart, kStart.addSecs(3600));
    m.measurement->setLabel("March " + QString::number(id));
    for (int k = 0; k < kits; ++k) {
        SolkaKitFixture kit;
        kit.kitId = id * 16 + k;
        kit.name = "Soldier " + QString::number(k);
        kit.hipSerial = id * 256 + 2 * k;
        kit.backpackSerial = kit.hipSerial + 1;
        kit.age = 30;
        kit.weight = 80;
        kit.height = 180;
        kit.state = SolkaKit::STATE_UPLOADED;
        if (!FixtureProfiles::gait(m, kit.hipSerial, 0, kMinute, 110.0)
            || !FixtureProfiles::gait(m, kit.backpackSerial, 0, kMinute, 110.0)
            || !FixtureProfiles::heartRate(m, kit.hipSerial, 0, kMinute, 120.0) || !m.addSolkaKit(kit))
            return false;
    }
    return m.save();
}

bool TestProcessCase::loadMeasurements()
{
    QSignalSpy changed(m_measurements.get(), &MeasurementController::measurementsChanged);
    m_measurements->reloadStorables();
    return QTest::qWaitFor([&] { return !m_measurements->isLoading() && changed.count() > 0; }, 30000);
}

void TestProcessCase::installCase(int completionTimeLimitMs)
{
    m_tests->setCaseMaker(TestCase::TcManyProcessings, [this, completionTimeLimitMs](TestController* controller) {
        auto* testCase = new TestProcess(controller);
        if (completionTimeLimitMs > 0)
            testCase->setCompletionTimeLimit(completionTimeLimitMs);
        connect(testCase, &TestCase::testEnded, this, [this, testCase] {
            m_logPath = testCase->logFilePath();
            m_log = readAll(m_logPath);
        });
        return testCase;
    });
}

int TestProcessCase::runCase(int timeoutMs, int completionTimeLimitMs)
{
    installCase(completionTimeLimitMs);
    QSignalSpy results(m_tests.get(), &TestController::testCaseSignal);
    m_tests->scheduleNewTestCase(TestCase::TcManyProcessings);
    m_tests->startTesting();
    const bool ended = QTest::qWaitFor(
        [&] { return !results.isEmpty() && results.last().at(1).toInt() != TestCase::RESULT_RUNNING; }, timeoutMs);
    return ended ? results.last().at(1).toInt() : 0;
}

QList<int> TestProcessCase::kitStates() const
{
    QList<int> states;
    for (Measurement* measurement : m_measurements->getMeasurements()) {
        for (quint64 id : measurement->getKitIds()) {
            auto* kit = qobject_cast<Kit*>(measurement->getKit(id));
            states << (kit ? kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() : -1);
        }
    }
    return states;
}

void TestProcessCase::everyRunCounted()
{
    QVERIFY(writeMeasurement(0x7a1, 2));
    QVERIFY(writeMeasurement(0x7a2, 2));
    QVERIFY(loadMeasurements());
    QCOMPARE(m_measurements->getMeasurements().size(), 2);
    // No page has shown them: their kits are not read yet.
    QVERIFY(m_measurements->getMeasurements().first()->getKitList()->isEmpty());

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runCase(300000), int(TestCase::RESULT_PASS));
    qInfo("20 runs over 2 measurements of 2 kits: %lld ms", clock.elapsed());
    QCOMPARE(lastResultLine(m_log), QString("Signal Processings Started: 20Signal Processings Suceeded: 20"
                                            "Signal Processings Failed: 0Signal Processings Aborted: 0"));
    QVERIFY(m_log.contains("Overall result: Succeeded  result code: 1\r\n"));
    QTRY_COMPARE(kitStates(), times(4, SolkaKit::STATE_PROCESSED));
}

void TestProcessCase::abortedRunsFail()
{
    QVERIFY(writeMeasurement(0x7b1, 2));
    QVERIFY(writeMeasurement(0x7b2, 1));
    QVERIFY(loadMeasurements());
    ProcessorControllerSeams::setProcessorMaker(*m_processors, [this](int id) -> Processor* {
        return id == ProcessorController::KSolkaProcessor ? new LatchProcessor(&m_latch) : nullptr;
    });
    // The runs wait on the latch until the abort.
    QTimer::singleShot(200, m_processors.get(), &ProcessorController::abortProcessing);
    QCOMPARE(runCase(120000), int(TestCase::RESULT_FAIL));
    // Every run ended as aborted, the last ones included.
    QCOMPARE(lastResultLine(m_log), QString("Signal Processings Started: 20Signal Processings Suceeded: 20"
                                            "Signal Processings Failed: 0Signal Processings Aborted: 20"));
    QCOMPARE(kitStates(), times(3, SolkaKit::STATE_UPLOADED));
}

void TestProcessCase::runsThatNeverEndFail()
{
    QVERIFY(writeMeasurement(0x7c1, 1));
    QVERIFY(loadMeasurements());
    ProcessorControllerSeams::setProcessorMaker(*m_processors, [this](int id) -> Processor* {
        return id == ProcessorController::KSolkaProcessor ? new LatchProcessor(&m_latch) : nullptr;
    });
    // Three runs are let go; the other seven hang.
    m_latch.release(3);
    QCOMPARE(runCase(60000, 1500), int(TestCase::RESULT_FAIL));
    QVERIFY2(m_log.contains("Fail: no processing ended for 1.5 s, 7 outstanding\r\n"), qPrintable(m_log));
    QCOMPARE(lastResultLine(m_log), QString("Signal Processings Started: 10Signal Processings Suceeded: 3"
                                            "Signal Processings Failed: 7Signal Processings Aborted: 0"));
}

void TestProcessCase::noMeasurementFailsThePrecondition()
{
    QVERIFY(loadMeasurements());
    QCOMPARE(runCase(1000), int(TestCase::RESULT_INDETERMINATE));
    QVERIFY(m_log.contains("Fail: Precondition(s) not met:  needs at least one stored measurement\r\n"));
    QVERIFY(m_log.contains("Overall result: Indeterminate result code: -3\r\n"));
    QVERIFY(!m_log.contains("=====Execution starts======="));
    QCOMPARE(m_tests->overallResult(), int(TestCase::RESULT_FAIL));
}

void TestProcessCase::measurementWithoutKitsEndsAtOnce()
{
    QVERIFY(writeMeasurement(0x7d1, 0));
    QVERIFY(loadMeasurements());
    QSignalSpy results(m_tests.get(), &TestController::testCaseSignal);
    installCase();
    m_tests->scheduleNewTestCase(TestCase::TcManyProcessings);
    m_tests->startTesting();
    // Its first run ended while the case was still issuing the others: the counts matched there.
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.last().at(1).toInt(), int(TestCase::RESULT_PASS));
    QCOMPARE(lastResultLine(m_log), QString("Signal Processings Started: 1Signal Processings Suceeded: 1"
                                            "Signal Processings Failed: 0Signal Processings Aborted: 0"));
    // The later runs reach a case that has ended: nothing more is written.
    QTRY_COMPARE_WITH_TIMEOUT(m_processors->processorCount(), 0, 30000);
    QCOMPARE(readAll(m_logPath), m_log);
}

QTEST_GUILESS_MAIN(TestProcessCase)
#include "tst_processcase.moc"
