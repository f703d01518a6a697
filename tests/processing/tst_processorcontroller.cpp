// The processing stand-in: processor versions, recorded measurement runs and the kit state that a
// finished kit run leaves.
#include "processorcontroller.h"
#include "solkakit.h"
#include "testenv.h"

#include <QtTest>

class TestProcessorController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void measurementRunIsRecordedAndFinishes();
    void kitRunSetsTheStateAfterwards_data();
    void kitRunSetsTheStateAfterwards();

private:
    TestEnv m_env;
};

void TestProcessorController::measurementRunIsRecordedAndFinishes()
{
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.warning=false"));
    ProcessorController controller;
    QSignalSpy finished(&controller, &ProcessorController::allProcessingsFinished);
    controller.processMeasurement(0x6b, ProcessorController::KMagnetoCalibrationProcessor, false, true, "5a1");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(controller.measurementRuns().size(), 1);
    const ProcessorController::MeasurementRun run = controller.measurementRuns().first();
    QCOMPARE(run.measurementId, qulonglong(0x6b));
    QCOMPARE(run.processorId, quint16(2305));
    QVERIFY(!run.liveMode);
    QVERIFY(run.forceProcess);
    QCOMPARE(run.kitString, QStringLiteral("5a1"));
}

void TestProcessorController::kitRunSetsTheStateAfterwards_data()
{
    QTest::addColumn<bool>("succeed");
    QTest::addColumn<int>("state");
    QTest::newRow("no processor built in") << false << int(SolkaKit::STATE_UPLOADED);
    QTest::newRow("successful run") << true << int(SolkaKit::STATE_PROCESSED);
}

void TestProcessorController::kitRunSetsTheStateAfterwards()
{
    QFETCH(bool, succeed);
    QFETCH(int, state);
    QLoggingCategory::setFilterRules(QStringLiteral("vn.*.warning=false"));
    ProcessorController controller;
    controller.setKitRunsSucceed(succeed);
    SolkaKit kit(0x5a2);
    kit.setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_PROCESSING);
    QSignalSpy states(&kit, &Kit::kitStateChanged);
    controller.processKit(0x6b, &kit, ProcessorController::KSolkaProcessor);
    // Not while the caller still runs: as a finished run reports it.
    QCOMPARE(states.count(), 0);
    QTRY_COMPARE(states.count(), 1);
    QCOMPARE(states.first().first().toInt(), state);
    QCOMPARE(kit.getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt(), state);
}

QTEST_GUILESS_MAIN(TestProcessorController)
#include "tst_processorcontroller.moc"
