// ctest-timeout: 600
// The SOLKA kit case passing on the core object of a SOLKA program: a kit of a simulated hip and
// backpack sensor records, returns to idle, is downloaded and its raw acceleration checked; the
// configured iterations are evaluated, and the last recording's download is only started.
#include "solkacaserig.h"
#include "testenv.h"

#include <QRegularExpression>
#include <QtTest>

class TestSolkaCase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void iterationsEvaluated_data();
    void iterationsEvaluated();

private:
    TestEnv m_env;
};

void TestSolkaCase::initTestCase()
{
    QVERIFY(m_env.isValid());
    prepareSolkaCaseSettings();
}

void TestSolkaCase::iterationsEvaluated_data()
{
    QTest::addColumn<int>("iterations");
    QTest::addColumn<quint64>("serials");
    QTest::newRow("one") << 1 << quint64(0x5D10);
    QTest::newRow("none") << 0 << quint64(0x5D20);
}

void TestSolkaCase::iterationsEvaluated()
{
    QFETCH(int, iterations);
    QFETCH(quint64, serials);
    QVERIFY(writeSolkaCaseSettings(QStringLiteral(R"({"RecordTime":2,"Iterations":%1})").arg(iterations).toUtf8()));
    SolkaCaseRig rig(serials + 1, serials + 2);
    QVERIFY(rig.plugIn(rig.hipPort) && rig.plugIn(rig.backpackPort));
    QTRY_VERIFY_WITH_TIMEOUT(rig.isOnline(rig.hip.values().serial) && rig.isOnline(rig.backpack.values().serial), 30000);
    QVERIFY(rig.addKit(QTest::currentDataTag()));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.runCase(0, 300000), int(TestCase::RESULT_PASS));
    // The program's message handler takes qInfo: the figure goes straight to the test's output.
    QTextStream(stdout) << iterations << " evaluated iteration(s) of 2 s recordings: " << clock.elapsed() << " ms\n";

    const QString log = rig.log();
    QCOMPARE(log.count("updload started. \r\n"), iterations + 1);
    // One report per sensor of each evaluated download, each with its three acceleration tracks.
    QCOMPARE(log.count("Device: << "), 2 * iterations);
    QCOMPARE(log.count("track present and complete:"), 6 * iterations);
    QCOMPARE(log.count(QRegularExpression(" expected / got: 64/\\d+\r\n")), 6 * iterations);
    for (quint64 serial : { rig.hip.values().serial, rig.backpack.values().serial })
        QCOMPARE(log.count("Device: << " + Helper::toHex(serial) + "\r\n"), iterations);
    QVERIFY(log.contains("Overall result: Succeeded  result code: 1\r\n"));
    // Every iteration recorded on both sensors.
    QTRY_COMPARE(rig.hip.heldRecordings().size(), iterations + 1);
    QTRY_COMPARE(rig.backpack.heldRecordings().size(), iterations + 1);
}

QTEST_MAIN(TestSolkaCase)
#include "tst_solkacase.moc"
