// Tests named to the core object run 3 s later and, told to exit after them, end its event loop
// with the run's status, so that the core object shuts down as at any other end.
#include "programsettings.h"
#include "testcase.h"
#include "testcontroller.h"
#include "testenv.h"
#include "varnel.h"

#include <QtTest>

namespace {
// Ends as soon as it runs, passed or failed as it was made.
class QuickCase : public TestCase
{
    Q_OBJECT
public:
    QuickCase(TestController* controller, bool pass) : TestCase(controller, controller), m_pass(pass) {}
    int typeId() const override { return TcManyProcessings; }
    void run() override
    {
        TestCase::run();
        setResult(RESULT_RUNNING);
        testStart();
        QTimer::singleShot(0, this, [this] {
            if (m_pass) {
                setResult(RESULT_PASS);
                testEnd();
            } else {
                PartFailed();
            }
        });
    }

private:
    bool m_pass;
};
}

class TestTestRunExit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void endsTheEventLoopWithTheRunsStatus_data();
    void endsTheEventLoopWithTheRunsStatus();
    void emptyListSchedulesNothing();

private:
    TestEnv m_env;
};

void TestTestRunExit::initTestCase()
{
    QVERIFY(m_env.isValid());
    prepareProgramSettings();
    Helper::instance().setSetting("Proximity/BeaconReceiverEnabled", false);
    Helper::instance().setSetting("Network/HostAnnouncerActive", false);
    Helper::instance().setSetting("Network/WifiReceiverActive", false);
}

void TestTestRunExit::endsTheEventLoopWithTheRunsStatus_data()
{
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("status");
    QTest::newRow("passed") << true << 0;
    QTest::newRow("failed") << false << 1;
}

void TestTestRunExit::endsTheEventLoopWithTheRunsStatus()
{
    QFETCH(bool, pass);
    QFETCH(int, status);
    auto varnel = std::make_unique<Varnel>();
    TestController* controller = varnel->testController();
    QVERIFY(controller);
    controller->setCaseMaker(TestCase::TcManyProcessings,
                             [pass](TestController* c) { return new QuickCase(c, pass); });
    QSignalSpy results(controller, &TestController::testCaseSignal);
    varnel->scheduleTests("9", true);
    // The application's own loop, as main runs it.
    QTimer::singleShot(60000, varnel.get(), [] { QCoreApplication::exit(-1); });
    QCOMPARE(QCoreApplication::exec(), status);
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.last().at(1).toInt(), pass ? int(TestCase::RESULT_PASS) : int(TestCase::RESULT_FAIL));
    QCOMPARE(controller->queuedTestCaseCount(), 0);
    // The shutdown that follows the event loop's end.
    varnel.reset();
}

void TestTestRunExit::emptyListSchedulesNothing()
{
    Varnel varnel;
    QSignalSpy results(varnel.testController(), &TestController::testCaseSignal);
    varnel.scheduleTests(QString(), true);
    QVERIFY(!varnel.testController()->exitAfterTest());
    QCOMPARE(varnel.testController()->queuedTestCaseCount(), 0);
    // Nothing starts, nothing ends the program.
    QTimer::singleShot(4000, &varnel, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 7);
    QCOMPARE(results.count(), 0);
}

QTEST_MAIN(TestTestRunExit)
#include "tst_testrunexit.moc"
