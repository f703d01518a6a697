#include "testcontroller.h"

#include <QtTest>

class TestTestController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scheduleNewTestCase_data();
    void scheduleNewTestCase();
};

void TestTestController::scheduleNewTestCase_data()
{
    QTest::addColumn<qulonglong>("id");
    QTest::addColumn<bool>("queued");
    QTest::newRow("0") << qulonglong(0) << false;
    QTest::newRow("1") << qulonglong(1) << true;
    QTest::newRow("7") << qulonglong(7) << true;
    QTest::newRow("8") << qulonglong(8) << false;
    QTest::newRow("9") << qulonglong(9) << true;
    QTest::newRow("11") << qulonglong(11) << true;
    QTest::newRow("12") << qulonglong(12) << false;
    QTest::newRow("max") << std::numeric_limits<qulonglong>::max() << false;
}

void TestTestController::scheduleNewTestCase()
{
    QFETCH(qulonglong, id);
    QFETCH(bool, queued);
    TestController controller(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const QByteArray refusal = "No such TestCaseID: " + QByteArray::number(id);
    for (int i = 0; i < 2; ++i) {
        if (!queued)
            QTest::ignoreMessage(QtWarningMsg, refusal.constData());
        controller.scheduleNewTestCase(id);
    }
    QCOMPARE(controller.queuedTestCaseCount(), queued ? 2 : 0);
}

QTEST_GUILESS_MAIN(TestTestController)
#include "tst_testcontroller.moc"
