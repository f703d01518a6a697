// The erase of every recording block of a simulated sensor on a pseudo-terminal, block by block
// across the lun boundary: 8191 exchanges, in a program of their own.
#include "helper.h"
#include "simflash.h"
#include "store.h"
#include "testenv.h"
#include "uploadrig.h"

#include <QtTest>

namespace {

constexpr quint64 kId = 0x5E5510C1;

}

class TestFlashErase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void deleteAllDataBlocksErasesTheRecordings();

private:
    TestEnv m_env;
};

void TestFlashErase::initTestCase()
{
    QVERIFY(m_env.isValid());
    QLoggingCategory::setFilterRules(
        QStringLiteral("vn.*.debug=false\nvn.*.warning=false\nvn.*.critical=false\n*.debug=false"));
    QDir().mkpath(Helper::instance().getDataPath());
    Helper::instance().setSetting("selectedApp", 0);
}

void TestFlashErase::deleteAllDataBlocksErasesTheRecordings()
{
    UploadRig rig(m_env.home());
    SimRecording early, late;
    QVERIFY(sizedRecording(3, kId, &early));
    QVERIFY(sizedRecording(3, kId + 1, &late));
    QVERIFY(rig.hold(early));
    QVERIFY(rig.hold(late, SimFlash::pageNumber(1, 4095, 50)));
    QVERIFY(rig.plugIn());
    QVERIFY(rig.sensor.flash().writtenPages() > 0);
    // 8191 exchanges: no resends of answers that a loaded machine delays.
    Message::setAnswerTimeScale(1.0);
    int erased = 0;
    connect(&rig.sensor, &SimulatedSensor::commandHandled, this, [&erased](const QByteArray& tag) {
        erased += tag == "<DeleteBlock>" ? 1 : 0;
    });
    QSignalSpy parts(&rig.upload, &AppController::numberOfMessagesChanged);
    rig.upload.deleteAllDataBlocks();
    QVERIFY(!parts.isEmpty());
    QCOMPARE(parts.last().first().toInt(), 8191);
    const bool idle = UploadRig::waitIdle(200000);
    QVERIFY2(idle, qPrintable(QString::number(erased)));
    QCOMPARE(erased, 8191);
    // Table, events and both recordings, across the lun boundary.
    QCOMPARE(rig.sensor.flash().writtenPages(), 0);
}

QTEST_GUILESS_MAIN(TestFlashErase)
#include "tst_flasherase.moc"
