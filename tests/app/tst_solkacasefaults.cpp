// ctest-timeout: 600
// The SOLKA kit case failing on the core object of a SOLKA program: a sensor unplugged while it
// records, a download whose pages are never answered, and a kit that cannot join the measurement
// since its backpack is offline; the shortened upload time limit ends the waits.
#include "solkacaserig.h"
#include "testenv.h"

#include <QtTest>

namespace {
constexpr int kUploadLimitMs = 15000;
}

class TestSolkaCaseFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sensorUnpluggedWhileRecording();
    void pagesNeverAnswered();
    void backpackOffline();

private:
    TestEnv m_env;
};

void TestSolkaCaseFaults::initTestCase()
{
    QVERIFY(m_env.isValid());
    prepareSolkaCaseSettings();
    QVERIFY(writeSolkaCaseSettings(R"({"RecordTime":4,"Iterations":1})"));
}

void TestSolkaCaseFaults::sensorUnpluggedWhileRecording()
{
    SolkaCaseRig rig(0x5E11, 0x5E12);
    QVERIFY(rig.plugIn(rig.hipPort) && rig.plugIn(rig.backpackPort));
    QTRY_VERIFY_WITH_TIMEOUT(rig.isOnline(0x5E11) && rig.isOnline(0x5E12), 30000);
    QVERIFY(rig.addKit("unplugged"));
    QObject unplug;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &unplug, [&] {
        if (rig.hip.values().state == SimulatedSensor::StateRecording) {
            poll.stop();
            rig.unplug(rig.hipPort);
        }
    });
    poll.start(50);
    QCOMPARE(rig.runCase(kUploadLimitMs, 120000), int(TestCase::RESULT_FAIL));
    QVERIFY2(rig.log().contains("Device: << 5e11 Disconnected, Test Failed!\r\n"), qPrintable(rig.log()));
    QVERIFY(!rig.log().contains("updload started."));
}

void TestSolkaCaseFaults::pagesNeverAnswered()
{
    SolkaCaseRig rig(0x5E21, 0x5E22);
    SimulatedSensor::Faults silent;
    silent.unansweredTag = "<GetFlashPages>";
    rig.backpack.setFaults(silent);
    QVERIFY(rig.plugIn(rig.hipPort) && rig.plugIn(rig.backpackPort));
    QTRY_VERIFY_WITH_TIMEOUT(rig.isOnline(0x5E21) && rig.isOnline(0x5E22), 30000);
    QVERIFY(rig.addKit("silent"));
    QCOMPARE(rig.runCase(kUploadLimitMs, 180000), int(TestCase::RESULT_FAIL));
    const QString log = rig.log();
    // The hip's download was checked; the backpack's never came within the limit.
    QVERIFY2(log.contains("Device: << 5e21\r\n"), qPrintable(log));
    QVERIFY(!log.contains("Device: << 5e22"));
    QVERIFY(log.contains("Not all expected uploads took place in the given time\r\nUploads still expected: \r\n"
                         + QString::number(0x5E22) + "      \r\n"));
}

void TestSolkaCaseFaults::backpackOffline()
{
    SolkaCaseRig rig(0x5E31, 0x5E32);
    QVERIFY(rig.plugIn(rig.hipPort));
    QTRY_VERIFY_WITH_TIMEOUT(rig.isOnline(0x5E31), 30000);
    QVERIFY(rig.addKit("half"));
    QCOMPARE(rig.runCase(kUploadLimitMs, 180000), int(TestCase::RESULT_FAIL));
    const QString log = rig.log();
    // Nothing joined the measurement: nothing was set up, nothing had to be idle or downloaded.
    QVERIFY2(log.contains("updload started. \r\n"), qPrintable(log));
    QVERIFY(!log.contains("State of device "));
    QVERIFY(log.contains("Not all expected uploads took place in the given time\r\nUploads still expected: \r\n\r\n"));
    QVERIFY(rig.hip.heldRecordings().isEmpty());
}

QTEST_MAIN(TestSolkaCaseFaults)
#include "tst_solkacasefaults.moc"
